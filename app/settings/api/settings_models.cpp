/*
 * Turns the back end's settings and till template JSON into records, and updates and drafts back
 * into JSON. Reading starts from a new record and uses its member defaults as fallbacks, so a
 * reply may leave keys out. Writing follows two rules: a settings update sends only the fields
 * that are set, while a template draft always sends every key. In both, the key order is the order
 * of the put calls, and the identity fields are written as they stand, so withLocalIdentity has to
 * come before toJson.
 */
#include "app/settings/api/settings_models.hpp"

#include "app/core/backend/json_reader.hpp"
#include "app/core/backend/request_identity.hpp"

// Serves both as the record's member default and as the fallback in fromJson, so a new record and
// an empty reply agree.
QStringList BusinessSettingsRecord::defaultNotificationRules() {
    return {QStringLiteral("sales.created"),       QStringLiteral("sales.payment_recorded"),
            QStringLiteral("purchasing.created"),  QStringLiteral("purchasing.received"),
            QStringLiteral("stock.low_stock"),     QStringLiteral("stock.restocked"),
            QStringLiteral("finance.transaction_created")};
}

BusinessSettingsRecord BusinessSettingsRecord::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    BusinessSettingsRecord s;
    s.businessName = r.text("business_name");
    s.website = r.text("website");
    s.email = r.text("email");
    s.phone = r.text("phone");
    s.address = r.text("address");
    s.logoName = r.text("logo_name");
    s.logoData = r.text("logo_data");
    // The argument is read before the assignment, so the fallback is still the member default from
    // the header.
    s.currencyCode = r.text("currency_code", s.currencyCode);
    s.currencyLabel = r.text("currency_label", s.currencyLabel);
    s.receiptTemplateId = r.text("receipt_template_id", s.receiptTemplateId);
    s.autoPrintReceipts = r.flag("auto_print_receipts");
    s.receiptPrinterUrl = r.text("receipt_printer_url");
    s.receiptPrinterName = r.text("receipt_printer_name");
    // The 80 here and the 18 for the VAT rate repeat the member defaults in the header; change
    // both places together.
    s.receiptPaperWidthMm = r.integer("receipt_paper_width_mm", 80);
    s.vatEnabled = r.flag("vat_enabled");
    s.vatRate = r.number("vat_rate", 18);
    s.pricesIncludeTax = r.flag("prices_include_tax");
    s.posTemplateVisibility = r.text("pos_template_visibility", s.posTemplateVisibility);
    // The defaults stand in for a missing list only; an empty list stays empty, and items that are
    // not text are dropped.
    s.notificationRules = r.texts("notification_rules", api::ListRule::Strict, defaultNotificationRules());
    s.paymentMethods = r.texts("payment_methods");
    return s;
}

JsonOut BusinessSettingsUpdate::toJson() const {
    JsonOut out = JsonOut::object();
    out.put(QStringLiteral("request_id"), requestId);
    out.put(QStringLiteral("device_id"), deviceId);
    // Tests whether the optional holds a value, not the value itself, so false, 0 and empty text
    // are all sent. A field left unset writes no key at all.
    auto put = [&out](const char* key, const auto& field) {
        if (field) {
            out.put(QLatin1String(key), JsonOut(*field));
        }
    };
    put("business_name", businessName);
    put("website", website);
    put("email", email);
    put("phone", phone);
    put("address", address);
    put("logo_name", logoName);
    put("logo_data", logoData);
    put("currency_code", currencyCode);
    put("currency_label", currencyLabel);
    put("receipt_template_id", receiptTemplateId);
    put("auto_print_receipts", autoPrintReceipts);
    put("receipt_printer_url", receiptPrinterUrl);
    put("receipt_printer_name", receiptPrinterName);
    put("receipt_paper_width_mm", receiptPaperWidthMm);
    put("vat_enabled", vatEnabled);
    put("vat_rate", vatRate);
    put("prices_include_tax", pricesIncludeTax);
    put("pos_template_visibility", posTemplateVisibility);
    // A list is written through JsonOut::texts, so it cannot go through the helper above.
    if (notificationRules) {
        out.put(QStringLiteral("notification_rules"), JsonOut::texts(*notificationRules));
    }
    return out;
}

// Gives a new update and leaves this one as it is; the caller must send the result.
QCoro::Task<BusinessSettingsUpdate> BusinessSettingsUpdate::withLocalIdentity() const {
    return api::withLocalIdentity(*this);
}

JsonOut POSTemplateFieldRecord::toJson() const {
    JsonOut out = JsonOut::object();
    out.put(QStringLiteral("label"), label);
    out.put(QStringLiteral("type"), type);
    return out;
}

POSTemplateFieldRecord POSTemplateFieldRecord::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    POSTemplateFieldRecord f;
    f.label = r.text("label");
    f.type = r.text("type", f.type);
    return f;
}

POSTemplateRecord POSTemplateRecord::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    POSTemplateRecord t;
    t.id = r.text("id");
    t.name = r.text("name");
    t.icon = r.text("icon", t.icon);
    // Items of the list that are not objects are skipped.
    t.fields = r.records("fields", &POSTemplateFieldRecord::fromJson);
    t.status = r.text("status", t.status);
    t.isStandard = r.flag("is_standard");
    return t;
}

// Writes every key, empty or not, so an update made from a draft must carry the template's full
// content and not just what changed.
JsonOut POSTemplateDraft::toJson() const {
    JsonOut out = JsonOut::object();
    out.put(QStringLiteral("request_id"), requestId);
    out.put(QStringLiteral("device_id"), deviceId);
    out.put(QStringLiteral("name"), name);
    out.put(QStringLiteral("icon"), icon);
    JsonOut list = JsonOut::array();
    for (const POSTemplateFieldRecord& field : fields) {
        list.append(field.toJson());
    }
    out.put(QStringLiteral("fields"), list);
    out.put(QStringLiteral("status"), status);
    return out;
}

QCoro::Task<POSTemplateDraft> POSTemplateDraft::withLocalIdentity() const {
    return api::withLocalIdentity(*this);
}
