/*
 * Ties log lines and debug pages to the work a server process is doing. The request middleware
 * keeps the request's id in a thread-local while its handler chain runs, and the query hook reads
 * that variable, so a slow or failing statement on the same thread can be matched with the
 * request's own profile line. Both write their lines through `log::post`. Outside production, a
 * group of debug routes shows counters of the pool, the turns and the spool, and the process's own
 * files under /proc.
 */
#include "lib/core/profiling/profiling.hpp"

#include "lib/core/config/config.hpp"
#include "lib/core/database/moments.hpp"
#include "lib/core/lists/list_turns.hpp"
#include "lib/core/support/log.hpp"
#include "lib/core/support/log_writer.hpp"
#include "lib/core/support/random.hpp"
#include "lib/core/support/text.hpp"

#include <fmt/compile.h>
#include <fmt/format.h>

#include <chrono>
#include <iterator>
#include <fstream>
#include <sstream>
#include <string>

namespace veltmark::profiling {
namespace {

// The id belongs to the thread, not to the request: work handed to another thread does not see it
// unless that thread opens a `RequestIdScope` of its own.
thread_local std::string t_requestId;

constexpr std::chrono::milliseconds kDefaultSlowQuery{100};
constexpr std::size_t kMaxLoggedSql = 400;

// Rounds to the nearest millisecond, ties to the even one: 1.4 ms gives 1 ms, 1.5 ms and 2.5 ms
// give 2 ms. It serves display only; thresholds are compared with the unrounded time, so with a
// threshold of 100 ms a request of 99.7 ms prints as 100 ms and is still not a slow one.
std::chrono::nanoseconds roundedToMs(std::chrono::nanoseconds d) {
    return std::chrono::round<std::chrono::milliseconds>(d);
}

// Copies until the stream ends instead of asking for the size first, since files under /proc
// report a size of zero. A file that does not open gives an empty string, not an exception.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void textAnswer(http::Context& c, std::string body) {
    c.data(200, "text/plain; charset=utf-8", std::move(body));
}

} // namespace

// The reference is to the calling thread's own variable, so its text changes when a scope opens or
// closes. Copy it to keep it longer or to pass it to another thread.
const std::string& currentRequestId() {
    return t_requestId;
}

// The initialiser saves the old id before the body stores the new one, so scopes can nest; they
// must close in reverse order, on the thread that opened them.
RequestIdScope::RequestIdScope(std::string id) : m_previous(std::move(t_requestId)) {
    t_requestId = std::move(id);
}

// Runs when the handler chain throws as well, so the id does not leak into the next work of this
// thread.
RequestIdScope::~RequestIdScope() {
    t_requestId = std::move(m_previous);
}

std::string compactSql(std::string_view sql) {
    return text::collapseWhitespace(sql, kMaxLoggedSql);
}

namespace {

/// The request's profile line, and before it the line of an answer cut short.
void writeProfileLine(std::chrono::steady_clock::time_point start, std::chrono::milliseconds slowThreshold,
                      std::string_view id, std::string_view method, std::string_view path, unsigned status,
                      std::string_view client, std::size_t errors, std::string_view failure) {
    // Measured at the time of writing, so for an awaited answer it includes the time its delivery
    // took.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (!failure.empty()) {
        log::post(fmt::format("profile answer_cut id={} method={} path={} status={} client={} error={}", id, method,
                              path, status, client, text::oneLine(failure)));
    }
    std::string line;
    line.reserve(128 + id.size() + path.size());
    // A request of exactly the threshold is already a slow one. A failed delivery adds one to the
    // errors: two from the handlers and an answer cut short give errors=3.
    fmt::format_to(std::back_inserter(line),
                   FMT_COMPILE("profile {} id={} method={} path={} status={} duration={} client={} errors={}"),
                   elapsed < slowThreshold ? std::string_view("request") : std::string_view("slow_request"), id,
                   method, path, status, text::duration(roundedToMs(elapsed)), client,
                   errors + (failure.empty() ? 0 : 1));
    log::post(std::move(line));
}

} // namespace

