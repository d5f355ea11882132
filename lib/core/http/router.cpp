// Route table, matching, groups, static folders and the client-address rule.
#include "lib/core/http/router.hpp"

#include "lib/core/http/url.hpp"
#include "lib/core/support/text.hpp"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <unistd.h>

namespace veltmark::http {
namespace {

// Routes sit behind unique_ptr in the trees and none is removed here, so pointers to a route, its
// chain or its limits stay valid for as long as the router lives.
struct Route {
    std::string fullPath;
    Handlers chain;
    // Empty when the route has no turn rule of its own; `admissionFor` then falls back to the
    // default one.
    Admission admission;
    BodyLimits bodyLimits;
    // The header checks of the chain's guards, in their order.
    std::vector<HeaderCheck> checks;
    // Names of the ":param" segments and of the final "*name", in order.
    std::vector<std::string> paramNames;
};

// A guard and the check of the header its route makes.
struct CheckedGuard {
    // `addRoute` finds this type through `handler.target<CheckedGuard>()`, so it must be the
    // handler's direct content. Wrapped in another lambda, the guard still runs but its header
    // check is no longer collected.
    Handler guard;
    HeaderCheck check;
    void operator()(Context& c) const { guard(c); }
};

// Runs the checks from the `i`th on, each once the one before has passed.
void runChecks(const std::vector<HeaderCheck>* checks, std::size_t i, std::shared_ptr<const Request> header,
               ToWorkers toWorkers, Checked checked) {
    // Passing the end means that no check refused; an empty optional reports that to the caller.
    if (i == checks->size()) {
        return checked(std::nullopt);
    }
    // The reference is to the request itself, not to the shared_ptr, so it stays valid when
    // `header` is moved into the callback below. That callback then keeps the request alive while
    // a check is pending. `checks` is a bare pointer and must outlive the whole run.
    const Request& request = *header;
    (*checks)[i](request, toWorkers,
                 [checks, i, header = std::move(header), toWorkers,
                  checked = std::move(checked)](std::optional<Refusal> refusal) mutable {
                     // The first refusal ends the run, and the later checks are not started.
                     if (refusal) {
                         return checked(std::move(refusal));
                     }
                     runChecks(checks, i + 1, std::move(header), std::move(toWorkers), std::move(checked));
                 });
}

// One node stands for one position in the path. `route` ends exactly here, while `catchAll` takes
// whatever follows. The static map compares with std::less<> so that a string_view can be looked
// up without building a string.
struct Node {
    std::map<std::string, std::unique_ptr<Node>, std::less<>> statics;
    std::unique_ptr<Node> param;
    std::unique_ptr<Route> catchAll;
    std::unique_ptr<Route> route;
};

// Segments of a path that starts with "/": "/" gives {""}, "/a/b/" gives
// {"a", "b", ""}. The views point into `path`.
std::vector<std::string_view> segmentsOf(std::string_view path) {
    // The path must not be empty, since substr(1) would throw on it; callers test for the leading
    // slash first.
    std::vector<std::string_view> out;
    std::string_view rest = path.substr(1);
    while (true) {
        std::size_t slash = rest.find('/');
        out.push_back(rest.substr(0, slash));
        // The last piece is pushed before this test, so a trailing slash yields a final empty
        // segment. That is what keeps "/a" and "/a/" apart as routes.
        if (slash == std::string_view::npos) {
            return out;
        }
        rest = rest.substr(slash + 1);
    }
}

struct Match {
    const Route* route = nullptr;
    std::vector<std::string_view> values;
};

// Static segments are tried first, then a parameter, then a catch-all; a
// dead end falls back to the next choice.
const Route* matchNode(const Node& node, std::string_view path, const std::vector<std::string_view>& segs,
                       std::size_t i, std::vector<std::string_view>& values) {
    // The node reached may have no route, as with "/a" when only "/a/b" is registered. The null
    // result sends the caller on to its next choice.
    if (i == segs.size()) {
        return node.route.get();
    }
    if (auto it = node.statics.find(segs[i]); it != node.statics.end()) {
        if (const Route* r = matchNode(*it->second, path, segs, i + 1, values)) {
            return r;
        }
    }
    // An empty segment does not fill a parameter, so "/users/" does not match "/users/:id".
    if (node.param && !segs[i].empty()) {
        values.push_back(segs[i]);
        if (const Route* r = matchNode(*node.param, path, segs, i + 1, values)) {
            return r;
        }
        // Deeper failed calls have already removed their own values, so dropping this one restores
        // the list. Without it the values would no longer line up with the route's names.
        values.pop_back();
    }
    if (node.catchAll) {
        // The rest of the path with its leading slash.
        std::size_t offset = static_cast<std::size_t>(segs[i].data() - path.data()) - 1;
        values.push_back(path.substr(offset));
        return node.catchAll.get();
    }
    return nullptr;
}

// "/api" + "/pos/" gives "/api/pos/": repeated slashes collapse and a
// trailing slash of the relative part is kept.
std::string joinPaths(std::string_view prefix, std::string_view relative) {
    if (relative.empty()) {
        return prefix.empty() ? "/" : std::string(prefix);
    }
    // The added slash lets either side bring its own or leave it out: "" and "/health" first give
    // "//health", which the loop reduces to "/health".
    std::string joined = std::string(prefix) + "/" + std::string(relative);
    std::string out;
    for (char c : joined) {
        if (c == '/' && !out.empty() && out.back() == '/') {
            continue;
        }
        out.push_back(c);
    }
    if (out.size() > 1 && out.back() == '/' && relative.back() != '/') {
        out.pop_back();
    }
    return out;
}

// An IPv4 address uses the first four bytes and leaves the rest zero. Host bits are stored as
// given, because `cidrContains` masks both sides when it compares.
struct Cidr {
    std::array<unsigned char, 16> bytes{};
    bool v4 = false;
    unsigned prefix = 0;
};

// A literal IP address as a net.ParseIP would accept it: no zone, no port.
std::optional<boost::asio::ip::address> parseIp(std::string_view s) {
    // make_address accepts an IPv6 zone suffix, so "%" has to be turned away beforehand.
    if (s.empty() || s.find('%') != std::string_view::npos) {
        return std::nullopt;
    }
    boost::system::error_code ec;
    auto addr = boost::asio::ip::make_address(std::string(s), ec);
    if (ec) {
        return std::nullopt;
    }
    // IPv4 mapped into IPv6 becomes plain IPv4, so a peer seen on a dual-stack socket still
    // matches an IPv4 block. The same holds for configured blocks: a mapped one is measured
    // against 32 bits, and a prefix such as /104 is refused.
    if (addr.is_v6() && addr.to_v6().is_v4_mapped()) {
        return boost::asio::ip::address(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, addr.to_v6()));
    }
    return addr;
}

Cidr parseCidr(const std::string& text) {
    std::size_t slash = text.find('/');
    // Without a slash, `slash` is npos and substr takes the whole text.
    auto addr = parseIp(std::string_view(text).substr(0, slash));
    if (!addr) {
        throw std::invalid_argument("trusted proxy is not an IP address or CIDR block: " + text);
    }
    Cidr c;
    c.v4 = addr->is_v4();
    unsigned max = c.v4 ? 32 : 128;
    // An entry without a prefix length stands for that single address.
    c.prefix = max;
    if (slash != std::string::npos) {
        auto bits = text::leadingInt(std::string_view(text).substr(slash + 1));
        // Writing the number back and comparing it with the input refuses spellings that merely
        // begin with a number: "08" would come back as "8", and "24x" as "24".
        if (!bits || *bits < 0 || static_cast<unsigned>(*bits) > max ||
            std::to_string(*bits) != text.substr(slash + 1)) {
            throw std::invalid_argument("trusted proxy has a bad prefix length: " + text);
        }
        c.prefix = static_cast<unsigned>(*bits);
    }
    if (c.v4) {
        auto b = addr->to_v4().to_bytes();
        std::copy(b.begin(), b.end(), c.bytes.begin());
    } else {
        auto b = addr->to_v6().to_bytes();
        std::copy(b.begin(), b.end(), c.bytes.begin());
    }
    return c;
}

// Compares the leading `prefix` bits, whole bytes first and then what is left. A prefix of 0
// matches every address of the same family.
bool cidrContains(const Cidr& c, const boost::asio::ip::address& addr) {
    if (c.v4 != addr.is_v4()) {
        return false;
    }
    std::array<unsigned char, 16> bytes{};
    if (c.v4) {
        auto b = addr.to_v4().to_bytes();
        std::copy(b.begin(), b.end(), bytes.begin());
    } else {
        auto b = addr.to_v6().to_bytes();
        std::copy(b.begin(), b.end(), bytes.begin());
    }
    unsigned full = c.prefix / 8;
    for (unsigned i = 0; i < full; ++i) {
        if (bytes[i] != c.bytes[i]) {
            return false;
        }
    }
    unsigned rest = c.prefix % 8;
    // Besides saving work, this test keeps `full` inside the array: for a /128 it is 16, one past
    // the last byte.
    if (rest != 0) {
        // With prefix 12, one full byte is compared and 4 bits remain, so the mask is 0xF0.
        // Against a second byte of 16 (0x10), 20 (0x14) matches and 32 (0x20) does not.
        unsigned char mask = static_cast<unsigned char>(0xFF << (8 - rest));
        if ((bytes[full] & mask) != (c.bytes[full] & mask)) {
            return false;
        }
    }
    return true;
}

// The file below `directory` named by a catch-all value, when it is a
// readable regular file that really lies inside the folder (no "..", no
// links leading out).
std::optional<std::string> resolveStatic(const std::string& directory, std::string_view relative) {
    namespace fs = std::filesystem;
    // A NUL would cut the name short in the C call to access() further down, so the path tested
    // there would differ from the one checked here.
    if (relative.find('\0') != std::string_view::npos || relative.find('\\') != std::string_view::npos) {
        return std::nullopt;
    }
    fs::path candidate;
    std::error_code ec;
    // The base is resolved as well, since the final comparison is between resolved paths; a link
    // in the configured directory would otherwise make every file look as if it were outside. A
    // directory that does not exist gives no file.
    fs::path base = fs::canonical(directory, ec);
    if (ec) {
        return std::nullopt;
    }
    candidate = base;
    bool any = false;
    for (const std::string& seg : text::split(relative, '/')) {
        // The catch-all value starts with a slash, so its first piece is empty and is skipped
        // here.
        if (seg.empty() || seg == ".") {
            continue;
        }
        if (seg == "..") {
            return std::nullopt;
        }
        candidate /= seg;
        any = true;
    }
    // A value such as "/" or "/./" names the folder itself, which is not served.
    if (!any) {
        return std::nullopt;
    }
    // canonical() follows links and fails when the file does not exist, so the prefix test below
    // sees the real location.
    fs::path real = fs::canonical(candidate, ec);
    if (ec) {
        return std::nullopt;
    }
    std::string prefix = base.native();
    // The closing slash makes the test stop at a folder boundary: with base "/srv/www", a file in
    // "/srv/www-old" must not pass.
    if (prefix.back() != '/') {
        prefix.push_back('/');
    }
    if (!real.native().starts_with(prefix) || !fs::is_regular_file(real, ec) ||
        ::access(real.c_str(), R_OK) != 0) {
        return std::nullopt;
    }
    return real.native();
}

const char kDefaultNotFound[] = "404 page not found";

bool storableText(std::string_view s) {
    return s.find('\0') == std::string_view::npos && text::validUtf8(s);
}

// Headers a handler keeps in the database or looks records up by, with the
// most bytes each may hold: request and device ids are keys of the replay
// records, the others name a business, a key or a session.
struct StoredHeader {
    std::string_view name;
    std::size_t maxBytes;
};
// `checkHeader` and `dispatch` both walk this table and must apply the same test, because the
// first lets a bad header through in reliance on the second to refuse it. The order decides which
// header is named when several are bad.
constexpr std::array<StoredHeader, 8> kStoredHeaders{{
    {"X-Request-ID", 255},
    {"X-Device-ID", 255},
    {"X-Business-ID", 255},
    {"X-API-Key", 1024},
    {"X-Publishable-Key", 1024},
    {"Key", 1024},
    {"apikey", 1024},
    {"Authorization", 8192},
}};

} // namespace

