/*
 * Binds the seven employee routes under /employee, each with a permission check on the "employees"
 * module ahead of its handler method, and lets them share one auth service and one handler built
 * on the same pool.
 */
#include "lib/employee/api/employee_routes.hpp"

#include "lib/core/auth/api/handler_support.hpp"
#include "lib/core/auth/api/middleware.hpp"
#include "lib/core/lists/list_turns.hpp"
#include "lib/employee/api/handlers.hpp"

#include <utility>

namespace veltmark::employee {

using auth::on;

void registerRoutes(http::RouterGroup& api, const config::Config& cfg, std::shared_ptr<db::Pool> pool) {
    // Copies the pool because the next line moves it away; in the other order the auth service
    // would be given an empty pointer.
    auto authService = std::make_shared<auth::Service>(cfg, pool);
    auto handler = std::make_shared<Handler>(std::make_shared<Service>(std::move(pool)));
    auto can = [&](const char* action) { return auth::requirePermission(authService, "employees", action); };

    http::RouterGroup employees = auth::businessGroup(api, authService, "/employee");
    employees.get("", {can("view"), on(handler, &Handler::listEmployees)}, lists::listAdmission());
    employees.post("", {can("create"), on(handler, &Handler::createEmployee)});
    // This path and "/departments" would also fit the "/:id" pattern registered below them.
    employees.get("/roles", {can("view"), on(handler, &Handler::listRoles)});
    employees.get("/departments", {can("view"), on(handler, &Handler::listDepartments)});
    employees.get("/:id", {can("view"), on(handler, &Handler::getEmployee)});
    employees.patch("/:id", {can("edit"), on(handler, &Handler::updateEmployee)});
    employees.del("/:id", {can("delete"), on(handler, &Handler::archiveEmployee)});
}

} // namespace veltmark::employee
