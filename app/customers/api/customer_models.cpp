/*
 * Maps customers between C++ values and the back end's JSON. Reading goes through one JsonReader
 * that supplies fallbacks, and writing puts each draft field under its snake_case key. The two
 * shapes differ: total_spend and last_purchase are only read, while request_id and device_id are
 * only written. A draft meant for sending passes through withLocalIdentity before toJson.
 */
#include "app/customers/api/customer_models.hpp"

#include "app/core/backend/json_reader.hpp"
#include "app/core/backend/request_identity.hpp"

QString CustomerRecord::displayId() const {
    return api::displayId(customerCode, QStringLiteral("CUS-"), id);
}

CustomerRecord CustomerRecord::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    CustomerRecord c;
    c.id = r.text("id");
    c.customerCode = r.text("customer_code");
    c.customerSince = r.time("customer_since");
    // The member's own initial value is the fallback, so the defaults live in the struct alone:
    // "{}" leaves "Retail". Status and lastPurchase work the same way.
    c.customerType = r.text("customer_type", c.customerType);
    c.name = r.text("name");
    c.phone = r.text("phone");
    c.email = r.text("email");
    c.company = r.text("company");
    c.source = r.text("source");
    c.address = r.text("address");
    c.creditLimit = r.number("credit_limit");
    c.openingBalance = r.number("opening_balance");
    c.notes = r.text("notes");
    c.status = r.text("status", c.status);
    c.totalSpend = r.number("total_spend");
    c.lastPurchase = r.text("last_purchase", c.lastPurchase);
    return c;
}

JsonOut CustomerDraft::toJson() const {
    JsonOut out = JsonOut::object();
    out.put(QStringLiteral("request_id"), requestId);
    out.put(QStringLiteral("device_id"), deviceId);
    // Only the calendar day is sent, so the time of day is lost here.
    out.put(QStringLiteral("customer_since"), api::apiDate(customerSince));
    out.put(QStringLiteral("customer_type"), customerType);
    out.put(QStringLiteral("name"), name);
    out.put(QStringLiteral("phone"), phone);
    out.put(QStringLiteral("email"), email);
    out.put(QStringLiteral("company"), company);
    out.put(QStringLiteral("source"), source);
    out.put(QStringLiteral("address"), address);
    out.put(QStringLiteral("credit_limit"), creditLimit);
    out.put(QStringLiteral("opening_balance"), openingBalance);
    out.put(QStringLiteral("notes"), notes);
    out.put(QStringLiteral("status"), status);
    return out;
}

QCoro::Task<CustomerDraft> CustomerDraft::withLocalIdentity() const {
    return api::withLocalIdentity(*this);
}