http::Handler requestLogger(std::chrono::milliseconds slowThreshold) {
    return [slowThreshold](http::Context& c) {
        // The request's own start is used, not the clock at this point, so time spent before this
        // middleware ran counts too.
        const auto start = c.request().startedAt();
        std::string id(c.header("X-Request-ID"));
        if (id.empty()) {
            id = "http-" + random::hex(8);
        }
        // Set before the chain runs so that every answer, errors included, carries it.
        c.setHeader("X-Request-ID", id);
        {
            // Takes a copy, as `id` is needed again for the profile line. The inner block ends the
            // scope as soon as the chain returns.
            RequestIdScope scope(id);
            c.next();
        }
        // The answer is counted once its last byte is out: one cut short
        // counts its cause among the errors and says it in a line of its own.
        const std::string_view path = c.fullPath().empty() ? std::string_view(c.request().path) : c.fullPath();
        // With nothing left to deliver, the status is final and the line is written here, straight
        // from the context.
        if (!c.answerAwaited()) {
            writeProfileLine(start, slowThreshold, id, c.method(), path, c.response().status, c.clientIp(),
                             c.errors().size(), {});
            return;
        }
        // The callback may run after this handler has returned, so method and path are copied into
        // strings of their own instead of being kept as views. The error count is fixed now; the
        // status and the failure come from the delivery.
        c.afterAnswer([start, slowThreshold, id = std::move(id), method = std::string(c.method()),
                       path = std::string(path), client = c.clientIp(),
                       errors = c.errors().size()](const http::Delivery& delivery) {
            writeProfileLine(start, slowThreshold, id, method, path, delivery.status, client, errors,
                             delivery.failure);
        });
    };
}

db::TraceHook queryTracer(std::chrono::milliseconds slowThreshold) {
    // A threshold of zero or less would report every statement, so it becomes 100 ms; 250 ms stays
    // 250 ms.
    const std::chrono::nanoseconds threshold =
        slowThreshold <= std::chrono::milliseconds::zero() ? kDefaultSlowQuery : slowThreshold;
    return [threshold](std::string_view sql, std::chrono::nanoseconds elapsed, std::string_view commandTag,
                       const std::string* error) {
        // Failing statements are logged however fast they were. At 100 ms, a success after 99.9 ms
        // stays silent and one after exactly 100 ms is logged.
        if (error == nullptr && elapsed < threshold) {
            return;
        }
        // One line per statement: a failure that was also slow is a query_error only. The SQL is
        // shortened before it is quoted, so the limit applies to the statement's text and not to
        // the added escapes.
        log::post(fmt::format("profile {} request_id={} duration={} command={} err={} sql={}",
                              error != nullptr ? "query_error" : "slow_query", currentRequestId(),
                              text::duration(roundedToMs(elapsed)), commandTag, error != nullptr ? *error : "<nil>",
                              text::quote(compactSql(sql))));
    };
}

