// The frame's own routes and global steps over real HTTP: health, version,
// CORS, the not-found answer, the profile line and the debug routes.

#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/testing/server_suite.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <csignal>
#include <thread>

namespace fs = std::filesystem;
using namespace veltmark;
namespace vt = veltmark::testing;

namespace {

// GoogleTest runs SetUpTestSuite once, before the first test of the suite, so these tests share
// one server and its log. Log checks therefore search for a request id or an address belonging to
// the test rather than for a general phrase.
class RoutesTest : public vt::ServerSuite {
protected:
    static void SetUpTestSuite() {
        // Several of these values come back in the assertions: the download base in the version
        // answer, the public base in the documentation address and the API description, and the
        // host label in the redirect test. Change them together.
        startServer({{"APP_ENV", "development"},
                     {"AUTH_OTP_HASH_SECRET", "routes-test-secret"},
                     {"GOOGLE_CLIENT_ID", "client-123"},
                     {"VELTMARK_DOWNLOAD_BASE_URL", "https://downloads.example.test"},
                     {"VELTMARK_PUBLIC_BASE_URL", "https://api.example.test"},
                     {"VELTMARK_CLOUD_HOST_LABEL", "api.example.test"}},
                    false);
    }
    /// The server's log once it holds `needle` (lines are written after the
    /// answer), or as it stands when it never came.
    static std::string logWith(const std::string& needle) {
        // Declared outside the lambda so that the last snapshot survives a wait that ran out. The
        // result of the wait is dropped, so a caller has to check for the text itself.
        std::string log;
        veltmark::testing::eventually([&] {
            log = server().log();
            return log.find(needle) != std::string::npos;
        });
        return log;
    }
};

// The values are compared as whole strings, so the order and spacing of the lists count. A method
// or header newly allowed by the server has to be added here too.
void expectCors(const vt::HttpResponse& r) {
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(r.header("Access-Control-Allow-Methods"), "GET, POST, PUT, PATCH, DELETE, OPTIONS");
    EXPECT_EQ(r.header("Access-Control-Allow-Headers"),
              "Authorization, Content-Type, X-API-Key, X-Publishable-Key, X-Business-ID");
    EXPECT_EQ(r.header("Access-Control-Max-Age"), "86400");
}

// Sends raw bytes (which a well-behaved client library would refuse to send)
// and reads the answer until the server closes the connection.
vt::HttpResponse rawExchange(int port, const std::string& bytes) {
    // Returned unfilled when the connection fails or no complete header arrives; the failure then
    // has to show in the caller's checks.
    vt::HttpResponse out;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Ten seconds without data make recv fail, so a server that keeps the connection open delays
    // the test instead of hanging it.
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return out;
    }
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string text;
    char chunk[65536];
    // Ends on 0, when the server has closed, and on a negative result, which covers errors and the
    // timeout. Whatever arrived before that is still parsed.
    for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) {
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    std::size_t end = text.find("\r\n\r\n");
    // Twelve characters are the shortest text that holds a status: "HTTP/1.1 " takes nine and the
    // code three. From "HTTP/1.1 413 ..." the call substr(9, 3) below takes "413".
    if (text.size() < 12 || end == std::string::npos) {
        return out;
    }
    out.status = std::stol(text.substr(9, 3));
    // The cut falls before the blank line's first "\r\n", so the last header line has no trailing
    // '\r' while the earlier ones do. That is why the '\r' is removed conditionally below.
    std::istringstream lines(text.substr(0, end));
    std::string line;
    // Drops the status line, which has no name and value to split.
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::size_t colon = line.find(':');
        std::string name = line.substr(0, colon);
        // HTTP header names are case-insensitive, so they are stored in one spelling. A repeated
        // header keeps its last value.
        for (char& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        // Expects "Name: value" and skips the colon and one space, so "Content-Type: text/plain"
        // gives "text/plain".
        std::string value = line.substr(colon + 2);
        if (!value.empty() && value.back() == '\r') {
            value.pop_back();
        }
        out.headers[name] = value;
    }
    // Skips the four characters of "\r\n\r\n". The rest is taken as it came, without looking at
    // Content-Length or undoing a transfer encoding.
    out.body = text.substr(end + 4);
    return out;
}

