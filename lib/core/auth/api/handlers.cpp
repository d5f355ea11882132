/*
 * Answers the auth requests for codes, sessions, PINs, API keys and deletions, turning each into a
 * service or repository call and its result or exception into JSON. A handler first takes what the
 * guards left in the request, then reads the body through bind, then makes the call inside a try
 * block. Several handlers send failures through fail, which looks the error up in one table, logs
 * it and answers; the API key and deletion handlers choose their own answers. A second group of
 * functions decides which client address to believe by matching the peer against a list of address
 * blocks.
 */
#include "lib/core/auth/api/handlers.hpp"

#include "lib/core/auth/api/handler_support.hpp"
#include "lib/core/auth/api/middleware.hpp"
#include "lib/core/support/log.hpp"
#include "lib/core/support/text.hpp"

#include <arpa/inet.h>

#include <array>
#include <cstring>

namespace veltmark::auth {

namespace {

// Inside this unnamed namespace the name hides the ErrorAnswer of handler_support.hpp. Below the
// namespace the bare name would be ambiguous, so code there has to reach the rows through auto.
struct ErrorAnswer {
    const ErrorKind* kind;
    unsigned status;
    std::string_view code;
    std::string_view message; // empty: the error's whole text
};

// The size must equal the number of rows. A row too many does not compile, but a size too large
// leaves rows with a null kind, which mapError would dereference. A missing token and an invalid
// session share one answer, so the client cannot tell them apart.
const std::array<ErrorAnswer, 15> kErrorAnswers{{
    {&kRateLimited, 429, "rate_limited", "Too many requests. Please wait a few seconds before requesting another code."},
    {&kDisposableEmail, 400, "disposable_email",
     "Temporary or disposable email addresses are not permitted. Please use a valid business email."},
    {&kInvalidLocationPin, 401, "invalid_pin", "The location PIN is incorrect."},
    {&kLocationPinRequired, 401, "pin_required", "Location PIN is required for this business."},
    {&kInvalidAuthInput, 400, "invalid_input", ""},
    {&kInvalidOtp, 401, "invalid_otp", "The code is invalid."},
    {&kOtpExpired, 401, "expired_otp", "The code has expired."},
    {&kTooManyOtpAttempts, 429, "too_many_attempts", "Too many code attempts."},
    {&kMissingBearerToken, 401, "unauthorized", "Authentication is required."},
    {&kSessionInvalid, 401, "unauthorized", "Authentication is required."},
    {&kMissingBusinessId, 400, "missing_business", "Select a business to continue."},
    {&kBusinessAccessDenied, 403, "business_forbidden", "You do not have access to this business."},
    {&kUserAlreadyExists, 409, "user_exists", "An account already exists for this email."},
    {&kUserNotFound, 404, "user_not_found", "No account exists for this email."},
    {&kMailQueueFull, 503, http::kBusyCode, http::kBusyMessage},
}};

// An IPv4 or IPv6 address as 16 bytes (IPv4 mapped into IPv6).
std::optional<std::array<unsigned char, 16>> parseIp(std::string_view text) {
    // inet_pton needs a terminated string, which a string_view does not promise.
    std::string s(text);
    std::array<unsigned char, 16> out{};
    in_addr v4{};
    if (inet_pton(AF_INET, s.c_str(), &v4) == 1) {
        out[10] = 0xff;
        out[11] = 0xff;
        std::memcpy(out.data() + 12, &v4, 4);
        return out;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, s.c_str(), &v6) == 1) {
        std::memcpy(out.data(), &v6, 16);
        return out;
    }
    return std::nullopt;
}

// Compares the leading bits of two 16-byte addresses. A block whose base or prefix length cannot
// be read matches nothing, so a mistyped entry admits no address.
bool inBlock(const std::array<unsigned char, 16>& addr, std::string_view block) {
    auto slash = block.find('/');
    std::string_view base = block.substr(0, slash);
    auto net = parseIp(base);
    if (!net) {
        return false;
    }
    bool v4 = base.find(':') == std::string_view::npos;
    // Without a slash all 128 bits must agree, so the block is a single address.
    int bits = 128;
    if (slash != std::string_view::npos) {
        auto n = text::leadingInt(block.substr(slash + 1));
        if (!n || *n < 0 || *n > (v4 ? 32 : 128)) {
            return false;
        }
        bits = static_cast<int>(*n) + (v4 ? 96 : 0);
    }
    for (int i = 0; i < bits; ++i) {
        // Bits are taken from the highest of each byte down, the order in which a prefix counts
        // them.
        unsigned mask = 0x80u >> (i % 8);
        if ((addr[i / 8] & mask) != ((*net)[i / 8] & mask)) {
            return false;
        }
    }
    return true;
}

// An empty result means the 400 answer is already written, so the caller must return without
// answering again. A reader that is returned can still throw BindError when a field is read, which
// is why the handlers catch that separately.
std::optional<json::Reader> bind(http::Context& ctx, std::string_view message) {
    try {
        return json::Reader::fromBody(ctx.request().body, ctx.bodyLimits().json);
    } catch (const json::TextTooLong& e) {
        // The exception's own text goes out here because it names the key that was too long.
        errorResponse(ctx, 400, "invalid_request", e.what());
        return std::nullopt;
    } catch (const std::exception&) {
        errorResponse(ctx, 400, "invalid_request", message);
        return std::nullopt;
    }
}

json::Value statusMessage(std::string_view status, std::string_view message) {
    json::Object o;
    o["status"] = status;
    o["message"] = message;
    return o;
}

constexpr std::string_view kBadBody = "Request body is invalid.";

} // namespace

