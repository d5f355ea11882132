#pragma once

// The records of the finance module and the error values it answers with.

#include "lib/core/json/json.hpp"
#include "lib/core/support/errors.hpp"
#include "lib/core/support/timefmt.hpp"

#include <boost/json/conversion.hpp>

#include <cstdint>
#include <string>

namespace veltmark::finance {

// Error values, tested by identity through any wrapping.
inline constexpr ErrorKind kInvalidTransactionInput{"invalid finance transaction input"};
inline constexpr ErrorKind kTransactionNotFound{"transaction not found"};

// Statuses and sources of ledger rows.
inline constexpr std::string_view kStatusDeleted = "Deleted";
inline constexpr std::string_view kSourceManual = "manual";
inline constexpr std::string_view kSourcePos = "pos";
inline constexpr std::string_view kSourcePurchasing = "purchasing";
inline constexpr std::string_view kSourceStock = "stock";

/// One row of the ledger as the API shows it.
struct Transaction {
    std::string id;
    std::string businessId;
    std::string transactionNo;
    std::string transactionDate; // "YYYY-MM-DD", shown as that day at midnight UTC
    std::string type;
    std::string category;
    std::string counterparty;
    std::string account;
    std::string reference;
    std::string description;
    double amount = 0; // signed as stored
    std::string status;
    std::string notes;
    std::string source;
    std::string sourceRecordId;
    std::string sourcePaymentId;
    timefmt::TimePoint createdAt{};
    timefmt::TimePoint updatedAt{};
};

/// The body of a create or an update; every editable field is replaced.
struct TransactionRequest {
    std::string requestId;
    std::string deviceId;
    std::string transactionDate; // "YYYY-MM-DD", or empty for today
    std::string type;
    std::string category;
    std::string counterparty;
    std::string account;
    std::string reference;
    std::string description;
    double amount = 0; // greater than 0; the type gives the sign
    std::string status;
    std::string notes;
};
using CreateTransactionRequest = TransactionRequest;
using UpdateTransactionRequest = TransactionRequest;

/// Ledger rows written by one backfill, per source.
struct BackfillResult {
    std::int64_t posTransactions = 0;
    std::int64_t purchasingTransactions = 0;
    std::int64_t stockTransactions = 0;
    std::int64_t totalTransactions = 0;
};

json::Value toJson(const Transaction& transaction);
json::Value toJson(const BackfillResult& result);

/// Reads a create or update body; a value of the wrong kind throws
/// `json::BindError`.
TransactionRequest readTransactionRequest(const json::Reader& body);

// The stored form of an answer, for idempotent replays.
void tag_invoke(boost::json::value_from_tag, json::Value& out, const Transaction& transaction);
Transaction tag_invoke(boost::json::value_to_tag<Transaction>, const json::Value& value);

} // namespace veltmark::finance
