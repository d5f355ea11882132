#pragma once

// The SQL layer of the customers module. Reads run as single statements on
// the pool and see only customers of the calling business that are not
// archived; writes run on the caller's transaction. A failure is wrapped with
// the words of its step ("create customer: ..."); an id that is not a uuid
// fails in the database like any other statement.

#include "lib/core/database/database.hpp"
#include "lib/core/lists/list_answer.hpp"
#include "lib/customers/api/models.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltmark::customers::repository {

/// Fills a customer from the nineteen customer columns of a row.
Customer readCustomer(const db::Row& row);

struct ListFilter {
    std::string search; // code, name, phone, e-mail or company contains it, any case; "%" and "_" act as wildcards
    std::string status; // exact; "All Status" filters nothing
    std::string source; // exact; "All Sources" filters nothing
};

/// An assembled statement with its parameters.
struct Query {
    std::string sql;
    db::Params params;
};

/// The list's statement: the fixed conditions that the filter asks for, with
/// only placeholder numbers formatted in.
Query customerListQuery(std::string_view businessId, const ListFilter& filter);

/// Writes the customers into the answer as their rows come, most recently
/// updated first.
void listCustomers(db::Pool& pool, std::string_view businessId, const ListFilter& filter, lists::ListAnswer& out);
std::optional<Customer> findCustomer(db::Pool& pool, std::string_view businessId, std::string_view customerId);
/// The distinct non-empty sources, in ascending order.
std::vector<std::string> listSources(db::Pool& pool, std::string_view businessId);

/// Inserts the customer with the business's next customer code (locking the
/// business's settings row until the transaction ends). `customerSince` is
/// "YYYY-MM-DD".
Customer insertCustomer(db::Tx& tx, std::string_view businessId, const CustomerRequest& request,
                        std::string_view customerSince);
/// Nothing when the business has no such customer that is not archived.
std::optional<Customer> updateCustomer(db::Tx& tx, std::string_view businessId, std::string_view customerId,
                                       const CustomerRequest& request, std::string_view customerSince);
std::optional<Customer> archiveCustomer(db::Tx& tx, std::string_view businessId, std::string_view customerId);

} // namespace veltmark::customers::repository
