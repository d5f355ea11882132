/*
 * Converts settings and till templates between their C++ records and JSON, for request bodies,
 * answers and answers stored for repeated writes. The settings side is driven by one table,
 * `settingsColumns`, which ties each column name to a field of the record and an entry of the
 * update; the loops here and in the repository visit it, so a new setting needs an entry there
 * rather than new code in each conversion. Templates are few enough in fields to be written out by
 * hand, and what `toJson` writes for either record must stay readable by its `FromJson`
 * counterpart.
 */
#include "lib/settings/api/models.hpp"

#include "lib/core/json/times.hpp"

#include <type_traits>

namespace veltmark::settings {

namespace {

using S = BusinessSettings;
using U = UpdateBusinessSettingsRequest;
using Texts = std::optional<std::vector<std::string>>;

// Keeps a list that was not sent apart from one sent empty: the first gives no value, the second
// an optional holding zero strings. For an update that is the difference between keeping the
// stored list and clearing it.
std::optional<std::vector<std::string>> optStrings(const json::Reader& r, std::string_view key) {
    if (!r.has(key)) {
        return std::nullopt;
    }
    return r.strings(key);
}

// Picks the reader call at compile time from the entry's type. Whatever is not named falls to the
// list branch, whose result fits only a vector of strings, so a new type in the `SettingsColumn`
// variant needs its own branch here before it compiles.
template <typename T>
std::optional<T> readOptional(const json::Reader& r, std::string_view key) {
    if constexpr (std::is_same_v<T, std::string>) {
        return r.optString(key);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return r.optInteger(key);
    } else if constexpr (std::is_same_v<T, bool>) {
        return r.optBoolean(key);
    } else if constexpr (std::is_same_v<T, double>) {
        return r.optNumber(key);
    } else {
        return optStrings(r, key);
    }
}

template <typename T>
json::Value toValue(const T& value) {
    // An absent list is written as an explicit null, so the key is still present in the answer; an
    // empty list becomes [].
    if constexpr (std::is_same_v<T, Texts>) {
        return value ? json::Value(json::stringArray(*value)) : json::Value(nullptr);
    } else {
        return json::Value(value);
    }
}

} // namespace

const std::vector<std::string>& defaultNotificationRules() {
    // Built on the first call and shared afterwards, so callers hold a reference to one constant
    // list that lives until the program ends.
    static const std::vector<std::string> rules{
        "sales.created",   "sales.payment_recorded", "purchasing.created",         "purchasing.received",
        "stock.low_stock", "stock.restocked",        "finance.transaction_created",
    };
    return rules;
}

const std::vector<std::string>& defaultPaymentMethods() {
    static const std::vector<std::string> methods{"Cash", "Mobile Money", "Card", "Bank"};
    return methods;
}

// The order of the entries is a contract with the SQL. `readSettings` takes them from result
// column 1 on, after the business id, so `business_name` is column 1 and `payment_methods` column
// 39; `upsertSettings` binds them from its second parameter on. Moving or inserting an entry means
// changing the statements alike.
const std::array<SettingsColumn, 39>& settingsColumns() {
    using Str = SettingsMember<std::string>;
    using Int = SettingsMember<std::int64_t>;
    using Bool = SettingsMember<bool>;
    using List = SettingsMember<Texts, std::vector<std::string>>;
    // The size is not checked against a short list: with an entry removed and 39 kept, the last
    // element would have an empty name and null member pointers, which the loops would then
    // follow. Change the size here and in the header together with the entries.
    static const std::array<SettingsColumn, 39> columns{{
        {"business_name", Str{&S::businessName, &U::businessName}},
        {"website", Str{&S::website, &U::website}},
        {"email", Str{&S::email, &U::email}},
        {"phone", Str{&S::phone, &U::phone}},
        {"address", Str{&S::address, &U::address}},
        {"logo_name", Str{&S::logoName, &U::logoName}},
        {"logo_data", Str{&S::logoData, &U::logoData}},
        {"currency_code", Str{&S::currencyCode, &U::currencyCode}},
        {"currency_label", Str{&S::currencyLabel, &U::currencyLabel}},
        {"receipt_template_id", Str{&S::receiptTemplateId, &U::receiptTemplateId}},
        {"auto_print_receipts", Bool{&S::autoPrintReceipts, &U::autoPrintReceipts}},
        {"receipt_printer_url", Str{&S::receiptPrinterUrl, &U::receiptPrinterUrl}},
        {"receipt_printer_name", Str{&S::receiptPrinterName, &U::receiptPrinterName}},
        {"receipt_paper_width_mm", Int{&S::receiptPaperWidthMm, &U::receiptPaperWidthMm}},
        {"receipt_prefix", Str{&S::receiptPrefix, &U::receiptPrefix}},
        {"invoice_prefix", Str{&S::invoicePrefix, &U::invoicePrefix}},
        {"quotation_prefix", Str{&S::quotationPrefix, &U::quotationPrefix}},
        {"purchase_prefix", Str{&S::purchasePrefix, &U::purchasePrefix}},
        {"customer_prefix", Str{&S::customerPrefix, &U::customerPrefix}},
        {"supplier_prefix", Str{&S::supplierPrefix, &U::supplierPrefix}},
        {"employee_prefix", Str{&S::employeePrefix, &U::employeePrefix}},
        {"item_prefix", Str{&S::itemPrefix, &U::itemPrefix}},
        {"next_receipt_number", Int{&S::nextReceiptNumber, &U::nextReceiptNumber}},
        {"next_invoice_number", Int{&S::nextInvoiceNumber, &U::nextInvoiceNumber}},
        {"next_quotation_number", Int{&S::nextQuotationNumber, &U::nextQuotationNumber}},
        {"next_purchase_number", Int{&S::nextPurchaseNumber, &U::nextPurchaseNumber}},
        {"next_customer_number", Int{&S::nextCustomerNumber, &U::nextCustomerNumber}},
        {"next_supplier_number", Int{&S::nextSupplierNumber, &U::nextSupplierNumber}},
        {"next_employee_number", Int{&S::nextEmployeeNumber, &U::nextEmployeeNumber}},
        {"next_item_number", Int{&S::nextItemNumber, &U::nextItemNumber}},
        {"vat_enabled", Bool{&S::vatEnabled, &U::vatEnabled}},
        {"vat_rate", SettingsMember<double>{&S::vatRate, &U::vatRate}},
        {"prices_include_tax", Bool{&S::pricesIncludeTax, &U::pricesIncludeTax}},
        {"allow_out_of_stock", Bool{&S::allowOutOfStock, &U::allowOutOfStock}},
        {"allow_discounts", Bool{&S::allowDiscounts, &U::allowDiscounts}},
        {"require_serial_selection", Bool{&S::requireSerialSelection, &U::requireSerialSelection}},
        {"pos_template_visibility", Str{&S::posTemplateVisibility, &U::posTemplateVisibility}},
        {"notification_rules", List{&S::notificationRules, &U::notificationRules}},
        {"payment_methods", List{&S::paymentMethods, &U::paymentMethods}},
    }};
    return columns;
}

json::Value toJson(const BusinessSettings& settings) {
    json::Object o;
    if (!settings.businessId.empty()) {
        o["business_id"] = settings.businessId;
    }
    for (const SettingsColumn& column : settingsColumns()) {
        // The generic lambda is compiled once for each member type in the variant, and `toValue`
        // then writes the field by that type.
        std::visit([&](const auto& member) { o[column.name] = toValue(settings.*(member.first)); }, column.member);
    }
    o["created_at"] = timefmt::rfc3339(settings.createdAt);
    o["updated_at"] = timefmt::rfc3339(settings.updatedAt);
    return o;
}

// Inverse of `toJson`, walking the same table so that both sides agree on the keys.
BusinessSettings settingsFromJson(const json::Value& value) {
    json::Reader r(value);
    BusinessSettings settings;
    settings.businessId = r.string("business_id");
    for (const SettingsColumn& column : settingsColumns()) {
        std::visit(
            [&](const auto& member) {
                using Field = std::remove_reference_t<decltype(settings.*(member.first))>;
                // For the lists the record's field is itself optional, so the null that `toJson`
                // wrote for an absent list comes back as absent and not as an empty one.
                if constexpr (std::is_same_v<Field, Texts>) {
                    settings.*(member.first) = optStrings(r, column.name);
                } else {
                    using Entry = typename std::remove_reference_t<decltype(std::declval<U>().*(member.second))>::value_type;
                    // An absent scalar becomes the zero of its type, not the default in the
                    // struct: without `receipt_paper_width_mm` the width is 0, not 80.
                    settings.*(member.first) = readOptional<Entry>(r, column.name).value_or(Field{});
                }
            },
            column.member);
    }
    settings.createdAt = json::time(r, "created_at");
    settings.updatedAt = json::time(r, "updated_at");
    return settings;
}

UpdateBusinessSettingsRequest readUpdateSettingsRequest(const json::Reader& body) {
    UpdateBusinessSettingsRequest request;
    request.identity = idempotency::readWriteIdentity(body);
    for (const SettingsColumn& column : settingsColumns()) {
        std::visit(
            [&](const auto& member) {
                using Entry = typename std::remove_reference_t<decltype(request.*(member.second))>::value_type;
                // `Entry` is the type inside the optional, so an absent key leaves the entry
                // without a value. A body with only `next_item_number` 5 sets that one entry and
                // leaves the other 38 empty.
                request.*(member.second) = readOptional<Entry>(body, column.name);
            },
            column.member);
    }
    return request;
}

// ---- till templates -----------------------------------------------------------

json::Array fieldsToJson(const std::vector<POSTemplateField>& fields) {
    json::Array out;
    out.reserve(fields.size());
    for (const auto& f : fields) {
        out.push_back(json::Object{{"label", f.label}, {"type", f.type}});
    }
    return out;
}

namespace {

// Shared by request bodies, stored answers and the stored column, so all three accept the same
// shape. The order of the array is kept, and keys other than `label` and `type` are dropped.
std::vector<POSTemplateField> readFields(const json::Reader& r, std::string_view key) {
    std::vector<POSTemplateField> fields;
    for (const json::Reader& f : r.objects(key)) {
        fields.push_back({f.string("label"), f.string("type")});
    }
    return fields;
}

} // namespace

std::vector<POSTemplateField> fieldsFromJson(std::string_view document) {
    // The repository passes empty text for a null column. It and the bare text "null" are settled
    // here, before the parser sees them.
    if (document.empty() || document == "null") {
        return {};
    }
    json::Value parsed = json::parse(document);
    // The stored document is a bare array, while `readFields` looks up a key in an object, so the
    // array is wrapped first: [{"label":"Table","type":"text"}] is read as {"fields":[...]} and
    // gives one field.
    return readFields(json::Reader(json::Object{{"fields", parsed}}), "fields");
}

json::Value toJson(const POSTemplate& tmpl) {
    json::Object o;
    o["id"] = tmpl.id;
    if (!tmpl.businessId.empty()) {
        o["business_id"] = tmpl.businessId;
    }
    o["name"] = tmpl.name;
    o["icon"] = tmpl.icon;
    o["fields"] = fieldsToJson(tmpl.fields);
    o["status"] = tmpl.status;
    o["is_standard"] = tmpl.isStandard;
    o["created_at"] = timefmt::rfc3339(tmpl.createdAt);
    o["updated_at"] = timefmt::rfc3339(tmpl.updatedAt);
    return o;
}

// The keys must match those of the template's `toJson`, or an answer kept for a repeated write
// could not be restored in full.
POSTemplate templateFromJson(const json::Value& value) {
    json::Reader r(value);
    POSTemplate t;
    t.id = r.string("id");
    t.businessId = r.string("business_id");
    t.name = r.string("name");
    t.icon = r.string("icon");
    t.fields = readFields(r, "fields");
    t.status = r.string("status");
    t.isStandard = r.boolean("is_standard");
    t.createdAt = json::time(r, "created_at");
    t.updatedAt = json::time(r, "updated_at");
    return t;
}

// Serves create and update alike. Unlike the settings update, these members are not optional, so
// the request cannot mark one as left out; an update therefore replaces all four rather than
// merging.
CreatePOSTemplateRequest readTemplateRequest(const json::Reader& body) {
    CreatePOSTemplateRequest request;
    request.identity = idempotency::readWriteIdentity(body);
    request.name = body.string("name");
    request.icon = body.string("icon");
    request.fields = readFields(body, "fields");
    request.status = body.string("status");
    return request;
}

// Boost.JSON finds these overloads by argument-dependent lookup, so they must stay in the
// namespace of the records they convert.
void tag_invoke(boost::json::value_from_tag, json::Value& out, const BusinessSettings& settings) {
    out = toJson(settings);
}

void tag_invoke(boost::json::value_from_tag, json::Value& out, const POSTemplate& tmpl) {
    out = toJson(tmpl);
}

BusinessSettings tag_invoke(boost::json::value_to_tag<BusinessSettings>, const json::Value& value) {
    return settingsFromJson(value);
}

POSTemplate tag_invoke(boost::json::value_to_tag<POSTemplate>, const json::Value& value) {
    return templateFromJson(value);
}

} // namespace veltmark::settings