// Walks the table from the top and takes the first kind that matches, so order matters if an error
// can match two rows. An empty message in the row, as for kInvalidAuthInput, sends the error's own
// text to the client, so errors of that kind must be worded for users. An error with no row
// becomes a 500 that says nothing of its cause.
MappedError mapError(const std::exception& error) {
    for (const auto& answer : kErrorAnswers) {
        if (errorIs(error, *answer.kind)) {
            return MappedError{answer.status, std::string(answer.code),
                               answer.message.empty() ? std::string(error.what()) : std::string(answer.message)};
        }
    }
    return MappedError{500, "server_error", "Something went wrong."};
}

// An address that does not parse, or an empty list, gives false. Both sides are trimmed, so
// entries with spaces around them still count.
bool addressInList(std::string_view address, const std::vector<std::string>& list) {
    auto addr = parseIp(text::trim(address));
    if (!addr) {
        return false;
    }
    for (const auto& block : list) {
        if (inBlock(*addr, text::trim(block))) {
            return true;
        }
    }
    return false;
}

std::string getClientIP(const http::Context& ctx, const std::vector<std::string>& trustedProxies) {
    std::string cf = text::trimmed(ctx.header("CF-Connecting-IP"));
    // The test uses the address of the connection itself, not one taken from a header, since any
    // client can send CF-Connecting-IP. With no trusted proxies configured the header is ignored.
    if (!cf.empty() && addressInList(ctx.request().peerAddress, trustedProxies)) {
        return cf;
    }
    return ctx.clientIp();
}

void logAuthError(const http::Context& ctx, std::string_view operation, unsigned status, std::string_view error) {
    log::info("auth {} failed status={} method={} path={} client={} error={}", operation, status,
              ctx.request().method, ctx.request().path, ctx.clientIp(), error);
}

Handler::Handler(std::shared_ptr<Service> service) : m_service(std::move(service)) {}

// The log receives the error's full text, while the client receives only the mapped message.
void Handler::fail(http::Context& ctx, std::string_view operation, const std::exception& error) {
    MappedError mapped = mapError(error);
    logAuthError(ctx, operation, mapped.status, error.what());
    if (mapped.status == 503) {
        // Has to be set before errorResponse writes the answer. In the table only kMailQueueFull
        // maps to 503.
        ctx.setHeader("Retry-After", http::kBusyRetrySeconds);
    }
    errorResponse(ctx, mapped.status, mapped.code, mapped.message);
}

void Handler::requestOTP(http::Context& ctx) {
    auto body = bind(ctx, kBadBody);
    if (!body) {
        return;
    }
    try {
        // The values are positional and must stay in the order OTPRequest expects; most are
        // strings, so a swap would compile unnoticed.
        OTPRequest request{body->string("email"),        body->string("mode"),
                           body->string("name"),         body->string("full_name"),
                           body->string("business_name"), body->string("company_website"),
                           getClientIP(ctx, m_service->config().app.trustedProxies)};
        ctx.json(200, toJson(m_service->requestOTP(request)));
    } catch (const json::BindError&) {
        errorResponse(ctx, 400, "invalid_request", kBadBody);
    } catch (const std::exception& e) {
        fail(ctx, "request_otp", e);
    }
}

