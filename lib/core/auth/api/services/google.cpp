// Google sign-in: the consent page's address and the code exchange.

#include "lib/core/auth/api/services/security.hpp"
#include "lib/core/auth/api/services/service.hpp"
#include "lib/core/json/json.hpp"
#include "lib/core/support/text.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <map>
#include <memory>

namespace veltmark::auth {

namespace {

// Applies to each call as a whole, connecting included. A sign-in makes two calls, so Google can
// hold it for about 30 seconds.
constexpr long kGoogleRequestTimeoutSeconds = 15;

struct HttpAnswer {
    long status = 0;
    std::string body;
};

// libcurl may hand over one body in several pieces, so each is appended. Returning anything but
// the full piece size would make libcurl abort the transfer.
std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// One call with the sign-in's client. Throws `connectOp` for a failed call.
HttpAnswer perform(CURL* curl, std::string_view createOp, std::string_view connectOp) {
    HttpAnswer answer;
    // The one place where a failed curl_easy_init is reported; callers just skip their options for
    // a null handle and still call this.
    if (curl == nullptr) {
        throw Error(fmt::format("{}: cannot create the HTTP client", createOp));
    }
    // Starts empty so that, after a failure, an empty buffer shows that libcurl gave no detail and
    // the general text for the code is used.
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    // Keeps libcurl from using signals for its timeouts, which would be unsound in a process with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kGoogleRequestTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    CURLcode rc = curl_easy_perform(curl);
    // Covers only the transfer itself. An HTTP answer such as 400 still counts as a success here,
    // so callers must check the status.
    if (rc != CURLE_OK) {
        throw Error(fmt::format("{}: {}", connectOp, errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(rc)));
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
}

// Nothing is returned after the catch, so rethrowWrapped must always throw. The operation name
// tells the token answer from the account answer in the error.
json::Reader parseObject(const std::string& body, std::string_view operation) {
    try {
        return json::Reader::fromBody(body);
    } catch (...) {
        rethrowWrapped(operation);
    }
}

// Serves both the address query and the POST body: the fields a=1 and b=2 give "a=1&b=2". Keys and
// values are escaped, so an '&' or '=' inside a value cannot split it into further fields.
std::string formEncode(const std::map<std::string, std::string>& fields) {
    std::string out;
    for (const auto& [key, value] : fields) {
        if (!out.empty()) {
            out += '&';
        }
        out += security::queryEscape(key) + "=" + security::queryEscape(value);
    }
    return out;
}

} // namespace

// Makes no network call; it only builds the address to which the browser is sent.
std::string Service::googleAuthUrl(std::string_view encodedState, std::string_view redirectUri) const {
    const auto& google = m_cfg.auth.google;
    if (google.clientId.empty()) {
        throw Error("google oauth client_id is not configured");
    }
    std::string redirect(redirectUri);
    // The argument wins, then the configured address, then the default path under the web base
    // URL. handleGoogleCallback repeats this order and must keep to it, because OAuth wants the
    // same redirect_uri in the code exchange as on the consent page.
    if (redirect.empty()) {
        redirect = !google.redirectUrl.empty() ? google.redirectUrl : m_cfg.auth.webBaseUrl + "/auth/google/callback";
    }
    // std::map keeps the keys in ascending order, as the query lists them.
    std::map<std::string, std::string> query{
        {"access_type", "offline"},
        {"client_id", google.clientId},
        {"prompt", "select_account"},
        {"redirect_uri", redirect},
        {"response_type", "code"},
        {"scope", "openid email profile"},
        {"state", std::string(encodedState)},
    };
    // The '?' is added here, so the configured address must not carry a query of its own.
    return google.authUrl + "?" + formEncode(query);
}

// Trades the code for an access token, reads the account with that token, then opens a session of
// our own. The database is touched only at the end, so a failure on Google's side leaves no user
// or session behind.
AuthResponse Service::handleGoogleCallback(std::string_view code, std::string_view redirectUri) {
    const auto& google = m_cfg.auth.google;
    // The secret is needed here but not in googleAuthUrl, so a missing secret shows up only once
    // the user comes back from Google.
    if (google.clientId.empty() || google.clientSecret.empty()) {
        throw Error("google oauth credentials are not configured");
    }
    std::string redirect(redirectUri);
    if (redirect.empty()) {
        redirect = !google.redirectUrl.empty() ? google.redirectUrl : m_cfg.auth.webBaseUrl + "/auth/google/callback";
    }

    // Exchange the code for Google's access token.
    std::string form = formEncode({{"code", std::string(code)},
                                   {"client_id", google.clientId},
                                   {"client_secret", google.clientSecret},
                                   {"redirect_uri", redirect},
                                   {"grant_type", "authorization_code"}});
    // libcurl's global set-up once, before any handle of any thread.
    static const bool curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)curlReady;
    CurlHandle tokenCall(curl_easy_init(), curl_easy_cleanup);
    // libcurl keeps a pointer to the list and does not copy it, so the list must live until
    // perform has returned.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> formHeaders(
        curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded"), curl_slist_free_all);
    if (tokenCall) {
        curl_easy_setopt(tokenCall.get(), CURLOPT_URL, google.tokenUrl.c_str());
        curl_easy_setopt(tokenCall.get(), CURLOPT_POST, 1L);
        // The body is not copied either: form must stay alive and unchanged during the call.
        curl_easy_setopt(tokenCall.get(), CURLOPT_POSTFIELDS, form.c_str());
        curl_easy_setopt(tokenCall.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
        curl_easy_setopt(tokenCall.get(), CURLOPT_HTTPHEADER, formHeaders.get());
    }
    HttpAnswer tokenAnswer = perform(tokenCall.get(), "create token request", "exchange google code");
    if (tokenAnswer.status != 200) {
        throw Error(fmt::format("google token exchange failed (status {}): {}", tokenAnswer.status, tokenAnswer.body));
    }
    std::string accessToken;
    try {
        accessToken = parseObject(tokenAnswer.body, "parse google token response").string("access_token");
    } catch (const json::BindError& e) {
        throw Error(fmt::format("parse google token response: {}", e.what()));
    }

    // Read the account's address and name.
    CurlHandle infoCall(curl_easy_init(), curl_easy_cleanup);
    // curl_slist_append copies the text, so this string is not needed once the header list is
    // built.
    std::string bearer = "Authorization: Bearer " + accessToken;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> infoHeaders(
        curl_slist_append(nullptr, bearer.c_str()), curl_slist_free_all);
    if (infoCall) {
        curl_easy_setopt(infoCall.get(), CURLOPT_URL, google.userInfoUrl.c_str());
        curl_easy_setopt(infoCall.get(), CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(infoCall.get(), CURLOPT_HTTPHEADER, infoHeaders.get());
    }
    HttpAnswer infoAnswer = perform(infoCall.get(), "create userinfo request", "fetch google userinfo");
    if (infoAnswer.status != 200) {
        throw Error(fmt::format("google userinfo failed (status {}): {}", infoAnswer.status, infoAnswer.body));
    }
    std::string rawEmail;
    std::string name;
    // Starts as false, so the sign-in goes on only if Google's answer sets it to true.
    bool verified = false;
    try {
        auto info = parseObject(infoAnswer.body, "parse google userinfo");
        rawEmail = info.string("email");
        name = info.string("name");
        verified = info.boolean("email_verified");
    } catch (const json::BindError& e) {
        throw Error(fmt::format("parse google userinfo: {}", e.what()));
    }

    // The address is what names the user to the repository, so accepting an unproven one could
    // open the account of its real owner.
    if (!verified) {
        throw Error("invalid google email: the address is not verified by Google");
    }
    std::string email;
    try {
        email = security::normalizeEmail(rawEmail);
    } catch (...) {
        rethrowWrapped("invalid google email");
    }
    std::string fullName = text::trimmed(name);
    if (fullName.empty()) {
        // Without a name, the part of the address before the '@' is used: "ana" at some domain
        // becomes "ana".
        fullName = email.substr(0, email.find('@'));
    }

    // The repository gets only the digest, while the token itself goes to the client;
    // sessionContext later finds the session by that digest.
    auto token = security::generateSessionToken();
    // Computed once, so the stored session and the answer carry the same expiry.
    const timefmt::TimePoint expiresAt = m_now() + sessionLifetime(m_cfg);
    SignedIn signedIn;
    try {
        signedIn = m_repo.findOrCreateGoogleUser(email, fullName, token.digest, expiresAt);
    } catch (...) {
        rethrowWrapped("create google session in db");
    }
    return AuthResponse{token.token, "Bearer", expiresAt, std::move(signedIn.user), std::move(signedIn.businesses)};
}

} // namespace veltmark::auth
