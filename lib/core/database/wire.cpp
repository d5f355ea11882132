#include "lib/core/database/wire.hpp"

#include "lib/core/support/cores.hpp"
#include "lib/core/support/text.hpp"

#include <libpq-fe.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <poll.h>

namespace veltmark::db::wire {

ConnState::~ConnState() {
    if (pg != nullptr) {
        PQfinish(pg);
    }
}

// libpq's messages end in a line feed and may span lines.
std::string oneLine(const char* message) {
    return text::collapseWhitespace(message != nullptr ? message : "");
}

namespace {

DbError lostConnection(PGconn* pg, std::string_view fallback) {
    std::string message = oneLine(PQerrorMessage(pg));
    return DbError(message.empty() ? std::string(fallback) : message, {}, {}, true);
}

/// The error of a failed result: "ERROR: ... (SQLSTATE 23505)" for the
/// server's own errors, libpq's text for the client's.
DbError resultError(PGconn* pg, const PGresult* res) {
    const char* state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
    const char* primary = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
    const char* constraint = PQresultErrorField(res, PG_DIAG_CONSTRAINT_NAME);
    const bool lost = PQstatus(pg) == CONNECTION_BAD;
    if (state == nullptr || primary == nullptr) {
        std::string message = oneLine(PQresultErrorMessage(res));
        if (message.empty()) {
            message = oneLine(PQerrorMessage(pg));
        }
        return DbError(message, {}, {}, lost);
    }
    const char* severity = PQresultErrorField(res, PG_DIAG_SEVERITY_NONLOCALIZED);
    return DbError(fmt::format("{}: {} (SQLSTATE {})", severity != nullptr ? severity : "ERROR", primary, state), state,
                   constraint != nullptr ? constraint : "", lost);
}

/// Waits until the socket is ready; false when the deadline passed first.
bool waitSocket(PGconn* pg, bool forRead, bool forWrite, OptDeadline deadline) {
    for (;;) {
        pollfd p{PQsocket(pg), static_cast<short>((forRead ? POLLIN : 0) | (forWrite ? POLLOUT : 0)), 0};
        int timeout = -1;
        if (deadline) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) {
                return false;
            }
            timeout = static_cast<int>(std::min<long long>(left, 60'000));
        }
        int n = ::poll(&p, 1, timeout);
        if (n > 0) {
            return true;
        }
        if (n < 0 && errno != EINTR) {
            return true; // let libpq find and report the socket's fault
        }
    }
}

/// Threads waiting for the database's answer at this moment.
std::atomic<int> waitingForAnswers{0};

/// How long a thread that waits alone polls for the answer before it sleeps.
/// Waking a sleeping thread when the answer comes can take longer than the
/// statement itself (on a virtual machine above all), and most answers, a
/// commit's included, come within this. With other threads waiting the
/// server is busy and none polls, so polling never takes a core the database
/// needs. The cores counted are those the process may use (its affinity and
/// its control group's CPU limit), not the machine's. With two or three the
/// database has at most one other core: the poll is kept short, so that it
/// catches the quick answers of a lone till's statements without holding a
/// core through the long ones (measured on two cores shared with the
/// database: the sale's CPU time under 1 ms and its pace near pgbench's,
/// where 2.5 ms took 2.4 ms of CPU per sale and no poll left the sale well
/// behind pgbench). On one core none polls.
const std::chrono::microseconds kPollBeforeSleep{cores::usable() >= 4   ? 2500
                                                 : cores::usable() >= 2 ? 150
                                                                        : 0};

/// A thread whose last this many polls all ended in sleep polls only one
/// wait in this many, until a poll catches an answer again: its answers take
/// longer than the poll (a sale's pipelines on two cores shared with the
/// database take 0.3 to 2 ms, and a 150 µs poll caught 1 of 1174 of them),
/// so polling would only spend a core.
constexpr unsigned kPollsMissedBeforeRest = 16;

/// This thread's waits since a poll last caught an answer.
thread_local unsigned t_waitsSinceCaught = 0;

/// Waits until an answer can be read; false when the deadline passed first.
/// A connection whose answer comes late sleeps at once: its poll would only
/// spend a core.
bool waitForAnswer(const ConnState& slot) {
    PGconn* pg = slot.pg;
    const OptDeadline& deadline = slot.deadline;
    struct Waiting {
        bool alone = waitingForAnswers.fetch_add(1, std::memory_order_relaxed) == 0;
        ~Waiting() { waitingForAnswers.fetch_sub(1, std::memory_order_relaxed); }
    } waiting;
    if (waiting.alone && !slot.answerComesLate && kPollBeforeSleep.count() > 0) {
        const unsigned since = t_waitsSinceCaught++;
        if (since < kPollsMissedBeforeRest || since % kPollsMissedBeforeRest == 0) {
            pollfd p{PQsocket(pg), POLLIN, 0};
            const auto until = Clock::now() + kPollBeforeSleep;
            do {
                if (::poll(&p, 1, 0) != 0) {
                    t_waitsSinceCaught = 0;
                    return true;
                }
            } while (Clock::now() < until);
        }
    }
    return waitSocket(pg, true, false, deadline);
}

/// Asks the server to stop the running statement, then marks the connection
/// unusable so that it is closed rather than reused. The statement's outcome
/// is unknown, as with a lost connection.
[[noreturn]] void timedOut(ConnState& slot) {
    if (PGcancel* cancel = PQgetCancel(slot.pg)) {
        char err[256];
        PQcancel(cancel, err, sizeof err);
        PQfreeCancel(cancel);
    }
    slot.broken = true;
    throw DbError(kTimeoutText, {}, {}, true);
}

/// Reads until libpq holds a whole result (or the connection failed).
void awaitResult(ConnState& slot) {
    while (PQisBusy(slot.pg) != 0) {
        if (!waitForAnswer(slot)) {
            timedOut(slot);
        }
        if (PQconsumeInput(slot.pg) == 0) {
            slot.broken = true;
            throw lostConnection(slot.pg, "connection lost");
        }
    }
}

/// The connection's next result, waited for; null once the command's
/// results are all read. Every loop over a command's results takes them here.
PGresult* nextResult(ConnState& slot) {
    awaitResult(slot);
    return PQgetResult(slot.pg);
}


/// The rows of a statement that came one at a time, from the first row
/// `rows.front()` on, gathered back into one result like `end`'s (libpq
/// keeps single-row mode armed after a statement read row by row until the
/// next statement sent outside a pipeline, so a pipeline begun next gets its
/// first statement's rows one at a time).
PGresult* gathered(const std::vector<Result>& rows, const PGresult* end) {
    PGresult* whole = PQcopyResult(end, PG_COPYRES_ATTRS);
    bool copied = whole != nullptr;
    int at = 0;
    for (const Result& one : rows) {
        const Row row = one[0];
        for (int field = 0; copied && field < PQnfields(end); ++field) {
            const std::string_view value = row.raw(field);
            copied = value.data() == nullptr
                         ? PQsetvalue(whole, at, field, nullptr, -1) != 0
                         : PQsetvalue(whole, at, field, const_cast<char*>(value.data()),
                                      static_cast<int>(value.size())) != 0;
        }
        ++at;
    }
    if (!copied) {
        PQclear(whole);
        throw DbError("out of memory gathering a statement's rows");
    }
    return whole;
}

} // namespace

std::size_t ValueBytes::count() const {
    std::size_t bytes = 0;
    const int fields = PQnfields(m_res);
    for (int row = 0, rows = PQntuples(m_res); row < rows; ++row) {
        for (int field = 0; field < fields; ++field) {
            bytes += static_cast<std::size_t>(PQgetlength(m_res, row, field));
        }
    }
    return bytes;
}

std::size_t ValueBytes::held() const {
    return PQresultMemorySize(m_res);
}

DbError pipelineFailure(PGconn* pg, std::string_view what) {
    std::string message = oneLine(PQerrorMessage(pg));
    return DbError(message.empty() ? std::string(what) : message, {}, {}, PQstatus(pg) == CONNECTION_BAD);
}

void flushPipeline(ConnState& slot, std::string_view sending, std::string_view reading) {
    for (;;) {
        const int f = PQflush(slot.pg);
        if (f == 0) {
            return;
        }
        if (f < 0) {
            throw pipelineFailure(slot.pg, sending);
        }
        if (!waitSocket(slot.pg, true, true, slot.deadline)) {
            timedOut(slot);
        }
        if (PQconsumeInput(slot.pg) == 0) {
            throw pipelineFailure(slot.pg, reading);
        }
    }
}

/// libpq sends each parameter as a C string, so a NUL inside a text would
/// cut it short without a word. PostgreSQL's text cannot hold one anyway:
/// refuse the statement before anything is sent, with the error the server
/// gives for such a text, and leave the connection as it was.
void checkParams(const Params& params) {
    for (const Param& p : params) {
        if (!p.isNull() && p.text()->find('\0') != std::string::npos) {
            throw DbError("ERROR: invalid byte sequence for encoding \"UTF8\": 0x00 (SQLSTATE 22021)", "22021");
        }
    }
}

ParamArrays::ParamArrays(const Params& params) {
    values.reserve(params.size());
    for (const Param& p : params) {
        values.push_back(p.isNull() ? nullptr : p.text()->c_str());
    }
}

void PipelineTimes::operator()(std::string_view sql, std::string_view tag, const DbError* error) {
    if (!m_trace) {
        return;
    }
    const Clock::time_point now = Clock::now();
    const auto elapsed = now - m_last;
    m_last = now;
    if (error != nullptr) {
        const std::string message = error->what();
        m_trace(sql, elapsed, "", &message);
    } else {
        m_trace(sql, elapsed, tag, nullptr);
    }
}

Ended readCommand(ConnState& slot, const RowsHandler* onRows) {
    Ended out;
    // Rows that came one at a time with no one to take them.
    std::vector<Result> single;
    for (;;) {
        PGresult* res = nextResult(slot);
        if (res == nullptr) {
            return out;
        }
        Result result(res);
        switch (PQresultStatus(res)) {
        case PGRES_SINGLE_TUPLE:
            if (onRows != nullptr) {
                (*onRows)(result, ValueBytes(res));
            } else {
                single.push_back(std::move(result));
            }
            break;
        case PGRES_TUPLES_OK:
            if (onRows != nullptr && PQntuples(res) > 0) {
                (*onRows)(result, ValueBytes(res));
            }
            if (!single.empty()) {
                result = Result(gathered(single, res));
                single.clear();
            }
            out.result = std::move(result);
            out.succeeded = true;
            break;
        case PGRES_COMMAND_OK:
        case PGRES_EMPTY_QUERY:
            out.result = std::move(result);
            out.succeeded = true;
            break;
        case PGRES_PIPELINE_ABORTED:
            out.aborted = true;
            break;
        case PGRES_PIPELINE_SYNC:
            throw DbError("pipeline out of step: a sync came before its command's result");
        case PGRES_COPY_IN:
        case PGRES_COPY_OUT:
        case PGRES_COPY_BOTH:
            // Not spoken by this layer; the connection can't be brought back.
            slot.broken = true;
            throw DbError("COPY is not supported");
        default:
            single.clear();
            if (!out.error) {
                out.error = resultError(slot.pg, res);
            }
        }
    }
}

void readSync(ConnState& slot) {
    PGresult* res = nextResult(slot);
    const bool synced = res != nullptr && PQresultStatus(res) == PGRES_PIPELINE_SYNC;
    PQclear(res);
    if (!synced) {
        throw pipelineFailure(slot.pg, "pipeline out of step: no sync");
    }
}

namespace {

// Statements with parameters are prepared once per connection, so their
// parse and plan are done once; a connection keeps at most this many.
constexpr std::size_t kMaxPrepared = 256;

/// The name the statement is prepared under on this connection; prepares it
/// first when there is room. Empty when it runs unprepared.
std::string preparedFor(ConnState& slot, const std::string& text, const Params& params) {
    if (params.empty()) {
        return {};
    }
    if (auto it = slot.prepared.find(text); it != slot.prepared.end()) {
        return it->second;
    }
    if (slot.prepared.size() >= kMaxPrepared) {
        return {};
    }
    std::string name = fmt::format("veltmark_{}", slot.prepared.size() + 1);
    if (PQsendPrepare(slot.pg, name.c_str(), text.c_str(), static_cast<int>(params.size()), nullptr) == 0) {
        return {}; // the send below reports the connection's fault
    }
    if (std::optional<DbError> error = readCommand(slot).error) {
        slot.broken = slot.broken || PQstatus(slot.pg) == CONNECTION_BAD;
        throw *error;
    }
    slot.prepared.emplace(text, name);
    return name;
}

void checkOpen(ConnState& slot) {
    if (slot.pg == nullptr || slot.broken || PQstatus(slot.pg) != CONNECTION_OK) {
        slot.broken = true;
        throw DbError("connection is closed", {}, {}, true);
    }
}

} // namespace

Result run(ConnState& slot, std::string_view sql, const Params& params, bool simple) {
    checkOpen(slot);
    const std::string text(sql);
    int sent = 0;
    if (simple) {
        sent = PQsendQuery(slot.pg, text.c_str());
    } else {
        checkParams(params);
        ParamArrays arrays(params);
        const std::string name = preparedFor(slot, text, params);
        sent = name.empty() ? PQsendQueryParams(slot.pg, text.c_str(), static_cast<int>(params.size()), nullptr,
                                                arrays.values.data(), nullptr, nullptr, 0)
                            : PQsendQueryPrepared(slot.pg, name.c_str(), static_cast<int>(params.size()),
                                                  arrays.values.data(), nullptr, nullptr, 0);
    }
    if (sent == 0) {
        const bool lost = PQstatus(slot.pg) == CONNECTION_BAD;
        slot.broken = slot.broken || lost;
        std::string message = oneLine(PQerrorMessage(slot.pg));
        throw DbError(message.empty() ? "send statement failed" : message, {}, {}, lost);
    }
    // A script answers with one result per statement and stops at its first
    // error; the error is given, else the last result.
    Ended ended = readCommand(slot);
    if (ended.error) {
        slot.broken = slot.broken || PQstatus(slot.pg) == CONNECTION_BAD;
        throw *ended.error;
    }
    if (!ended.succeeded) {
        slot.broken = true;
        throw lostConnection(slot.pg, "no result from the server");
    }
    return std::move(ended.result);
}

Result runEach(ConnState& slot, std::string_view sql, const Params& params,
               const std::function<void(const Row&)>& onRow) {
    checkOpen(slot);
    const std::string text(sql);
    checkParams(params);
    ParamArrays arrays(params);
    // Not prepared: planned afresh for its parameters each time, as a query
    // with its values written in would be. A list's optional filters
    // ("$2 IS NULL OR ...") would otherwise end in one generic plan for all
    // filters, chosen blind to how many rows the business has.
    const int sent = PQsendQueryParams(slot.pg, text.c_str(), static_cast<int>(params.size()), nullptr,
                                       arrays.values.data(), nullptr, nullptr, 0);
    if (sent == 0 || PQsetSingleRowMode(slot.pg) == 0) {
        slot.broken = true;
        throw lostConnection(slot.pg, "send statement failed");
    }
    // Every result is read to the end, even after a failure (of the server or
    // of `onRow`), so the connection stays usable.
    std::exception_ptr rowFailure;
    bool failed = false;
    const RowsHandler hand = [&](const Result& rows, const ValueBytes&) {
        for (std::size_t i = 0; i < rows.size() && !rowFailure && !failed; ++i) {
            try {
                onRow(rows[i]);
            } catch (...) {
                rowFailure = std::current_exception();
            }
        }
    };
    Ended ended = readCommand(slot, &hand);
    if (ended.error) {
        slot.broken = slot.broken || PQstatus(slot.pg) == CONNECTION_BAD;
        throw *ended.error;
    }
    if (rowFailure) {
        std::rethrow_exception(rowFailure);
    }
    return std::move(ended.result);
}

std::vector<Outcome> runPipelineOutcomes(ConnState& slot, const std::vector<Statement>& statements,
                                         const TraceHook& trace) {
    if (statements.empty()) {
        return {};
    }
    PGconn* pg = slot.pg;
    checkOpen(slot);
    for (const Statement& st : statements) {
        checkParams(st.params);
    }
    // Whatever goes wrong half way leaves the protocol in an unknown state:
    // the connection is reused only when the pipeline ends cleanly.
    slot.broken = true;
    auto fail = [&](std::string_view what) { return pipelineFailure(pg, what); };

    PipelineTimes times(trace);
    auto report = [&](std::size_t i, const Ended* ended, const DbError* error) {
        times(statements[i].sql, ended != nullptr && error == nullptr ? ended->result.commandTag() : "", error);
    };

    // Non-blocking sends so that a large batch can't deadlock with the server
    // writing results we have not read yet.
    if (PQsetnonblocking(pg, 1) != 0 || PQenterPipelineMode(pg) == 0) {
        throw fail("enter pipeline mode");
    }
    // Statements not yet prepared on this connection are prepared in the same
    // pipeline, once each, just before their first use.
    std::vector<std::string> texts;
    texts.reserve(statements.size());
    std::vector<std::string> preparedHere(statements.size());
    std::unordered_map<std::string, std::string> pending;
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const Statement& st = statements[i];
        texts.emplace_back(st.sql);
        const std::string& text = texts.back();
        ParamArrays arrays(st.params);
        const int n = static_cast<int>(st.params.size());
        std::string name;
        if (auto it = slot.prepared.find(text); it != slot.prepared.end()) {
            name = it->second;
        } else if (auto p = pending.find(text); p != pending.end()) {
            name = p->second;
        } else if (n > 0 && slot.prepared.size() + pending.size() < kMaxPrepared) {
            name = fmt::format("veltmark_{}", slot.prepared.size() + pending.size() + 1);
            if (PQsendPrepare(pg, name.c_str(), text.c_str(), n, nullptr) == 0) {
                throw fail("send batch statement");
            }
            pending.emplace(text, name);
            preparedHere[i] = name;
        }
        const int sent = name.empty()
                             ? PQsendQueryParams(pg, text.c_str(), n, nullptr, arrays.values.data(), nullptr, nullptr, 0)
                             : PQsendQueryPrepared(pg, name.c_str(), n, arrays.values.data(), nullptr, nullptr, 0);
        if (sent == 0) {
            throw fail("send batch statement");
        }
    }
    if (PQpipelineSync(pg) == 0) {
        throw fail("pipeline sync");
    }
    flushPipeline(slot, "send batch", "read batch results");

