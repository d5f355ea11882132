#pragma once

// The records of the customers module and the error values it answers with.

#include "lib/core/idempotency/idempotency.hpp"
#include "lib/core/json/json.hpp"
#include "lib/core/support/errors.hpp"
#include "lib/core/support/timefmt.hpp"

#include <boost/json/conversion.hpp>

#include <string>
#include <string_view>

namespace veltmark::customers {

// Error values, tested by identity through any wrapping.
inline constexpr ErrorKind kInvalidCustomerInput{"invalid customer input"};
inline constexpr ErrorKind kCustomerNotFound{"customer not found"};

/// The status that removes a customer: archived customers leave the lists
/// and reads and can no longer be changed.
inline constexpr std::string_view kStatusArchived = "Archived";

/// One customer as every customer route answers it.
struct Customer {
    std::string id;
    std::string customerCode;
    std::string businessId;
    std::string customerSince; // "YYYY-MM-DD"; answered as midnight UTC of that day
    std::string customerType;
    std::string name;
    std::string phone;
    std::string email;
    std::string company;
    std::string source;
    std::string address;
    double creditLimit = 0;
    double openingBalance = 0;
    std::string notes;
    std::string status;
    double totalSpend = 0;
    std::string lastPurchase;
    timefmt::TimePoint createdAt{};
    timefmt::TimePoint updatedAt{};
};

using idempotency::WriteIdentity;

/// The body of a create and of an update.
struct CustomerRequest {
    WriteIdentity identity;
    std::string customerSince;
    std::string customerType;
    std::string name;
    std::string phone;
    std::string email;
    std::string company;
    std::string source;
    std::string address;
    double creditLimit = 0;
    double openingBalance = 0;
    std::string notes;
    std::string status;
};
using CreateCustomerRequest = CustomerRequest;
using UpdateCustomerRequest = CustomerRequest;

json::Value toJson(const Customer& customer);
/// A stored answer read back for a repeated write; throws `json::BindError`.
Customer customerFromJson(const json::Value& value);

// Boost.JSON conversions, through which the idempotency store keeps answers.
void tag_invoke(boost::json::value_from_tag, json::Value& out, const Customer& customer);
Customer tag_invoke(boost::json::value_to_tag<Customer>, const json::Value& value);

/// The body of a create or update; absent keys and nulls leave their fields
/// empty, a value of the wrong type throws `json::BindError`.
CustomerRequest readCustomerRequest(const json::Reader& body);

} // namespace veltmark::customers
