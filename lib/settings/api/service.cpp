/*
 * Takes a settings or template write from the raw request to its committed answer. Cleaning comes
 * before checking because the checks compare trimmed values, and both come before a transaction is
 * opened. Rules that depend on stored data run inside the transaction, after the row is written,
 * so a refusal there leaves the commit unreached and the write undone. A claim that is already
 * answered ends the call early with the stored answer. The service keeps no state besides the
 * connection pool.
 */
#include "lib/settings/api/service.hpp"

#include "lib/core/database/tx_steps.hpp"
#include "lib/core/idempotency/idempotency.hpp"
#include "lib/core/support/text.hpp"
#include "lib/settings/api/repository.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_set>
#include <utility>

namespace veltmark::settings {

namespace {

// Idempotency scopes and the entity types stored with the answers.
constexpr std::string_view kScopeSettingsUpdate = "settings.business.update";
constexpr std::string_view kScopeTemplateCreate = "settings.pos_template.create";
constexpr std::string_view kScopeTemplateUpdate = "settings.pos_template.update";
constexpr std::string_view kScopeTemplateDelete = "settings.pos_template.delete";
constexpr std::string_view kEntitySettings = "business_settings";
constexpr std::string_view kEntityTemplate = "pos_template";

// Being `[[noreturn]]`, it lets callers go on after a check as if it held: `updateTemplate`
// dereferences its optional right after refusing the empty case.
[[noreturn]] void refuse(std::string_view reason) {
    throw Error(kInvalidSettingsInput, reason);
}

// Must run before the claim is taken, so that " req-1 " and "req-1" from the same device count as
// one write.
void trimIdentity(WriteIdentity& identity) {
    identity.requestId = text::trimmed(identity.requestId);
    identity.deviceId = text::trimmed(identity.deviceId);
}

// An absent entry is left absent, because absence means "keep the stored value" and a blank does
// not.
void trimEntry(std::optional<std::string>& entry) {
    if (entry) {
        *entry = text::trimmed(*entry);
    }
}

// Looks for the exactly empty string, so it has to follow `trimEntry`: " " becomes "" and then the
// fallback. An absent entry gets no default.
void defaultWhenEmpty(std::optional<std::string>& entry, std::string_view fallback) {
    if (entry && entry->empty()) {
        *entry = std::string(fallback);
    }
}

/// The characters of a UTF-8 text (the bytes that begin one).
std::size_t characterCount(std::string_view text) {
    // Bytes of the form 10xxxxxx continue a character and are skipped. "é" is 0xC3 0xA9: 0xC3 &
    // 0xC0 is 0xC0 and counts, 0xA9 & 0xC0 is 0x80 and does not, which gives one character for two
    // bytes.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool given(const std::optional<std::string>& entry) {
    return entry.has_value();
}

// An exact comparison that minds case: "custom" is found in a list where "Custom" is not. Callers
// trim first.
bool isOneOf(std::string_view value, std::initializer_list<std::string_view> allowed) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// Hands back the trimmed id, and the callers use that copy from then on instead of their argument.
std::string requireTemplateId(std::string_view templateId) {
    std::string id = text::trimmed(templateId);
    if (id.empty()) {
        refuse("template is required");
    }
    return id;
}

// A malformed id gets the same words as an id without a row, and gets them before a transaction is
// opened.
void requireExistingId(std::string_view id) {
    if (!text::isUuid(id)) {
        refuse("template was not found");
    }
}

/// Both kinds number into the documents' one column per business, so equal
/// prefixes would make every later document of one kind collide.
void checkDocumentPrefixes(const UpdateBusinessSettingsRequest& request, const BusinessSettings& written) {
    // An update that names neither prefix skips the comparison, so unrelated changes are not held
    // up by what is already stored.
    if (!request.invoicePrefix && !request.quotationPrefix) {
        return;
    }
    // Compares the row as written, since the request may name just one of the two. With "INV"
    // stored, a quotation prefix of " inv " is refused: spaces around it and case do not make it
    // different.
    if (text::iequals(text::trim(written.invoicePrefix), text::trim(written.quotationPrefix))) {
        refuse("quotation prefix must differ from invoice prefix");
    }
}

/// A next number at or below one already held under the prefix in force would
/// make every later numbered record fail on its unique key.
void checkNextNumbers(db::Tx& tx, std::string_view businessId, const UpdateBusinessSettingsRequest& r) {
    // A new prefix calls for the check as much as a new number does, because the counter then runs
    // among the records of that prefix. With OLD-00090 held, moving to prefix "OLD" with next
    // number 90 is refused.
    const bool receipt = r.nextReceiptNumber || given(r.receiptPrefix);
    const bool invoice = r.nextInvoiceNumber || given(r.invoicePrefix);
    const bool quotation = r.nextQuotationNumber || given(r.quotationPrefix);
    if (!receipt && !invoice && !quotation) {
        return;
    }
    // The call passes no numbers or prefixes, just which kinds to look at, so it relies on the row
    // already written in this transaction. Moving it ahead of the upsert would test the old
    // values.
    repository::NumbersInUse inUse = repository::numbersInUse(tx, businessId, receipt, invoice, quotation);
    if (inUse.receipt) {
        refuse("next receipt number is already in use");
    }
    if (inUse.invoice) {
        refuse("next invoice number is already in use");
    }
    if (inUse.quotation) {
        refuse("next quotation number is already in use");
    }
}

using db::beginTx;
using db::commitTx;

} // namespace

void normalizeRequest(UpdateBusinessSettingsRequest& r) {
    // Pointers let one loop change the request's own optionals in place. An entry left out of this
    // list keeps its spaces.
    for (auto* entry : {&r.businessName, &r.website, &r.email, &r.phone, &r.address, &r.logoName, &r.logoData,
                        &r.currencyCode, &r.currencyLabel, &r.receiptTemplateId, &r.receiptPrinterUrl,
                        &r.receiptPrinterName, &r.receiptPrefix, &r.invoicePrefix, &r.posTemplateVisibility}) {
        trimEntry(*entry);
    }
    // Business name and phone get no default here: when blank they stay "" and `validateRequest`
    // refuses them. Email may stay blank as well, and is accepted.
    defaultWhenEmpty(r.currencyCode, "UGX");
    defaultWhenEmpty(r.currencyLabel, "UGX - Ugandan shilling");
    defaultWhenEmpty(r.receiptTemplateId, "branded");
    defaultWhenEmpty(r.receiptPrefix, "SAL");
    defaultWhenEmpty(r.invoicePrefix, "INV");
    defaultWhenEmpty(r.posTemplateVisibility, "all");
    // Zero asks for the default width. It has to be replaced here, since `validateRequest` accepts
    // 58, 76 and 80 and would refuse it.
    if (r.receiptPaperWidthMm && *r.receiptPaperWidthMm == 0) {
        r.receiptPaperWidthMm = 80;
    }
    if (r.paymentMethods) {
        std::vector<std::string> kept;
        std::unordered_set<std::string> seen;
        for (const std::string& method : *r.paymentMethods) {
            std::string m = text::trimmed(method);
            // The lower-case form is just the key for spotting repeats; the kept text has its own
            // case. `insert` reports false in `second` for a key already seen, so the first
            // spelling stays and the order of the list is preserved.
            if (!m.empty() && seen.insert(text::toLower(m)).second) {
                kept.push_back(std::move(m));
            }
        }
        // A list of nothing but blanks ends up empty yet present, which `validateRequest` refuses;
        // it does not turn into "keep the stored methods".
        r.paymentMethods = std::move(kept);
    }
}

// Expects a request that went through `normalizeRequest`; a name of spaces would pass the empty
// test otherwise. An absent entry skips its rule, and the order of the rules decides which reason
// a request with several faults gets.
void validateRequest(const UpdateBusinessSettingsRequest& r) {
    if (r.businessName && r.businessName->empty()) {
        refuse("business name is required");
    }
    if (r.phone && r.phone->empty()) {
        refuse("contact number is required");
    }
    // An empty email is allowed and clears the stored one. The test asks for an "@" and nothing
    // more.
    if (r.email && !r.email->empty() && r.email->find('@') == std::string::npos) {
        refuse("contact email is invalid");
    }
    // Receipts alone must start above zero; the other counters accept zero, as long as they pass
    // the range check below.
    if (r.nextReceiptNumber && *r.nextReceiptNumber <= 0) {
        refuse("next receipt number must be greater than zero");
    }
    // The counters are integer columns.
    const std::pair<const std::optional<std::int64_t>&, std::string_view> counters[] = {
        {r.nextReceiptNumber, "next receipt number"},   {r.nextInvoiceNumber, "next invoice number"},
        {r.nextQuotationNumber, "next quotation number"}, {r.nextPurchaseNumber, "next purchase number"},
        {r.nextCustomerNumber, "next customer number"}, {r.nextSupplierNumber, "next supplier number"},
        {r.nextEmployeeNumber, "next employee number"}, {r.nextItemNumber, "next item number"},
    };
    for (const auto& [number, name] : counters) {
        // The request holds 64-bit numbers, so 2147483648 can be read from a body but is one past
        // what the column takes. Refusing it here gives a reason instead of a failed statement.
        if (number && (*number > std::numeric_limits<std::int32_t>::max() ||
                       *number < std::numeric_limits<std::int32_t>::min())) {
            refuse(std::string(name) + " is out of range");
        }
    }
    // A record's number is its prefix, "-" and the counter, and is kept in an
    // index; a prefix past what any shop writes would make numbers no index
    // holds, and every later record of the kind would fail.
    const std::pair<const std::optional<std::string>&, std::string_view> prefixes[] = {
        {r.receiptPrefix, "receipt prefix"},   {r.invoicePrefix, "invoice prefix"},
        {r.quotationPrefix, "quotation prefix"}, {r.purchasePrefix, "purchase prefix"},
        {r.customerPrefix, "customer prefix"}, {r.supplierPrefix, "supplier prefix"},
        {r.employeePrefix, "employee prefix"}, {r.itemPrefix, "item prefix"},
    };
    for (const auto& [prefix, name] : prefixes) {
        // Measured in characters and not bytes, so accented letters do not use up the allowance
        // twice.
        if (prefix && characterCount(*prefix) > kMaxPrefixCharacters) {
            refuse(fmt::format("{} must be at most {} characters", name, kMaxPrefixCharacters));
        }
    }
    if (r.receiptPaperWidthMm && !(*r.receiptPaperWidthMm == 58 || *r.receiptPaperWidthMm == 76 ||
                                   *r.receiptPaperWidthMm == 80)) {
        refuse("receipt paper width is invalid");
    }
    if (r.vatRate && (*r.vatRate < 0 || *r.vatRate > 100)) {
        refuse("VAT rate must be between 0 and 100");
    }
    if (r.paymentMethods && r.paymentMethods->empty()) {
        refuse("at least one payment method is required");
    }
    if (r.posTemplateVisibility && !isOneOf(*r.posTemplateVisibility, {"all", "standard", "custom"})) {
        refuse("POS template visibility is invalid");
    }
    // Counts the bytes of the text as sent, not of the picture it encodes. Base64 spends four
    // characters on three bytes, so the largest picture that fits is smaller than the limit.
    if (r.logoData && r.logoData->size() > kMaxLogoBytes) {
        refuse("logo image exceeds 500KB maximum size");
    }
}

// Cleans and checks in one pass, so a request that is refused may already be partly changed. Blank
// icon and status take their defaults before the checks, which is why a blank status is accepted.
void normalizeTemplateRequest(CreatePOSTemplateRequest& r) {
    trimIdentity(r.identity);
    r.name = text::trimmed(r.name);
    r.icon = text::trimmed(r.icon);
    r.status = text::trimmed(r.status);
    if (r.icon.empty()) {
        r.icon = "layoutTemplate";
    }
    if (r.status.empty()) {
        r.status = "Active";
    }
    if (r.name.empty()) {
        refuse("template name is required");
    }
    if (r.status != "Active" && r.status != "Draft") {
        refuse("template status is invalid");
    }
    if (r.fields.empty()) {
        refuse("add at least one field");
    }
    std::vector<POSTemplateField> kept;
    for (const POSTemplateField& field : r.fields) {
        POSTemplateField f{text::trimmed(field.label), text::trimmed(field.type)};
        // The label is looked at before the type, so a row left blank in the form is dropped even
        // when its type is unknown. A row with a label and an unknown type refuses the whole
        // template.
        if (f.label.empty()) {
            continue;
        }
        if (!isOneOf(f.type, {"text", "number", "date", "select", "notes", "image"})) {
            refuse("field type is invalid");
        }
        kept.push_back(std::move(f));
    }
    // Catches the list that had rows but none with a label, with the same reason as an empty list.
    if (kept.empty()) {
        refuse("add at least one field");
    }
    r.fields = std::move(kept);
}

Service::Service(std::shared_ptr<db::Pool> pool) : m_pool(std::move(pool)) {}

// ---- business settings ------------------------------------------------------------

BusinessSettings Service::getSettings(std::string_view businessId, bool includeLogo) {
    if (auto found = repository::findSettings(*m_pool, businessId, includeLogo)) {
        return std::move(*found);
    }
    // Creates the row between two reads, and the second read answers with what was really stored
    // instead of values guessed in memory. Once the row exists, the first read answers and nothing
    // is written.
    step("get business settings", [&] { repository::ensureSettings(*m_pool, businessId); });
    if (auto made = repository::findSettings(*m_pool, businessId, includeLogo)) {
        return std::move(*made);
    }
    // Only a business that no longer exists gets here.
    return repository::defaultSettings(businessId);
}

// The body is checked before the claim is looked up, so a repeated request id with an invalid body
// is refused and not answered from the store.
BusinessSettings Service::updateSettings(std::string_view businessId, UpdateBusinessSettingsRequest request) {
    trimIdentity(request.identity);
    normalizeRequest(request);
    validateRequest(request);

    db::Tx tx = beginTx(*m_pool, "begin update business settings");
    auto claim = idempotency::Begin<BusinessSettings>(tx, businessId, request.identity.deviceId,
                                                      request.identity.requestId, kScopeSettingsUpdate);
    // A repeat gets the first answer, whatever its body says: after a write with VAT rate 10, the
    // same ids with 20 still answer 10. Nothing has been changed in this transaction, so it ends
    // without a commit.
    if (claim.Found) {
        return std::move(claim.Value);
    }
    auto written = repository::upsertSettings(tx, businessId, request);
    // Happens when the business is gone and no row can be made. It is thrown without
    // `kInvalidSettingsInput`, so it is a failure of the server and not a refusal of the input.
    if (!written) {
        throw Error("update business settings: no rows in result set");
    }
    // Both checks need the merged row, with stored values where the request is silent, and so they
    // follow the upsert. A throw from either one undoes that upsert.
    checkDocumentPrefixes(request, *written);
    checkNextNumbers(tx, businessId, request);
    // The name is held in the settings row and in the business's own row. Changing both in one
    // transaction keeps them from drifting apart.
    if (request.businessName && !request.businessName->empty()) {
        repository::renameBusiness(tx, businessId, *request.businessName);
    }
    // Stores the finished row as the answer in the same transaction, so a committed write always
    // has its answer for a repeat. It has to read `*written` before the return moves it away.
    idempotency::completeInTx(tx, claim.claim, kEntitySettings, businessId, *written);
    commitTx(tx, "commit update business settings");
    return std::move(*written);
}

// ---- till templates ---------------------------------------------------------------

void Service::listTemplates(std::string_view businessId, lists::ListAnswer& out) {
    repository::listTemplates(*m_pool, businessId, out);
}

POSTemplate Service::createTemplate(std::string_view businessId, CreatePOSTemplateRequest request) {
    // Runs ahead of the transaction, so a bad template is refused without touching the database.
    normalizeTemplateRequest(request);

    db::Tx tx = beginTx(*m_pool, "begin create pos template");
    auto claim = idempotency::Begin<POSTemplate>(tx, businessId, request.identity.deviceId,
                                                 request.identity.requestId, kScopeTemplateCreate);
    if (claim.Found) {
        return std::move(claim.Value);
    }
    POSTemplate created = repository::insertTemplate(tx, businessId, request);
    // The new id is known only after the insert, which is why the answer is stored last.
    idempotency::completeInTx(tx, claim.claim, kEntityTemplate, created.id, created);
    commitTx(tx, "commit create pos template");
    return created;
}

POSTemplate Service::updateTemplate(std::string_view businessId, std::string_view templateId,
                                    CreatePOSTemplateRequest request) {
    // The order settles which reason wins: a blank id is reported before anything about the body,
    // but a malformed id comes after it. A bad id sent with a nameless template answers "template
    // name is required".
    std::string id = requireTemplateId(templateId);
    normalizeTemplateRequest(request);
    requireExistingId(id);

    db::Tx tx = beginTx(*m_pool, "begin update pos template");
    auto claim = idempotency::Begin<POSTemplate>(tx, businessId, request.identity.deviceId,
                                                 request.identity.requestId, kScopeTemplateUpdate);
    if (claim.Found) {
        return std::move(claim.Value);
    }
    auto updated = repository::updateTemplate(tx, businessId, id, request);
    // Thrown before an answer is stored, so the refusal is not recorded as the result of this
    // request id.
    if (!updated) {
        refuse("template was not found");
    }
    idempotency::completeInTx(tx, claim.claim, kEntityTemplate, updated->id, *updated);
    commitTx(tx, "commit update pos template");
    return std::move(*updated);
}

void Service::deleteTemplate(std::string_view businessId, std::string_view templateId, WriteIdentity identity) {
    trimIdentity(identity);
    std::string id = requireTemplateId(templateId);
    requireExistingId(id);

    db::Tx tx = beginTx(*m_pool, "begin delete pos template");
    auto claim =
        idempotency::Begin<POSTemplate>(tx, businessId, identity.deviceId, identity.requestId, kScopeTemplateDelete);
    // A repeated delete ends quietly here. Without this, the second call would find the template
    // gone and be refused, although the first one succeeded.
    if (claim.Found) {
        return;
    }
    auto deleted = repository::deleteTemplate(tx, businessId, id);
    if (!deleted) {
        refuse("template was not found");
    }
    // The deleted template itself is stored as the answer, which is why the claim is typed
    // `POSTemplate` although the caller gets nothing back.
    idempotency::completeInTx(tx, claim.claim, kEntityTemplate, id, *deleted);
    commitTx(tx, "commit delete pos template");
}

} // namespace veltmark::settings
