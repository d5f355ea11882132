#pragma once

// The records of the supplier module: the supplier as every answer carries
// it, the bodies of its create and update, and its error values.

#include "lib/core/json/json.hpp"
#include "lib/core/support/errors.hpp"
#include "lib/core/support/timefmt.hpp"

#include <boost/json/conversion.hpp>

#include <string>

namespace veltmark::suppliers {

// Error values, tested by identity through any wrapping.
inline constexpr ErrorKind kInvalidSupplierInput{"invalid supplier input"};
inline constexpr ErrorKind kSupplierNotFound{"supplier not found"};

/// A supplier as every answer of the module carries it. The three purchase
/// figures are fixed: suppliers are not linked to purchase orders.
struct Supplier {
    std::string id;
    std::string supplierCode;
    std::string businessId; // left out of the JSON when empty
    std::string supplierSince; // "YYYY-MM-DD"
    std::string supplierType;
    std::string name;
    std::string contactPerson;
    std::string phone;
    std::string email;
    std::string category;
    std::string address;
    std::string taxId;
    std::string paymentTerms;
    double openingBalance = 0;
    std::string notes;
    std::string status;
    double outstanding = 0;
    std::string lastSupply;
    double totalPurchases = 0;
    timefmt::TimePoint createdAt{};
    timefmt::TimePoint updatedAt{};
};

/// The body of a create and of an update (an update replaces every field).
struct SupplierRequest {
    std::string requestId;
    std::string deviceId;
    std::string supplierSince;
    std::string supplierType;
    std::string name;
    std::string contactPerson;
    std::string phone;
    std::string email;
    std::string category;
    std::string address;
    std::string taxId;
    std::string paymentTerms;
    double openingBalance = 0;
    std::string notes;
    std::string status;
};

/// A supplier date is written as midnight UTC of its day.
json::Value toJson(const Supplier& supplier);
/// A stored answer read back for a repeated write; throws `json::BindError`.
Supplier supplierFromJson(const json::Value& value);

void tag_invoke(boost::json::value_from_tag, json::Value& out, const Supplier& supplier);
Supplier tag_invoke(boost::json::value_to_tag<Supplier>, const json::Value& value);

/// Absent keys and nulls read as zero values; a value of the wrong type
/// throws `json::BindError`.
SupplierRequest readSupplierRequest(const json::Reader& body);

} // namespace veltmark::suppliers
