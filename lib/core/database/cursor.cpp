#include "lib/core/database/cursor.hpp"

#include <libpq-fe.h>

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace veltmark::db::wire {

namespace {

constexpr const char* kCursorName = "veltmark_rows";

/// What a row costs on the wire beside its values, for sizing batches.
constexpr std::size_t kRowOverhead = 16;

/// Past the first batch, the widths are learned from one narrow row in this
/// many, and from every row that libpq holds in more than `kNarrowHeld` bytes:
/// walking each value of every row costs the server more CPU than a
/// batch's sizing is worth, and a wide row is never missed.
constexpr std::size_t kMeasureEvery = 8;
constexpr std::size_t kNarrowHeld = 16 * 1024;

/// Marks the connection's answer as coming late while it lives (`readFetch`
/// ends that at a batch's first row). PostgreSQL makes a fetch's batch whole
/// before it sends its first row, and the opening's answers come with the
/// first batch, once its rows are sorted and made: a poll for them would
/// only spend a core. The rest of a batch streams, and a statement's answer
/// (a COMMIT's) comes as quickly as a till's: those waits poll first, as
/// every other wait does.
class LateAnswer {
public:
    explicit LateAnswer(ConnState& slot) : m_slot(slot) { m_slot.answerComesLate = true; }
    ~LateAnswer() { m_slot.answerComesLate = false; }
    LateAnswer(const LateAnswer&) = delete;
    LateAnswer& operator=(const LateAnswer&) = delete;

private:
    ConnState& m_slot;
};

} // namespace

Cursor::Cursor(ConnState& slot, const std::vector<std::string>& opening, std::string_view sql, const Params& params,
               const TraceHook& trace, std::vector<Result>* openingResults)
    : m_slot(slot), m_trace(trace), m_sql(sql) {
    PGconn* pg = slot.pg;
    if (pg == nullptr || slot.broken || PQstatus(pg) != CONNECTION_OK) {
        slot.broken = true;
        throw DbError("connection is closed", {}, {}, true);
    }
    checkParams(params);
    // Whatever goes wrong half way leaves the protocol in an unknown state:
    // the connection is reused only when the cursor ends cleanly.
    slot.broken = true;
    if (PQsetnonblocking(pg, 1) != 0 || PQenterPipelineMode(pg) == 0) {
        throw pipelineFailure(pg, "enter pipeline mode");
    }
    PipelineTimes report(trace);
    std::optional<DbError> failure;
    bool openingFailed = false;
    try {
        for (const std::string& statement : opening) {
            send(statement);
        }
        // Not prepared: planned for its parameters each time.
        send(fmt::format("DECLARE {} NO SCROLL CURSOR FOR {}", kCursorName, sql), &params);
        // The first fetch goes in the opening's exchange, its sync with it.
        send(fmt::format("FETCH {} FROM {}", kFirstBatch, kCursorName));
        m_fetches.push_back(kFirstBatch);
        ++m_fetchesSent;
        sync();
        // The opening's answers come with the first batch, once it is made.
        const LateAnswer late(slot);
        for (const std::string& statement : opening) {
            Ended ended = readCommand(slot);
            if (!ended.aborted) {
                report(statement, ended.error ? "" : ended.result.commandTag(), ended.error ? &*ended.error : nullptr);
            }
            if (ended.error && !failure) {
                failure = ended.error;
                openingFailed = true;
            }
            if (openingResults != nullptr) {
                openingResults->push_back(std::move(ended.result));
            }
        }
        Ended declared = readCommand(slot);
        if (declared.error && !failure) {
            failure = declared.error;
        }
        if (!failure) {
            rowByRow();
        }
    } catch (...) {
        slot.broken = true;
        m_done = true;
        throw;
    }
    if (failure) {
        if (!openingFailed) {
            report(sql, "", &*failure);
        }
        m_reported = true;
        finish(true);
        if (openingFailed) {
            throw OpeningFailed(*failure);
        }
        throw *failure;
    }
}

Cursor::~Cursor() {
    if (m_done) {
        return;
    }
    try {
        finish(true);
    } catch (...) {
        m_slot.broken = true;
    }
}

void Cursor::send(const std::string& statement, const Params* params) {
    int sent = 0;
    if (params != nullptr && !params->empty()) {
        ParamArrays arrays(*params);
        sent = PQsendQueryParams(m_slot.pg, statement.c_str(), static_cast<int>(params->size()), nullptr,
                                 arrays.values.data(), nullptr, nullptr, 0);
    } else {
        sent = PQsendQueryParams(m_slot.pg, statement.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
    }
    if (sent == 0) {
        throw pipelineFailure(m_slot.pg, "send statement");
    }
}

void Cursor::sync() {
    if (PQpipelineSync(m_slot.pg) == 0) {
        throw pipelineFailure(m_slot.pg, "pipeline sync");
    }
    flushPipeline(m_slot, "send statement", "read results");
}

Ended Cursor::commandThenSync(const RowsHandler* onRows) {
    Ended ended = readCommand(m_slot, onRows);
    readSync(m_slot);
    return ended;
}

Ended Cursor::readFetch(const RowsHandler& onRows) {
    const LateAnswer late(m_slot);
    const RowsHandler streaming = [&](const Result& rows, const ValueBytes& bytes) {
        m_slot.answerComesLate = false;
        onRows(rows, bytes);
    };
    return commandThenSync(&streaming);
}

void Cursor::rowByRow() {
    // libpq takes it only for the statement at the head of its queue, before
    // any of its results is read; without it the rows come whole, as many as
    // the fetch asked.
    PQsetSingleRowMode(m_slot.pg);
}

void Cursor::fetch() {
    std::size_t rows = kFirstBatch;
    if (m_rowsMeasured > 0) {
        const std::size_t width = m_bytesMeasured / m_rowsMeasured + kRowOverhead;
        rows = std::clamp<std::size_t>(kBatchBytes / width, 1, kMostRows);
    }
    const bool head = m_fetches.empty();
    send(fmt::format("FETCH {} FROM {}", rows, kCursorName));
    sync();
    m_fetches.push_back(rows);
    ++m_fetchesSent;
    if (head) {
        rowByRow();
    }
}

void Cursor::fetchAhead() {
    if (m_atEnd || m_stopped || m_fetches.size() != 1) {
        return;
    }
    // The first batch is small: the next is asked for with its first row
    // (whose width sizes it), so that it comes in time for the first piece.
    const std::size_t asked = m_fetches.front();
    if (m_fetchesSent == 1 || m_received >= asked - asked / 2) {
        fetch();
    }
}

void Cursor::took(const Result& rows, const ValueBytes& bytes) {
    m_received += rows.size();
    m_rowsSeen += rows.size();
    // A narrow row measured past the first batch stands for the narrow rows
    // not measured beside it, so that the widths learned are not tilted
    // towards the wide rows, which are all measured.
    std::size_t weight = 1;
    if (rows.size() == 1 && m_rowsSeen > kFirstBatch && bytes.held() <= kNarrowHeld) {
        if (++m_narrowPassed < kMeasureEvery) {
            return;
        }
        weight = m_narrowPassed;
        m_narrowPassed = 0;
    }
    const std::size_t counted = bytes.count();
    m_heldMost = std::max(m_heldMost, counted);
    m_rowsMeasured += weight * rows.size();
    m_bytesMeasured += weight * counted;
}

bool Cursor::rows(const std::function<bool(const Row&)>& onRow) {
    // The row the rows stopped at, counted in its batch.
    std::size_t stoppedAt = 0;
    const RowsHandler hand = [&](const Result& rows, const ValueBytes& bytes) {
        took(rows, bytes);
        for (std::size_t i = 0; i < rows.size() && !m_stopped; ++i) {
            ++m_handed;
            if (!onRow(rows[i])) {
                m_stopped = true;
                stoppedAt = m_received - rows.size() + i + 1;
            }
        }
        fetchAhead();
    };
    while (!m_fetches.empty()) {
        Ended fetched = readFetch(hand);
        const std::size_t asked = m_fetches.front();
        const std::size_t received = m_received;
        m_fetches.pop_front();
        m_received = 0;
        if (fetched.error) {
            reportStatement(&*fetched.error);
            throw *fetched.error;
        }
        m_atEnd = m_atEnd || received < asked;
        if (!m_fetches.empty()) {
            rowByRow();
        } else if (!m_atEnd && !m_stopped) {
            fetch();
        }
        if (m_stopped) {
            // Stopped on its last row, the read has ended all the same.
            return stoppedAt == received && received < asked;
        }
    }
    return true;
}

void Cursor::dropInFlight() {
    const RowsHandler drop = [&](const Result& rows, const ValueBytes& bytes) { took(rows, bytes); };
    while (!m_fetches.empty()) {
        // Its failure fails nothing more: the rows are dropped, and a
        // statement run after them meets the transaction as it is.
        readFetch(drop);
        m_fetches.pop_front();
        m_received = 0;
        if (!m_fetches.empty()) {
            rowByRow();
        }
    }
}

void Cursor::reportStatement(const DbError* error) {
    if (m_reported || !m_trace) {
        m_reported = true;
        return;
    }
    m_reported = true;
    if (error != nullptr) {
        const std::string message = error->what();
        m_trace(m_sql, Clock::now() - m_start, "", &message);
    } else {
        m_trace(m_sql, Clock::now() - m_start, fmt::format("SELECT {}", m_handed), nullptr);
    }
}

Result Cursor::exec(std::string_view sql) {
    m_stopped = true;
    dropInFlight();
    send(std::string(sql));
    sync();
    Ended ended = commandThenSync();
    if (ended.error) {
        throw *ended.error;
    }
    return std::move(ended.result);
}

void Cursor::commit() {
    finish(false);
}

void Cursor::keepTransaction() {
    exec(fmt::format("CLOSE {}", kCursorName));
    m_done = true;
    reportStatement();
    PGconn* pg = m_slot.pg;
    if (PQexitPipelineMode(pg) == 0 || PQsetnonblocking(pg, 0) != 0) {
        throw pipelineFailure(pg, "leave pipeline mode");
    }
    m_slot.broken = PQtransactionStatus(pg) != PQTRANS_INTRANS;
    if (m_slot.broken) {
        throw DbError("keep a moment: the read's transaction has ended");
    }
}

void Cursor::finish(bool rollback) {
    m_done = true;
    m_stopped = true;
    PGconn* pg = m_slot.pg;
    m_slot.broken = true;
    dropInFlight();
    reportStatement();
    if (!rollback || PQtransactionStatus(pg) != PQTRANS_IDLE) {
        const Clock::time_point start = Clock::now();
        const char* statement = rollback ? "ROLLBACK" : "COMMIT";
        send(statement);
        sync();
        Ended ended = commandThenSync();
        if (m_trace) {
            const std::string message = ended.error ? ended.error->what() : "";
            m_trace(statement, Clock::now() - start, ended.error ? "" : ended.result.commandTag(),
                    ended.error ? &message : nullptr);
        }
        if (ended.error) {
            throw *ended.error;
        }
    }
    if (PQexitPipelineMode(pg) == 0 || PQsetnonblocking(pg, 0) != 0) {
        throw pipelineFailure(pg, "leave pipeline mode");
    }
    m_slot.broken = PQtransactionStatus(pg) != PQTRANS_IDLE;
}

} // namespace veltmark::db::wire
