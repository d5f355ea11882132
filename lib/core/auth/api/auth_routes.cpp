/*
 * Binds the auth handler's methods to paths under /auth. Each registration function builds its own
 * Handler over a new Service and the pool it is given, then hands that handler to the route
 * closures, which keep it alive. Guards stand ahead of the bound method in a route's list, because
 * the methods behind them read the user and business the guards leave in the request. Routes with
 * no guard leave any check to the method itself.
 */
#include "lib/core/auth/api/auth_routes.hpp"

#include "lib/core/auth/api/handlers.hpp"
#include "lib/core/auth/api/middleware.hpp"
#include "lib/core/http/body_limits.hpp"

namespace veltmark::auth {

namespace {

std::shared_ptr<Handler> makeHandler(const config::Config& cfg, std::shared_ptr<db::Pool> pool) {
    return std::make_shared<Handler>(std::make_shared<Service>(cfg, std::move(pool)));
}

// The method is a template argument, so the closure captures only the shared pointer. It captures
// a copy, which is why the handler outlives the registration function that made it.
template <void (Handler::*Method)(http::Context&)>
http::Handler bindTo(const std::shared_ptr<Handler>& handler) {
    return [handler](http::Context& ctx) { ((*handler).*Method)(ctx); };
}

// The browser routes: the sign-in page and Google. The page and the way to
// Google touch no database: they take no turn.
void registerBrowserRoutes(const http::RouterGroup& group, const std::shared_ptr<Handler>& h) {
    group.get("/web", {bindTo<&Handler::webAuthPage>(h)}, http::noTurn());
    group.get("/login", {bindTo<&Handler::webAuthPage>(h)}, http::noTurn());
    group.get("/signup", {bindTo<&Handler::webAuthPage>(h)}, http::noTurn());
    group.get("/google/login", {bindTo<&Handler::googleLogin>(h)}, http::noTurn());
    group.get("/google/callback", {bindTo<&Handler::googleCallback>(h)});
    group.post("/google/callback", {bindTo<&Handler::googleExchange>(h)}, http::bodies::small());
    group.post("/google/exchange", {bindTo<&Handler::googleExchange>(h)}, http::bodies::small());
}

} // namespace

void registerRoutes(http::RouterGroup& api, const config::Config& cfg, std::shared_ptr<db::Pool> pool) {
    auto h = makeHandler(cfg, std::move(pool));
    // A reference to the pointer held inside h, valid because h lives until this function returns.
    const auto& svc = h->service();
    auto group = api.group("/auth");
    registerBrowserRoutes(group, h);

    auto session = requireSession(svc);
    auto business = requireBusiness(svc);

    group.post("/otp/request", {bindTo<&Handler::requestOTP>(h)}, http::bodies::small());
    group.post("/otp/verify", {bindTo<&Handler::verifyOTP>(h)}, http::bodies::small());
    // No session guard: me and logout hand the Authorization header to the service themselves.
    group.get("/me", {bindTo<&Handler::me>(h)});
    group.post("/logout", {bindTo<&Handler::logout>(h)}, http::bodies::small());
    group.get("/context", {session, business, bindTo<&Handler::businessContext>(h)});
    // No business guard: the business to check is named by business_id in the body.
    group.post("/business/verify-pin", {session, bindTo<&Handler::verifyBusinessPin>(h)}, http::bodies::small());
    // The PIN and the API keys guard the whole business: only the owner or a
    // member holding the matching settings permission may change them.
    group.post("/business/pin",
               {session, business, requirePermission(svc, "settings", "edit"), bindTo<&Handler::setBusinessPin>(h)},
               http::bodies::small());
    group.get("/api-keys",
              {session, business, requirePermission(svc, "settings", "view"), bindTo<&Handler::listAPIKeys>(h)});
    group.post("/api-keys",
               {session, business, requirePermission(svc, "settings", "create"), bindTo<&Handler::createAPIKey>(h)},
               http::bodies::small());
    group.del("/api-keys/:id",
              {session, business, requirePermission(svc, "settings", "delete"), bindTo<&Handler::revokeAPIKey>(h)});
    group.del("/account", {session, bindTo<&Handler::deleteAccount>(h)});
    // The path names the business to delete, so only the session guard is needed to supply the
    // user.
    group.del("/business/:id", {session, bindTo<&Handler::deleteBusiness>(h)});
}

void registerRootRoutes(http::Router& router, const config::Config& cfg, std::shared_ptr<db::Pool> pool) {
    auto h = makeHandler(cfg, std::move(pool));
    registerBrowserRoutes(router.group("/auth"), h);
}

} // namespace veltmark::auth