    // One command's results; each command of a pipeline answers.
    auto take = [&]() {
        Ended ended = readCommand(slot);
        if (PQstatus(pg) == CONNECTION_BAD) {
            throw fail("connection lost during batch");
        }
        if (!ended.succeeded && !ended.error && !ended.aborted) {
            throw fail("batch result missing");
        }
        return ended;
    };
    std::vector<Outcome> outcomes;
    outcomes.reserve(statements.size());
    for (std::size_t i = 0; i < statements.size(); ++i) {
        Outcome outcome;
        if (!preparedHere[i].empty()) {
            Ended prepared = take();
            if (prepared.succeeded) {
                slot.prepared.emplace(texts[i], preparedHere[i]);
            } else if (prepared.error) {
                outcome.error = std::move(prepared.error);
            }
        }
        Ended ended = take();
        if (ended.error) {
            if (!outcome.error) {
                outcome.error = std::move(ended.error);
            }
            report(i, nullptr, &*outcome.error);
        } else if (ended.aborted) {
            // Statements after a failure never ran: they are not traced. One
            // whose own preparation failed is, with that failure.
            if (outcome.error) {
                report(i, nullptr, &*outcome.error);
            } else {
                outcome.error = DbError("pipeline aborted");
            }
        } else {
            report(i, &ended, nullptr);
            outcome.result = std::move(ended.result);
        }
        outcomes.push_back(std::move(outcome));
    }
    readSync(slot);
    if (PQexitPipelineMode(pg) == 0 || PQsetnonblocking(pg, 0) != 0) {
        throw fail("leave pipeline mode");
    }
    slot.broken = false;
    return outcomes;
}