struct Router::Impl {
    // Keyed by the exact method. HEAD does not fall back to GET, which is why `staticDir`
    // registers both.
    std::map<std::string, Node, std::less<>> trees;
    Handlers global;
    Handlers noRoute;
    std::vector<Cidr> trusted;
    std::set<std::string, std::less<>> nonBlocking;
    // Set once a route brings its own admission. While false, `admissionFor` and `hasOwnAdmission`
    // answer without parsing the target or walking a tree.
    bool admissions = false;
    Admission defaultAdmission;
    // Holds at most one check; it is a vector so that `runChecks` can take it just like a route's
    // own list.
    std::vector<HeaderCheck> defaultChecks;
    SenderAccount senderAccount;
};

// Admits at once, before returning, with no turn to give back, so the Withdraw it returns is
// empty. The Admission itself is not empty, so the route counts as having its own and also skips
// the default header check.
Admission noTurn() {
    return [](const Request&, Admitted admitted) {
        admitted(nullptr);
        return Withdraw{};
    };
}

// The check is collected only from chains given to `addRoute`. A guard passed to `useGlobal` still
// runs, but its check is not part of any route's list.
Handler withHeaderCheck(Handler guard, HeaderCheck check) {
    return CheckedGuard{std::move(guard), std::move(check)};
}

