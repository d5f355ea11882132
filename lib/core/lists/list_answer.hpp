#pragma once

// Long list answers written straight from the rows of their statement: each
// row goes from the connection into the answer's text by its module's table
// of fields (no record, no JSON tree per row), and the text goes in pieces
// to the answer spool as it grows, so one list holds a bounded amount of
// memory however long it is.

#include "lib/core/database/database.hpp"
#include "lib/core/http/router.hpp"
#include "lib/core/json/json.hpp"
#include "lib/core/lists/list_turns.hpp"
#include "lib/core/support/timefmt.hpp"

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

/// The answer `{"<key>":[...]}` of a list request, written row by row. An
/// answer shorter than one piece goes out whole (with its length); a longer
/// one is held piece by piece in the answer spool while its rows are still
/// coming, and goes out once its last row is written (see
/// `http::Context::stream`): a failure anywhere answers as usual, and a list
/// that finds no room in the spool is answered 503. It is written in its
/// turn (`ListTurns`):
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
    /// list turn: the record is read in one statement like any other read.
    struct Record {};
    ListAnswer(http::Context& ctx, Record, std::string_view members, std::string_view key);

    /// Writes the row as one object of the fields, in their order.
    void add(const db::Row& row, std::span<const Field> fields);
    /// Ends the list and the answer.
    void finish();
    /// Ends the list, then the answer with one more text member after it.
    void finish(std::string_view key, std::string_view text);
    /// Ends the list, then the answer with more members written as JSON.
    void finishWithMembers(std::string_view members);

private:
    ListAnswer(http::Context& ctx, std::shared_ptr<Turn> turn, std::string_view members, std::string_view key);
    void send();
    void end();
    void quoteKeys(std::span<const Field> fields);

    std::shared_ptr<Turn> m_turn;
    /// A list's statements run without parallel workers: its share of the
    /// pool is then also its share of the database's cores.
    std::optional<db::SerialPlans> m_serialPlans;
    http::Context& m_ctx;
    std::string m_buffer;
    json::Writer m_writer;
    timefmt::Rfc3339Writer m_times;
    bool m_sent = false;
    /// Whether the answer is a list written in its turn, whose length the
    /// turns learn from.
    bool m_list = true;
    /// The keys of the fields last written, quoted with their colons.
    const Field* m_keysOf = nullptr;
    std::vector<std::string> m_keys;
    std::string m_number;
};

} // namespace veltmark::lists