std::vector<Result> runPipeline(ConnState& slot, const std::vector<Statement>& statements, const TraceHook& trace) {
    return resultsOrThrow(runPipelineOutcomes(slot, statements, trace));
}

std::vector<Result> resultsOrThrow(std::vector<Outcome> outcomes) {
    std::vector<Result> results;
    results.reserve(outcomes.size());
    for (Outcome& o : outcomes) {
        if (o.error) {
            throw *o.error; // the first failure; later statements were aborted
        }
        results.push_back(std::move(o.result));
    }
    return results;
}

namespace {

/// The error of a connection that could not be opened. PostgreSQL tells
/// libpq no SQLSTATE for it, so a refusal for want of connection slots
/// (SQLSTATE 53300: "sorry, too many clients already", "too many
/// connections for role ...", "... for database ...", "remaining connection
/// slots are reserved ...") is known by its text and given that SQLSTATE.
DbError connectFailure(PGconn* pg) {
    std::string message = oneLine(PQerrorMessage(pg));
    for (std::string_view refusal : {"too many clients", "too many connections", "connection slots are reserved"}) {
        if (message.find(refusal) != std::string::npos) {
            return DbError(std::move(message), "53300");
        }
    }
    return DbError(std::move(message));
}

} // namespace

void connect(ConnState& state, const std::string& conninfo, OptDeadline deadline) {
    ConnState* slot = &state;
    slot->pg = PQconnectStart(conninfo.c_str());
    if (slot->pg == nullptr) {
        throw DbError("out of memory opening a connection");
    }
    if (PQstatus(slot->pg) == CONNECTION_BAD) {
        throw DbError(oneLine(PQerrorMessage(slot->pg)));
    }
    PostgresPollingStatusType st = PGRES_POLLING_WRITING;
    while (st != PGRES_POLLING_OK) {
        if (st == PGRES_POLLING_FAILED) {
            throw connectFailure(slot->pg);
        }
        if (!waitSocket(slot->pg, st == PGRES_POLLING_READING, st == PGRES_POLLING_WRITING, deadline)) {
            throw DbError(kTimeoutText);
        }
        st = PQconnectPoll(slot->pg);
    }
    // Notices ("... already exists, skipping") are not errors; libpq would
    // print them on standard error.
    PQsetNoticeProcessor(slot->pg, [](void*, const char*) {}, nullptr);
    // Timestamps come back in UTC for parsing; formatting in local time is the
    // caller's business.
    slot->deadline = deadline;
    run(*slot,
        "SET client_encoding = 'UTF8'; SET TimeZone = 'UTC'; SET DateStyle = 'ISO'; "
        "SET standard_conforming_strings = on",
        {}, true);
    slot->deadline.reset();
}

bool looksHealthy(const ConnState& slot) {
    if (slot.broken || PQstatus(slot.pg) != CONNECTION_OK || PQtransactionStatus(slot.pg) != PQTRANS_IDLE) {
        return false;
    }
    pollfd p{PQsocket(slot.pg), POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
}

bool quietInTransaction(const ConnState& slot) {
    if (slot.broken || PQstatus(slot.pg) != CONNECTION_OK || PQtransactionStatus(slot.pg) != PQTRANS_INTRANS) {
        return false;
    }
    pollfd p{PQsocket(slot.pg), POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
}

} // namespace veltmark::db::wire
