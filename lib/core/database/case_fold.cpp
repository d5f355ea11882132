/*
 * Lower-cases lists of texts with a query to the database, on a pool or in a caller's transaction,
 * through one shared template.
 */
#include "lib/core/database/case_fold.hpp"

namespace veltmark::db {

namespace {

/// $1 the texts (text[]); their lower case in the order given.
constexpr std::string_view kLowerCase =
    "SELECT lower(x.t) FROM unnest($1::text[]) WITH ORDINALITY AS x(t, n) ORDER BY x.n";

template <typename Session>
std::vector<std::string> lowerWith(Session& session, const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    if (texts.empty()) {
        return out;
    }
    // The whole list is one array parameter, so its length never changes the SQL, and duplicates
    // keep a row each: {"B", "a", "B"} gives {"b", "a", "b"}.
    Result rows = session.exec(kLowerCase, {texts});
    out.reserve(rows.size());
    for (const Row row : rows) {
        out.push_back(row.get<std::string>(0));
    }
    return out;
}

} // namespace

std::vector<std::string> lowerCase(Pool& pool, const std::vector<std::string>& texts) {
    return lowerWith(pool, texts);
}

std::vector<std::string> lowerCase(Tx& tx, const std::vector<std::string>& texts) {
    return lowerWith(tx, texts);
}

CaseFold databaseCaseFold(Pool& pool) {
    // Holds a reference, not a result: each call with a non-empty list queries the pool anew.
    return [&pool](const std::vector<std::string>& texts) { return lowerCase(pool, texts); };
}

} // namespace veltmark::db