// An empty list gives true, and an entry that does not parse throws as it does in the constructor.
bool onlyLoopbackTrusted(const std::vector<std::string>& trustedProxies) {
    for (const std::string& proxy : trustedProxies) {
        const Cidr c = parseCidr(proxy);
        // A block is loopback only when it lies inside 127.0.0.0/8 or is ::1.
        const bool loopback = c.v4 ? c.prefix >= 8 && c.bytes[0] == 127
                                   : c.prefix == 128 && std::all_of(c.bytes.begin(), c.bytes.begin() + 15,
                                                                    [](unsigned char b) { return b == 0; }) &&
                                         c.bytes[15] == 1;
        if (!loopback) {
            return false;
        }
    }
    return true;
}

// ---- groups ----

RouterGroup::RouterGroup(Router* router, std::string prefix, std::shared_ptr<Handlers> middleware)
    : m_router(router), m_prefix(std::move(prefix)), m_middleware(std::move(middleware)) {}

RouterGroup RouterGroup::group(std::string_view prefix, Handlers middleware) const {
    // The parent's middleware is copied at this moment, so a later `use` on the parent does not
    // reach this group.
    auto combined = std::make_shared<Handlers>(*m_middleware);
    for (auto& h : middleware) {
        combined->push_back(std::move(h));
    }
    std::string joined = joinPaths(m_prefix, prefix);
    if (joined == "/") {
        joined.clear();
    }
    return RouterGroup(m_router, std::move(joined), std::move(combined));
}