void Handler::verifyOTP(http::Context& ctx) {
    auto body = bind(ctx, kBadBody);
    if (!body) {
        return;
    }
    try {
        // Both fields are read before the service is called, so a malformed body never starts a
        // verification.
        std::string email = body->string("email");
        std::string code = body->string("code");
        ctx.json(200, toJson(m_service->verifyOTP(email, code)));
    } catch (const json::BindError&) {
        errorResponse(ctx, 400, "invalid_request", kBadBody);
    } catch (const std::exception& e) {
        fail(ctx, "verify_otp", e);
    }
}

void Handler::me(http::Context& ctx) {
    try {
        // The raw header goes to the service, and its kMissingBearerToken and kSessionInvalid
        // errors become 401 in fail.
        ctx.json(200, toJson(m_service->authenticate(ctx.header("Authorization"))));
    } catch (const std::exception& e) {
        fail(ctx, "me", e);
    }
}

void Handler::logout(http::Context& ctx) {
    try {
        m_service->logout(ctx.header("Authorization"));
        ctx.noContent(204);
    } catch (const std::exception& e) {
        fail(ctx, "logout", e);
    }
}

void Handler::businessContext(http::Context& ctx) {
    const User* user = currentUser(ctx);
    const Business* business = currentBusiness(ctx);
    // The user is checked before the business, so a request lacking both is told to sign in rather
    // than to select a business.
    if (user == nullptr) {
        return errorResponse(ctx, 401, "unauthorized", "Authentication is required.");
    }
    if (business == nullptr) {
        return errorResponse(ctx, 400, "missing_business", "Select a business to continue.");
    }
    json::Object o;
    o["user"] = toJson(*user);
    o["business"] = toJson(*business);
    ctx.json(200, o);
}

void Handler::verifyBusinessPin(http::Context& ctx) {
    const User* user = currentUser(ctx);
    if (user == nullptr) {
        return errorResponse(ctx, 401, "unauthorized", "Authentication is required.");
    }
    auto body = bind(ctx, kBadBody);
    if (!body) {
        return;
    }
    try {
        std::string businessId = body->string("business_id");
        std::string pin = body->string("pin");
        // The user's id comes from the session and only the business id and PIN from the body, so
        // a caller cannot name another user.
        ctx.json(200, toJson(m_service->verifyBusinessPin(user->id, businessId, pin)));
    } catch (const json::BindError&) {
        errorResponse(ctx, 400, "invalid_request", kBadBody);
    } catch (const std::exception& e) {
        fail(ctx, "verify_business_pin", e);
    }
}

void Handler::setBusinessPin(http::Context& ctx) {
    const User* user = currentUser(ctx);
    const Business* business = currentBusiness(ctx);
    if (user == nullptr) {
        return errorResponse(ctx, 401, "unauthorized", "Authentication is required.");
    }
    if (business == nullptr) {
        return errorResponse(ctx, 400, "missing_business", "Select a business to continue.");
    }
    auto body = bind(ctx, kBadBody);
    if (!body) {
        return;
    }
    try {
        SetBusinessPinRequest request{body->string("business_id"), body->string("current_pin"),
                                      body->string("new_pin"), body->boolean("pin_enabled")};
        // The target is the business the guards resolved and checked permissions for. The body's
        // business_id travels only inside the request record and must not replace it.
        ctx.json(200, toJson(m_service->setBusinessPin(business->id, request)));
    } catch (const json::BindError&) {
        errorResponse(ctx, 400, "invalid_request", kBadBody);
    } catch (const std::exception& e) {
        fail(ctx, "set_business_pin", e);
    }
}

void Handler::listAPIKeys(http::Context& ctx) {
    const Business* business = currentBusiness(ctx);
    if (business == nullptr) {
        return errorResponse(ctx, 400, "missing_business", "Select a business to continue.");
    }
    try {
        auto keys = m_service->repository().listAPIKeys(business->id);
        json::Object o;
        // A missing list is sent as null and a present but empty one as [], so clients must accept
        // both.
        if (keys) {
            json::Array list;
            for (const auto& key : *keys) {
                list.push_back(toJson(key));
            }
            o["api_keys"] = std::move(list);
        } else {
            o["api_keys"] = nullptr;
        }
        ctx.json(200, o);
    } catch (const std::exception&) {
        errorResponse(ctx, 500, "server_error", "Failed to list API keys.");
    }
}

