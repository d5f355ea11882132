// Guarantees the router picks the right route, redirects trailing slashes,
// treats a wrong method as not found, runs global middleware for every
// request, contains failing handlers, believes forwarded addresses only from
// trusted proxies, and keeps static files inside their folder.
#include "lib/core/http/router.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>

namespace veltmark::http {
namespace {

// Fills in only what a connection would know. The path, rawPath and rawQuery stay empty until
// splitTarget or dispatch derives them from the target. The default peer lies outside loopback, so
// a router with default options ignores forwarded addresses for it.
Request makeRequest(std::string method, std::string target, std::string peer = "203.0.113.9") {
    Request r;
    r.method = std::move(method);
    r.target = std::move(target);
    r.peerAddress = std::move(peer);
    return r;
}

// Answers with the matched pattern and parameters so tests can see the match.
Handler echo(std::string name) {
    // The name is captured by copy, since the handler is stored in the router and runs long after
    // this call has returned.
    return [name](Context& c) {
        json::Object o;
        o["route"] = name;
        o["full_path"] = c.fullPath();
        // These are the parameter names used by the routes under test. One with empty text is left
        // out of the answer, so a lookup of it later fails to match instead of passing by chance.
        for (const char* p : {"id", "line", "rest", "filepath"}) {
            if (!c.param(p).empty()) {
                o[p] = std::string(c.param(p));
            }
        }
        c.json(200, o);
    };
}

json::Value bodyOf(const Response& r) {
    return json::parse(r.body);
}

// The test framework builds a new fixture object for each test, so middleware that one test adds
// to the router never reaches another.
class RouterTest : public ::testing::Test {
protected:
    RouterTest() {
        router.get("/health", {echo("health")});
        auto api = router.group("/api");
        auto pos = api.group("/pos");
        pos.get("/sales", {echo("list")});
        pos.get("/sales/:id", {echo("one")});
        // Added after ":id" on purpose: the match then shows that a static segment wins by kind
        // and not by being registered first.
        pos.get("/sales/summary", {echo("summary")});
        pos.get("/sales/:id/lines/:line", {echo("line")});
        pos.post("/sales", {echo("create")});
        // The one route registered with a trailing slash, so that redirects can be tested in both
        // directions: removing a slash and adding one.
        pos.put("/sales/:id/", {echo("update-slash")});
        // The final segment takes the rest of the path with its leading slash:
        // "/api/files/a/b.txt" gives rest "/a/b.txt", and "/api/files/" gives "/".
        api.get("/files/*rest", {echo("files")});
        // Takes the place of the router's built-in plain text answer, which a router without this
        // call still gives.
        router.noRoute({[](Context& c) {
            json::Object o;
            o["error"] = "endpoint not found";
            c.json(404, o);
        }});
    }

