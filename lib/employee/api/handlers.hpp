#pragma once

// The HTTP face of the employee module: one handler per route, each binding
// its input, calling the service once and writing one JSON answer. Failures
// go through `employeeError`, the module's one mapping from errors to answers.

#include "lib/core/auth/api/handler_support.hpp"
#include "lib/core/http/router.hpp"
#include "lib/employee/api/service.hpp"

#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace veltmark::employee {

using auth::ErrorAnswer;

/// A missing employee 404, a request still in progress 409, invalid input
/// 400, a grant the caller may not make 403, else 500.
ErrorAnswer mapError(const std::exception& error);

/// Logs "employee <operation> failed status=... method=... path=...
/// client=... error=..." and answers with the mapped error envelope.
void employeeError(http::Context& ctx, std::string_view operation, const std::exception& error);

class Handler {
public:
    explicit Handler(std::shared_ptr<Service> service);

    void listEmployees(http::Context& ctx);
    void createEmployee(http::Context& ctx);
    void listRoles(http::Context& ctx);
    void listDepartments(http::Context& ctx);
    void getEmployee(http::Context& ctx);
    void updateEmployee(http::Context& ctx);
    void archiveEmployee(http::Context& ctx);

private:
    std::shared_ptr<Service> m_service;
};

} // namespace veltmark::employee