// Reaches only routes registered afterwards, since `handle` copies the list into each chain. Call
// it before adding the routes it should cover.
void RouterGroup::use(Handler middleware) {
    m_middleware->push_back(std::move(middleware));
}

void RouterGroup::handle(std::string_view method, std::string_view path, Handlers handlers, Admission admission,
                         BodyLimits limits) const {
    // Group middleware comes before the route's handlers. Global middleware is not part of this
    // chain; `dispatch` passes it separately.
    Handlers chain = *m_middleware;
    for (auto& h : handlers) {
        chain.push_back(std::move(h));
    }
    m_router->addRoute(method, joinPaths(m_prefix, path), std::move(chain), std::move(admission), std::move(limits));
}

void RouterGroup::staticDir(std::string_view path, std::string directory) const {
    // The handler outlives the group object it was registered through, so it captures the router
    // pointer rather than `this`. The not-found handlers are fetched per request and may therefore
    // be set after this call.
    const Router* router = m_router;
    Handler serve = [router, directory = std::move(directory)](Context& c) {
        if (auto file = resolveStatic(directory, c.param("filepath"))) {
            c.file(std::move(*file));
            return;
        }
        // The plain answer is written first so that one exists even when the list of not-found
        // handlers is empty.
        c.data(404, "text/plain; charset=utf-8", kDefaultNotFound);
        c.replaceRest(&router->noRouteHandlers());
    };
    // Files take no turn: they touch no database.
    std::string pattern = joinPaths(path, "/*filepath");
    handle("GET", pattern, {serve}, noTurn());
    handle("HEAD", pattern, {serve}, noTurn());
}