TEST_F(RoutesTest, VersionAnswer) {
    auto r = vt::request("GET", url("/api/version"));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
    // The expected release date is the current day in local time, so the test and the server have
    // to agree on the time zone.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char today[16];
    std::strftime(today, sizeof today, "%Y-%m-%d", &local);
    // Compared as text rather than as parsed JSON, so key order and spacing matter. The version
    // number occurs twice, as a field and in the query of the download address.
    EXPECT_EQ(r.body, std::string(R"({"version":"1.5.7","min_version":"1.0.0","release_date":")") + today +
                          R"(","download_url":"https://downloads.example.test/download/Veltmark_Installer.exe?v=1.5.7",)"
                          R"("mandatory":false,"changelog":["Fixed business name update synchronization with businesses workspace and topbar"]})");
}

TEST_F(RoutesTest, ServiceDescriptionOrRedirectByHost) {
    auto local = vt::request("GET", url("/"));
    EXPECT_EQ(local.status, 200);
    EXPECT_EQ(local.json().at("name"), "Veltmark Cloud Engine");
    EXPECT_EQ(local.json().at("documentation"), "https://api.example.test/docs");

    // This differs from the configured host label only in letter case, so the redirect depends on
    // a comparison that ignores case. Seeing the 307 itself also shows that the client does not
    // follow redirects.
    auto cloud = vt::request("GET", url("/"), {}, {{"Host", "API.Example.Test"}});
    EXPECT_EQ(cloud.status, 307);
    EXPECT_EQ(cloud.header("Location"), "/docs");
}

TEST_F(RoutesTest, OptionsAnswersNoContentWithCorsAndNoProfile) {
    for (const char* path : {"/api/pos/sales", "/no/such/route", "/health"}) {
        auto r = vt::request("OPTIONS", url(path));
        EXPECT_EQ(r.status, 204) << path;
        EXPECT_TRUE(r.body.empty());
        // An absent header reads as empty here. A refused POST to /health does carry a request id,
        // so the preflight answer is the exception.
        EXPECT_TRUE(r.header("X-Request-ID").empty());
        expectCors(r);
    }
}

TEST_F(RoutesTest, UnmatchedRoutesAndMethodsAreNotFound) {
    // The last two paths do exist for GET, which shows that a wrong method gets the same 404 as an
    // unknown path, not a 405.
    for (auto [method, path] : std::vector<std::pair<const char*, const char*>>{
             {"GET", "/no/such/route"}, {"POST", "/health"}, {"DELETE", "/api/version"}}) {
        auto r = vt::request(method, url(path));
        EXPECT_EQ(r.status, 404) << method << " " << path;
        EXPECT_EQ(r.body, R"({"error":"endpoint not found"})");
        expectCors(r);
    }
}

TEST_F(RoutesTest, TrailingSlashRedirects) {
    auto get = vt::request("GET", url("/health/"));
    EXPECT_EQ(get.status, 301);
    EXPECT_EQ(get.header("Location"), "/health");
}

TEST_F(RoutesTest, HealthProbeAnswersWithItsHeadersAndIsLogged) {
    // The query is there on purpose: the log line expected below has path=/health directly
    // followed by the status, so the query must not be logged.
    auto probe = vt::request("GET", url("/health?probe=1"), {}, {{"X-Request-ID", "req-health-1"}});
    EXPECT_EQ(probe.status, 200);
    EXPECT_EQ(probe.body, R"({"service":"veltmark-api","status":"ok"})");
    EXPECT_EQ(probe.header("Content-Type"), "application/json; charset=utf-8");
    expectCors(probe);
    EXPECT_EQ(probe.header("X-Request-ID"), "req-health-1");
    // Its profile line is written as every request's.
    std::string log = logWith("id=req-health-1 ");
    EXPECT_TRUE(std::regex_search(
        log, std::regex(R"(profile request id=req-health-1 method=GET path=/health status=200 duration=(\d+ms|0s) client=127\.0\.0\.1 errors=0)")))
        << log;
    // Other answers of the same path keep them.
    auto options = vt::request("OPTIONS", url("/health"));
    expectCors(options);
    auto post = vt::request("POST", url("/health"));
    EXPECT_EQ(post.status, 404);
    expectCors(post);
    EXPECT_FALSE(post.header("X-Request-ID").empty());
}

