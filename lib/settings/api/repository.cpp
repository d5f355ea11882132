/*
 * Runs the module's SQL statements and turns their rows into records. Settings are read and bound
 * by walking `settingsColumns`, so that table, the column lists and the update's parameters must
 * keep one order; templates use fixed column positions instead. Statements that may match nothing
 * give an empty optional, leaving the caller to decide what a missing row means, while failures
 * are thrown under the words of the enclosing `step`. Functions taking a `db::Tx` neither commit
 * nor roll back; that stays with the caller.
 */
#include "lib/settings/api/repository.hpp"

#include "lib/core/support/errors.hpp"
#include "lib/settings/api/sql.hpp"

#include <type_traits>

namespace veltmark::settings::repository {

// Column 0 is the business id, 1 to 39 follow `settingsColumns`, and the loop leaves `col` at 40,
// so the two times are columns 40 and 41. Every statement whose rows come here must select all 42
// in that order.
BusinessSettings readSettings(const db::Row& row) {
    BusinessSettings settings;
    settings.businessId = row.get<std::string>(0);
    int col = 1;
    for (const SettingsColumn& column : settingsColumns()) {
        std::visit(
            [&](const auto& member) {
                using Field = std::remove_reference_t<decltype(settings.*(member.first))>;
                // The type of the record's field chooses how the column is read; for the two lists
                // that is an optional, for the others the plain type.
                settings.*(member.first) = row.get<Field>(col);
            },
            column.member);
        ++col;
    }
    settings.createdAt = row.get<timefmt::TimePoint>(col);
    settings.updatedAt = row.get<timefmt::TimePoint>(col + 1);
    return settings;
}

POSTemplate readTemplate(const db::Row& row) {
    // Column 4 is skipped here and decoded below under its own step, so a malformed `fields`
    // document is told apart from a column that could not be read.
    POSTemplate t = step("scan pos template", [&] {
        POSTemplate scanned;
        scanned.id = row.get<std::string>(0);
        scanned.businessId = row.get<std::string>(1);
        scanned.name = row.get<std::string>(2);
        scanned.icon = row.get<std::string>(3);
        scanned.status = row.get<std::string>(5);
        scanned.isStandard = row.get<bool>(6);
        scanned.createdAt = row.get<timefmt::TimePoint>(7);
        scanned.updatedAt = row.get<timefmt::TimePoint>(8);
        return scanned;
    });
    // A null column counts as empty text, which `fieldsFromJson` turns into no fields.
    t.fields = step("decode pos template fields",
                    [&] { return fieldsFromJson(row.get<std::optional<std::string>>(4).value_or("")); });
    return t;
}

// ---- business settings ------------------------------------------------------------

std::optional<BusinessSettings> findSettings(db::Pool& pool, std::string_view businessId, bool includeLogo) {
    return step("get business settings", [&]() -> std::optional<BusinessSettings> {
        // Both statements feed `readSettings`, so the one without the logo must still return a
        // column in the logo's place.
        db::Result rows =
            pool.exec(includeLogo ? sql::kGetSettingsWithLogo : sql::kGetSettingsWithoutLogo, {businessId});
        if (rows.empty()) {
            return std::nullopt;
        }
        return readSettings(rows[0]);
    });
}

void ensureSettings(db::Pool& pool, std::string_view businessId) {
    step("create business settings", [&] { pool.exec(sql::kEnsureSettings, {businessId}); });
}

// Builds the record in memory only and stores nothing. The next numbers start at 1 through the
// struct's initialisers, and both lists stay absent, so they are null in the JSON.
BusinessSettings defaultSettings(std::string_view businessId) {
    BusinessSettings s;
    s.businessId = std::string(businessId);
    s.businessName = "My Business";
    s.currencyCode = "UGX";
    s.currencyLabel = "USh";
    s.receiptPaperWidthMm = 80;
    s.receiptPrefix = "SAL";
    s.invoicePrefix = "INV";
    s.quotationPrefix = "QUO";
    s.purchasePrefix = "PO";
    s.customerPrefix = "CUS";
    s.supplierPrefix = "SUP";
    s.employeePrefix = "EMP";
    s.itemPrefix = "ITM";
    s.createdAt = timefmt::now();
    // Copied rather than read from the clock again, so the two times are equal.
    s.updatedAt = s.createdAt;
    return s;
}

std::optional<BusinessSettings> upsertSettings(db::Tx& tx, std::string_view businessId,
                                               const UpdateBusinessSettingsRequest& request) {
    db::Params params{businessId};
    for (const SettingsColumn& column : settingsColumns()) {
        // Absent entries are bound too, as empty optionals, so positions never shift: a request
        // with only `vatRate` still gives 40 parameters, with the rate, the table's 32nd entry, as
        // number 33. The statement can thus tell what to keep.
        std::visit([&](const auto& member) { params.emplace_back(request.*(member.second)); }, column.member);
    }
    return step("update business settings", [&]() -> std::optional<BusinessSettings> {
        db::Result rows = tx.exec(sql::kUpsertSettings, params);
        if (rows.empty()) {
            return std::nullopt;
        }
        return readSettings(rows[0]);
    });
}

void renameBusiness(db::Tx& tx, std::string_view businessId, std::string_view name) {
    step("update business name", [&] { tx.exec(sql::kRenameBusiness, {businessId, name}); });
}

NumbersInUse numbersInUse(db::Tx& tx, std::string_view businessId, bool receipt, bool invoice, bool quotation) {
    return step("check next numbers", [&] {
        db::Result rows = tx.exec(sql::kNumbersInUse, {businessId, receipt, invoice, quotation});
        // Without a row no number is reported as taken.
        if (rows.empty()) {
            return NumbersInUse{};
        }
        return NumbersInUse{rows[0].get<bool>(0), rows[0].get<bool>(1), rows[0].get<bool>(2)};
    });
}

// ---- till templates ---------------------------------------------------------------

namespace {

// Gives the parameters in the order the statements expect: business, then the template id if there
// is one, then name, icon, fields and status. That makes five for an insert and six for an update,
// with the name second or third.
db::Params templateParams(std::string_view businessId, std::optional<std::string_view> templateId,
                          const CreatePOSTemplateRequest& request) {
    std::string fields = step("encode pos template fields", [&] { return json::stringify(fieldsToJson(request.fields)); });
    db::Params params{businessId};
    if (templateId) {
        params.emplace_back(*templateId);
    }
    params.insert(params.end(), {request.name, request.icon, fields, request.status});
    return params;
}

std::optional<POSTemplate> optionalTemplate(const db::Result& rows) {
    if (rows.empty()) {
        return std::nullopt;
    }
    return readTemplate(rows[0]);
}

/// The fields of a list row as `toJson(const POSTemplate&)` writes them.
void writeFields(json::Writer& w, const db::Row& row) {
    // Decodes the stored text and encodes it again instead of copying it through, so a list shows
    // the same `label` and `type` pairs as a single template, and a null column appears as [].
    w.value(step("decode pos template fields",
                 [&] { return fieldsToJson(fieldsFromJson(row.get<std::optional<std::string>>(4).value_or(""))); }));
}

using lists::Kind;

/// A list row as `toJson(const POSTemplate&)` writes the template.
constexpr lists::Field kListFields[] = {
    {"id", 0},
    {"business_id", 1, Kind::TextUnlessEmpty},
    {"name", 2},
    {"icon", 3},
    {"fields", 4, Kind::Custom, writeFields},
    {"status", 5},
    {"is_standard", 6, Kind::Boolean},
    {"created_at", 7, Kind::Time},
    {"updated_at", 8, Kind::Time},
};

/// The list's order, unique to a row: the latest first.
constexpr lists::Key kListKeys[] = {
    {"pos_templates.updated_at", 8},
    {"pos_templates.created_at", 7},
    {"pos_templates.id", 0},
};

} // namespace

// Rows go straight to the answer without passing `readTemplate`. `kListFields` repeats its column
// positions, 0 to 8, so a column added to the template has to be added in both places.
void listTemplates(db::Pool& pool, std::string_view businessId, lists::ListAnswer& out) {
    step("list pos templates",
         [&] { out.rows(pool, sql::kListTemplates, {businessId}, kListKeys, kListFields); });
}

POSTemplate insertTemplate(db::Tx& tx, std::string_view businessId, const CreatePOSTemplateRequest& request) {
    db::Params params = templateParams(businessId, std::nullopt, request);
    db::Result rows = step("create pos template", [&] { return tx.one(sql::kInsertTemplate, params); });
    // There is no check for an empty result as in `optionalTemplate`; this relies on `tx.one`
    // having given a row.
    return readTemplate(rows[0]);
}

std::optional<POSTemplate> updateTemplate(db::Tx& tx, std::string_view businessId, std::string_view templateId,
                                          const CreatePOSTemplateRequest& request) {
    db::Params params = templateParams(businessId, templateId, request);
    db::Result rows = step("update pos template", [&] { return tx.exec(sql::kUpdateTemplate, params); });
    // Decoding happens outside the update's step, so a failure there carries the words of
    // `readTemplate` and not those of the update.
    return optionalTemplate(rows);
}

// The statement must return the removed row in the nine-column order of `readTemplate`, since
// nothing is left to read afterwards.
std::optional<POSTemplate> deleteTemplate(db::Tx& tx, std::string_view businessId, std::string_view templateId) {
    db::Result rows =
        step("delete pos template", [&] { return tx.exec(sql::kDeleteTemplate, {businessId, templateId}); });
    return optionalTemplate(rows);
}

} // namespace veltmark::settings::repository