// ---- router ----

Router::Router(RouterOptions options)
    : RouterGroup(this, "", std::make_shared<Handlers>()), m_impl(std::make_unique<Impl>()),
      m_options(std::move(options)) {
    for (const auto& p : m_options.trustedProxies) {
        m_impl->trusted.push_back(parseCidr(p));
    }
}

// Defined here because unique_ptr needs the complete Impl to destroy it.
Router::~Router() = default;

// The list is read at each dispatch, so it also covers routes registered earlier, as well as
// redirects, not-found answers and `reject`.
void Router::useGlobal(Handler middleware) {
    m_impl->global.push_back(std::move(middleware));
}

void Router::noRoute(Handlers handlers) {
    m_impl->noRoute = std::move(handlers);
}

const Handlers& Router::noRouteHandlers() const {
    return m_impl->noRoute;
}

void Router::addRoute(std::string_view method, std::string fullPath, Handlers chain, Admission admission,
                      BodyLimits limits) {
    if (fullPath.empty() || fullPath.front() != '/') {
        throw std::invalid_argument("route path must begin with '/': " + fullPath);
    }
    auto route = std::make_unique<Route>();
    // Copied rather than moved, because the segments below are views into `fullPath` and the error
    // messages still use it.
    route->fullPath = fullPath;
    route->chain = std::move(chain);
    route->bodyLimits = std::move(limits);
    for (const Handler& handler : route->chain) {
        if (const auto* guard = handler.target<CheckedGuard>()) {
            route->checks.push_back(guard->check);
        }
    }
    if (admission) {
        m_impl->admissions = true;
        route->admission = std::move(admission);
    }

    Node* node = &m_impl->trees[std::string(method)];
    auto segs = segmentsOf(fullPath);
    for (std::size_t i = 0; i < segs.size(); ++i) {
        std::string_view seg = segs[i];
        if (!seg.empty() && seg.front() == '*') {
            if (i + 1 != segs.size()) {
                throw std::invalid_argument("catch-all must be the last segment: " + fullPath);
            }
            if (node->catchAll) {
                throw std::invalid_argument("route registered twice: " + std::string(method) + " " + fullPath);
            }
            route->paramNames.emplace_back(seg.substr(1));
            node->catchAll = std::move(route);
            return;
        }
        if (!seg.empty() && seg.front() == ':') {
            // The name belongs to the route, not to the node, so "/a/:id" and "/a/:user/x" can
            // share one parameter node and still give their handlers different names.
            route->paramNames.emplace_back(seg.substr(1));
            if (!node->param) {
                node->param = std::make_unique<Node>();
            }
            node = node->param.get();
            continue;
        }
        auto it = node->statics.find(seg);
        if (it == node->statics.end()) {
            it = node->statics.emplace(std::string(seg), std::make_unique<Node>()).first;
        }
        node = it->second.get();
    }
    // Parameter names do not tell routes apart: "/a/:id" and "/a/:name" end at the same node, and
    // the second throws.
    if (node->route) {
        throw std::invalid_argument("route registered twice: " + std::string(method) + " " + fullPath);
    }
    node->route = std::move(route);
}

std::string Router::clientIpFor(const Request& request) const {
    auto peer = parseIp(request.peerAddress);
    bool trusted = false;
    if (peer) {
        for (const Cidr& c : m_impl->trusted) {
            if (cidrContains(c, *peer)) {
                trusted = true;
                break;
            }
        }
    }
    if (trusted) {
        std::string_view forwarded = request.headers.get("X-Forwarded-For");
        if (!forwarded.empty()) {
            auto entries = text::split(forwarded, ',');
            bool allValid = true;
            // A single entry that is not an IP address discards the whole header, and X-Real-IP is
            // tried next.
            for (const auto& e : entries) {
                if (!parseIp(text::trim(e))) {
                    allValid = false;
                    break;
                }
            }
            if (allValid) {
                return text::trimmed(entries.front());
            }
        }
        std::string realIp = text::trimmed(request.headers.get("X-Real-IP"));
        if (parseIp(realIp)) {
            return realIp;
        }
    }
    // A peer address that does not parse matches no trusted block, so the forwarding headers were
    // not read; it is returned as it stands.
    if (!peer) {
        return request.peerAddress;
    }
    // An IPv4 address that parsed is already written as its form; only
    // others (IPv6, IPv4 mapped into IPv6) are written anew.
    if (peer->is_v4() && request.peerAddress.find(':') == std::string::npos) {
        return request.peerAddress;
    }
    return peer->to_string();
}