TEST_F(RoutesTest, RequestIdEchoedAndProfileLineWritten) {
    auto mine = vt::request("GET", url("/api/version"), {}, {{"X-Request-ID", "req-client-1"}});
    EXPECT_EQ(mine.header("X-Request-ID"), "req-client-1");

    auto made = vt::request("GET", url("/no/such/thing"));
    // Without an id from the client the server makes one. regex_match has to cover the whole
    // value, so exactly 16 lower-case hex digits must follow "http-".
    EXPECT_TRUE(std::regex_match(made.header("X-Request-ID"), std::regex("http-[0-9a-f]{16}")));

    // Waits for the later request's id, then uses the same snapshot to check the lines of both
    // requests.
    std::string log = logWith("id=" + made.header("X-Request-ID"));
    EXPECT_TRUE(std::regex_search(
        log, std::regex(R"(profile request id=req-client-1 method=GET path=/api/version status=200 duration=(\d+ms|0s) client=127\.0\.0\.1 errors=0)")))
        << log;
    EXPECT_NE(log.find("id=" + made.header("X-Request-ID") + " method=GET path=/no/such/thing status=404"),
              std::string::npos);
}

TEST_F(RoutesTest, RefusedRequestsAnswerLikeEveryOtherRequest) {
    // The first case declares a huge body but sends none, so the refusal must come from
    // Content-Length alone. The second sends a header of 70 * 1024 = 71680 filler bytes. The third
    // has an invalid percent escape in a request that is otherwise readable, and the last has no
    // valid request line at all.
    const struct {
        const char* name;
        std::string bytes;
        long status;
        const char* body;
        const char* requestId; // echoed when the header could be read
        // The part of the profile line after the id. Fields stay empty when the request could not
        // be read that far: the malformed target still yields method=GET, but no path.
        const char* profilePath;
    } cases[] = {
        {"body too large",
         "POST /api/stock/items HTTP/1.1\r\nHost: t\r\nX-Request-ID: req-too-large\r\n"
         "Content-Length: 999999999\r\n\r\n",
         413, R"({"error":{"code":"request_too_large","message":"Request body is too large."}})", "req-too-large",
         "method=POST path=/api/stock/items status=413"},
        {"headers too large",
         "GET /health HTTP/1.1\r\nHost: t\r\nX-Big: " + std::string(70 * 1024, 'b') + "\r\n\r\n", 431,
         R"({"error":{"code":"headers_too_large","message":"Request headers are too large."}})", nullptr,
         "method= path= status=431"},
        {"malformed target", "GET /health%zz HTTP/1.1\r\nHost: t\r\nX-Request-ID: req-malformed\r\n\r\n", 400,
         R"({"error":{"code":"invalid_request","message":"The request could not be read."}})", "req-malformed",
         "method=GET path= status=400"},
        {"not HTTP", "THIS IS NOT HTTP\r\n\r\n", 400,
         R"({"error":{"code":"invalid_request","message":"The request could not be read."}})", nullptr,
         "method= path= status=400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = rawExchange(server().port(), c.bytes);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
        expectCors(r);
        // Taken from the answer, so a made-up id can be looked up in the log just like an echoed
        // one.
        std::string id = r.header("X-Request-ID");
        if (c.requestId != nullptr) {
            EXPECT_EQ(id, c.requestId);
        } else {
            EXPECT_TRUE(std::regex_match(id, std::regex("http-[0-9a-f]{16}"))) << id;
        }
        // "request" or "slow_request", by how long it took.
        const std::string profile = "request id=" + id + " " + c.profilePath;
        // The text begins with "request", which is also the end of "slow_request", so a plain
        // search accepts both forms.
        std::string log = logWith(profile);
        EXPECT_NE(log.find(profile), std::string::npos) << log;
    }
}

TEST_F(RoutesTest, FailingStatementIsTracedWithItsRequestId) {
    // The account is created while the schema is still whole; its headers then sign in both reads.
    auto owner = authtest::createOwner(pool(), "tracer@example.com");
    // A column gone from under the server makes the read fail in the database
    // itself: the item read is a single statement, the sale read a batch.
    const struct {
        const char* requestId;
        const char* path;
        // The profile line shows the route pattern with :id in place of the actual id, unlike an
        // unmatched path, which is logged as sent.
        const char* pattern;
        const char* sql;
        const char* table;
        const char* column;
    } cases[] = {
        {"req-trace-1", "/api/stock/items/00000000-0000-0000-0000-000000000001", "/api/stock/items/:id",
         "sql=\"SELECT ", "stock_items", "name"},
        {"req-trace-2", "/api/pos/sales/00000000-0000-0000-0000-000000000001", "/api/pos/sales/:id",
         "sql=\"SELECT s.id::text, s.business_id::text", "sales", "business_id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto headers = owner.headers();
        headers["X-Request-ID"] = c.requestId;
        const std::string column = std::string(c.table) + " RENAME COLUMN ";
        // For the first case this becomes ALTER TABLE stock_items RENAME COLUMN name TO gone_name.
        // The item need not exist, because the statement fails on the missing column before any
        // row matters.
        pool().exec("ALTER TABLE " + column + c.column + " TO gone_" + c.column);
        auto r = vt::request("GET", url(c.path), {}, headers);
        // Renamed back before the first check, because the ASSERT below leaves the test on failure
        // and would otherwise leave the column missing for later tests.
        pool().exec("ALTER TABLE " + column + "gone_" + c.column + " TO " + c.column);
        EXPECT_EQ(r.status, 500);

        // "request" or "slow_request", by how long it took (the session's first look-up included).
        const std::string profile =
            std::string("request id=") + c.requestId + " method=GET path=" + c.pattern + " status=500";
        std::string log = logWith(profile);
        std::smatch line;
        // A dot does not match a line break in this regex syntax, so the match stays within one
        // log line and the SQL check below cannot be met by another statement's trace.
        ASSERT_TRUE(std::regex_search(log, line,
                                      std::regex(std::string("profile query_error request_id=") + c.requestId +
                                                 R"( duration=\S+ command= err=.*does not exist.* sql=".*)")))
            << log;
        EXPECT_NE(line.str().find(c.sql), std::string::npos) << line.str();
        EXPECT_NE(log.find(profile), std::string::npos) << log;
    }
}

TEST_F(RoutesTest, DocsFaviconAndDescription) {
    auto spec = vt::request("GET", url("/api/openapi.json"));
    EXPECT_EQ(spec.status, 200);
    EXPECT_EQ(spec.json().at("info").at("title"), "Veltmark - Open Developer & Storefront API");
    EXPECT_EQ(spec.json().at("servers").at(0).at("url"), "https://api.example.test");

    auto icon = vt::request("GET", url("/favicon.ico"));
    EXPECT_EQ(icon.status, 200);
    EXPECT_EQ(icon.header("Content-Type"), "image/png");
    EXPECT_EQ(icon.header("Cache-Control"), "public, max-age=86400");
    // The eight-byte signature that opens every PNG file, so the content is checked as well as the
    // declared type.
    EXPECT_EQ(icon.body.substr(0, 8), "\x89PNG\r\n\x1a\n");

    for (const char* path : {"/docs", "/api/docs"}) {
        auto page = vt::request("GET", url(path));
        EXPECT_EQ(page.status, 200);
        EXPECT_NE(page.body.find("<title>Veltmark - Developer API Reference</title>"), std::string::npos);
        EXPECT_NE(page.body.find("id=\"api-reference\""), std::string::npos);
    }
}

TEST_F(RoutesTest, DownloadServesDistOnlyWithoutCaching) {
    fs::create_directories(fs::path(server().workDir()) / "dist");
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the request below reads it.
    std::ofstream(fs::path(server().workDir()) / "dist" / "Veltmark_Installer.exe") << "installer";
    // Lies one level above dist, as the target for the dot-dot paths below.
    std::ofstream(fs::path(server().workDir()) / "secret.txt") << "secret";

    auto file = vt::request("GET", url("/download/Veltmark_Installer.exe?v=1.5.7"));
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, "installer");
    EXPECT_EQ(file.header("Cache-Control"), "no-cache, no-store, must-revalidate, max-age=0");
    EXPECT_EQ(file.header("Pragma"), "no-cache");
    EXPECT_EQ(file.header("Expires"), "0");

    auto head = vt::request("HEAD", url("/download/Veltmark_Installer.exe"));
    EXPECT_EQ(head.status, 200);

    // A missing file, a plain dot-dot, the same dot-dot percent-encoded, and an empty name. The
    // exact status is left open; what counts is that it is not 200 and the file's text does not
    // appear.
    for (const char* path : {"/download/missing.exe", "/download/../secret.txt", "/download/%2e%2e/secret.txt", "/download/"}) {
        auto r = vt::request("GET", url(path));
        EXPECT_NE(r.status, 200) << path;
        EXPECT_EQ(r.body.find("secret"), std::string::npos) << path;
    }
    auto missing = vt::request("GET", url("/download/missing.exe"));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, R"({"error":"endpoint not found"})");
    // The 404 carries the no-store header too, so a cache does not keep answering "not found" once
    // the installer is there.
    EXPECT_EQ(missing.header("Cache-Control"), "no-cache, no-store, must-revalidate, max-age=0");
}

TEST_F(RoutesTest, DebugStatsOutsideProduction) {
    auto stats = vt::request("GET", url("/debug/db/stats"));
    ASSERT_EQ(stats.status, 200);
    auto obj = stats.json().as_object();
    // Only the presence of the keys is checked, since the values depend on what the pool has done
    // so far.
    for (const char* key : {"acquired_conns", "moment_conns", "constructing_conns", "idle_conns", "max_conns", "total_conns",
                            "acquire_count", "acquire_duration_ms", "empty_acquire_count", "empty_acquire_wait_ms",
                            "canceled_acquire_count"}) {
        EXPECT_TRUE(obj.contains(key)) << key;
    }
}

// Asks for a sign-up code over HTTP; gives the answer's body.
json::Value requestSignUpCode(const std::string& baseUrl, const std::string& email) {
    // The address is pasted into the JSON without escaping, so callers must pass one without
    // quotes or backslashes.
    auto r = vt::request("POST", baseUrl + "/api/auth/otp/request",
                         R"({"email":")" + email + R"(","mode":"signup","full_name":"Ada","business_name":"Ada's Shop"})",
                         {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
}

TEST_F(RoutesTest, SignInCodeIsLoggedOutsideProductionWithoutEmail) {
    json::Value answer = requestSignUpCode(server().baseUrl(), "newcomer@example.com");
    // The code from the answer builds the exact log line to look for, which ties both to the same
    // code.
    std::string code(answer.at("debug_otp").as_string());
    ASSERT_EQ(code.size(), 6u);
    const std::string line = "[Auth] e-mail is not configured; sign-in code for newcomer@example.com is " + code;
    std::string log = logWith(line);
    EXPECT_NE(log.find(line), std::string::npos) << log;
}

// Cloud mode (PORT set: every interface) outside production, without e-mail.
class CloudServer : public vt::ServerSuite {
protected:
    static void SetUpTestSuite() {
        // APP_ENV is development, as in RoutesTest, so a code missing from the answer cannot be
        // put down to production mode.
        startServer({{"PORT", "0"}, {"APP_ENV", "development"}, {"AUTH_OTP_HASH_SECRET", "cloud-secret"}}, false);
    }
};

TEST_F(CloudServer, SignInCodeIsNeitherAnsweredNorLogged) {
    json::Value answer = requestSignUpCode(server().baseUrl(), "stranger@example.com");
    EXPECT_TRUE(answer.as_object().contains("expires_at")) << json::stringify(answer);
    EXPECT_FALSE(answer.as_object().contains("debug_otp")) << json::stringify(answer);
    // The request's line about the e-mail is written after the answer; it
    // says that no code went out, and the code is nowhere in the log.
    std::string log;
    ASSERT_TRUE(vt::eventually([&] {
        log = server().log();
        // Waits for the opening that both wordings share, so a line that does give the code away
        // would also end the wait and then fail the checks below.
        return log.find("[Auth] e-mail is not configured;") != std::string::npos;
    })) << log;
    EXPECT_NE(log.find("[Auth] e-mail is not configured; the code for stranger@example.com was not sent"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("sign-in code for"), std::string::npos) << log;
}

TEST_F(RoutesTest, GoogleSignInGoesToTheVersionTwoConsentPage) {
    auto r = vt::request("GET", url("/api/auth/google/login?port=5555&state=s1"));
    EXPECT_EQ(r.status, 307) << r.body;
    // rfind with position 0 tests for a prefix; the query parameters after the question mark are
    // not compared.
    EXPECT_EQ(r.header("Location").rfind("https://accounts.google.com/o/oauth2/v2/auth?", 0), 0u)
        << r.header("Location");
}

class ProductionServer : public vt::ServerSuite {
protected:
    static void SetUpTestSuite() {
        // The spaces and the capital letter are the point: the server must trim the value and
        // ignore case before comparing it.
        startServer({{"APP_ENV", " Production "}, {"AUTH_OTP_HASH_SECRET", "prod-secret"}}, false);
    }
};

TEST_F(ProductionServer, PaddedEnvironmentNameIsProductionEverywhere) {
    // The same route answers 200 in development; here it must look exactly like an unknown path.
    auto r = vt::request("GET", url("/debug/db/stats"));
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, R"({"error":"endpoint not found"})");

    // No code in the answer, and none in the log.
    json::Value answer = requestSignUpCode(server().baseUrl(), "owner@example.com");
    EXPECT_FALSE(answer.as_object().contains("debug_otp")) << json::stringify(answer);
    EXPECT_EQ(server().log().find("sign-in code"), std::string::npos) << server().log();
    EXPECT_EQ(server().log().find("Router in debug mode"), std::string::npos);
}

} // namespace
