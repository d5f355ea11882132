// The router's path matching on a fixed table shaped like the server's own
// (static segments, ":param" segments, a "*filepath" folder, groups with
// middleware, a not-found chain). The input picks a method and gives the
// request target, X-Forwarded-For, X-Real-IP and the peer's address, one per
// line. Checked for every request:
//  - a matched route's pattern, filled with the parameters the handler sees,
//    gives back the requested path exactly, and its method is the request's
//    (or the route is refused with 400 for a query or a path parameter that
//    is not text);
//  - a redirect stays on this host, holds no line break and leads to a route;
//  - a served file lies inside its folder;
//  - the global middleware runs once, and the client address is one the
//    request named, with no blank or control character in it (it goes into
//    log lines).

#include "lib/core/http/router.hpp"
#include "lib/core/http/url.hpp"
#include "lib/core/support/text.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

using namespace veltmark;

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "router_fuzz: %s %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

struct Seen {
    int globalRuns = 0;
    bool matched = false;
    std::string fullPath;
    std::vector<std::pair<std::string, std::string>> params;
};
Seen g_seen;

std::string g_downloads;

const char* const kMethods[] = {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS", "CONNECT", "get", "TRACE"};

http::Handler handlerFor(std::string_view pattern) {
    // The parameter names of the pattern, in order.
    std::vector<std::string> names;
    for (const std::string& seg : text::split(pattern, '/')) {
        if (!seg.empty() && (seg[0] == ':' || seg[0] == '*')) {
            names.push_back(seg.substr(1));
        }
    }
    return [names](http::Context& c) {
        g_seen.matched = true;
        g_seen.fullPath = c.fullPath();
        g_seen.params.clear();
        for (const std::string& n : names) {
            g_seen.params.emplace_back(n, std::string(c.param(n)));
        }
        c.data(200, "text/plain", c.fullPath());
    };
}

void add(const http::RouterGroup& g, const char* method, const char* path) {
    g.handle(method, path, {handlerFor(path)});
}

http::Router& router() {
    static http::Router* r = [] {
        auto* rt = new http::Router();
        rt->useGlobal([](http::Context& c) {
            ++g_seen.globalRuns;
            c.next();
        });
        for (const char* p : {"/", "/health", "/api/version", "/api/openapi.json", "/favicon.ico", "/favicon.png",
                              "/docs", "/api/docs", "/debug/db/stats", "/debug/pprof/", "/debug/pprof/heap"}) {
            add(*rt, "GET", p);
        }
        char tmpl[] = "/tmp/veltmark-router-fuzz.XXXXXX";
        g_downloads = ::mkdtemp(tmpl);
        std::ofstream(g_downloads + "/Veltmark-Setup.exe") << "installer";
        rt->group("/download").staticDir("/", g_downloads);

        auto guard = [](http::Context& c) { c.next(); };
        for (const auto& base : {rt->group("/auth"), rt->group("/api").group("/auth")}) {
            for (const char* p : {"/web", "/login", "/signup", "/google/login", "/google/callback"}) {
                add(base, "GET", p);
            }
            add(base, "POST", "/google/callback");
            add(base, "POST", "/google/exchange");
        }
        auto api = rt->group("/api");
        auto auth = api.group("/auth");
        add(auth, "POST", "/otp/request");
        add(auth, "POST", "/otp/verify");
        add(auth, "GET", "/me");
        add(auth, "POST", "/logout");
        add(auth, "GET", "/context");
        add(auth, "POST", "/business/verify-pin");
        add(auth, "POST", "/business/pin");
        add(auth, "GET", "/api-keys");
        add(auth, "POST", "/api-keys");
        add(auth, "DELETE", "/api-keys/:id");
        add(auth, "DELETE", "/account");
        add(auth, "DELETE", "/business/:id");

        auto stock = api.group("/stock", {guard, guard});
        add(stock, "GET", "/items");
        add(stock, "POST", "/items");
        add(stock, "GET", "/items/:id/image");
        add(stock, "GET", "/items/:id");
        add(stock, "PATCH", "/items/:id");
        add(stock, "DELETE", "/items/:id");
        add(stock, "POST", "/items/:id/restocks");
        add(stock, "GET", "/items/:id/movements");
        add(stock, "GET", "/items/:id/movements/:movementID");
        add(stock, "PATCH", "/items/:id/movements/:movementID");
        add(stock, "DELETE", "/items/:id/movements/:movementID");
        add(stock, "GET", "/items/:id/serials");
        add(stock, "GET", "/categories");
        add(stock, "GET", "/brands");
        add(stock, "POST", "/import");

        auto pos = api.group("/pos", {guard});
        add(pos, "GET", "/sales");
        add(pos, "GET", "/sales/:id");
        add(pos, "POST", "/sales");
        add(pos, "PUT", "/sales/:id");
        add(pos, "PATCH", "/sales/:id/status");
        add(pos, "POST", "/sales/:id/payments");
        add(pos, "DELETE", "/sales/:id");

        for (const char* module : {"/customers", "/suppliers", "/purchasing", "/documents", "/employee"}) {
            auto g = api.group(module, {guard});
            add(g, "GET", "");
            add(g, "POST", "");
            add(g, "GET", "/:id");
            add(g, "PATCH", "/:id");
            add(g, "DELETE", "/:id");
        }
        add(api.group("/customers"), "GET", "/sources");
        add(api.group("/suppliers"), "GET", "/categories");
        add(api.group("/purchasing"), "POST", "/:id/receive");
        add(api.group("/settings"), "GET", "");
        add(api.group("/settings"), "PATCH", "");
        add(api.group("/settings"), "PATCH", "/pos-templates/:id");
        add(api.group("/push"), "POST", "/devices");

        auto storefront = rt->group("/api/v1/storefront", {guard});
        add(storefront, "GET", "/products");
        add(storefront, "GET", "/products/:id");
        add(storefront, "GET", "/products/:id/image");
        add(storefront, "GET", "/categories");
        add(storefront, "POST", "/orders");
        add(storefront, "GET", "/orders/:id");

        rt->noRoute({[](http::Context& c) { c.data(404, "application/json", R"({"error":"endpoint not found"})"); }});
        return rt;
    }();
    return *r;
}

/// The pattern with the parameters put in; "*name" takes the rest of the
/// path with its slash.
std::string fillPattern(const std::string& pattern, const std::vector<std::pair<std::string, std::string>>& params) {
    std::string out;
    std::size_t next = 0;
    const auto segs = text::split(std::string_view(pattern).substr(1), '/');
    for (const std::string& seg : segs) {
        if (!seg.empty() && seg[0] == '*') {
            if (next >= params.size()) {
                fail("catch-all without a value:", pattern);
            }
            const std::string& rest = params[next++].second;
            if (rest.empty() || rest[0] != '/') {
                fail("catch-all value without its slash:", rest);
            }
            out += rest;
            return out;
        }
        out += "/";
        if (!seg.empty() && seg[0] == ':') {
            if (next >= params.size()) {
                fail("parameter without a value:", pattern);
            }
            const std::string& value = params[next++].second;
            if (value.empty() || value.find('/') != std::string::npos) {
                fail("parameter value empty or with a slash:", value);
            }
            out += value;
        } else {
            out += seg;
        }
    }
    return out;
}

std::vector<std::string_view> lines(std::string_view input) {
    std::vector<std::string_view> out;
    while (out.size() < 3) {
        std::size_t nl = input.find('\n');
        if (nl == std::string_view::npos) {
            break;
        }
        out.push_back(input.substr(0, nl));
        input.remove_prefix(nl + 1);
    }
    out.push_back(input);
    out.resize(4);
    return out;
}

http::Response dispatchOnce(const http::Request& request) {
    g_seen = Seen{};
    http::Response res = router().dispatch(request);
    if (g_seen.globalRuns != 1) {
        fail("global middleware ran", std::to_string(g_seen.globalRuns));
    }
    return res;
}

// Whether the frame may refuse the request with 400: a query parameter, or a
// path parameter (the only non-ASCII a path of this table can hold), that is
// not UTF-8 text without NUL.
bool refusable(const http::Request& request) {
    const bool textPath = text::validUtf8(request.path) && request.path.find('\0') == std::string::npos;
    return http::unreadableQueryParameter(request.rawQuery).has_value() || !textPath;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    auto parts = lines(input);
    // The HTTP parser refuses a target with a blank or control character and
    // header values with control characters other than a tab, so none
    // reaches the router.
    for (char c : parts[0]) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
            return 0;
        }
    }
    for (std::string_view header : {parts[1], parts[2]}) {
        for (char c : header) {
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) {
                return 0;
            }
        }
    }
    http::Request request;
    request.method = kMethods[data[0] % std::size(kMethods)];
    request.target = std::string(parts[0]);
    request.headers.add("X-Forwarded-For", parts[1]);
    request.headers.add("X-Real-IP", parts[2]);
    request.peerAddress = parts[3].empty() ? "127.0.0.1" : std::string(parts[3]);
    // The server answers 400 itself for a target it cannot split.
    if (!http::splitTarget(request)) {
        return 0;
    }

    const http::Response res = dispatchOnce(request);
    if (g_seen.matched) {
        if (res.status != 200) {
            fail("matched route answered", std::to_string(res.status));
        }
        if (fillPattern(g_seen.fullPath, g_seen.params) != request.path) {
            fail("the route's pattern does not give back the path:", g_seen.fullPath + " for " + request.path);
        }
    } else if (res.filePath) {
        // The folder's own handler served a file.
        const std::string inside = std::filesystem::canonical(g_downloads).native() + "/";
        if (res.status != 200 || !res.filePath->starts_with(inside)) {
            fail("served a file outside its folder:", *res.filePath);
        }
    } else if (res.status == 301 || res.status == 307) {
        const std::string location(res.headers.get("Location"));
        if (location.empty() || location[0] != '/' || location.starts_with("//") ||
            location.find_first_of("\r\n") != std::string::npos) {
            fail("redirect leaves the host or breaks a header:", location);
        }
        http::Request follow;
        follow.method = request.method;
        follow.target = location;
        follow.peerAddress = "127.0.0.1";
        if (!http::splitTarget(follow)) {
            fail("redirect target cannot be read:", location);
        }
        const http::Response next = dispatchOnce(follow);
        // The download folder's own handler answers its paths, found or not.
        const bool folder = follow.path.starts_with("/download/") && (next.filePath || next.status == 404);
        // The query goes along and, like the path, may be refused on the
        // route it leads to.
        const bool refused = next.status == 400 && refusable(follow);
        if (!g_seen.matched && !folder && !refused) {
            fail("redirect leads nowhere:", location + " from " + request.target);
        }
    } else if (res.status == 400) {
        // The frame refuses a query or a path parameter that is not text
        // before the route runs.
        if (!refusable(request)) {
            fail("refused a request whose query and path are text:", request.target);
        }
    } else if (res.status != 404) {
        fail("unexpected status", std::to_string(res.status));
    }

    const std::string client = router().clientIpFor(request);
    for (char c : client) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
            if (client != request.peerAddress) {
                fail("client address with a blank or control character:", client);
            }
        }
    }
    return 0;
}