void Router::markNonBlocking(std::string path) {
    m_impl->nonBlocking.insert(std::move(path));
}

bool Router::isNonBlocking(std::string_view method, std::string_view target) const {
    if (m_impl->nonBlocking.empty() || (method != "GET" && method != "HEAD")) {
        return false;
    }
    // The text before "?" is compared literally, without decoding or slash handling, so marked
    // paths must be written just as clients send them.
    return m_impl->nonBlocking.count(target.substr(0, target.find('?'))) > 0;
}

void Router::setDefaultAdmission(Admission admission) {
    m_impl->defaultAdmission = std::move(admission);
}

namespace {

// The route a request's method and target name, if any.
const Route* routeFor(const std::map<std::string, Node, std::less<>>& trees, std::string_view method,
                      std::string_view target) {
    auto tree = trees.find(method);
    // A throwaway request lets this use the same target splitting as `dispatch`, so both settle on
    // the same route. The matched values point into it and are dropped; the returned route belongs
    // to the tree and survives.
    Request probe;
    probe.target = std::string(target);
    if (tree == trees.end() || !splitTarget(probe) || probe.path.front() != '/') {
        return nullptr;
    }
    std::vector<std::string_view> values;
    return matchNode(tree->second, probe.path, segmentsOf(probe.path), 0, values);
}

} // namespace

const Admission* Router::admissionFor(std::string_view method, std::string_view target) const {
    // Null tells the caller that neither the route nor the router has a turn rule. Requests that
    // match no route get the default as well.
    const Admission* fallback = m_impl->defaultAdmission ? &m_impl->defaultAdmission : nullptr;
    if (!m_impl->admissions) {
        return fallback;
    }
    const Route* route = routeFor(m_impl->trees, method, target);
    return route != nullptr && route->admission ? &route->admission : fallback;
}

bool Router::hasOwnAdmission(std::string_view method, std::string_view target) const {
    if (!m_impl->admissions) {
        return false;
    }
    const Route* route = routeFor(m_impl->trees, method, target);
    return route != nullptr && route->admission;
}

void Router::setDefaultHeaderCheck(HeaderCheck check) {
    // Clearing first makes a second call replace the check, and an empty one remove it.
    m_impl->defaultChecks.clear();
    if (check) {
        m_impl->defaultChecks.push_back(std::move(check));
    }
}

void Router::setSenderAccount(SenderAccount account) {
    m_impl->senderAccount = std::move(account);
}

std::string Router::senderAccount(const Request& header) const {
    return m_impl->senderAccount ? m_impl->senderAccount(header) : std::string();
}

namespace {

// The checks of the route: its guards', else the default ones for a route
// that takes the default turn; none for a request that names no route.
const std::vector<HeaderCheck>* checksOf(const Route* route, const std::vector<HeaderCheck>& defaults) {
    if (route == nullptr) {
        return nullptr;
    }
    if (!route->checks.empty()) {
        return &route->checks;
    }
    // An empty list is turned into null here, so callers can take a non-null result to mean that
    // there is at least one check to run.
    return route->admission || defaults.empty() ? nullptr : &defaults;
}

} // namespace

bool Router::checksHeader(std::string_view method, std::string_view target) const {
    if (isNonBlocking(method, target)) {
        return false;
    }
    return checksOf(routeFor(m_impl->trees, method, target), m_impl->defaultChecks) != nullptr;
}

