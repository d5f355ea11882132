#pragma once

// The customer service: trims and completes what the client sent, checks it,
// and runs each write in one transaction in the shared order: claim the
// request; take the business's settings row (numbering, creates only); then
// the customer's row; store the answer in the claim row; commit.
//
// Refused input throws `kInvalidCustomerInput` with a reason; a customer that
// is missing, archived or of another business `kCustomerNotFound`; anything
// else carries the words of the step that failed.

#include "lib/core/database/database.hpp"
#include "lib/core/lists/list_answer.hpp"
#include "lib/customers/api/models.hpp"
#include "lib/customers/api/repository.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veltmark::customers {

class Service {
public:
    explicit Service(std::shared_ptr<db::Pool> pool);

    void listCustomers(std::string_view businessId, const repository::ListFilter& filter, lists::ListAnswer& out);
    std::vector<std::string> listSources(std::string_view businessId);
    // A customer id blank after trimming is refused; otherwise ids are passed
    // on as received.
    Customer getCustomer(std::string_view businessId, std::string_view customerId);
    /// The new customer with the business's next code.
    Customer createCustomer(std::string_view businessId, CreateCustomerRequest request);
    /// Replaces every field but the code.
    Customer updateCustomer(std::string_view businessId, std::string_view customerId, UpdateCustomerRequest request);
    Customer archiveCustomer(std::string_view businessId, std::string_view customerId, WriteIdentity identity);

private:
    std::shared_ptr<db::Pool> m_pool;
};

/// The request trimmed, with "Retail" for an empty type and "Active" for an
/// empty status.
CustomerRequest normalizeRequest(CustomerRequest request);

/// The customer-since date as "YYYY-MM-DD": today's local date for an empty
/// text; refused unless the (trimmed) text is exactly a real calendar date.
std::string parseCustomerSince(std::string_view text);

/// Name and phone required, credit limit and opening balance not below 0.
void validateCustomer(const CustomerRequest& request);

} // namespace veltmark::customers
