/*
 * Turns ledger transactions and backfill counts into JSON, and reads request bodies and stored
 * answers back into records. A transaction goes out through toJson, which value_from also uses,
 * and comes back through value_to, so the key names on both sides must stay the same. The date
 * changes form on the way: a plain day is written as a full timestamp and cut back to the day when
 * read.
 */
#include "lib/finance/api/models.hpp"

#include "lib/core/json/times.hpp"

namespace veltmark::finance {

namespace {

// A stored date is shown as that day at midnight UTC, so the day in the text
// is the stored day in every time zone.
std::string dateTime(const std::string& date) {
    // An empty date stays empty instead of being passed on as a day.
    return date.empty() ? std::string() : json::dayAtMidnight(date);
}

} // namespace

json::Value toJson(const Transaction& t) {
    json::Object o;
    o["id"] = t.id;
    // Left out when empty, the same shape that the list's field table gives with TextUnlessEmpty.
    if (!t.businessId.empty()) {
        o["business_id"] = t.businessId;
    }
    o["transaction_no"] = t.transactionNo;
    o["transaction_date"] = dateTime(t.transactionDate);
    o["type"] = t.type;
    o["category"] = t.category;
    o["counterparty"] = t.counterparty;
    o["account"] = t.account;
    o["reference"] = t.reference;
    o["description"] = t.description;
    o["amount"] = t.amount;
    o["status"] = t.status;
    o["notes"] = t.notes;
    o["source"] = t.source;
    o["source_record_id"] = t.sourceRecordId;
    o["source_payment_id"] = t.sourcePaymentId;
    o["created_at"] = timefmt::rfc3339(t.createdAt);
    o["updated_at"] = timefmt::rfc3339(t.updatedAt);
    return o;
}

// The total is copied, not added up here, so whoever fills the result must keep it in step with
// the three sources.
json::Value toJson(const BackfillResult& r) {
    return json::Object{{"pos_transactions", r.posTransactions},
                        {"purchasing_transactions", r.purchasingTransactions},
                        {"stock_transactions", r.stockTransactions},
                        {"total_transactions", r.totalTransactions}};
}

// Takes the values as sent, without trimming them or checking their range; rules such as an amount
// above 0 have to be applied by the caller.
TransactionRequest readTransactionRequest(const json::Reader& body) {
    TransactionRequest r;
    r.requestId = body.string("request_id");
    r.deviceId = body.string("device_id");
    r.transactionDate = body.string("transaction_date");
    r.type = body.string("type");
    r.category = body.string("category");
    r.counterparty = body.string("counterparty");
    r.account = body.string("account");
    r.reference = body.string("reference");
    r.description = body.string("description");
    r.amount = body.number("amount");
    r.status = body.string("status");
    r.notes = body.string("notes");
    return r;
}

// Boost.JSON finds this overload and the next by the type's namespace, so both must stay in
// veltmark::finance.
void tag_invoke(boost::json::value_from_tag, json::Value& out, const Transaction& transaction) {
    out = toJson(transaction);
}

Transaction tag_invoke(boost::json::value_to_tag<Transaction>, const json::Value& value) {
    json::Reader r(value);
    Transaction t;
    t.id = r.string("id");
    t.businessId = r.string("business_id");
    t.transactionNo = r.string("transaction_no");
    // Keeps the day only: "2026-03-02T00:00:00Z" becomes "2026-03-02", the form toJson expects
    // when the record is written again. An empty or shorter text passes unchanged, since substr
    // from 0 can't throw.
    t.transactionDate = r.string("transaction_date").substr(0, 10);
    t.type = r.string("type");
    t.category = r.string("category");
    t.counterparty = r.string("counterparty");
    t.account = r.string("account");
    t.reference = r.string("reference");
    t.description = r.string("description");
    t.amount = r.number("amount");
    t.status = r.string("status");
    t.notes = r.string("notes");
    t.source = r.string("source");
    t.sourceRecordId = r.string("source_record_id");
    t.sourcePaymentId = r.string("source_payment_id");
    t.createdAt = json::timeOrZero(r, "created_at");
    t.updatedAt = json::timeOrZero(r, "updated_at");
    return t;
}

} // namespace veltmark::finance
