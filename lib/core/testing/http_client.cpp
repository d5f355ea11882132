/*
 * Sends one blocking HTTP request through libcurl and gives back its status, headers and body.
 * Each call uses a handle of its own, and the callbacks fill the response while the transfer runs.
 * An error status from the server is an ordinary response, whereas a failed transfer throws.
 * Header names are stored in lower case, which lets the lookup ignore case.
 */
#include "lib/core/testing/testing.hpp"

#include "lib/core/support/text.hpp"

#include <boost/json/parse.hpp>
#include <curl/curl.h>

#include <mutex>
#include <stdexcept>

namespace veltmark::testing {
namespace {

// Called once for each piece of the body. Returning any count other than the one received makes
// curl abort the transfer.
size_t onBody(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
    auto* headers = static_cast<std::map<std::string, std::string>*>(user);
    std::string_view line(data, size * n);
    // The status line and the closing blank line have no colon and are skipped. Only the first
    // colon splits, so a value may contain more; a repeated header keeps its last value.
    if (auto colon = line.find(':'); colon != std::string_view::npos) {
        (*headers)[text::toLower(text::trim(line.substr(0, colon)))] = std::string(text::trim(line.substr(colon + 1)));
    }
    return size * n;
}

} // namespace

json::Value HttpResponse::json() const {
    // Parses anew on each call and throws when the body is not JSON.
    return boost::json::parse(body);
}

std::string HttpResponse::header(const std::string& name) const {
    auto it = headers.find(text::toLower(name));
    // A missing header and an empty one look the same to the caller.
    return it == headers.end() ? std::string() : it->second;
}

HttpResponse request(const std::string& method, const std::string& url, const std::string& body,
                     const std::map<std::string, std::string>& headers, std::chrono::milliseconds timeout) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        throw std::runtime_error("curl_easy_init failed");
    }
    HttpResponse res;
    curl_slist* list = nullptr;
    for (const auto& [k, v] : headers) {
        // curl copies the string, so the temporary may go at once.
        list = curl_slist_append(list, (k + ": " + v).c_str());
    }
    // Keep curl from adding "Expect: 100-continue" to large bodies.
    list = curl_slist_append(list, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    // Without this curl would wait for a body that an answer to HEAD never has.
    if (method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    }
    // These methods send a body even when it is empty. curl does not copy it, so it must live
    // until the transfer ends; the explicit size lets it contain zero bytes.
    if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &res.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &res.headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A redirect is returned as it is, so a test can check its status and target.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &res.status);
    }
    // The list has to outlive the transfer, and both are released before the throw so that a
    // failure leaks nothing.
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) {
        throw std::runtime_error(std::string("request failed: ") + curl_easy_strerror(rc));
    }
    return res;
}

} // namespace veltmark::testing
