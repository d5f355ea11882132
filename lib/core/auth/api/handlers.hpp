#pragma once

// HTTP handlers of /api/auth and /auth: sign-in pages, Google, e-mail codes,
// sessions, PINs, API keys and deletions.

#include "lib/core/auth/api/services/service.hpp"
#include "lib/core/http/router.hpp"

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veltmark::auth {

struct MappedError {
    unsigned status;
    std::string code;
    std::string message;
};

/// Status, code and message of an auth service error.
MappedError mapError(const std::exception& error);

/// The caller's address for the code-request limits: CF-Connecting-IP when
/// the connection comes from a trusted proxy, else the router's client
/// address (which believes forwarded headers only from trusted proxies).
std::string getClientIP(const http::Context& ctx, const std::vector<std::string>& trustedProxies);

/// True when the address lies in one of the IPs or CIDR blocks.
bool addressInList(std::string_view address, const std::vector<std::string>& list);

/// "auth %s failed status=%d method=%s path=%s client=%s error=%v".
void logAuthError(const http::Context& ctx, std::string_view operation, unsigned status, std::string_view error);

/// The browser sign-in page. `mode` is "login" or "signup".
std::string renderWebAuthHTML(std::string_view port, std::string_view state, std::string_view mode,
                              std::string_view email, std::string_view googleLink);

/// The JSON record carried through Google in the OAuth state parameter.
struct GoogleOAuthState {
    std::string port;
    std::string state;
    std::string redirectUri;
};
/// Unpadded URL-safe base64 of the record's JSON.
std::string encodeGoogleState(const GoogleOAuthState& state);
/// Empty fields when the text does not decode.
GoogleOAuthState decodeGoogleState(std::string_view encoded);

class Handler {
public:
    explicit Handler(std::shared_ptr<Service> service);

    const std::shared_ptr<Service>& service() const { return m_service; }

    void webAuthPage(http::Context& ctx);
    void googleLogin(http::Context& ctx);
    void googleCallback(http::Context& ctx);
    void googleExchange(http::Context& ctx);
    void requestOTP(http::Context& ctx);
    void verifyOTP(http::Context& ctx);
    void me(http::Context& ctx);
    void logout(http::Context& ctx);
    void businessContext(http::Context& ctx);
    void verifyBusinessPin(http::Context& ctx);
    void setBusinessPin(http::Context& ctx);
    void listAPIKeys(http::Context& ctx);
    void createAPIKey(http::Context& ctx);
    void revokeAPIKey(http::Context& ctx);
    void deleteAccount(http::Context& ctx);
    void deleteBusiness(http::Context& ctx);

private:
    /// Maps, logs and answers one service error.
    void fail(http::Context& ctx, std::string_view operation, const std::exception& error);

    std::shared_ptr<Service> m_service;
};

} // namespace veltmark::auth
