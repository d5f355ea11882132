/*
 * Maps suppliers between JSON and the structs used by the client and the pages. Reading is
 * tolerant, as a missing key leaves a usable value in the record. Writing is complete, as each
 * field of a draft goes out under its key, whether filled or not.
 */
#include "app/suppliers/api/supplier_models.hpp"

#include "app/core/backend/json_reader.hpp"
#include "app/core/backend/request_identity.hpp"

QString SupplierRecord::displayId() const {
    return api::displayId(supplierCode, QStringLiteral("SUP-"), id);
}

// For type, status and last supply the member's own initial value is passed as the fallback, so
// the defaults are kept only in the struct: "{}" gives "Local", "Active" and "No supplies".
SupplierRecord SupplierRecord::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    SupplierRecord s;
    s.id = r.text("id");
    s.supplierCode = r.text("supplier_code");
    // Can stay without a value, so readers must check it before use.
    s.supplierSince = r.time("supplier_since");
    s.supplierType = r.text("supplier_type", s.supplierType);
    s.name = r.text("name");
    s.contactPerson = r.text("contact_person");
    s.phone = r.text("phone");
    s.email = r.text("email");
    s.category = r.text("category");
    s.address = r.text("address");
    s.taxId = r.text("tax_id");
    s.paymentTerms = r.text("payment_terms");
    s.openingBalance = r.number("opening_balance");
    s.notes = r.text("notes");
    s.status = r.text("status", s.status);
    s.outstanding = r.number("outstanding");
    s.lastSupply = r.text("last_supply", s.lastSupply);
    s.totalPurchases = r.number("total_purchases");
    return s;
}

// The supplier form also derives its request id from this output, so a change here affects that
// too.
JsonOut SupplierDraft::toJson() const {
    JsonOut out = JsonOut::object();
    out.put(QStringLiteral("request_id"), requestId);
    out.put(QStringLiteral("device_id"), deviceId);
    out.put(QStringLiteral("supplier_since"), api::apiDate(supplierSince));
    out.put(QStringLiteral("supplier_type"), supplierType);
    out.put(QStringLiteral("name"), name);
    out.put(QStringLiteral("contact_person"), contactPerson);
    out.put(QStringLiteral("phone"), phone);
    out.put(QStringLiteral("email"), email);
    out.put(QStringLiteral("category"), category);
    out.put(QStringLiteral("address"), address);
    out.put(QStringLiteral("tax_id"), taxId);
    out.put(QStringLiteral("payment_terms"), paymentTerms);
    out.put(QStringLiteral("opening_balance"), openingBalance);
    out.put(QStringLiteral("notes"), notes);
    out.put(QStringLiteral("status"), status);
    return out;
}

// This draft is const and stays as it is; the ids are in the draft that the task returns.
QCoro::Task<SupplierDraft> SupplierDraft::withLocalIdentity() const {
    return api::withLocalIdentity(*this);
}