    Router router;
};

TEST_F(RouterTest, MatchesWithPrecedenceAndParameters) {
    struct Case {
        const char* method;
        const char* target;
        const char* route;
        const char* fullPath;
        const char* param; // "key=value" or empty
    };
    // The row "summary/lines/2" needs the matcher to step back: "summary" fits the static segment
    // first, but nothing lies below it, so the segment must be tried again as ":id", giving id
    // "summary". The "a%20b" row shows that parameters arrive decoded, while fullPath is the
    // pattern and not the path sent.
    const Case cases[] = {
        {"GET", "/health", "health", "/health", ""},
        {"GET", "/api/pos/sales", "list", "/api/pos/sales", ""},
        {"GET", "/api/pos/sales/summary", "summary", "/api/pos/sales/summary", ""},
        {"GET", "/api/pos/sales/abc-123", "one", "/api/pos/sales/:id", "id=abc-123"},
        {"GET", "/api/pos/sales/a%20b", "one", "/api/pos/sales/:id", "id=a b"},
        {"GET", "/api/pos/sales/7/lines/9", "line", "/api/pos/sales/:id/lines/:line", "line=9"},
        {"GET", "/api/pos/sales/summary/lines/2", "line", "/api/pos/sales/:id/lines/:line", "id=summary"},
        {"POST", "/api/pos/sales?x=1", "create", "/api/pos/sales", ""},
        {"PUT", "/api/pos/sales/5/", "update-slash", "/api/pos/sales/:id/", "id=5"},
        {"GET", "/api/files/", "files", "/api/files/*rest", "rest=/"},
        {"GET", "/api/files/a/b.txt", "files", "/api/files/*rest", "rest=/a/b.txt"},
    };
    for (const auto& c : cases) {
        Response r = router.dispatch(makeRequest(c.method, c.target));
        // A wrong status ends the test here, because the lines below read the body as the JSON
        // that echo writes.
        ASSERT_EQ(r.status, 200u) << c.target;
        // Held by value: the parsed document is a temporary that is gone after this statement.
        auto body = bodyOf(r).as_object();
        EXPECT_EQ(body["route"].as_string(), c.route) << c.target;
        EXPECT_EQ(body["full_path"].as_string(), c.fullPath) << c.target;
        std::string param = c.param;
        if (!param.empty()) {
            // Splits the expectation at its first "=": "id=a b" looks up "id" and expects "a b".
            auto eq = param.find('=');
            EXPECT_EQ(body[param.substr(0, eq)].as_string(), param.substr(eq + 1)) << c.target;
        }
    }
}

// Each row misses for a different reason. HEAD is not implied by a GET route, "/api/pos" is only a
// group prefix, an empty segment does not fill ":id", and OPTIONS with a trailing slash gets no
// redirect because the path without the slash has no OPTIONS route either.
TEST_F(RouterTest, UnmatchedAndWrongMethodAreNotFound) {
    for (auto [method, target] : std::initializer_list<std::pair<const char*, const char*>>{
             {"POST", "/health"},
             {"DELETE", "/api/pos/sales"},
             {"HEAD", "/health"},
             {"GET", "/nothing"},
             {"GET", "/api/pos"},
             {"GET", "/api/pos/sales//lines/1"},
             {"OPTIONS", "/api/pos/sales/"},
         }) {
        Response r = router.dispatch(makeRequest(method, target));
        EXPECT_EQ(r.status, 404u) << method << " " << target;
        EXPECT_EQ(r.body, R"({"error":"endpoint not found"})") << method << " " << target;
    }
    // A router without noRoute handlers answers in plain text, which sets its default apart from
    // the fixture's JSON.
    Router bare;
    Response r = bare.dispatch(makeRequest("GET", "/x"));
    EXPECT_EQ(r.status, 404u);
    EXPECT_EQ(r.body, "404 page not found");
}

TEST_F(RouterTest, TrailingSlashRedirects) {
    struct Case {
        const char* method;
        const char* target;
        unsigned status;
        const char* location;
    };
    // GET gets 301, while the other methods get 307, which obliges a client to repeat the same
    // method and body. The location is built from the text as sent: the query stays, and "a%20b"
    // is not decoded, since a bare space would make the header value an invalid URL.
    const Case cases[] = {
        {"GET", "/health/", 301, "/health"},
        {"GET", "/api/pos/sales/?limit=5", 301, "/api/pos/sales?limit=5"},
        {"POST", "/api/pos/sales/", 307, "/api/pos/sales"},
        {"PUT", "/api/pos/sales/5", 307, "/api/pos/sales/5/"},
        {"GET", "/api/files", 301, "/api/files/"},
        {"GET", "/api/pos/sales/a%20b/", 301, "/api/pos/sales/a%20b"},
    };
    for (const auto& c : cases) {
        Response r = router.dispatch(makeRequest(c.method, c.target));
        EXPECT_EQ(r.status, c.status) << c.target;
        EXPECT_EQ(r.headers.get("Location"), c.location) << c.target;
    }
    // A redirect never points off the site.
    Router open;
    // Taking the last slash off "//evil.example/" would leave "//evil.example", which a browser
    // reads as another host. The check looks at the first two characters only, so an answer with
    // no Location at all passes too.
    open.get("/:id", {echo("one")});
    Response r = open.dispatch(makeRequest("GET", "//evil.example/"));
    EXPECT_NE(r.headers.get("Location").substr(0, 2), "//");
}

// One router serves all the requests below, and the order in which the global step sees them is
// compared at the end as a single list.
TEST(Router, GlobalMiddlewareRunsForEveryRequestAndCanStopIt) {
    Router router;
    std::vector<std::string> seen;
    // Registered before the global middleware, and "/late" after it; both must pass through it.
    router.get("/early", {echo("early")});
    router.useGlobal([&](Context& c) {
        c.setHeader("Access-Control-Allow-Origin", "*");
        // Returning without next would not stop the chain; the abort does. This branch also leaves
        // before anything is recorded, so the OPTIONS request has no entry in the final list.
        if (c.method() == "OPTIONS") {
            c.abortWithStatus(204);
            return;
        }
        seen.push_back("before " + std::string(c.request().path));
        c.next();
        // Runs once the rest of the chain is done, so it sees the final status, that of a redirect
        // or a not-found answer included.
        seen.push_back("after " + std::to_string(c.response().status));
    });
    // This guard never calls next. When it returns without aborting, the chain moves on to the
    // route's handler by itself; when it aborts, that handler is skipped.
    auto guarded = router.group("/admin", {[](Context& c) {
        if (c.header("Authorization").empty()) {
            c.abortWithJson(401, json::Object{{"error", "no"}});
        }
    }});
    guarded.get("/x", {echo("admin")});
    router.get("/late", {echo("late")});

    EXPECT_EQ(router.dispatch(makeRequest("GET", "/early")).status, 200u);
    EXPECT_EQ(router.dispatch(makeRequest("GET", "/late")).status, 200u);
    Response missing = router.dispatch(makeRequest("GET", "/missing"));
    EXPECT_EQ(missing.status, 404u);
    EXPECT_EQ(missing.headers.get("Access-Control-Allow-Origin"), "*");
    Response redirected = router.dispatch(makeRequest("GET", "/early/"));
    EXPECT_EQ(redirected.status, 301u);
    EXPECT_EQ(redirected.headers.get("Access-Control-Allow-Origin"), "*");

    Response denied = router.dispatch(makeRequest("GET", "/admin/x"));
    EXPECT_EQ(denied.status, 401u);
    EXPECT_EQ(denied.body, R"({"error":"no"})");
    Request authed = makeRequest("GET", "/admin/x");
    // Set in lower case while the guard asks for "Authorization", so this request is let in only
    // if header names are compared without regard to case.
    authed.headers.set("authorization", "Bearer t");
    EXPECT_EQ(router.dispatch(std::move(authed)).status, 200u);

    Response options = router.dispatch(makeRequest("OPTIONS", "/anything"));
    EXPECT_EQ(options.status, 204u);
    EXPECT_TRUE(options.body.empty());

    // "after 401" shows that an abort in an inner step skips the handlers still to come, but not
    // the code of an outer step that is waiting in next.
    EXPECT_EQ(seen, (std::vector<std::string>{"before /early", "after 200", "before /late", "after 200",
                                              "before /missing", "after 404", "before /early/", "after 301",
                                              "before /admin/x", "after 401", "before /admin/x", "after 200"}));
}

TEST(Router, FailingHandlerAnswers500AndOuterStepsFinish) {
    Router router;
    unsigned loggedStatus = 0;
    router.useGlobal([&](Context& c) {
        c.setHeader("X-Request-ID", "abc");
        c.next();
        loggedStatus = c.response().status;
    });
    router.get("/boom", {[](Context& c) {
        // A complete looking 200 is set before the failure, so the checks below can tell that its
        // status, body and content type are all discarded.
        c.data(200, "text/plain", "partial");
        throw std::runtime_error("handler broke");
    }});
    // An int does not derive from std::exception, so a catch for that type alone would let this
    // one escape from dispatch.
    router.get("/int", {[](Context&) { throw 42; }});
    // Fails in the first of two handlers; the second must not run and replace the 500 with its own
    // 200.
    router.get("/after", {[](Context&) { throw std::logic_error("x"); }, echo("never")});

    for (const char* target : {"/boom", "/int", "/after"}) {
        Response r = router.dispatch(makeRequest("GET", target));
        EXPECT_EQ(r.status, 500u) << target;
        EXPECT_TRUE(r.body.empty()) << target;
        EXPECT_FALSE(r.headers.has("Content-Type")) << target;
        // The header set by the global step outlives the failure, though the failed handler's
        // Content-Type does not.
        EXPECT_EQ(r.headers.get("X-Request-ID"), "abc") << target;
        // The 500 is in place before next returns to the global step, so what it logs is the
        // status the client gets, and next itself does not throw there.
        EXPECT_EQ(loggedStatus, 500u) << target;
    }
}

// The connection as a sink that takes the answer or refuses it, and has room
// for its first piece only.
class OnePieceSink : public BodySink {
public:
    // With false, the answer is refused at begin, before any piece is taken; with true, the
    // refusal comes at the second piece.
    explicit OnePieceSink(bool takes) : m_takes(takes) {}
    bool begin(const Response&) override { return m_takes; }
    bool write(std::string piece) override {
        // The piece is kept even when the call goes on to report no room. An empty held()
        // afterwards therefore proves that drop was called.
        m_held += piece;
        // The first call counts to 1 and gives true, the second counts to 2 and gives false. A
        // drop does not reset the count.
        return ++m_pieces <= 1;
    }
    void drop() override { m_held.clear(); }
    const std::string& held() const { return m_held; }

private:
    bool m_takes;
    int m_pieces = 0;
    std::string m_held;
};

// Nothing of a streamed answer goes out before its end: one that finds no
// room is answered 503, which stands whatever a later step answers, and a
// failure on the way is an ordinary failure. The pieces held are dropped
// either way.
TEST(Router, AStreamedAnswerThatCannotEndIsReplacedWhole) {
    Router router;
    unsigned loggedStatus = 0;
    bool fixed = false;
    router.useGlobal([&](Context& c) {
        c.next();
        loggedStatus = c.response().status;
        // Read after next, when a refusal has already been settled; it tells a final 503 from an
        // ordinary 500 that a later step could still replace.
        fixed = c.answerFixed();
    });
    // With a sink that takes the answer, "[1" is held and ",2" finds no room, so the second call
    // throws and "]" is never reached. With one that refuses, the first call throws already.
    router.get("/stream", {[](Context& c) {
        c.stream(200, "application/json", "[1");
        c.stream(200, "application/json", ",2");
        c.endStream("]");
    }});
    router.get("/stream-then-boom", {[](Context& c) {
        c.stream(200, "application/json", "[1");
        throw std::runtime_error("broken after the first piece");
    }});
    struct Case {
        const char* path;
        bool sinkTakes;
        unsigned status;
        bool fixed;
    };
    for (const Case& c : {Case{"/stream", true, 503, true}, Case{"/stream", false, 503, true},
                          Case{"/stream-then-boom", true, 500, false}}) {
        SCOPED_TRACE(std::string(c.path) + (c.sinkTakes ? " taken" : " refused"));
        // A new sink for each case, as its piece count carries on for its whole life.
        OnePieceSink sink(c.sinkTakes);
        Response r = router.dispatch(makeRequest("GET", c.path), &sink);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(loggedStatus, c.status);
        EXPECT_EQ(fixed, c.fixed);
        // The replacement is an ordinary answer with its own body, so the server must not look for
        // pieces held in the sink.
        EXPECT_FALSE(r.streamed);
        EXPECT_EQ(sink.held(), "");
        if (c.status == 503) {
            EXPECT_EQ(r.headers.get("Retry-After"), kBusyRetrySeconds);
            EXPECT_NE(r.body.find(kBusyCode), std::string::npos) << r.body;
        }
    }
}

TEST(Router, ClientAddressBelievesOnlyTrustedProxies) {
    Router router; // trusts loopback only
    router.get("/ip", {[](Context& c) { c.data(200, "text/plain", c.clientIp()); }});
    struct Case {
        const char* peer;
        const char* forwardedFor;
        const char* realIp;
        const char* expect;
    };
    const Case cases[] = {
        {"127.0.0.1", "198.51.100.7, 10.0.0.1", "", "198.51.100.7"},
        {"127.0.0.1", " 198.51.100.7 ", "", "198.51.100.7"},
        {"127.0.0.1", "198.51.100.7, not-an-ip", "192.0.2.4", "192.0.2.4"},
        {"127.0.0.1", "", " 2001:db8::1 ", "2001:db8::1"},
        {"127.0.0.1", "garbage", "also-garbage", "127.0.0.1"},
        {"::1", "198.51.100.7", "", "198.51.100.7"},
        {"::ffff:127.0.0.1", "198.51.100.7", "", "198.51.100.7"},
        {"203.0.113.9", "198.51.100.7", "192.0.2.4", "203.0.113.9"},
        {"203.0.113.9", "", "", "203.0.113.9"},
    };
    for (const auto& c : cases) {
        Request r = makeRequest("GET", "/ip", c.peer);
        // Set only when there is text, so that these rows test a missing header and not an empty
        // one.
        if (*c.forwardedFor) {
            r.headers.set("X-Forwarded-For", c.forwardedFor);
        }
        if (*c.realIp) {
            r.headers.set("X-Real-IP", c.realIp);
        }
        EXPECT_EQ(router.dispatch(std::move(r)).body, c.expect) << c.peer << " / " << c.forwardedFor;
    }

    // A given list replaces the default one instead of adding to it.
    Router behindProxy(RouterOptions{{"10.0.0.0/8"}});
    Request viaProxy = makeRequest("GET", "/ip", "10.1.2.3");
    viaProxy.headers.set("X-Forwarded-For", "198.51.100.7");
    EXPECT_EQ(behindProxy.clientIpFor(viaProxy), "198.51.100.7");
    viaProxy.peerAddress = "11.1.2.3";
    EXPECT_EQ(behindProxy.clientIpFor(viaProxy), "11.1.2.3");
    // An IPv4 prefix has at most 32 bits. A bad entry fails when the router is built, not at the
    // first request.
    EXPECT_THROW(Router(RouterOptions{{"10.0.0.0/33"}}), std::invalid_argument);
}

TEST(Router, LoopbackOnlyProxyLists) {
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{}, true},
        {{"127.0.0.0/8", "::1/128"}, true},
        {{"127.0.0.1", "::1"}, true},
        {{"127.10.0.0/16"}, true},
        {{"127.0.0.1", "10.0.0.0/8"}, false},
        {{"0.0.0.0/0"}, false},
        {{"::/0"}, false},
        {{"::2"}, false},
        {{"::ffff:127.0.0.1"}, true},
    };
    for (const auto& [proxies, expected] : cases) {
        // The empty list is handled apart because back() on an empty vector is undefined.
        EXPECT_EQ(onlyLoopbackTrusted(proxies), expected) << (proxies.empty() ? "none" : proxies.back());
    }
}