void Router::checkHeader(std::shared_ptr<const Request> header, ToWorkers toWorkers, Checked checked) const {
    const std::vector<HeaderCheck>* checks =
        isNonBlocking(header->method, header->target)
            ? nullptr
            : checksOf(routeFor(m_impl->trees, header->method, header->target), m_impl->defaultChecks);
    // A kept header that is not text the route may read is refused by the
    // route's own answer (`dispatch`), never looked up.
    const bool unreadable = std::any_of(kStoredHeaders.begin(), kStoredHeaders.end(), [&](const StoredHeader& h) {
        const std::string_view value = header->headers.get(h.name);
        return !storableText(value) || value.size() > h.maxBytes;
    });
    // Passing here does not accept a bad header: the request goes on to `dispatch`, which answers
    // 400 and names the header.
    if (checks == nullptr || unreadable) {
        return checked(std::nullopt);
    }
    runChecks(checks, 0, std::move(header), std::move(toWorkers), std::move(checked));
}

const BodyLimits& Router::bodyLimitsFor(std::string_view method, std::string_view target) const {
    const Route* route = routeFor(m_impl->trees, method, target);
    return route != nullptr ? route->bodyLimits : kDefaultBodyLimits;
}

Response Router::dispatch(Request request, BodySink* sink) const {
    // A request that already carries its split path keeps it.
    if (request.rawPath.empty() && request.path.empty()) {
        splitTarget(request);
    }
    // Worked out before the request is moved into the context, where it would no longer be
    // readable from here.
    std::string clientIp = clientIpFor(request);
    Context ctx(std::move(request), std::move(clientIp));
    ctx.setBodySink(sink);
    const std::string& method = ctx.request().method;
    const std::string& path = ctx.request().path;

    const Node* tree = nullptr;
    if (auto it = m_impl->trees.find(method); it != m_impl->trees.end()) {
        tree = &it->second;
    }
    // The values are views into `p`, so that string must live as long as they are used; `path`
    // does, as part of the context's request.
    auto find = [&](const std::string& p, std::vector<std::string_view>& values) -> const Route* {
        if (tree == nullptr || p.empty() || p.front() != '/') {
            return nullptr;
        }
        return matchNode(*tree, p, segmentsOf(p), 0, values);
    };

    std::vector<std::string_view> values;
    if (const Route* route = find(path, values)) {
        // Every query parameter, ":name" path parameter and kept header a
        // route may read is text it may store or compare in the database: one
        // that is not UTF-8, or holds NUL, is refused here for all routes
        // alike, and a header also has to fit the index it is kept in. A
        // catch-all names a file, never a record, and is left to its route.
        std::optional<std::string> message;
        if (std::optional<std::string> bad = unreadableQueryParameter(ctx.request().rawQuery)) {
            message = "Query parameter \"" + *bad + "\" must be UTF-8 text without NUL.";
        }
        const std::size_t named = route->paramNames.size() -
                                  (route->fullPath.find('*') != std::string::npos && !route->paramNames.empty() ? 1 : 0);
        for (std::size_t i = 0; !message && i < values.size() && i < named; ++i) {
            if (!storableText(values[i])) {
                message = "Path parameter \"" + route->paramNames[i] + "\" must be UTF-8 text without NUL.";
            }
        }
        for (auto it = kStoredHeaders.begin(); !message && it != kStoredHeaders.end(); ++it) {
            const std::string_view value = ctx.request().headers.get(it->name);
            if (!storableText(value) || value.size() > it->maxBytes) {
                message = "Header \"" + std::string(it->name) + "\" must be UTF-8 text without NUL, at most " +
                          std::to_string(it->maxBytes) + " bytes.";
            }
        }
        if (message) {
            // The handler reads `message` by reference, and the context is given a pointer to
            // `refuse`. Both are locals, which works because `next` runs them before this block
            // returns. Global middleware still runs, but the route's chain does not.
            const Handlers refuse{[&message](Context& c) {
                c.json(400, json::Object{{"error", json::Object{{"code", "invalid_request"}, {"message", *message}}}});
            }};
            ctx.setChain(&m_impl->global, &refuse, route->fullPath, {});
            ctx.next();
            return std::move(ctx.response());
        }
        std::vector<std::pair<std::string, std::string>> params;
        for (std::size_t i = 0; i < values.size() && i < route->paramNames.size(); ++i) {
            params.emplace_back(route->paramNames[i], std::string(values[i]));
        }
        ctx.setChain(&m_impl->global, &route->chain, route->fullPath, std::move(params));
        ctx.setBodyLimits(&route->bodyLimits);
        ctx.next();
        if (ctx.waitsAgain()) {
            // It waits again holding nothing: its turn and what it took
            // before it go back now.
            Response again;
            // `method`, `path` and `values` all refer to the request moved away here, so nothing
            // may read them afterwards.
            again.again = std::make_shared<Request>(std::move(ctx.request()));
            again.again->admission.reset();
            again.again->held.reset();
            return again;
        }
        return std::move(ctx.response());
    }

    // Declared outside the block below because the chain is passed by pointer and must exist until
    // `next` returns.
    Handlers redirect;
    // "/" is left out, since without its slash nothing would remain.
    if (method != "CONNECT" && path.size() > 1) {
        std::string toggled = path.back() == '/' ? path.substr(0, path.size() - 1) : path + "/";
        std::vector<std::string_view> ignored;
        if (find(toggled, ignored)) {
            const std::string& raw = ctx.request().rawPath;
            std::string location;
            // The raw form is preferred so that the client's own escaping survives. If it is
            // empty, or does not end in the slash that `path` ends in, the toggled path is escaped
            // instead.
            if (path.back() == '/' && !raw.empty() && raw.back() == '/') {
                location = raw.substr(0, raw.size() - 1);
            } else if (path.back() != '/' && !raw.empty()) {
                location = raw + "/";
            } else {
                location = escapePath(toggled);
            }
            // "//host" would leave the site; a redirect stays on this host.
            std::size_t slashes = location.find_first_not_of('/');
            // "//host/x" has its first other character at index 2, so one character is erased,
            // leaving "/host/x". A location made up of slashes alone shrinks to "/".
            if (slashes == std::string::npos || slashes > 1) {
                location.erase(0, (slashes == std::string::npos ? location.size() : slashes) - 1);
            }
            if (!ctx.request().rawQuery.empty()) {
                location += "?" + ctx.request().rawQuery;
            }
            // 307 makes the client repeat the same method and body, while clients may turn a 301
            // into a GET, which changes nothing for a request that was one already.
            unsigned code = method == "GET" ? 301 : 307;
            redirect.push_back([location, code](Context& c) { c.redirect(code, location); });
        }
    }

    if (!redirect.empty()) {
        ctx.setChain(&m_impl->global, &redirect, "", {});
    } else {
        ctx.setChain(&m_impl->global, &m_impl->noRoute, "", {});
        // Middleware that looks at the status after next() sees the 404 even
        // when no not-found handler writes it.
        ctx.response().status = 404;
    }
    ctx.next();
    // Covers an empty list of not-found handlers and handlers that wrote nothing.
    if (!ctx.response().written) {
        ctx.data(404, "text/plain; charset=utf-8", kDefaultNotFound);
    }
    return std::move(ctx.response());
}

Response Router::reject(Request request, unsigned status, std::string_view code, std::string_view message) const {
    // A target that cannot be split leaves these fields empty, so that middleware does not see a
    // partial result.
    if (!splitTarget(request)) {
        request.path.clear();
        request.rawPath.clear();
        request.rawQuery.clear();
    }
    std::string clientIp = clientIpFor(request);
    Context ctx(std::move(request), std::move(clientIp));
    json::Object error;
    error["code"] = code;
    error["message"] = message;
    json::Object body;
    body["error"] = std::move(error);
    // `body` is captured by reference, which holds because `next` runs the handler before this
    // function returns. Retry-After needs both the 503 status and the busy code; a 503 for another
    // reason goes out without it.
    const Handlers answer{[status, &body, busy = status == 503 && code == kBusyCode](Context& c) {
        if (busy) {
            c.setHeader("Retry-After", kBusyRetrySeconds);
        }
        c.json(status, body);
    }};
    ctx.setChain(&m_impl->global, &answer, "", {});
    ctx.next();
    return std::move(ctx.response());
}

} // namespace veltmark::http