void Handler::createAPIKey(http::Context& ctx) {
    const Business* business = currentBusiness(ctx);
    if (business == nullptr) {
        return errorResponse(ctx, 400, "missing_business", "Select a business to continue.");
    }
    auto body = bind(ctx, "Invalid request body.");
    if (!body) {
        return;
    }
    std::string name;
    std::string keyType;
    std::vector<std::string> permissions;
    // The fields are read in a try block of their own, so a malformed one answers 400 and never
    // reaches the key generation below.
    try {
        name = body->string("name");
        keyType = body->string("key_type");
        permissions = body->strings("permissions");
    } catch (const json::BindError&) {
        return errorResponse(ctx, 400, "invalid_request", "Invalid request body.");
    }
    // A name of blanks counts as missing and takes the default. Any other name is passed on
    // untrimmed.
    if (text::trim(name).empty()) {
        name = "Storefront Key";
    }
    try {
        ctx.json(201, toJson(m_service->generateAPIKey(business->id, name, keyType, permissions)));
    } catch (const std::exception& e) {
        // Only this kind's text is shown to the client; other failures get the fixed message
        // below.
        if (errorIs(e, kInvalidAuthInput)) {
            return errorResponse(ctx, 400, "invalid_input", e.what());
        }
        errorResponse(ctx, 500, "server_error", "Failed to generate API key.");
    }
}

void Handler::revokeAPIKey(http::Context& ctx) {
    const Business* business = currentBusiness(ctx);
    if (business == nullptr) {
        return errorResponse(ctx, 400, "missing_business", "Select a business to continue.");
    }
    std::string id = text::trimmed(ctx.param("id"));
    if (id.empty()) {
        return errorResponse(ctx, 400, "invalid_request", "Key ID is required.");
    }
    // An id that is no uuid names no key: revoking it changes nothing, as
    // for any unknown key.
    if (!isUuid(id)) {
        return ctx.json(200, statusMessage("ok", "API key revoked successfully."));
    }
    try {
        // The business id goes along with the key id, so the repository knows on whose behalf the
        // key is revoked.
        m_service->repository().revokeAPIKey(business->id, id);
        ctx.json(200, statusMessage("ok", "API key revoked successfully."));
    } catch (const std::exception&) {
        errorResponse(ctx, 500, "server_error", "Failed to revoke API key.");
    }
}

void Handler::deleteAccount(http::Context& ctx) {
    const User* user = currentUser(ctx);
    if (user == nullptr) {
        return errorResponse(ctx, 401, "unauthorized", "Authentication is required.");
    }
    try {
        // The account is the session's own; the request has no field that could name another.
        m_service->deleteUserAccount(user->id);
        ctx.json(200, statusMessage("deleted", "Account successfully deleted."));
    } catch (const std::exception& e) {
        // The status is written once for the log and once for the answer, without mapError, so
        // change both together.
        logAuthError(ctx, "delete_account", 500, e.what());
        errorResponse(ctx, 500, "server_error", std::string("Failed to delete account: ") + e.what());
    }
}

void Handler::deleteBusiness(http::Context& ctx) {
    const User* user = currentUser(ctx);
    if (user == nullptr) {
        return errorResponse(ctx, 401, "unauthorized", "Authentication is required.");
    }
    std::string id = text::trimmed(ctx.param("id"));
    if (id.empty()) {
        return errorResponse(ctx, 400, "invalid_input", "Business ID is required.");
    }
    try {
        // The business comes from the path and no guard has tied it to this user, so the service
        // needs the user's id as well.
        m_service->deleteBusinessWorkspace(user->id, id);
        ctx.json(200, statusMessage("deleted", "Business workspace successfully deleted."));
    } catch (const std::exception& e) {
        logAuthError(ctx, "delete_business", 400, e.what());
        // Every failure of the deletion ends as 400 with the error's own text, whatever its kind,
        // because mapError is not consulted.
        errorResponse(ctx, 400, "delete_failed", e.what());
    }
}

} // namespace veltmark::auth
