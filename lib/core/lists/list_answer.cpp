#include "lib/core/lists/list_answer.hpp"

#include "lib/core/database/moments.hpp"
#include "lib/core/support/log.hpp"
#include "lib/core/support/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

namespace veltmark::lists {
namespace {

constexpr std::string_view kJsonType = "application/json; charset=utf-8";
constexpr std::string_view kMidnightUtc = "T00:00:00Z";

/// The column's text; a null fails as reading it into a text would.
std::string_view text(const db::Row& row, int column) {
    const std::string_view value = row.raw(column);
    if (value.data() == nullptr) { // null
        (void)row.get<std::string>(column);
    }
    return value;
}

/// A day as that day at midnight UTC, as `json::dayAtMidnight` writes it.
void day(json::Writer& w, std::string_view value) {
    char buf[64];
    if (value.size() + kMidnightUtc.size() > sizeof buf) {
        w.string(std::string(value) + std::string(kMidnightUtc));
        return;
    }
    char* end = std::copy(value.begin(), value.end(), buf);
    end = std::copy(kMidnightUtc.begin(), kMidnightUtc.end(), end);
    w.string(std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

/// The turn the request was admitted with, else the turn of the business it
/// names, waited for here; none for a request that names no business.
std::shared_ptr<Turn> turnOf(const http::Context& ctx) {
    if (auto given = std::dynamic_pointer_cast<Turn>(ctx.request().admission); given && given->origin() == &turns()) {
        if (given->expired()) {
            db::throwExpiredWait();
        }
        return given;
    }
    std::string business = text::trimmed(ctx.header("X-Business-ID"));
    return business.empty() ? nullptr : turns().enterAndWait(std::move(business), listName(ctx.request().target));
}

/// A long list's place for its moment, or a moment kept since it came that
/// it shares, taken before its turn. Either may ask for statements that
/// only the list's worker runs (`openHeld`): with a place, that the list
/// keeps in it a moment giving fresh ones to the lists after it; with a
/// moment of such a one, that the list takes a fresh moment of its own.
struct PlaceTicket : http::AdmissionTicket {
    PlaceTicket(std::unique_ptr<db::MomentPlace> place, bool keepsFresh)
        : place(std::move(place)), keepsFresh(keepsFresh) {}
    PlaceTicket(std::shared_ptr<const db::Moment> moment, bool takesFresh)
        : moment(std::move(moment)), takesFresh(takesFresh) {}
    std::unique_ptr<db::MomentPlace> place;
    std::shared_ptr<const db::Moment> moment;
    bool keepsFresh = false;
    bool takesFresh = false;
};

} // namespace

std::function<http::ServerOptions::ListHold(const http::Request&, const std::shared_ptr<std::function<void()>>&)>
placeBeforeTurn(db::Pool& pool) {
    return [&pool](const http::Request& request, const std::shared_ptr<std::function<void()>>& onFree) {
        http::ServerOptions::ListHold hold;
        std::string business = text::trimmed(request.headers.get("X-Business-ID"));
        const ListTurns::LastAnswer last = turns().lastAnswer(business, listName(request.target));
        if (business.empty() || !last.known || last.shortAnswer) {
            return hold;
        }
        // Else a moment taken since the list came sees all it would see: it
        // shares that one; or one that gives fresh moments gives it its own.
        // Only decided here: the statements run on the list's worker.
        const auto share = [&]() -> std::shared_ptr<PlaceTicket> {
            if (auto moment = pool.moments().shareSince(request.startedAt(), business)) {
                return std::make_shared<PlaceTicket>(std::move(moment), false);
            }
            if (auto source = pool.moments().freshSource(business)) {
                return std::make_shared<PlaceTicket>(std::move(source), true);
            }
            return nullptr;
        };
        // A place free is taken, so that none stays idle while lists wait:
        // a list woken for it claims it.
        std::unique_ptr<db::MomentPlace> place = pool.moments().claim(business);
        if (place == nullptr) {
            if ((hold.take = share())) {
                return hold;
            }
            place = pool.moments().claim(business, onFree, request.startedAt());
            // One kept before the waiter was in the line woke no one.
            if (place == nullptr && (hold.take = share())) {
                return hold;
            }
        }
        if (place == nullptr) {
            // With no places at all no list keeps a moment: nothing to wait
            // for.
            hold.wait = pool.moments().places() > 0;
            return hold;
        }
        // A list like those that paused for their readers (or whose like
        // neither paused nor ended yet), that waited, that others wait behind,
        // or that took the last free place keeps a moment that the lists
        // after it may take fresh moments of: else those that come while
        // every place is held wait for the slowest reader of one. One whose
        // like never pause ends before another would take one.
        const bool keepsFresh = (last.paused || !last.pausedKnown) &&
                                (request.waitedForHold || pool.moments().waitingClaims() > 0 ||
                                 pool.moments().freePlaces() == 0);
        hold.take = std::make_shared<PlaceTicket>(std::move(place), keepsFresh);
        return hold;
    };
}

struct ListAnswer::Body {
    explicit Body(http::Context& context) : ctx(&context) { buffer.reserve(kPieceBytes + kPieceBytes / 4); }

    std::string buffer;
    json::Writer writer{buffer};
    timefmt::Rfc3339Writer times;
    /// The keys of the fields last written, quoted with their colons.
    const Field* keysOf = nullptr;
    std::vector<std::string> keys;
    std::string number;

    /// Whether the answer is a list written in its turn, whose length the
    /// turns learn from; else one record's answer, held whole in the spool.
    bool list = true;
    std::string business;
    std::string path;
    /// The name the turns know the list by (`listName`).
    std::string name;
    /// The rows written into the answer, and the bytes they took.
    std::size_t rows = 0;
    std::size_t rowBytes = 0;
    /// The request's context while its handler chain runs; null after.
    http::Context* ctx = nullptr;
    /// How the answer goes out, decided with its first piece: nothing of it
    /// yet; in the pieces of an ordinary answer (`http::Context::stream`:
    /// one record's answer, or a list written whole before its header); or
    /// live, through `sink`, as it is written.
    enum class Out { Unsent, Streamed, Live };
    Out out = Out::Unsent;
    /// Where a live list's pieces go.
    std::shared_ptr<http::BodySink> sink;

    // The statement whose rows are written, and the keys of the last row
    // that went into the answer once it paused.
    db::Pool* pool = nullptr;
    std::string sql;
    db::Params params;
    std::vector<Key> order;
    std::span<const Field> fields;
    std::vector<std::string> last;
    /// The moment every statement of the list sees once it paused (or, for
    /// a list that waited for a place, one kept since it came that it
    /// shares from its first statement), kept until its rows are written;
    /// none for a list that has not paused.
    std::shared_ptr<const db::Moment> moment;
    /// The keeper's place claimed for its moment when its answer went out
    /// live, so that a pause never finds the keeper full; given back once
    /// its first read ends.
    std::unique_ptr<db::MomentPlace> place;
    /// What the ticket taken before its turn asks its first read to open
    /// (`PlaceTicket`, `openHeld`).
    bool keepsFresh = false;
    std::shared_ptr<const db::Moment> freshSource;
    bool paused = false;
    /// It paused for its reader at least once.
    bool pausedOnce = false;
    bool rowsDone = false;
    std::function<void(json::Writer&)> tail;
    bool tailWritten = false;
    /// The turn a resumed list runs in.
    std::shared_ptr<Turn> turn;
};

namespace {

using Body = ListAnswer::Body;

void quoteKeys(Body& b, std::span<const Field> fields) {
    b.keys.clear();
    for (const Field& f : fields) {
        // The key as the writer quotes it, after the object's opening brace.
        std::string quoted;
        json::Writer writer(quoted);
        writer.beginObject();
        writer.key(f.key);
        b.keys.push_back(quoted.substr(1));
    }
    b.keysOf = fields.data();
}

void addRow(Body& b, const db::Row& row, std::span<const Field> fields) {
    if (fields.data() != b.keysOf || fields.size() != b.keys.size()) {
        quoteKeys(b, fields);
    }
    json::Writer& w = b.writer;
    const std::size_t start = b.buffer.size();
    w.beginObject();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Field& f = fields[i];
        const std::string_view key = b.keys[i];
        const int col = f.column;
        switch (f.kind) {
        case Kind::Text:
            w.quotedKey(key);
            w.string(text(row, col));
            break;
        case Kind::TextUnlessEmpty:
            if (std::string_view value = text(row, col); !value.empty()) {
                w.quotedKey(key);
                w.string(value);
            }
            break;
        case Kind::Number:
            w.quotedKey(key);
            if (text::decimalNumber(row.raw(col), b.number)) {
                w.numberText(b.number);
            } else {
                w.number(row.get<double>(col));
            }
            break;
        case Kind::Boolean:
            w.quotedKey(key);
            w.boolean(row.get<bool>(col));
            break;
        case Kind::Time:
        case Kind::TimeUnlessNull: {
            if (f.kind == Kind::TimeUnlessNull && row.isNull(col)) {
                break;
            }
            char buf[timefmt::Rfc3339Writer::kMaxSize];
            const char* end = b.times.write(buf, row.get<timefmt::TimePoint>(col));
            w.quotedKey(key);
            w.string(std::string_view(buf, static_cast<std::size_t>(end - buf)));
            break;
        }
        case Kind::Day:
            w.quotedKey(key);
            day(w, text(row, col));
            break;
        case Kind::DayUnlessNull:
            if (std::string_view value = row.raw(col); value.data() != nullptr) {
                w.quotedKey(key);
                day(w, value);
            }
            break;
        case Kind::DayUnlessEmpty:
            if (std::string_view value = row.raw(col); !value.empty()) {
                w.quotedKey(key);
                day(w, value);
            }
            break;
        case Kind::DayOrEmpty: {
            std::string_view value = text(row, col);
            w.quotedKey(key);
            if (value.empty()) {
                w.string(value);
            } else {
                day(w, value);
            }
            break;
        }
        case Kind::TextArray:
            w.quotedKey(key);
            w.beginArray();
            for (const std::string& item : row.get<std::vector<std::string>>(col)) {
                w.string(item);
            }
            w.endArray();
            break;
        case Kind::EmptyList:
            w.quotedKey(key);
            w.beginArray();
            w.endArray();
            break;
        case Kind::Custom:
            w.quotedKey(key);
            f.write(w, row);
            break;
        }
    }
    w.endObject();
    ++b.rows;
    b.rowBytes += b.buffer.size() - start;
}


/// How the answer goes out, decided with its first piece. Only rows read by
/// their statement can pause and carry on from where they stopped, and only
/// once the keeper of moments holds a place for the moment they would keep:
/// such a list goes out live. Rows given one by one, and a list whose moment
/// the keeper has no place for, are written whole before the answer goes, so
/// that no room is ever missed after its header: they never pause.
Body::Out decide(Body& b) {
    if (!b.list) {
        return Body::Out::Streamed;
    }
    if (b.pool != nullptr && b.moment == nullptr && b.place == nullptr) {
        // Known long from now on, it may wait for a place before its turn, as
        // long as its wait lasts, and is read again once it has one.
        const bool mayKeep = b.pool->moments().places() > 0 && !b.business.empty();
        const ListTurns::LastAnswer last = mayKeep ? turns().lastAnswer(b.business, b.name) : ListTurns::LastAnswer{};
        const bool mayWait =
            mayKeep && last.known && !last.shortAnswer && b.ctx->mayGoLive() && b.ctx->mayWaitAgain();
        // While it is not known whether its like pause, the last place is
        // taken before a turn, by a list that keeps in it a moment the lists
        // after it may take fresh moments of: one taken here would keep only
        // its own, and those lists would wait for its reader.
        const bool leavesTheLast = mayWait && !last.pausedKnown && b.pool->moments().claimablePlaces() == 1;
        if (!leavesTheLast) {
            b.place = b.pool->moments().claim(b.business);
        }
        if (b.place == nullptr && mayWait) {
            b.ctx->waitAgain();
        }
        if (b.place == nullptr) {
            log::info("[Lists] {} is written whole: the keeper of moments has no place for its moment", b.path);
        }
    }
    if (b.pool != nullptr && (b.place != nullptr || b.moment != nullptr)) {
        b.sink = b.ctx->openLive(200, kJsonType);
    }
    return b.sink != nullptr ? Body::Out::Live : Body::Out::Streamed;
}

/// Sends what the buffer holds; false, keeping it, when the answer has no
/// room for it now (after its header went: before, it is answered 503).
bool flush(Body& b) {
    if (b.buffer.empty()) {
        return true;
    }
    if (b.out == Body::Out::Unsent) {
        // A list that is long is known as such at once, before it ends: the
        // business's next lists wait as long ones.
        if (b.list && !b.business.empty()) {
            turns().learn(b.business, b.name, false);
        }
        b.out = decide(b);
    }
    if (b.out == Body::Out::Streamed) {
        b.ctx->stream(200, kJsonType, std::exchange(b.buffer, std::string()));
    } else {
        // Its first piece goes within its handler, whose context it may use.
        const bool first = !b.sink->started();
        switch (b.sink->send(b.buffer)) {
        case http::BodySink::Sent::Taken:
            b.buffer = std::string();
            if (first) {
                // Held: the room it waited for is no longer kept for it.
                b.ctx->request().roomPromised.reset();
            }
            break;
        case http::BodySink::Sent::NoRoom:
            if (!b.sink->started()) {
                b.ctx->refuseLive();
            }
            return false;
        case http::BodySink::Sent::Gone:
            throw http::ClientGone("the answer was cut while the list was written");
        }
    }
    b.buffer.reserve(ListAnswer::kPieceBytes + ListAnswer::kPieceBytes / 4);
    return true;
}

/// The statement of the rows in the list's order, after the last row
/// written when there is one.
std::string statement(const Body& b, db::Params& params) {
    params = b.params;
    return orderedStatement(b.sql, b.order, b.last, params);
}

} // namespace

std::string orderedStatement(std::string_view sql, std::span<const Key> order, std::span<const std::string> last,
                             db::Params& params) {
    std::string text(sql);
    if (!last.empty()) {
        const std::size_t first = params.size() + 1;
        for (const std::string& value : last) {
            params.emplace_back(value);
        }
        const auto before = [](const Key& key) { return key.descending ? "<" : ">"; };
        const bool oneDirection = std::all_of(order.begin(), order.end(), [&](const Key& key) {
            return key.descending == order.front().descending;
        });
        if (oneDirection) {
            std::string columns;
            std::string values;
            for (std::size_t i = 0; i < order.size(); ++i) {
                columns += fmt::format("{}{}", i == 0 ? "" : ", ", order[i].column);
                values += fmt::format("{}${}", i == 0 ? "" : ", ", first + i);
            }
            text += fmt::format(" AND ({}) {} ({})", columns, before(order.front()), values);
        } else {
            text += fmt::format(" AND {} {}= ${} AND (", order.front().column, before(order.front()), first);
            for (std::size_t i = 0; i < order.size(); ++i) {
                text += i == 0 ? "(" : " OR (";
                for (std::size_t j = 0; j < i; ++j) {
                    text += fmt::format("{} = ${} AND ", order[j].column, first + j);
                }
                text += fmt::format("{} {} ${})", order[i].column, before(order[i]), first + i);
            }
            text += ")";
        }
    }
    text += " ORDER BY ";
    for (std::size_t i = 0; i < order.size(); ++i) {
        text += fmt::format("{}{} {}", i == 0 ? "" : ", ", order[i].column, order[i].descending ? "DESC" : "ASC");
    }
    return text;
}

namespace {

/// Marks the list paused after the row, the last that went into its answer.
void pauseAfter(Body& b, const db::Row& row) {
    b.paused = true;
    b.last.clear();
    for (const Key& key : b.order) {
        const std::string_view value = row.raw(key.index);
        if (value.data() == nullptr) {
            throw std::runtime_error("a list's order key is null");
        }
        b.last.emplace_back(value);
    }
}

/// Writes the statement's rows until they end, or until a piece finds no
/// room: the list then pauses after the last row it wrote, its statement is
/// no longer fetched, and its connection goes back at once. The first read
/// keeps its own snapshot as the list's moment only then; a read that
/// carries on sees that moment.
void runRows(Body& b) {
    db::Params params;
    const std::string text = statement(b, params);
    // A list that waited too long for its reader has lost its moment: it
    // ends broken rather than go on with the rows of another.
    if (b.moment != nullptr) {
        b.moment->throwIfGone();
    }
    std::shared_ptr<const db::Moment> kept =
        b.pool->readList(b.moment.get(), b.place, text, params, [&](const db::Row& row) {
            addRow(b, row, b.fields);
            if (b.buffer.size() < ListAnswer::kPieceBytes || flush(b)) {
                return db::Pool::Go::On;
            }
            pauseAfter(b, row);
            return db::Pool::Go::Pause;
        });
    // A first read that paused on its last row keeps no moment: its rows
    // are all written.
    const bool endedAtPause = b.moment == nullptr && kept == nullptr;
    if (kept != nullptr) {
        b.moment = std::move(kept);
    }
    b.place.reset();
    b.rowsDone = !b.paused || endedAtPause;
    if (b.rowsDone) {
        b.moment.reset();
    }
}

/// Opens what the list's ticket asked for, on its worker, before its first
/// read: a moment of its own of the generation it was given, or a moment
/// kept in its place that gives fresh ones to the lists after it. When the
/// generation is gone meanwhile, the list goes as one with no place does
/// (`decide`); when the moment cannot be kept, it reads in its place as any
/// list does.
void openHeld(Body& b) {
    if (std::shared_ptr<const db::Moment> source = std::move(b.freshSource)) {
        b.moment = b.pool->moments().fresh(*source, b.business);
        return;
    }
    if (std::exchange(b.keepsFresh, false) && b.place != nullptr) {
        try {
            b.moment = b.pool->keepFreshMoments(b.place);
        } catch (const db::DbError& e) {
            log::info("[Lists] {} keeps its own moment: no moment for the lists after it ({})", b.path, e.what());
        }
    }
}

/// The most rows a list read in one statement may have (`runShort`) when
/// nothing is known of the widths of its rows.
constexpr std::size_t kShortRows = 128;

/// Reads a list expected to be short in one statement of at most one row
/// more than `most`, as any read is: a statement that small is read to its
/// end, never stopped. True when its rows ended there and fit in one piece:
/// the list is written. Else the rows it wrote are taken back and the list
/// is read as a long one, from its start.
bool runShort(Body& b, std::size_t most) {
    db::Params params;
    const std::string text = statement(b, params) + fmt::format(" LIMIT {}", most + 1);
    const std::size_t start = b.buffer.size();
    const json::Writer before = b.writer;
    const std::size_t rowsBefore = b.rows;
    const std::size_t bytesBefore = b.rowBytes;
    std::size_t rows = 0;
    b.pool->each(text, params, [&](const db::Row& row) {
        if (++rows <= most && b.buffer.size() < ListAnswer::kPieceBytes) {
            addRow(b, row, b.fields);
        }
    });
    if (rows <= most && b.buffer.size() < ListAnswer::kPieceBytes) {
        b.rowsDone = true;
        return true;
    }
    b.buffer.resize(start);
    std::destroy_at(&b.writer);
    std::construct_at(&b.writer, before);
    b.rows = rowsBefore;
    b.rowBytes = bytesBefore;
    return false;
}

/// The rows a piece holds at the widths of the rows written; none when none
/// was.
std::size_t rowsPerPiece(const Body& b) {
    return b.rows == 0 ? 0 : b.rows * ListAnswer::kPieceBytes / std::max<std::size_t>(1, b.rowBytes);
}

void pause(const std::shared_ptr<Body>& b);

/// Writes the end of the answer once its rows are written, and ends it;
/// pauses when its last piece finds no room (true then: another worker may
/// carry it on from then on).
bool complete(const std::shared_ptr<Body>& b) {
    if (!b->tailWritten) {
        b->tail(b->writer);
        b->writer.endObject();
        b->tailWritten = true;
    }
    if (b->out == Body::Out::Unsent && b->ctx != nullptr) {
        if (b->list && !b->business.empty()) {
            turns().learn(b->business, b->name, true, rowsPerPiece(*b));
        }
        b->ctx->data(200, kJsonType, std::move(b->buffer));
        return false;
    }
    if (b->out == Body::Out::Streamed) {
        b->ctx->endStream(std::move(b->buffer));
        return false;
    }
    if (!flush(*b)) {
        b->paused = true;
        pause(b);
        return true;
    }
    b->sink->endLive();
    if (!b->pausedOnce && !b->business.empty()) {
        turns().learnPaused(b->business, b->name, false);
    }
    return false;
}

/// Carries on a paused list in its turn, on a worker: the piece that found
/// no room, the rows after the last it wrote, then the answer's end. True
/// when it paused again, its turn given back: another worker may carry it
/// on from then on, so its caller touches it no more.
bool resume(const std::shared_ptr<Body>& b) {
    try {
        db::SerialPlans serialPlans;
        b->paused = false;
        if (!flush(*b)) {
            b->paused = true;
            pause(b);
            return true;
        }
        if (!b->rowsDone) {
            runRows(*b);
            if (b->paused) {
                pause(b);
                return true;
            }
        }
        // Paused for its tail, it gave its turn back there.
        return complete(b);
    } catch (const std::exception& e) {
        if (http::clientGone(e)) {
            log::info("[Request] GET {}: the client left before its answer was whole ({})", b->path, e.what());
        } else {
            log::info("[Recovery] a list failed after its answer began: {} {}", b->path, e.what());
        }
        b->sink->failLive(e.what());
    }
    return false;
}

/// Gives back the list's turn and thread until its client has taken what
/// the spool holds; then it waits for its business's turn again, holding
/// nothing, and goes on on a worker. Only its connection holds it
/// meanwhile: a client that leaves, whatever the list waits for, lets it and
/// its moment go at once.
void pause(const std::shared_ptr<Body>& b) {
    if (!b->business.empty() && !std::exchange(b->pausedOnce, true)) {
        turns().learnPaused(b->business, b->name, true);
    }
    b->turn.reset();
    b->ctx = nullptr;
    const std::weak_ptr<Body> weak = b;
    b->sink->pauseLive([weak](const std::function<void(std::function<void()>)>& toWorkers) {
        const std::shared_ptr<Body> b = weak.lock();
        if (b == nullptr) {
            return;
        }
        auto run = [weak, toWorkers](std::shared_ptr<Turn> turn) {
            // A list whose client left while it waited is gone: the turn
            // goes straight back.
            std::shared_ptr<Body> b = weak.lock();
            if (b == nullptr) {
                return;
            }
            toWorkers([b = std::move(b), turn = std::move(turn)]() mutable {
                b->turn = std::move(turn);
                // A list that paused again gave its turn back before another
                // worker may take it up: only one that did not lets it go here.
                if (!resume(b)) {
                    b->turn.reset();
                }
            });
        };
        if (b->business.empty()) {
            return run(nullptr);
        }
        // Its client took all it was sent: however long the turn takes, the
        // list is not cut for it, only by its client's own limits.
        turns().enterAgain(b->business, b->name, std::move(run));
    }, b);
}

} // namespace

ListAnswer::ListAnswer(http::Context& ctx, std::string_view key) : ListAnswer(ctx, turnOf(ctx), {}, key) {
    m_serialPlans.emplace();
    // The place it waited for before its turn is the list's from now on.
    if (auto held = std::dynamic_pointer_cast<PlaceTicket>(ctx.request().held)) {
        m_body->place = std::move(held->place);
        m_body->keepsFresh = held->keepsFresh;
        (held->takesFresh ? m_body->freshSource : m_body->moment) = std::move(held->moment);
        ctx.request().held.reset();
    }
}

ListAnswer::ListAnswer(http::Context& ctx, Record, std::string_view members, std::string_view key)
    : ListAnswer(ctx, nullptr, members, key) {
    m_body->list = false;
}

ListAnswer::ListAnswer(http::Context& ctx, std::shared_ptr<Turn> turn, std::string_view members,
                       std::string_view key)
    : m_turn(std::move(turn)), m_ctx(ctx), m_body(std::make_shared<Body>(ctx)) {
    m_body->business = text::trimmed(ctx.header("X-Business-ID"));
    m_body->path = ctx.request().rawPath;
    m_body->name = listName(ctx.request().target);
    m_body->writer.beginObject();
    m_body->writer.members(members);
    m_body->writer.key(key);
    m_body->writer.beginArray();
}

ListAnswer::~ListAnswer() {
    // A paused list goes on without the request's context.
    m_body->ctx = nullptr;
}

void ListAnswer::rows(db::Pool& pool, std::string_view sql, db::Params params, std::span<const Key> keys,
                      std::span<const Field> fields) {
    Body& b = *m_body;
    b.pool = &pool;
    b.sql = std::string(sql);
    b.params = std::move(params);
    b.order.assign(keys.begin(), keys.end());
    b.fields = fields;
    b.last.clear();
    if (!b.list) {
        // A record's answer is held whole and never pauses: its rows are read
        // as any read's are.
        db::Params params;
        const std::string text = statement(b, params);
        b.pool->each(text, params, [&](const db::Row& row) {
            addRow(b, row, b.fields);
            if (b.buffer.size() >= ListAnswer::kPieceBytes) {
                flush(b);
            }
        });
        b.rowsDone = true;
        return;
    }
    // A list whose last answer went whole in one piece is likely short again:
    // it is read as any read is, in one statement of the rows a piece holds
    // at the widths its rows had, so that it reads once while it still fits
    // one piece.
    if (!b.business.empty()) {
        const ListTurns::LastAnswer last = turns().lastAnswer(b.business, b.name);
        const bool knownLong = last.known && !last.shortAnswer;
        if (!knownLong && runShort(b, last.shortAnswer && last.rows > 0 ? last.rows : kShortRows)) {
            return;
        }
    }
    // Else its first read keeps nothing: a list whose rows end in it, or that
    // never has to wait for its reader, keeps no moment.
    openHeld(b);
    runRows(b);
}

void ListAnswer::add(const db::Row& row, std::span<const Field> fields) {
    addRow(*m_body, row, fields);
    if (m_body->buffer.size() >= kPieceBytes && !flush(*m_body)) {
        // Rows given one by one are written whole: a refusal comes before
        // the header.
        throw std::runtime_error("the list has no room left for its client");
    }
}

void ListAnswer::finish() {
    end([](json::Writer& w) { w.endArray(); });
}

void ListAnswer::finish(std::string_view key, std::string_view text) {
    end([key = std::string(key), text = std::string(text)](json::Writer& w) {
        w.endArray();
        w.key(key);
        w.string(text);
    });
}

void ListAnswer::finishWithMembers(std::string_view members) {
    end([members = std::string(members)](json::Writer& w) {
        w.endArray();
        w.members(members);
    });
}

void ListAnswer::end(std::function<void(json::Writer&)> tail) {
    m_body->tail = std::move(tail);
    if (m_body->paused) {
        return pause(m_body);
    }
    complete(m_body);
}

} // namespace veltmark::lists
