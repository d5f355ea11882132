#pragma once

// Malformed request bodies made from a table of write routes: for each route
// the generic malformations (broken JSON, deep nesting, invalid UTF-8, huge
// bodies, ...), every field of the route in every wrong JSON type, and the
// route's own extra cases; each request is checked for its expected answer
// and for leaving every table of the database unchanged.

#include "lib/core/database/database.hpp"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace veltmark::resilience::malformed {

enum class Kind { Text, Bool, Number, TextList, ObjectList };

struct Answer {
    long status;
    std::string code;    // empty: not a JSON envelope
    std::string message; // empty: any
};

/// One malformed request for a route.
struct Case {
    std::string name;
    std::string body;
    Answer expected;
};

/// One write route and what it answers.
struct Route {
    std::string name;
    std::string method;
    /// With any ids already in it.
    std::string path;
    std::map<std::string, std::string> headers;
    /// The answer to a body that cannot be bound.
    Answer unbound;
    /// The fields the handler reads, with their JSON kinds.
    std::vector<std::pair<std::string, Kind>> fields;
    /// A well-formed body that the route refuses without writing, and how.
    std::string refused;
    Answer refusedAnswer;
    /// A text field holding a NUL character: PostgreSQL text cannot hold
    /// one, so the body is refused as unreadable and never reaches a row.
    std::string nulBody;
    Answer nulAnswer;
    /// Cases of this route's own (nested fields, huge but finite numbers).
    std::vector<Case> extra;
};

inline const Answer kBadBody{400, "invalid_request", "Request body is invalid."};

/// Every case of a route.
std::vector<Case> casesFor(const Route& route);

/// Sends every case of every route to the server and checks each answer and
/// that no table changed; gives the number of requests checked.
std::size_t checkRoutes(const std::string& baseUrl, db::Pool& pool, const std::vector<Route>& routes);

} // namespace veltmark::resilience::malformed
