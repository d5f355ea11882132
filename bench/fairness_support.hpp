#pragma once

// Steps the fairness figures share (bench/fairness_bench.cpp and
// bench/fairness_shapes.cpp): a server of their own, loopback connections
// from an address of 127.0.0.0/8, and status counts.

#include "bench/bench_support.hpp"
#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/testing/testing.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace veltmark::bench {

/// A GET request with the headers, as sent on the wire.
inline std::string rawGet(const std::string& path, const std::map<std::string, std::string>& headers) {
    std::string out = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [name, value] : headers) {
        out += name + ": " + value + "\r\n";
    }
    return out + "\r\n";
}

/// "200x6, 503x94": how many answers had each status (a negative one is a
/// failure of libcurl, its error code negated).
inline std::string statusText(const std::map<long, int>& statuses) {
    std::string text;
    for (const auto& [status, count] : statuses) {
        text += fmt::format("{}{}x{}", text.empty() ? "" : ", ", status, count);
    }
    return text;
}

/// The headers as libcurl takes them; freed with curl_slist_free_all.
inline curl_slist* curlHeaders(const std::map<std::string, std::string>& headers) {
    curl_slist* list = nullptr;
    for (const auto& [name, value] : headers) {
        list = curl_slist_append(list, (name + ": " + value).c_str());
    }
    return list;
}

/// The businesses' ledgers filled with `rows` rows each, four at a time, and
/// the table analysed.
inline void seedLedgers(db::Pool& pool, const std::vector<authtest::SignedInOwner>& owners, int rows) {
    fmt::print("seeding {} ledgers of {} rows...\n", owners.size(), rows);
    std::fflush(stdout);
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> seeders;
    for (int t = 0; t < 4; ++t) {
        seeders.emplace_back([&] {
            for (std::size_t i = next++; i < owners.size(); i = next++) {
                seedLedger(pool, owners[i].businessId, rows);
            }
        });
    }
    for (auto& t : seeders) {
        t.join();
    }
    pool.exec("VACUUM ANALYZE finance_transactions");
}

/// One GET read whole at full speed: its status and the body's bytes.
inline std::pair<long, std::size_t> curlGet(const std::string& url, const std::map<std::string, std::string>& headers = {}) {
    CURL* curl = curl_easy_init();
    curl_slist* list = curlHeaders(headers);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 120000L);
    long status = 0;
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    }
    curl_off_t bytes = 0;
    curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &bytes);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return {status, static_cast<std::size_t>(bytes)};
}

/// A server of its own on the database, with the settings (YAML) given.
inline std::unique_ptr<testing::ServerProcess> startServer(const std::string& databaseUrl, const std::string& settings = {}) {
    testing::ServerProcessOptions options;
    options.env = {{"DATABASE_URL", databaseUrl}, {"APP_ENV", "production"}};
    std::string path;
    if (!settings.empty()) {
        static int count = 0;
        path = fmt::format("/tmp/fairness-bench-{}-{}.yaml", ::getpid(), ++count);
        std::ofstream(path) << settings;
        options.env["VELTMARK_CONFIG"] = path;
    }
    auto server = std::make_unique<testing::ServerProcess>(options);
    if (!path.empty()) {
        std::filesystem::remove(path);
    }
    return server;
}

/// A connection from 127.0.0.`address` to the port, made within 2 s;
/// -1 when it cannot be.
inline int connectFrom(int address, int port, int receiveBuffer = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    if (receiveBuffer > 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl((127u << 24) | static_cast<std::uint32_t>(address));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        ::close(fd);
        return -1;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        if (errno != EINPROGRESS || ::poll(&p, 1, 2000) != 1 ||
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

/// Sends what it can of the bytes without waiting; false when the
/// connection has failed.
inline bool sendSome(int fd, std::string_view bytes, std::size_t& sent) {
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

/// Whether the server has closed the connection (without reading what it
/// sent).
inline bool closedByServer(int fd) {
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// The figures of bench/fairness_shapes.cpp, each on a server of its own,
// bounded in count and time.
void figureRefusedUpload(const testing::TestDatabase& database, db::Pool& pool);
void figureBusinessLists(const testing::TestDatabase& database, db::Pool& pool);
void figureBodySpoolShare(const testing::TestDatabase& database, db::Pool& pool, int seconds);
void figureWaitingLedgers(const testing::TestDatabase& database, db::Pool& pool);
void figureLentBodySpool(const testing::TestDatabase& database, db::Pool& pool, int seconds);
void figureLentSpool(const testing::TestDatabase& database, db::Pool& pool);
void figureListFirstByte(const testing::TestDatabase& database, db::Pool& pool);
void figureInterleavedFirstByte(const testing::TestDatabase& database, db::Pool& pool);
void figureInterleavedLedgers(const testing::TestDatabase& database, db::Pool& pool);
void figureLeavingReader(const testing::TestDatabase& database, db::Pool& pool);

} // namespace veltmark::bench
