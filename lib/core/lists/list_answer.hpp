#pragma once

// Long list answers written straight from the rows of their statement: each
// row goes from the connection into the answer's text by its module's table
// of fields (no record, no JSON tree per row), and the text goes in pieces
// to the answer spool as it grows, so one list holds a bounded amount of
// memory however long it is.

#include "lib/core/database/database.hpp"
#include "lib/core/http/router.hpp"
#include "lib/core/http/server.hpp"
#include "lib/core/json/json.hpp"
#include "lib/core/lists/list_turns.hpp"
#include "lib/core/support/timefmt.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltmark::lists {

/// How one column of a list row becomes the value of its key, written as the
/// module's `toJson` writes the same record.
enum class Kind {
    Text,            ///< the text as it is
    TextUnlessEmpty, ///< the text; the key is left out when it is empty
    Number,          ///< a number, as a double is written
    Boolean,
    Time,            ///< a timestamptz as RFC 3339 text in the local zone
    TimeUnlessNull,  ///< the same; the key is left out for null
    Day,             ///< a day ("2025-03-01") as that day at midnight UTC
    DayUnlessNull,   ///< the same; the key is left out for null
    DayUnlessEmpty,  ///< the same; the key is left out for null or empty
    DayOrEmpty,      ///< the same, but an empty day stays an empty text
    TextArray,       ///< a text[] as a list of texts
    EmptyList,       ///< always [] (lines a list row does not carry); no column
    Custom,          ///< written by the field's own `write`
};

/// One key of a list row's object.
struct Field {
    std::string_view key;
    int column = -1;
    Kind kind = Kind::Text;
    /// For `Kind::Custom`: writes the key's value from the row.
    void (*write)(json::Writer& w, const db::Row& row) = nullptr;
};

/// One column of a list's order: its expression in the statement (a stored
/// column, so that the order is the stored value's), the place in the row of
/// its value as text, and its direction. A list's keys together are unique
/// to a row and never null, so that the list can carry on after any row it
/// wrote.
struct Key {
    std::string_view column;
    int index = -1;
    bool descending = true;
};

/// The statement of a list's rows: `sql` (which ends with its WHERE
/// conditions) in the order of `order`, and, when `last` holds the key values
/// of a row (as text), only the rows after it, `params` gaining those values.
/// The condition is one the index of the list's order starts at that row
/// with, so that a list carrying on reads and sorts nothing before it: keys of
/// one direction as one row comparison, `AND (k1, k2) < ($a, $b)`; keys of
/// mixed directions as a bound on the first key with the exact condition
/// after it, `AND k1 <= $a AND ((k1 < $a) OR (k1 = $a AND k2 > $b))`. Each
/// value takes the type of the column it is compared with.
std::string orderedStatement(std::string_view sql, std::span<const Key> order, std::span<const std::string> last,
                             db::Params& params);

/// What a list of the server holds before its turn (`http::ServerOptions::
/// listHold`): a list known to be long (its last answer took more than one
/// piece) takes a place of `pool`'s keeper of moments for its business, so
/// that it goes out as it is written and pauses for its reader rather than
/// be written whole; one that finds none waits for one, holding no turn, no
/// thread and no connection, or for a moment kept after it came, which it
/// then shares from its first statement on. One like those that paused for
/// their readers, and that waited, that others wait behind, or that takes
/// the last free place, keeps in it a moment that gives fresh ones: a list
/// that finds no place and no moment kept since it came takes a fresh one of
/// it, seeing all committed before it came, rather than wait. The
/// statements these take run on the list's worker, never here. Other lists
/// hold nothing before their turn.
std::function<http::ServerOptions::ListHold(const http::Request&, const std::shared_ptr<std::function<void()>>&)>
placeBeforeTurn(db::Pool& pool);

/// The answer `{"<key>":[...]}` of a list request, written row by row. An
/// answer shorter than one piece goes out whole (with its length); a longer
/// one goes out as it is written (see `http::Context::openLive`), its header
/// with its first piece, and what its client has not taken yet waits in the
/// answer spool. A list whose rows come through `rows` never waits for its
/// client: when the spool holds all its business may hold, it ends its
/// statement after the last row it wrote and gives back its turn and thread;
/// once its client has taken what the spool holds, it takes its turn again
/// and carries on after that row, in the list's order, at the moment its
/// first read kept as it paused (`db::Pool::readList`). A list goes out as it
/// is written only once the keeper of moments holds a place for its moment;
/// one it has no place for is written whole before its header, as rows
/// given one by one are; a list known to be long waits for a place before
/// its turn (`placeBeforeTurn`), and is written whole only once that wait
/// ran out. A failure before anything went out answers as usual (a list
/// that finds no room at once is answered 503); a client gone
/// ends the request as `http::ClientGone`; a failure after its header went
/// ends the answer broken,
/// never as a whole one. It is written in its turn (`ListTurns`):
/// at most `kListsPerBusiness` lists of one business are written at once, and
/// only a share of the pool writes lists at all, so that one business's long
/// lists never hold up the others. A list route takes its turn before its
/// handlers run when it is mounted with `listAdmission()`.
class ListAnswer {
public:
    /// The size of the pieces sent.
    static constexpr std::size_t kPieceBytes = 64 * 1024;
    static constexpr int kListsPerBusiness = 3;

    /// Takes the turn the request was admitted with; a request that came
    /// without one waits here for the turn of the business it names. A turn
    /// that did not come within the wait limit throws as a pool wait that ran
    /// out does.
    ListAnswer(http::Context& ctx, std::string_view key);

    /// The answer of one record whose list under `key` may be too long to
    /// hold: `{<members>,"<key>":[...]...}`, where `members` are the record's
    /// other members already written as JSON (`"a":1,"b":2`). It takes no
    /// list turn: the record is read in one statement like any other read,
    /// and its answer is held whole in the spool before it goes out.
    struct Record {};
    ListAnswer(http::Context& ctx, Record, std::string_view members, std::string_view key);

    ~ListAnswer();
    ListAnswer(const ListAnswer&) = delete;
    ListAnswer& operator=(const ListAnswer&) = delete;

    /// Writes the rows of `sql`, a statement that ends with its WHERE
    /// conditions and has no order of its own, ordered by `keys`, each as one
    /// object of the fields.
    void rows(db::Pool& pool, std::string_view sql, db::Params params, std::span<const Key> keys,
              std::span<const Field> fields);
    /// Writes the row as one object of the fields, in their order.
    void add(const db::Row& row, std::span<const Field> fields);
    /// Ends the list and the answer.
    void finish();
    /// Ends the list, then the answer with one more text member after it.
    void finish(std::string_view key, std::string_view text);
    /// Ends the list, then the answer with more members written as JSON.
    void finishWithMembers(std::string_view members);

    struct Body;

private:
    ListAnswer(http::Context& ctx, std::shared_ptr<Turn> turn, std::string_view members, std::string_view key);
    void end(std::function<void(json::Writer&)> tail);

    std::shared_ptr<Turn> m_turn;
    /// A list's statements run without parallel workers: its share of the
    /// pool is then also its share of the database's cores.
    std::optional<db::SerialPlans> m_serialPlans;
    http::Context& m_ctx;
    std::shared_ptr<Body> m_body;
};

} // namespace veltmark::lists
