/*
 * Turns a transaction's JSON into a struct, and a draft into the JSON body to send. The two carry
 * different fields: a draft has a request id and a device id, while the number, source and time
 * stamps are read but not sent. withLocalIdentity hands back another draft through the shared api
 * helper and leaves the one it is called on unchanged.
 */
#include "app/finance/api/finance_models.hpp"

#include "app/core/backend/json_reader.hpp"
#include "app/core/backend/request_identity.hpp"

FinanceTransaction FinanceTransaction::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    // These three are asked for as text but kept in no field of the struct.
    r.expectText("business_id");
    r.expectText("source_record_id");
    r.expectText("source_payment_id");
    FinanceTransaction t;
    t.id = r.text("id");
    t.transactionNo = r.text("transaction_no");
    t.transactionDate = r.time("transaction_date");
    t.type = r.text("type");
    t.category = r.text("category");
    t.counterparty = r.text("counterparty");
    t.account = r.text("account");
    t.reference = r.text("reference");
    t.description = r.text("description");
    t.amount = r.number("amount");
    t.status = r.text("status");
    t.notes = r.text("notes");
    t.source = r.text("source");
    t.createdAt = r.time("created_at");
    t.updatedAt = r.time("updated_at");
    return t;
}

JsonOut FinanceTransactionDraft::toJson() const {
    JsonOut out = JsonOut::object();
    out.put(QStringLiteral("request_id"), requestId);
    out.put(QStringLiteral("device_id"), deviceId);
    // The key is put in either way: without a date it holds null.
    out.put(QStringLiteral("transaction_date"),
            transactionDate ? JsonOut(api::localDateText(*transactionDate, true)) : JsonOut(nullptr));
    out.put(QStringLiteral("type"), type);
    out.put(QStringLiteral("category"), category);
    out.put(QStringLiteral("counterparty"), counterparty);
    out.put(QStringLiteral("account"), account);
    out.put(QStringLiteral("reference"), reference);
    out.put(QStringLiteral("description"), description);
    out.put(QStringLiteral("amount"), amount);
    out.put(QStringLiteral("status"), status);
    out.put(QStringLiteral("notes"), notes);
    return out;
}

QCoro::Task<FinanceTransactionDraft> FinanceTransactionDraft::withLocalIdentity() const {
    return api::withLocalIdentity(*this);
}
