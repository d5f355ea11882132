#pragma once

// A kept-alive libcurl connection for the benchmarks that GET long answers:
// it counts the answer's bytes without keeping them.

#include <curl/curl.h>
#include <fmt/format.h>

#include <map>
#include <stdexcept>
#include <string>

namespace veltmark::bench {

inline std::size_t countBytes(char*, std::size_t size, std::size_t count, void* user) {
    *static_cast<std::size_t*>(user) += size * count;
    return size * count;
}

/// One kept-alive connection that GETs the URL and counts the answer.
class Client {
public:
    Client(const std::string& url, const std::map<std::string, std::string>& headers) : m_curl(curl_easy_init()) {
        for (const auto& [name, value] : headers) {
            m_headers = curl_slist_append(m_headers, (name + ": " + value).c_str());
        }
        curl_easy_setopt(m_curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, countBytes);
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &m_bytes);
        curl_easy_setopt(m_curl, CURLOPT_TIMEOUT_MS, 120000L);
    }
    Client(const Client&) = delete;
    ~Client() {
        curl_slist_free_all(m_headers);
        curl_easy_cleanup(m_curl);
    }

    std::size_t get() {
        m_bytes = 0;
        long status = 0;
        if (curl_easy_perform(m_curl) != CURLE_OK ||
            curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) {
            throw std::runtime_error(fmt::format("list answered {}", status));
        }
        curl_off_t firstByte = 0;
        curl_easy_getinfo(m_curl, CURLINFO_STARTTRANSFER_TIME_T, &firstByte);
        m_firstByteMs = static_cast<double>(firstByte) / 1000.0;
        return m_bytes;
    }

private:
    CURL* m_curl;
    curl_slist* m_headers = nullptr;
    std::size_t m_bytes = 0;
    double m_firstByteMs = 0;

public:
    /// Time to the answer's first byte in the last call: the server's work,
    /// without the transfer.
    double firstByteMs() const { return m_firstByteMs; }
};

} // namespace veltmark::bench
