#pragma once

// The small HTTP facade every module sees. Beast stays inside this library's
// .cpp files; modules only include this header.

#include "lib/core/json/json.hpp"
#include "lib/core/support/errors.hpp"

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace veltmark::http {

/// Header fields with names compared without regard to case, in the order
/// they were added.
class Headers {
public:
    /// The first value of the field, or empty text when absent.
    std::string_view get(std::string_view name) const;
    bool has(std::string_view name) const;
    /// Replaces every field of that name.
    void set(std::string_view name, std::string_view value);
    void add(std::string_view name, std::string_view value);
    void remove(std::string_view name);
    const std::vector<std::pair<std::string, std::string>>& all() const { return m_fields; }

private:
    std::vector<std::pair<std::string, std::string>> m_fields;
};

/// The headers, besides `Authorization`, that may carry a storefront's API
/// key, in the order they are read.
inline constexpr const char* kAPIKeyHeaders[] = {"X-API-Key", "X-Publishable-Key", "Key", "apikey"};

/// What a route's admission gives a request it lets in (a turn): held by the
/// request until its handler chain has ended.
class AdmissionTicket {
public:
    virtual ~AdmissionTicket() = default;
};

/// How large a route's request body may be: its bytes, refused with 413
/// while the body arrives, before it is held whole, and what its JSON may
/// hold, refused with 400 while it is parsed (`Context::bodyLimits`). A route
/// that declares none, and a request that matches no route, get these
/// defaults, the bounds of a small body.
struct BodyLimits {
    std::size_t maxBytes = 64 * 1024;
    json::Limits json;
};
inline const BodyLimits kDefaultBodyLimits{};

struct Request {
    std::string method;   // as sent, e.g. "GET"
    std::string target;   // as sent, path and query
    std::string path;     // the path, percent-decoded
    std::string rawPath;  // the path as sent
    std::string rawQuery; // after "?", as sent
    Headers headers;
    std::string body;
    std::string peerAddress; // IP of the connection's peer
    unsigned short peerPort = 0;
    /// Given by the route's admission, when it has one.
    std::shared_ptr<AdmissionTicket> admission;
    /// What the request took before its turn (a long list's place for its
    /// moment, `ServerOptions::listHold`), held until its handlers take it
    /// or its handler chain has ended.
    std::shared_ptr<AdmissionTicket> held;
    /// When the header came, as the system recorded the bytes' arrival: a
    /// request's logged time runs from here, its waits in the connection,
    /// for a turn or a check included. Unset for a request that came through
    /// no connection.
    std::chrono::steady_clock::time_point headerRead{};
    /// Until when a list may wait, holding nothing but its connection, for
    /// room in the spool or a place for its moment (unset: it may not).
    std::chrono::steady_clock::time_point waitUntil{};
    /// Given back to wait again because the spool had no room for it; and
    /// whether it last looked again at once, room being free, rather than
    /// after a wait.
    bool lackedRoom = false;
    bool lookedAtOnce = false;
    /// It waited before its turn for what `ServerOptions::listHold` gives.
    bool waitedForHold = false;
    /// The wake of its last wait for room in the spool, held until its
    /// answer's first piece is held: the room it was woken for stays
    /// promised to it until then (`SpoolShares::roomForList`).
    std::shared_ptr<std::function<void()>> roomPromised;

    /// The server writes the answer to a connection once the handler chain
    /// has ended: the steps after the answer (`Context::afterAnswer`) wait
    /// until its last byte is out, or until it is cut.
    bool onConnection = false;

    /// When the request's logged time starts: `headerRead`, else now.
    std::chrono::steady_clock::time_point startedAt() const;

    /// First value of a query parameter, decoded; empty when absent.
    std::string query(std::string_view key) const;
    std::optional<std::string> queryOpt(std::string_view key) const;
};

/// Fills path, rawPath and rawQuery from target (origin or absolute form).
/// False when the target is not a path or its percent escapes are invalid.
bool splitTarget(Request& request);

/// How an answer went: the status it was sent with (the server's own 503 or
/// 500 where it could not send the handlers' answer), and an empty text once
/// it went out whole, else why it was cut.
struct Delivery {
    unsigned status = 200;
    std::string_view failure;
};

/// A step that waits for an answer to be delivered.
using AfterDelivery = std::function<void(const Delivery& delivery)>;

struct Response {
    unsigned status = 200;
    Headers headers;
    std::string body;
    /// When set, the server streams this file as the body instead.
    std::optional<std::string> filePath;
    bool written = false;
    /// The body was written in pieces held by the connection
    /// (`Context::stream`); the server sends it once `streamEnded`.
    bool streamed = false;
    bool streamEnded = false;
    /// The body goes out as it is written (`Context::openLive`): the server
    /// sent its header with its first piece, and what the handlers answer
    /// afterwards no longer changes it.
    bool live = false;
    /// Run by the server, on the connection's thread, once the answer's last
    /// byte is out or it is cut.
    std::vector<AfterDelivery> afterDelivery;
    /// Whom what the answer holds of the server while its client takes it
    /// is counted against (the business the guards admitted); empty: the
    /// connection's peer address.
    std::string owner;
    /// Set when the handlers found no room for the list now, before anything
    /// of it went out (`Context::waitAgain`): the request, given back to
    /// wait for room or a place within its wait, then run again.
    std::shared_ptr<Request> again;
};

/// An answer body at least this large may not fit in the connection's
/// buffers: given to the server by a handler chain that runs on a worker, it
/// may wait for its client.
inline constexpr std::size_t kAwaitedAnswerBytes = 256 * 1024;

/// The kind of `ClientGone`, kept by every step that wraps it on the way up.
inline constexpr ErrorKind kClientGone{"the client left"};

/// Thrown by a handler whose answer, sent as it was written, found its client
/// gone: the request ends there, logged as a client that left, not as a
/// failure. Handlers that turn failures into error answers let it pass
/// (`clientGone`).
class ClientGone : public Error {
public:
    explicit ClientGone(std::string message) : Error(std::move(message), {&kClientGone}) {}
};

/// Whether the failure is a `ClientGone`, however many steps wrapped it.
inline bool clientGone(const std::exception& error) { return errorIs(error, kClientGone); }

/// Where the pieces of an answer written in pieces are held until it ends:
/// the connection, given by the server to the handler chain. Nothing of the
/// answer goes out before its end, so that a 200 is never cut for want of
/// room: the server sends it whole once the handler chain is done.
class BodySink {
public:
    virtual ~BodySink() = default;
    /// Takes room for the answer, counted against the owner of `head`.
    /// False, taking nothing, when the server cannot take the answer now: it
    /// is answered 503 instead.
    virtual bool begin(const Response& head) = 0;
    /// Holds the next piece of the body. False when there is no room left
    /// for it: the answer is then answered 503 instead.
    virtual bool write(std::string piece) = 0;
    /// Gives back at once all that the answer holds: another answer goes in
    /// its place.
    virtual void drop() = 0;

    // An answer sent as it is written (`Context::openLive`), where the sink
    // can send one (`sendsLive`; the defaults send none): its header goes
    // with its first piece, and each piece goes to the client at once, or
    // waits in the answer spool while the client has not taken it. Its
    // writer never waits for the client: a piece that finds no room is not
    // taken, and the writer pauses, holding nothing of the database, until
    // its client has taken what the spool holds.

    /// What became of a piece given to `send`.
    enum class Sent {
        Taken,  ///< on its way to the client
        NoRoom, ///< not taken: the spool holds all the answer may hold now
        Gone,   ///< not taken: the answer was cut (its client went)
    };
    /// Whether the connection can send an answer as it is written: its
    /// framing must show a client an answer that was cut (chunked, HTTP/1.1);
    /// else the answer is written whole before it goes (`begin`).
    virtual bool sendsLive() const { return false; }
    /// Begins an answer sent as it is written with the status and header of
    /// `head`; nothing goes out before its first piece. False when the
    /// server cannot take it now: it is answered 503 instead.
    virtual bool openLive(const Response& /*head*/) { return false; }
    /// Sends the next piece; it is moved from only when taken.
    virtual Sent send(std::string& /*piece*/) { return Sent::Gone; }
    /// Whether the answer's header has gone with a piece.
    virtual bool started() const { return false; }
    /// The answer is whole.
    virtual void endLive() {}
    /// The answer cannot be completed: it ends without its closing chunk, so
    /// that its client sees it broken, never a whole answer.
    virtual void failLive(std::string /*why*/) {}
    /// Runs `resume` on the connection's thread once the client has taken
    /// all the answer holds (never, once the answer is cut); the writer's
    /// work goes back to the worker pool through `toWorkers`. The connection
    /// holds `writer` until the writer sends again or the answer ends, so
    /// that `resume`, and what it waits for after, may hold it weakly: a
    /// client that leaves lets it go at once.
    virtual void
    pauseLive(std::function<void(const std::function<void(std::function<void()>)>& toWorkers)> /*resume*/,
              std::shared_ptr<void> /*writer*/ = nullptr) {}
    /// A hold on this sink that outlives the handler chain, for a writer
    /// that resumes later.
    virtual std::shared_ptr<BodySink> keep() { return nullptr; }
};

/// The answer of a server too busy for a request: 503 with this error, to
/// be tried again after `Retry-After` seconds.
inline constexpr std::string_view kBusyCode = "server_busy";
inline constexpr std::string_view kBusyMessage = "The server is busy. Please try again in a moment.";
inline constexpr std::string_view kBusyRetrySeconds = "5";


class Context;
using Handler = std::function<void(Context&)>;
using Handlers = std::vector<Handler>;

/// Called with the request's ticket (none when it needs none) once the
/// request may run.
using Admitted = std::function<void(std::shared_ptr<AdmissionTicket>)>;
/// Takes a request that still waits for its turn out of its line (its
/// client left): its `admitted` is called at once, on this thread, with a
/// refused ticket, and it holds no place in the line any more. Does nothing
/// once the turn was given. Empty when the request never waited.
using Withdraw = std::function<void()>;
/// Lets the requests of a route run a few at a time: the server calls it
/// before any handler runs, on the thread that read the request, and the
/// request waits for `admitted`, holding no thread meanwhile. It calls
/// `admitted` exactly once, at once or later on any thread, and reads the
/// request only before that call. It gives how to take the request out of
/// its line while it waits (valid as long as the admission's turns are).
/// Where no server runs the chain (the router alone) it is not called.
using Admission = std::function<Withdraw(const Request&, Admitted)>;

/// Why a request is refused from its header, before its body is read: the
/// error envelope {"error":{"code":...,"message":...}} with the status.
struct Refusal {
    unsigned status = 401;
    std::string code;
    std::string message;
};
/// Called once a header check has decided: with nothing when the request
/// may go on, else with why it is refused.
using Checked = std::function<void(std::optional<Refusal>)>;
/// Runs work that may block (the database) on the server's worker pool.
using ToWorkers = std::function<void(std::function<void()>)>;
/// What a route's guard checks of a request from its header alone, before
/// the server reads its body (the guard itself still runs in the chain
/// after). Called on the thread that read the header, which it never
/// blocks: work that may block goes to `toWorkers`. It calls `checked`
/// exactly once, at once or later on any thread, and reads the request only
/// before that call.
using HeaderCheck = std::function<void(const Request&, const ToWorkers& toWorkers, Checked checked)>;
/// Whose account what a request holds of the server is taken from, as far
/// as the header checks that passed know its sender: "business <id>" for a
/// business, whatever key, session or id it sent; empty when not known.
/// Called on the thread that read the header, which it never blocks.
using SenderAccount = std::function<std::string(const Request&)>;
/// A request's turn given to none: for routes that touch no database.
Admission noTurn();

/// A guard whose route checks the request's header with `check` before its
/// body is read (`Router::checkHeader`); in the chain it runs as `guard`.
Handler withHeaderCheck(Handler guard, HeaderCheck check);

/// One request on its way through the handler chain. Handlers run on a worker
/// thread and may block (database work); the chain runs to its end or until a
/// step aborts.
class Context {
public:
    Context(Request request, std::string clientIp);

    Request& request() { return m_request; }
    const Request& request() const { return m_request; }
    Response& response() { return m_response; }

    std::string_view method() const { return m_request.method; }
    std::string_view header(std::string_view name) const { return m_request.headers.get(name); }
    std::string query(std::string_view key) const { return m_request.query(key); }
    /// A path parameter of the matched route (":id" gives param("id")).
    std::string_view param(std::string_view name) const;
    /// The matched route's pattern with group prefixes ("/api/pos/sales/:id");
    /// empty when no route matched.
    const std::string& fullPath() const { return m_fullPath; }
    /// The client address: forwarded headers are believed only when the
    /// connection's peer is a trusted proxy.
    const std::string& clientIp() const { return m_clientIp; }
    /// The bounds of the matched route's body (the defaults when none
    /// matched), for reading it.
    const BodyLimits& bodyLimits() const { return m_bodyLimits ? *m_bodyLimits : kDefaultBodyLimits; }
    void setBodyLimits(const BodyLimits* limits) { m_bodyLimits = limits; }

    /// Runs the remaining handlers of the chain; returns when they are done.
    void next();
    /// No later handler of the chain runs.
    void abort() { m_aborted = true; }
    bool aborted() const { return m_aborted; }

    // Answers. Each sets the status and body; the last writer wins.
    void json(unsigned status, const json::Value& body);
    void data(unsigned status, std::string_view contentType, std::string body);
    void status(unsigned status);
    void noContent(unsigned status = 204) { this->status(status); }
    void redirect(unsigned status, std::string_view location);
    void file(std::string path, std::string_view contentType = {});
    void setHeader(std::string_view name, std::string_view value) { m_response.headers.set(name, value); }
    /// Counts what the answer holds of the server while its client takes it
    /// against `owner` (see `Response::owner`).
    void setOwner(std::string owner) { m_response.owner = std::move(owner); }
    /// Adds `piece` to an answer written in pieces, so that a long answer is
    /// never held whole in memory: the pieces wait in the connection's answer
    /// spool, and the answer goes out (chunked) once `endStream` gave the
    /// last, with the status, content type and header fields set by then.
    /// Until then nothing is sent, and an answer set in its place (an error
    /// answer, say) drops the pieces. Where the connection takes no pieces
    /// (HEAD, the router alone) they are gathered into an ordinary answer.
    /// Throws when the server has no room for the answer or the piece: the
    /// answer is then 503 "server_busy", and nothing later replaces it.
    void stream(unsigned status, std::string_view contentType, std::string piece);
    /// The last piece of the answer begun by `stream`.
    void endStream(std::string piece);
    /// Begins an answer sent as it is written, with this status and content
    /// type and the header fields set by then, and gives the connection's
    /// sink for its pieces (`BodySink::send`); null where the connection
    /// takes no pieces (HEAD, the router alone) or cannot send them as they
    /// are written (HTTP/1.0): the answer is then written with `stream` and
    /// `endStream`. Throws, answering 503 for good, when
    /// the server cannot take the answer now.
    std::shared_ptr<BodySink> openLive(unsigned status, std::string_view contentType);
    /// The answer begun by `openLive` found no room for its first piece,
    /// before anything went out: it is answered 503 instead, and this throws.
    [[noreturn]] void refuseLive();
    /// Whether a list that finds no room now, nothing of it sent yet, may
    /// wait for room or a place instead of being refused: its wait
    /// (`Request::waitUntil`) is not over.
    bool mayWaitAgain() const;
    /// Whether the connection can take the answer's pieces as they are
    /// written (`openLive`).
    bool mayGoLive() const;
    /// Gives the request back to wait for room or a place, then run again
    /// (`Response::again`), nothing of its answer sent; throws. Only when
    /// `mayWaitAgain`.
    [[noreturn]] void waitAgain();
    bool waitsAgain() const { return m_again; }
    /// The pieces of this request's answer go to `sink` (used by the server).
    void setBodySink(BodySink* sink) { m_sink = sink; }
    /// Runs `step` once the answer is delivered: when the server writes it
    /// (`Request::onConnection`), once its last byte is out (empty text) or it is
    /// cut (the reason), small answers and refusals alike; else, as for the
    /// router alone, at once with an empty text. For steps that report how a
    /// request went, such as log lines.
    void afterAnswer(AfterDelivery step);
    /// Whether `afterAnswer` would keep its step until the answer is out:
    /// when not, a step may be run in place, reading the context itself.
    bool answerAwaited() const;
    /// abort() and json(status, body).
    void abortWithJson(unsigned status, const json::Value& body);
    /// Answers 503 `kBusyCode` with `Retry-After`.
    void answerBusy();
    /// Whether the answer can no longer change: the server answered 503 in
    /// its place. The status of `response()` is then the one the client is
    /// sent, whatever a later step answers.
    bool answerFixed() const { return m_refused; }
    void abortWithStatus(unsigned status);

    /// The per-request store the guards write ("auth.user", ...). `get`
    /// gives nothing unless the entry holds exactly a T.
    template <typename T>
    void set(const std::string& key, T value) { m_store[key] = std::move(value); }
    template <typename T>
    const T* get(const std::string& key) const {
        auto it = m_store.find(key);
        return it == m_store.end() ? nullptr : std::any_cast<T>(&it->second);
    }
    void erase(const std::string& key) { m_store.erase(key); }

    /// Errors recorded against the request (counted in the profile line).
    void recordError(std::string message) { m_errors.push_back(std::move(message)); }
    const std::vector<std::string>& errors() const { return m_errors; }

    // Used by the router.
    void setChain(const Handlers* chain, std::string fullPath,
                  std::vector<std::pair<std::string, std::string>> params);
    /// Runs `global` and then `chain`.
    void setChain(const Handlers* global, const Handlers* chain, std::string fullPath,
                  std::vector<std::pair<std::string, std::string>> params);
    /// Drops the handlers still to run and runs `handlers` in their place.
    void replaceRest(const Handlers* handlers);

private:
    /// Hands a piece of a streamed answer to the sink.
    void hold(std::string piece);
    /// Drops the pieces held for a streamed answer.
    void dropPieces();
    /// Answers 503 in place of the answer, for good, and throws.
    [[noreturn]] void refuse();

    Request m_request;
    Response m_response;
    std::string m_clientIp;
    std::string m_fullPath;
    std::vector<std::pair<std::string, std::string>> m_params;
    std::unordered_map<std::string, std::any> m_store;
    std::vector<std::string> m_errors;
    const Handlers* m_global = nullptr;
    const Handlers* m_chain = nullptr;
    std::size_t m_index = 0;
    bool m_aborted = false;
    BodySink* m_sink = nullptr;
    bool m_gathering = false;
    bool m_refused = false;
    bool m_again = false;
    const BodyLimits* m_bodyLimits = nullptr;
};

class Router;

/// A path prefix with middleware of its own. Routes added to a group run the
/// global middleware, then the group's (outer groups first), then their own
/// handlers.
class RouterGroup {
public:
    RouterGroup group(std::string_view prefix, Handlers middleware = {}) const;
    /// Adds middleware to this group for routes added afterwards.
    void use(Handler middleware);

    /// A route; its body may be as large as `limits` allows.
    void handle(std::string_view method, std::string_view path, Handlers handlers, Admission admission = {},
                BodyLimits limits = {}) const;
    void get(std::string_view path, Handlers handlers, Admission admission = {}) const {
        handle("GET", path, std::move(handlers), std::move(admission));
    }
    void head(std::string_view path, Handlers handlers) const { handle("HEAD", path, std::move(handlers)); }
    void post(std::string_view path, Handlers handlers, BodyLimits limits = {}) const {
        handle("POST", path, std::move(handlers), {}, std::move(limits));
    }
    void put(std::string_view path, Handlers handlers, BodyLimits limits = {}) const {
        handle("PUT", path, std::move(handlers), {}, std::move(limits));
    }
    void patch(std::string_view path, Handlers handlers, BodyLimits limits = {}) const {
        handle("PATCH", path, std::move(handlers), {}, std::move(limits));
    }
    void del(std::string_view path, Handlers handlers) const { handle("DELETE", path, std::move(handlers)); }

    /// Serves the files below `directory` at `path`/*filepath for GET and
    /// HEAD; refuses "..", absolute paths and links leaving the folder; no
    /// listings; a missing file runs the router's not-found handlers.
    void staticDir(std::string_view path, std::string directory) const;

    const std::string& prefix() const { return m_prefix; }

protected:
    RouterGroup(Router* router, std::string prefix, std::shared_ptr<Handlers> middleware);

    Router* m_router;
    std::string m_prefix;
    std::shared_ptr<Handlers> m_middleware;
};

struct RouterOptions {
    /// Peers whose X-Forwarded-For / X-Real-IP are believed (exact IPs or
    /// CIDR blocks). Loopback by default.
    std::vector<std::string> trustedProxies{"127.0.0.0/8", "::1/128"};
};

/// True when every trusted proxy lies on the loopback interface, so that
/// behind any other proxy forwarded client addresses are ignored. Throws
/// `std::invalid_argument` for an entry that is no IP address or CIDR block.
bool onlyLoopbackTrusted(const std::vector<std::string>& trustedProxies);

/// Routes with static segments, ":param" segments and a final "*name"
/// segment; static segments win over parameters. A method that matches no
/// route of the path is not found (no 405); a path that differs from a route
/// only by a trailing slash is redirected (301 for GET, 307 otherwise).
class Router : public RouterGroup {
public:
    explicit Router(RouterOptions options = {});
    ~Router();
    Router(const Router&) = delete;
    Router& operator=(const Router&) = delete;

    /// Global middleware: runs for every request, matched or not, and for
    /// routes added before as well as after.
    void useGlobal(Handler middleware);
    /// On the router itself, middleware is global.
    void use(Handler middleware) { useGlobal(std::move(middleware)); }
    /// The handlers for requests that match no route.
    void noRoute(Handlers handlers);

    /// Runs the request through the router to its answer; a handler that
    /// streams its answer sends the pieces to `sink` when one is given.
    Response dispatch(Request request, BodySink* sink = nullptr) const;
    /// The answer to a request refused before it could be read whole (too
    /// large, malformed): the global middleware runs around the error envelope
    /// {"error":{"code":...,"message":...}} with the status, as for any other
    /// answer. `request` holds what could be read of it (maybe nothing).
    Response reject(Request request, unsigned status, std::string_view code, std::string_view message) const;

    /// Marks a GET route (and the HEAD of it) whose handlers never block:
    /// no database, no files. The server answers such a request on the thread
    /// that read it instead of handing it to the worker pool. Call while
    /// building the router, before serving.
    void markNonBlocking(std::string path);
    /// Whether the request (its target, query included) names such a route.
    bool isNonBlocking(std::string_view method, std::string_view target) const;
    /// The admission of the route the request names; else the default one;
    /// null when there is neither.
    const Admission* admissionFor(std::string_view method, std::string_view target) const;
    /// Whether the route the request names has an admission of its own (a
    /// list's, say), not the default one.
    bool hasOwnAdmission(std::string_view method, std::string_view target) const;
    /// The admission of every request whose route has none of its own (the
    /// routes that never block excepted). Call while building the router,
    /// before serving.
    void setDefaultAdmission(Admission admission);
    /// The check made of the header of every request whose route has no
    /// header check and no admission of its own (the routes that never block
    /// excepted). Call while building the router, before serving.
    void setDefaultHeaderCheck(HeaderCheck check);
    /// Names the account of a request's sender (`SenderAccount`). Call while
    /// building the router, before serving.
    void setSenderAccount(SenderAccount account);
    /// The account of the request's sender once its header passed its
    /// checks; empty when none is set or its sender is not known.
    std::string senderAccount(const Request& header) const;
    /// Whether the request's header is checked before its body is read.
    bool checksHeader(std::string_view method, std::string_view target) const;
    /// Runs the header checks of the route the request names, those of its
    /// guards in their order (or the default one), and calls `checked` once
    /// they have passed or one refused. `header` is kept until then.
    void checkHeader(std::shared_ptr<const Request> header, ToWorkers toWorkers, Checked checked) const;
    /// The body limits of the route the request names; the defaults when it
    /// names none.
    const BodyLimits& bodyLimitsFor(std::string_view method, std::string_view target) const;

    // Used by RouterGroup.
    void addRoute(std::string_view method, std::string fullPath, Handlers chain, Admission admission = {},
                  BodyLimits limits = {});
    const Handlers& noRouteHandlers() const;

    const RouterOptions& options() const { return m_options; }
    std::string clientIpFor(const Request& request) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    RouterOptions m_options;
};

} // namespace veltmark::http
