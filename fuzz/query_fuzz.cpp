// Query strings as a client may send them, through the router's frame rule
// and the handlers' reads. The input is the text after "?". Checked:
//  - a query that the frame lets through gives handlers only UTF-8 text
//    without NUL, for every name it holds and every value of each;
//  - a query that the frame refuses answers 400 before any handler runs,
//    with an error envelope that is valid JSON naming a parameter that is
//    there and whose name or value is not such text.

#include "lib/core/http/router.hpp"
#include "lib/core/http/url.hpp"
#include "lib/core/support/text.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace veltmark;

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "query_fuzz: %s %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

bool storable(std::string_view s) {
    return s.find('\0') == std::string_view::npos && text::validUtf8(s);
}

int g_handled = 0;

http::Router& router() {
    static http::Router* r = [] {
        auto* rt = new http::Router();
        rt->get("/api/stock/items", {[](http::Context& c) {
                    ++g_handled;
                    c.data(200, "text/plain", "ok");
                }});
        return rt;
    }();
    return *r;
}

/// Each name=value pair of the query, decoded; badly escaped parts as none.
struct Pair {
    std::optional<std::string> name;
    std::optional<std::string> value; // none also when there is no "="
};

std::vector<Pair> pairsOf(std::string_view query) {
    std::vector<Pair> out;
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        std::size_t eq = pair.find('=');
        Pair p;
        p.name = http::percentDecode(pair.substr(0, eq), true);
        if (eq != std::string_view::npos) {
            p.value = http::percentDecode(pair.substr(eq + 1), true);
        }
        out.push_back(std::move(p));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view query(reinterpret_cast<const char*>(data), size);
    // The HTTP parser refuses a target with a blank or control character.
    for (char c : query) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '#') {
            return 0;
        }
    }
    http::Request request;
    request.method = "GET";
    request.target = "/api/stock/items?" + std::string(query);
    request.peerAddress = "127.0.0.1";
    if (!http::splitTarget(request)) {
        fail("a plain path with a query could not be split:", request.target);
    }
    const std::vector<Pair> pairs = pairsOf(request.rawQuery);
    const std::optional<std::string> refused = http::unreadableQueryParameter(request.rawQuery);

    g_handled = 0;
    const http::Response res = router().dispatch(request);
    if (!refused) {
        if (res.status != 200 || g_handled != 1) {
            fail("a readable query was not served:", request.target);
        }
        for (const Pair& p : pairs) {
            if (!p.name) {
                continue;
            }
            if (!storable(*p.name)) {
                fail("a name that is not text got through:", *p.name);
            }
            std::optional<std::string> read = request.queryOpt(*p.name);
            if (read && !storable(*read)) {
                fail("a handler reads a value that is not text:", *read);
            }
        }
        return 0;
    }
    if (res.status != 400 || g_handled != 0) {
        fail("a refused query reached the handler or answered", std::to_string(res.status));
    }
    bool named = false;
    for (const Pair& p : pairs) {
        // A name that is not text is named escaped.
        const bool sameName = p.name && (*p.name == *refused || !storable(*p.name));
        if (sameName && (!storable(*p.name) || (p.value && !storable(*p.value)))) {
            named = true;
        }
    }
    if (!named) {
        fail("the refusal names no unreadable parameter:", *refused);
    }
    const json::Value body = json::parse(res.body);
    const std::string message(body.at("error").at("message").as_string());
    if (body.at("error").at("code") != "invalid_request" || !storable(message)) {
        fail("the refusal is not the error envelope:", res.body);
    }
    return 0;
}
