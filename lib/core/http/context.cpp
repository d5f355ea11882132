// Headers, requests and the per-request context that handler chains see.
#include "lib/core/http/router.hpp"

#include "lib/core/http/url.hpp"
#include "lib/core/support/log.hpp"
#include "lib/core/support/text.hpp"

#include <algorithm>

namespace veltmark::http {

// Keeps header fields as a list searched without regard to case, takes a request's target and
// query apart, and runs the handler chain that builds one response. next() walks the handlers,
// which answer through calls such as json(), file() or stream(); those write to the shared
// m_response. Once an answer is refused, m_refused keeps the 503 in place against later writes.
// Pieces already handed to m_sink are dropped before another answer replaces them. A refusal
// travels as an exception up to next(), which ends the chain.
std::string_view Headers::get(std::string_view name) const {
    for (const auto& [k, v] : m_fields) {
        if (text::iequals(k, name)) {
            return v;
        }
    }
    return {};
}

// Tells a header that is present but empty from an absent one; get() gives an empty view for both.
bool Headers::has(std::string_view name) const {
    return std::any_of(m_fields.begin(), m_fields.end(), [&](const auto& f) { return text::iequals(f.first, name); });
}

// Removes every field of that name, whatever its case, and appends one at the end. Neither
// argument may view a field being removed, since they are copied only afterwards.
void Headers::set(std::string_view name, std::string_view value) {
    remove(name);
    add(name, value);
}

// Keeps fields of the same name already there; get() then still returns the first of them.
void Headers::add(std::string_view name, std::string_view value) {
    m_fields.emplace_back(std::string(name), std::string(value));
}

void Headers::remove(std::string_view name) {
    std::erase_if(m_fields, [&](const auto& f) { return text::iequals(f.first, name); });
}

// The first usable pair wins. For "a=1&&a=2" and key "a" the result is "1"; a bare "a" gives an
// empty string, and a missing key gives nullopt.
std::optional<std::string> Request::queryOpt(std::string_view key) const {
    std::string_view rest = rawQuery;
    while (!rest.empty()) {
        std::size_t amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        // The last pair needs its own case: npos + 1 wraps to 0, so the same text would be scanned
        // forever.
        rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
        if (pair.empty()) {
            continue;
        }
        std::size_t eq = pair.find('=');
        auto k = percentDecode(pair.substr(0, eq), true);
        if (!k || *k != key) {
            continue;
        }
        if (eq == std::string_view::npos) {
            return std::string();
        }
        // A pair whose value is badly escaped is skipped, as if absent.
        if (auto v = percentDecode(pair.substr(eq + 1), true)) {
            return v;
        }
    }
    return std::nullopt;
}

std::string Request::query(std::string_view key) const {
    return queryOpt(key).value_or(std::string());
}

// A default time point means that no header time was recorded; then each call returns its own
// current time.
std::chrono::steady_clock::time_point Request::startedAt() const {
    return headerRead == std::chrono::steady_clock::time_point{} ? std::chrono::steady_clock::now() : headerRead;
}

bool splitTarget(Request& request) {
    std::string_view t = request.target;
    if (text::istartsWith(t, "http://") || text::istartsWith(t, "https://")) {
        std::size_t hostStart = t.find("://") + 3;
        std::size_t slash = t.find_first_of("/?", hostStart);
        t = slash == std::string_view::npos ? std::string_view("/") : t.substr(slash);
    }
    std::size_t q = t.find('?');
    std::string_view rawPath = t.substr(0, q);
    std::string_view rawQuery = q == std::string_view::npos ? std::string_view{} : t.substr(q + 1);
    if (rawPath.empty() && q != std::string_view::npos) {
        rawPath = "/";
    }
    if (rawPath != "*" && (rawPath.empty() || rawPath.front() != '/')) {
        return false;
    }
    // Decoded only after the split at '?', so an escaped "%3F" stays part of the path instead of
    // starting a query.
    auto decoded = percentDecode(rawPath, false);
    if (!decoded) {
        return false;
    }
    request.rawPath = std::string(rawPath);
    request.rawQuery = std::string(rawQuery);
    request.path = std::move(*decoded);
    return true;
}

Context::Context(Request request, std::string clientIp)
    : m_request(std::move(request)), m_clientIp(std::move(clientIp)) {}

// Names match by exact case, unlike headers. The view points into m_params and ends when
// setChain() replaces them.
std::string_view Context::param(std::string_view name) const {
    for (const auto& [k, v] : m_params) {
        if (k == name) {
            return v;
        }
    }
    return {};
}

void Context::setChain(const Handlers* chain, std::string fullPath,
                       std::vector<std::pair<std::string, std::string>> params) {
    setChain(nullptr, chain, std::move(fullPath), std::move(params));
}

// Both lists are kept by pointer and must outlive the run of the chain. Either may be null, which
// counts as empty.
void Context::setChain(const Handlers* global, const Handlers* chain, std::string fullPath,
                       std::vector<std::pair<std::string, std::string>> params) {
    m_global = global;
    m_chain = chain;
    m_index = 0;
    m_fullPath = std::move(fullPath);
    m_params = std::move(params);
}

// A handler can call this while it runs: the loop in next() then goes on with the first of these
// handlers. The path and parameters stay.
void Context::replaceRest(const Handlers* handlers) {
    m_global = nullptr;
    m_chain = handlers;
    m_index = 0;
}

// A handler may call next() itself to wrap the later ones; the nested call runs them and then
// returns into it. One that does not is still followed by the next handler, unless the chain was
// aborted.
void Context::next() {
    while (!m_aborted) {
        // Worked out anew each round, as the handler just run may have swapped the lists. With 2
        // global handlers and 3 in the chain, index 3 is the chain's second.
        std::size_t globalSize = m_global ? m_global->size() : 0;
        std::size_t total = globalSize + (m_chain ? m_chain->size() : 0);
        if (m_index >= total) {
            return;
        }
        // Moved on before the call, so a nested next() starts at the following handler rather than
        // running this one again.
        std::size_t i = m_index++;
        const Handler& handler = i < globalSize ? (*m_global)[i] : (*m_chain)[i - globalSize];
        // A failing handler must cost only its own request: answer 500 with an
        // empty body and let the steps that wrapped it (request log, profiler)
        // finish normally.
        std::string failure;
        try {
            handler(*this);
            continue;
        } catch (const std::exception& e) {
            if (clientGone(e)) {
                log::info("[Request] {} {}: the client left before its answer was whole ({})", m_request.method,
                          m_request.path, e.what());
                m_aborted = true;
                return;
            }
            failure = e.what();
        } catch (...) {
            failure = "unknown exception";
        }
        if (m_refused) {
            m_aborted = true; // the busy answer stands
            return;
        }
        log::info("[Recovery] panic recovered: {} {}: {}", m_request.method, m_request.path, failure);
        dropPieces();
        m_response.status = 500;
        m_response.body.clear();
        m_response.filePath.reset();
        m_response.headers.remove("Content-Type");
        m_response.written = true;
        m_aborted = true;
    }
}

void Context::json(unsigned status, const json::Value& body) {
    data(status, "application/json; charset=utf-8", json::stringify(body));
}

// Replaces any earlier body or file. An empty contentType leaves a Content-Type set before in
// place.
void Context::data(unsigned status, std::string_view contentType, std::string body) {
    if (m_refused) {
        return; // the server answered 503 in its place
    }
    dropPieces();
    m_response.status = status;
    m_response.body = std::move(body);
    m_response.filePath.reset();
    if (!contentType.empty()) {
        m_response.headers.set("Content-Type", contentType);
    }
    m_response.written = true;
}

// Changes only the status: a body, file or headers set earlier stay, unlike in redirect().
void Context::status(unsigned status) {
    if (m_refused) {
        return; // the server answered 503 in its place
    }
    dropPieces();
    m_response.status = status;
    m_response.written = true;
}

void Context::redirect(unsigned status, std::string_view location) {
    if (m_refused) {
        return; // the server answered 503 in its place
    }
    dropPieces();
    m_response.status = status;
    m_response.body.clear();
    m_response.filePath.reset();
    m_response.headers.set("Location", location);
    m_response.written = true;
}

void Context::file(std::string path, std::string_view contentType) {
    if (m_refused) {
        return; // the server answered 503 in its place
    }
    dropPieces();
    // The type must be found before path is moved from below.
    m_response.headers.set("Content-Type", contentType.empty() ? contentTypeFor(path) : std::string(contentType));
    m_response.status = 200;
    m_response.body.clear();
    m_response.filePath = std::move(path);
    m_response.written = true;
}

// The first call fixes the status and type; later calls only add their piece. Without a sink the
// pieces gather in the body.
void Context::stream(unsigned status, std::string_view contentType, std::string piece) {
    if (m_refused) {
        throw std::runtime_error("the server cannot hold this answer now");
    }
    if (m_response.streamed) {
        hold(std::move(piece));
        return;
    }
    if (!m_gathering) {
        // Set before begin(), which is given the response with its status and headers.
        data(status, contentType, {});
        if (m_sink != nullptr) {
            if (!m_sink->begin(m_response)) {
                refuse();
            }
            m_response.streamed = true;
            hold(std::move(piece));
            return;
        }
        // Without this, the next piece would go through data() again and wipe the body gathered so
        // far.
        m_gathering = true;
    }
    m_response.body += piece;
}

void Context::endStream(std::string piece) {
    if (m_refused) {
        return;
    }
    if (m_response.streamed) {
        hold(std::move(piece));
        m_response.streamEnded = true;
        return;
    }
    m_response.body += piece;
    m_gathering = false;
}

// A failed write turns the answer into a 503 and throws through stream() or endStream().
void Context::hold(std::string piece) {
    // An empty chunk would end the body.
    if (!piece.empty() && !m_sink->write(std::move(piece))) {
        dropPieces();
        refuse();
    }
}

// Null means that live sending is not available and leaves the response untouched; a lack of room
// throws instead.
std::shared_ptr<BodySink> Context::openLive(unsigned status, std::string_view contentType) {
    if (m_refused) {
        throw std::runtime_error("the server cannot hold this answer now");
    }
    if (m_sink == nullptr || !m_sink->sendsLive()) {
        return nullptr;
    }
    data(status, contentType, {});
    if (!m_sink->openLive(m_response)) {
        // waitAgain() ends by throwing, so the plain refusal below is reached only when no further
        // wait is allowed.
        if (mayWaitAgain()) {
            m_request.lackedRoom = true;
            waitAgain();
        }
        refuse();
    }
    m_response.live = true;
    return m_sink->keep();
}

void Context::refuseLive() {
    dropPieces();
    if (mayWaitAgain()) {
        m_request.lackedRoom = true;
        waitAgain();
    }
    refuse();
}

bool Context::mayGoLive() const {
    return !m_refused && m_sink != nullptr && m_sink->sendsLive();
}

bool Context::mayWaitAgain() const {
    return m_request.onConnection && std::chrono::steady_clock::now() < m_request.waitUntil;
}

void Context::waitAgain() {
    dropPieces();
    // Set before refuse(), which does not return.
    m_again = true;
    // Should anything read the answer meanwhile, it is a refusal.
    refuse();
}

void Context::dropPieces() {
    if (m_response.live) {
        // Once its header went with a piece, the answer can no longer be
        // replaced: the server ends it broken unless its writer ended it.
        if (m_sink->started()) {
            return;
        }
        m_sink->drop();
        m_response.live = false;
    }
    if (m_response.streamed) {
        m_sink->drop();
        m_response.streamed = false;
        m_response.streamEnded = false;
    }
}

void Context::refuse() {
    // Must come before m_refused is set: data() ignores writes after that, and the 503 would be
    // lost.
    answerBusy();
    m_refused = true;
    throw std::runtime_error("the server cannot hold this answer now");
}

bool Context::answerAwaited() const {
    return m_request.onConnection || m_response.streamed || m_response.live;
}

// With no delivery to wait for, the step runs at once with the current status; otherwise it is
// queued on the response.
void Context::afterAnswer(AfterDelivery step) {
    if (answerAwaited()) {
        // Room for the request's two log lines at once.
        m_response.afterDelivery.reserve(2);
        m_response.afterDelivery.push_back(std::move(step));
        return;
    }
    step(Delivery{m_response.status, {}});
}

void Context::answerBusy() {
    json::Object error;
    error["code"] = kBusyCode;
    error["message"] = kBusyMessage;
    json::Object body;
    body["error"] = std::move(error);
    setHeader("Retry-After", kBusyRetrySeconds);
    json(503, body);
}

void Context::abortWithJson(unsigned status, const json::Value& body) {
    abort();
    json(status, body);
}

void Context::abortWithStatus(unsigned status) {
    abort();
    // The parameter hides the method of the same name, hence this->.
    this->status(status);
}

} // namespace veltmark::http
