#pragma once

// The records of the settings module: the business's one settings row, the
// partial update that changes it, and the custom till templates.

#include "lib/core/idempotency/idempotency.hpp"
#include "lib/core/json/json.hpp"
#include "lib/core/support/errors.hpp"
#include "lib/core/support/timefmt.hpp"

#include <boost/json/conversion.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace veltmark::settings {

/// Rejected input; the message is "invalid settings input: <reason>".
inline constexpr ErrorKind kInvalidSettingsInput{"invalid settings input"};

/// The largest logo text a business may store, in bytes.
inline constexpr std::size_t kMaxLogoBytes = 512000;
/// The longest numbering prefix, in characters.
inline constexpr std::size_t kMaxPrefixCharacters = 32;

/// The rule keys a new settings row enables, in order.
const std::vector<std::string>& defaultNotificationRules();
/// The payment methods a new settings row offers, in order.
const std::vector<std::string>& defaultPaymentMethods();

/// One business's settings as every read and update answers them.
struct BusinessSettings {
    std::string businessId; // left out of the JSON when empty
    std::string businessName;
    std::string website;
    std::string email;
    std::string phone;
    std::string address;
    std::string logoName;
    std::string logoData;
    std::string currencyCode;
    std::string currencyLabel;
    std::string receiptTemplateId;
    bool autoPrintReceipts = false;
    std::string receiptPrinterUrl;
    std::string receiptPrinterName;
    std::int64_t receiptPaperWidthMm = 80;
    std::string receiptPrefix;
    std::string invoicePrefix;
    std::string quotationPrefix;
    std::string purchasePrefix;
    std::string customerPrefix;
    std::string supplierPrefix;
    std::string employeePrefix;
    std::string itemPrefix;
    std::int64_t nextReceiptNumber = 1;
    std::int64_t nextInvoiceNumber = 1;
    std::int64_t nextQuotationNumber = 1;
    std::int64_t nextPurchaseNumber = 1;
    std::int64_t nextCustomerNumber = 1;
    std::int64_t nextSupplierNumber = 1;
    std::int64_t nextEmployeeNumber = 1;
    std::int64_t nextItemNumber = 1;
    bool vatEnabled = false;
    double vatRate = 0;
    bool pricesIncludeTax = false;
    bool allowOutOfStock = false;
    bool allowDiscounts = false;
    bool requireSerialSelection = false;
    std::string posTemplateVisibility;
    std::optional<std::vector<std::string>> notificationRules; // null in the JSON when absent
    std::optional<std::vector<std::string>> paymentMethods;
    timefmt::TimePoint createdAt{};
    timefmt::TimePoint updatedAt{};
};

using idempotency::WriteIdentity;

/// A partial update: an absent entry (missing or null in the body) keeps what
/// is stored; an empty list is a value.
struct UpdateBusinessSettingsRequest {
    WriteIdentity identity;
    std::optional<std::string> businessName;
    std::optional<std::string> website;
    std::optional<std::string> email;
    std::optional<std::string> phone;
    std::optional<std::string> address;
    std::optional<std::string> logoName;
    std::optional<std::string> logoData;
    std::optional<std::string> currencyCode;
    std::optional<std::string> currencyLabel;
    std::optional<std::string> receiptTemplateId;
    std::optional<bool> autoPrintReceipts;
    std::optional<std::string> receiptPrinterUrl;
    std::optional<std::string> receiptPrinterName;
    std::optional<std::int64_t> receiptPaperWidthMm;
    std::optional<std::string> receiptPrefix;
    std::optional<std::string> invoicePrefix;
    std::optional<std::string> quotationPrefix;
    std::optional<std::string> purchasePrefix;
    std::optional<std::string> customerPrefix;
    std::optional<std::string> supplierPrefix;
    std::optional<std::string> employeePrefix;
    std::optional<std::string> itemPrefix;
    std::optional<std::int64_t> nextReceiptNumber;
    std::optional<std::int64_t> nextInvoiceNumber;
    std::optional<std::int64_t> nextQuotationNumber;
    std::optional<std::int64_t> nextPurchaseNumber;
    std::optional<std::int64_t> nextCustomerNumber;
    std::optional<std::int64_t> nextSupplierNumber;
    std::optional<std::int64_t> nextEmployeeNumber;
    std::optional<std::int64_t> nextItemNumber;
    std::optional<bool> vatEnabled;
    std::optional<double> vatRate;
    std::optional<bool> pricesIncludeTax;
    std::optional<bool> allowOutOfStock;
    std::optional<bool> allowDiscounts;
    std::optional<bool> requireSerialSelection;
    std::optional<std::string> posTemplateVisibility;
    std::optional<std::vector<std::string>> notificationRules;
    std::optional<std::vector<std::string>> paymentMethods;
};

/// One column of the settings row that an update may write, under the same
/// name as its JSON key, with the record's field and the update's entry.
template <typename T, typename U = T>
using SettingsMember = std::pair<T BusinessSettings::*, std::optional<U> UpdateBusinessSettingsRequest::*>;
struct SettingsColumn {
    std::string_view name;
    std::variant<SettingsMember<std::string>, SettingsMember<std::int64_t>, SettingsMember<bool>,
                 SettingsMember<double>,
                 SettingsMember<std::optional<std::vector<std::string>>, std::vector<std::string>>>
        member;
};

/// The 39 writable columns, from `business_name` to `payment_methods`, in the
/// order of the row's reads and of the update's parameters.
const std::array<SettingsColumn, 39>& settingsColumns();

/// One extra sale field of a till template.
struct POSTemplateField {
    std::string label;
    std::string type;
};

/// A till template as stored and answered.
struct POSTemplate {
    std::string id;
    std::string businessId; // left out of the JSON when empty
    std::string name;
    std::string icon;
    std::vector<POSTemplateField> fields;
    std::string status;
    bool isStandard = false;
    timefmt::TimePoint createdAt{};
    timefmt::TimePoint updatedAt{};
};

/// The body of a template create and of a template update (which replaces
/// name, icon, fields and status).
struct CreatePOSTemplateRequest {
    WriteIdentity identity;
    std::string name;
    std::string icon;
    std::vector<POSTemplateField> fields;
    std::string status;
};

// Answers.
json::Value toJson(const BusinessSettings& settings);
json::Value toJson(const POSTemplate& tmpl);
/// The fields as the `fields` document stores them.
json::Array fieldsToJson(const std::vector<POSTemplateField>& fields);
/// Reads a stored `fields` document; empty or null gives no fields. Throws
/// `json::BindError`.
std::vector<POSTemplateField> fieldsFromJson(std::string_view document);

// Stored answers read back for a repeated write; throw `json::BindError`.
BusinessSettings settingsFromJson(const json::Value& value);
POSTemplate templateFromJson(const json::Value& value);

// Boost.JSON conversions, through which the idempotency store keeps answers.
void tag_invoke(boost::json::value_from_tag, json::Value& out, const BusinessSettings& settings);
void tag_invoke(boost::json::value_from_tag, json::Value& out, const POSTemplate& tmpl);
BusinessSettings tag_invoke(boost::json::value_to_tag<BusinessSettings>, const json::Value& value);
POSTemplate tag_invoke(boost::json::value_to_tag<POSTemplate>, const json::Value& value);

// Request bodies; a value of the wrong type throws `json::BindError`.
UpdateBusinessSettingsRequest readUpdateSettingsRequest(const json::Reader& body);
CreatePOSTemplateRequest readTemplateRequest(const json::Reader& body);

} // namespace veltmark::settings