void registerDebugRoutes(http::Router& router, std::shared_ptr<db::Pool> pool, std::string_view environment,
                         std::function<http::SpoolUse()> spoolUse) {
    // Decided once, when the routes are mounted: in production none of them is registered.
    if (config::isProductionEnvironment(environment)) {
        return;
    }
    auto debug = router.group("/debug");

    // The handler shares ownership of the pool, so the pool lives at least as long as this route.
    debug.get("/db/stats", {[pool, spoolUse = std::move(spoolUse)](http::Context& c) {
        // The pool's figures come from one reading. The turns and the spool are read after it, so
        // numbers of different groups may differ by a moment.
        const db::PoolStats s = pool->stats();
        json::Object body;
        body["acquired_conns"] = s.acquiredConns;
        body["moment_conns"] = s.momentConns;
        body["constructing_conns"] = s.constructingConns;
        body["idle_conns"] = s.idleConns;
        body["max_conns"] = s.maxConns;
        body["total_conns"] = s.totalConns;
        body["acquire_count"] = s.acquireCount;
        body["acquire_duration_ms"] = s.acquireDurationMs;
        body["empty_acquire_count"] = s.emptyAcquireCount;
        body["empty_acquire_wait_ms"] = s.emptyAcquireWaitMs;
        body["canceled_acquire_count"] = s.canceledAcquireCount;
        body["moment_count"] = s.momentCount;
        body["moment_share_count"] = s.momentShareCount;
        // Long lists waiting, before their turn, for a place for their moment.
        body["moment_place_waiting"] = static_cast<std::int64_t>(pool->moments().waitingClaims());
        // Long lists running, and waiting for their turn, out of the share
        // of the pool they may hold.
        const lists::ListTurns::Stats turns = lists::turns().stats();
        body["list_turns_running"] = turns.running;
        body["list_turns_waiting"] = turns.waiting;
        body["list_turns_limit"] = turns.overall;
        const lists::ListTurns::Stats requests = lists::requestTurns().stats();
        body["request_turns_running"] = requests.running;
        body["request_turns_waiting"] = requests.waiting;
        body["request_turns_limit"] = requests.overall;
        body["request_turns_strangers_running"] = requests.unnamedRunning;
        body["request_turns_strangers_waiting"] = requests.unnamedWaiting;
        // Of those running, long work (imports, writes of hundreds of lines).
        body["request_turns_long_running"] = requests.longRunning;
        // The short turns of checks of sessions and keys not known yet.
        const lists::ListTurns::Stats checks = lists::checkTurns().stats();
        body["check_turns_running"] = checks.unnamedRunning;
        body["check_turns_waiting"] = checks.unnamedWaiting;
        // What answers waiting for their clients hold of the spool, and the
        // answers whose writers (lists) are paused for their clients.
        if (spoolUse) {
            // Called once, so that the three figures belong to one reading. Without the callback
            // the fields are left out, not shown as zero.
            const http::SpoolUse spool = spoolUse();
            body["spool_spooled_bytes"] = static_cast<std::int64_t>(spool.spooled);
            body["spool_committed_bytes"] = static_cast<std::int64_t>(spool.committed);
            body["answers_paused"] = static_cast<std::int64_t>(spool.paused);
        }
        c.json(200, body);
    }});
    // It only reads counters: answered even while every worker is busy.
    router.markNonBlocking("/debug/db/stats");

    // There is no sampling profiler in this runtime; these pages give what
    // the process can tell about itself from /proc.
    debug.get("/pprof/", {[](http::Context& c) {
        textAnswer(c,
                   "profiles:\n  allocs\n  block\n  cmdline\n  goroutine\n  heap\n  mutex\n  profile\n"
                   "  symbol\n  threadcreate\n  trace\n");
    }});
    debug.get("/pprof/cmdline", {[](http::Context& c) {
        std::string cmdline = readFile("/proc/self/cmdline");
        // The kernel ends each argument with a zero byte: "server\0-v\0" becomes "server -v ", and
        // the trim takes the last space off.
        for (char& ch : cmdline) {
            if (ch == '\0') {
                ch = ' ';
            }
        }
        textAnswer(c, std::string(text::trim(cmdline)));
    }});
    // The status file lists the process's memory sizes; both memory pages give the same text.
    auto memory = [](http::Context& c) { textAnswer(c, readFile("/proc/self/status")); };
    debug.get("/pprof/heap", {memory});
    debug.get("/pprof/allocs", {memory});
    auto threads = [](http::Context& c) { textAnswer(c, readFile("/proc/self/stat")); };
    debug.get("/pprof/goroutine", {threads});
    debug.get("/pprof/threadcreate", {threads});
    // Answers with status 200 like the other pages, so a client tells the difference only by the
    // text.
    auto unavailable = [](http::Context& c) {
        textAnswer(c, "This profile is not available in this build; use perf or heaptrack on the process.\n");
    };
    for (const char* name : {"/pprof/profile", "/pprof/symbol", "/pprof/trace", "/pprof/block", "/pprof/mutex"}) {
        debug.get(name, {unavailable});
    }
}

} // namespace veltmark::profiling
