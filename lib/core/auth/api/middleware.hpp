#pragma once

// The request-context accessors, the JSON error envelope and the guards that
// stand between the router and every protected handler.
//
//   auto pos = api.group("/pos", {auth::requireSession(svc), auth::requireBusiness(svc)});
//   pos.post("/sales", {auth::requirePermission(svc, "pos", "create"), createSale});
//
// and in a handler: `const auth::User* user = auth::currentUser(ctx);`.

#include "lib/core/auth/api/models.hpp"
#include "lib/core/auth/api/services/service.hpp"
#include "lib/core/http/router.hpp"

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veltmark::auth {

inline const std::string kContextUser = "auth.user";
inline const std::string kContextSession = "auth.session";
inline const std::string kContextBusiness = "auth.business";
inline const std::string kContextAPIKey = "auth.api_key";

// Each accessor gives the value stored by the guards, or null when the
// request carries none.
const SessionResponse* currentSession(const http::Context& ctx);
const User* currentUser(const http::Context& ctx);
const Business* currentBusiness(const http::Context& ctx);
const APIKey* currentAPIKey(const http::Context& ctx);

/// The error envelope {"error": {"code", "message"}} with that status, as the
/// last answer of the request: no later handler of the chain runs.
void abort(http::Context& ctx, unsigned status, std::string_view code, std::string_view message);

/// The envelope without stopping the chain (for the last handler of a route).
void errorResponse(http::Context& ctx, unsigned status, std::string_view code, std::string_view message);

/// Answers an auth error through `abort`: 401 unauthorized, 400
/// missing_business, 403 business_forbidden, 403 permission_denied, else 500.
void abortAuth(http::Context& ctx, const std::exception& error);

// Each guard checks the request's header before its body is read, and
// refuses there what it would refuse after (`http::withHeaderCheck`): a
// session or key not known yet is read under a short turn of its own.

/// Turns the bearer token of `Authorization` into the signed-in state.
http::Handler requireSession(std::shared_ptr<Service> service);
/// Admits the business named by `X-Business-ID` when the user belongs to it.
http::Handler requireBusiness(std::shared_ptr<Service> service);
/// Lets the owner, or a member holding module.action, through.
http::Handler requirePermission(std::shared_ptr<Service> service, std::string module, std::string action);
/// Admits a live API key of one of the types (any type when empty).
http::Handler requireAPIKey(std::shared_ptr<Service> service, std::vector<std::string> keyTypes);

/// The line of the request's sender as far as this process knows it
/// without the database: the business of its API key, or of its cached
/// session (the business it names with `X-Business-ID`, when the session
/// belongs to it, else its user's line); empty when not known yet.
std::string senderLine(const http::Request& request);

/// The account the request's sender takes from as the server holds its
/// traffic: "business <id>" for a business (see `senderLine`), the user's
/// line for a session that names none; empty when not known yet.
std::string senderAccount(const http::Request& request);

/// The header check of a route with no guard: a session not known yet is
/// read (and cached) under a short turn, so that the request then stands in
/// its business's line; it refuses nothing.
http::HeaderCheck identifySender(std::shared_ptr<Service> service);

} // namespace veltmark::auth