TEST(Router, QueryAndTargetParsing) {
    // One target covers several rules: the first "name" wins over the second, "+" reads as a
    // space, "flag" without "=" is present but empty, and the badly escaped "bad" reads as absent
    // without failing the whole target.
    Request r = makeRequest("GET", "/a%20b/c?name=J%C3%B6rg+K&empty=&flag&bad=%zz&name=second");
    ASSERT_TRUE(splitTarget(r));
    EXPECT_EQ(r.path, "/a b/c");
    EXPECT_EQ(r.rawPath, "/a%20b/c");
    EXPECT_EQ(r.query("name"), "J\xc3\xb6rg K");
    EXPECT_EQ(r.queryOpt("empty"), "");
    EXPECT_EQ(r.queryOpt("flag"), "");
    EXPECT_EQ(r.queryOpt("bad"), std::nullopt);
    EXPECT_EQ(r.queryOpt("missing"), std::nullopt);

    // The absolute form, as sent to proxies: scheme, host and port are dropped and only path and
    // query remain.
    Request absolute = makeRequest("GET", "http://shop.example:8080/health?x=1");
    ASSERT_TRUE(splitTarget(absolute));
    EXPECT_EQ(absolute.path, "/health");
    EXPECT_EQ(absolute.rawQuery, "x=1");
    // An escape cut short, an escape that is not hexadecimal, a path without its leading slash,
    // and no target at all. Unlike in the query, a bad escape in the path fails the whole target.
    for (const char* bad : {"/a%2", "/a%g1", "relative", ""}) {
        Request b = makeRequest("GET", bad);
        EXPECT_FALSE(splitTarget(b)) << bad;
    }
}

// A query parameter that is not UTF-8 text without NUL is refused before any
// handler of the route runs, with the parameter named; the global middleware
// still runs around the answer.
TEST_F(RouterTest, QueryParametersMustBeStorableText) {
    int globalRuns = 0;
    router.useGlobal([&](Context& c) {
        ++globalRuns;
        c.next();
    });
    // A repeated parameter is checked in each of its values, so the second "category" is enough
    // for a refusal. Names that are not storable text are reported as they were sent, still
    // escaped. In "x=%FF%" the stray last "%" makes the escaping itself invalid, so the value is
    // absent and its bytes are not judged.
    const struct {
        const char* target;
        std::optional<std::string> named; // nothing: served
    } cases[] = {
        {"/api/pos/sales?search=%FF", "search"},
        {"/api/pos/sales?search=%00", "search"},
        {"/api/pos/sales?search=a%00b", "search"},
        {"/api/pos/sales?search=%C0%AF", "search"},       // overlong "/"
        {"/api/pos/sales?search=%ED%A0%80", "search"},    // a lone surrogate
        {"/api/pos/sales?search=%F4%90%80%80", "search"}, // past U+10FFFF
        {"/api/pos/sales?search=%E2%82", "search"},       // cut short
        {"/api/pos/sales?search=ok&status=%FF", "status"},
        {"/api/pos/sales/1?category=x&category=%FF", "category"},
        {"/api/pos/sales?%FF=1", "%FF"}, // a name that is not text is shown escaped
        {"/api/pos/sales?flag%00", "flag%00"},
        {"/api/pos/sales?%25%C3%A9%00=1", "%25%C3%A9%00"},
        {"/api/pos/sales?search=J%C3%B6rg+%F0%9F%98%80", std::nullopt},
        {"/api/pos/sales?search=%zz&x=%FF%", std::nullopt}, // badly escaped: read as absent
        {"/api/pos/sales?", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        Response r = router.dispatch(makeRequest("GET", c.target));
        if (!c.named) {
            EXPECT_EQ(r.status, 200u);
            continue;
        }
        EXPECT_EQ(r.status, 400u);
        json::Value expected = json::Object{
            {"error", json::Object{{"code", "invalid_request"},
                                   {"message", "Query parameter \"" + *c.named + "\" must be UTF-8 text without NUL."}}}};
        // The expected text is built with the same JSON writer, so quotes inside the message are
        // escaped alike on both sides.
        EXPECT_EQ(r.body, json::stringify(expected));
    }
    // One run for each of the 15 rows, the refused ones included. It is checked before the request
    // below, which would add one more.
    EXPECT_EQ(globalRuns, static_cast<int>(std::size(cases)));
    // Unknown routes stay not found.
    EXPECT_EQ(router.dispatch(makeRequest("GET", "/nowhere?search=%FF")).status, 404u);
}

TEST(Router, DuplicateRoutesAreRefused) {
    Router router;
    router.get("/a/:id", {echo("a")});
    // Both patterns match the same paths whatever the parameter is called, so the second could
    // never be told from the first.
    EXPECT_THROW(router.get("/a/:other", {echo("b")}), std::invalid_argument);
    // A "*" segment takes all that follows it, so nothing may come after it in a pattern.
    EXPECT_THROW(router.get("/a/*x/b", {echo("c")}), std::invalid_argument);
    // The same pattern under another method is a different route and does not clash.
    EXPECT_NO_THROW(router.post("/a/:id", {echo("d")}));
}

class StaticDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        root = fs::temp_directory_path() / ("veltmark-static-" + std::to_string(::getpid()));
        // Clears what an earlier run with the same process id may have left, since creating a link
        // over an existing one would throw.
        fs::remove_all(root);
        fs::create_directories(root / "dist" / "sub");
        fs::create_directories(root / "outside");
        // The stream is a temporary, so the file is written out and closed by the end of the
        // statement.
        std::ofstream(root / "dist" / "Veltmark_Installer.exe") << "MZ-installer";
        std::ofstream(root / "dist" / "sub" / "notes.txt") << "hello";
        std::ofstream(root / "outside" / "secret.txt") << "secret";
        // Two links inside the served folder: this one leads out of it and must not be followed,
        // the next stays within it and must work. Refusing links altogether would break the
        // second.
        fs::create_symlink(root / "outside" / "secret.txt", root / "dist" / "leak.txt");
        fs::create_symlink(root / "dist" / "sub" / "notes.txt", root / "dist" / "inside.txt");

        auto download = router.group("/download", {[](Context& c) {
            c.setHeader("Cache-Control", "no-cache, no-store, must-revalidate, max-age=0");
        }});
        // With an empty path the files lie directly below the group's prefix, at "/download/" and
        // the file's path.
        download.staticDir("", (root / "dist").string());
        router.noRoute({[](Context& c) { c.json(404, json::Object{{"error", "endpoint not found"}}); }});
    }
    // Removes the links themselves and does not follow them.
    void TearDown() override { std::filesystem::remove_all(root); }

    std::filesystem::path root;
    Router router;
};

TEST_F(StaticDirTest, ServesFilesOnlyFromInsideTheFolder) {
    Response ok = router.dispatch(makeRequest("GET", "/download/Veltmark_Installer.exe?v=1.5.7"));
    EXPECT_EQ(ok.status, 200u);
    ASSERT_TRUE(ok.filePath);
    // Compared with the canonical path because the temporary folder may itself be reached through
    // a link.
    EXPECT_EQ(std::filesystem::path(*ok.filePath), std::filesystem::canonical(root / "dist" / "Veltmark_Installer.exe"));
    EXPECT_EQ(ok.headers.get("Content-Type"), "application/octet-stream");
    EXPECT_EQ(ok.headers.get("Cache-Control"), "no-cache, no-store, must-revalidate, max-age=0");

    // A static folder answers HEAD as well, which a route added with get does not.
    Response head = router.dispatch(makeRequest("HEAD", "/download/sub/notes.txt"));
    EXPECT_EQ(head.status, 200u);
    EXPECT_EQ(head.headers.get("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_TRUE(router.dispatch(makeRequest("GET", "/download/inside.txt")).filePath.has_value());

    // The ".." is tried plain and as "%2e%2e", which shows only after decoding; "%2F" decodes to a
    // leading slash and so to an absolute path. Folders give no listing, and a backslash does not
    // serve as another separator.
    for (const char* target : {"/download/missing.exe", "/download/", "/download/sub", "/download/../outside/secret.txt",
                               "/download/sub/%2e%2e/%2e%2e/outside/secret.txt", "/download/leak.txt",
                               "/download/%2Fetc%2Fpasswd", "/download/sub\\..\\x"}) {
        Response r = router.dispatch(makeRequest("GET", target));
        EXPECT_EQ(r.status, 404u) << target;
        EXPECT_FALSE(r.filePath) << target;
        EXPECT_EQ(r.body, R"({"error":"endpoint not found"})") << target;
        // The group's middleware has already run when the file turns out to be missing, and the
        // not-found handlers then finish the same answer, so its header is still there.
        EXPECT_EQ(r.headers.get("Cache-Control"), "no-cache, no-store, must-revalidate, max-age=0") << target;
    }
}

} // namespace
TEST(Router, NonBlockingRoutesAreKnownByPathAndMethod) {
    Router router;
    // No route is registered here: the mark works on the path text alone. The query is cut off
    // before comparing, but a trailing slash makes a different path.
    router.markNonBlocking("/health");
    struct Case {
        const char* method;
        const char* target;
        bool nonBlocking;
    };
    const Case cases[] = {
        {"GET", "/health", true},       {"HEAD", "/health", true},   {"GET", "/health?probe=1", true},
        {"POST", "/health", false},     {"GET", "/health/", false},  {"GET", "/healthz", false},
        {"OPTIONS", "/health", false},  {"GET", "/api/health", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(router.isNonBlocking(c.method, c.target), c.nonBlocking) << c.method << " " << c.target;
    }
}

TEST(Router, HeaderChecksOfAGuardedRouteRunInTheirOrderAndTheDefaultOnlyWhereNoneIsOwn) {
    Router router;
    std::vector<std::string> ran;
    // Makes a check that notes its name and decides at once on the calling thread. The name and
    // refusal are copied into it because it outlives this call; the list is shared by reference.
    auto check = [&ran](std::string name, std::optional<Refusal> refusal) -> HeaderCheck {
        return [&ran, name, refusal](const Request&, const ToWorkers&, Checked checked) {
            ran.push_back(name);
            checked(refusal);
        };
    };
    const Handler pass = [](Context& c) { c.next(); };
    auto guarded = router.group("/api", {withHeaderCheck(pass, check("session", std::nullopt)),
                                         withHeaderCheck(pass, check("business", Refusal{403, "forbidden", "No."}))});
    guarded.post("/import", {[](Context& c) { c.status(201); }});
    auto open = router.group("/open", {withHeaderCheck(pass, check("session", std::nullopt))});
    open.get("/me", {[](Context& c) { c.status(200); }});
    router.get("/plain", {[](Context& c) { c.status(200); }});
    // An admission of its own, even one that gives no turn, exempts the route from the default
    // header check.
    router.get("/files", {[](Context& c) { c.status(200); }}, noTurn());
    router.get("/health", {[](Context& c) { c.status(200); }});
    router.markNonBlocking("/health");
    router.setDefaultHeaderCheck(check("identify", std::nullopt));

    struct Case {
        const char* method;
        const char* target;
        bool checked;
        std::vector<std::string> ran;
        std::optional<unsigned> refused;
    };
    // For "/api/import" the first check passes and the second refuses with 403. "/open/me" runs
    // only its guard's check, so the default does not add to a route's own. "/plain" has none and
    // gets "identify", while an unknown path gets nothing.
    const Case cases[] = {
        {"POST", "/api/import", true, {"session", "business"}, 403u},
        {"GET", "/open/me?x=1", true, {"session"}, std::nullopt},
        {"GET", "/plain", true, {"identify"}, std::nullopt},
        {"GET", "/files", false, {}, std::nullopt},
        {"GET", "/health", false, {}, std::nullopt},
        {"GET", "/nowhere", false, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        ran.clear();
        EXPECT_EQ(router.checksHeader(c.method, c.target), c.checked);
        // Shared ownership, because a check may decide later on another thread and the header must
        // live until then.
        auto header = std::make_shared<Request>(makeRequest(c.method, c.target));
        std::optional<Refusal> refusal;
        int calls = 0;
        // Work for the pool runs in place here, so the decision has arrived when the call returns
        // and the local counters can be read directly.
        router.checkHeader(header, [](std::function<void()> work) { work(); },
                           [&](std::optional<Refusal> r) {
                               ++calls;
                               refusal = std::move(r);
                           });
        // The callback comes once even where no check runs, as for "/files"; a caller waiting on
        // it would otherwise never go on.
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(refusal ? std::optional<unsigned>(refusal->status) : std::nullopt, c.refused);
    }

    // A kept header that is not text is left to the route's own answer.
    Request bad = makeRequest("POST", "/api/import");
    // The byte FF never occurs in UTF-8. None of the checks then runs, not even the one that would
    // refuse with 403, and the request passes on to its handler chain.
    bad.headers.set("X-Business-ID", "b\xFF");
    ran.clear();
    router.checkHeader(std::make_shared<Request>(bad), [](std::function<void()> work) { work(); },
                       [](std::optional<Refusal> r) { EXPECT_FALSE(r); });
    EXPECT_TRUE(ran.empty());
}

} // namespace veltmark::http
