#pragma once

// The SQL layer of the settings module. Reads run on the pool, writes on the
// caller's transaction; every statement is confined to the business it is
// given, and a failure is wrapped with the words of its step.

#include "lib/core/database/database.hpp"
#include "lib/core/lists/list_answer.hpp"
#include "lib/settings/api/models.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltmark::settings::repository {

/// Fills the record from the 42 columns of a settings read.
BusinessSettings readSettings(const db::Row& row);
/// Fills a template from its nine columns.
POSTemplate readTemplate(const db::Row& row);

// ---- business settings ------------------------------------------------------------

/// The business's row; the logo read as empty text unless asked for.
std::optional<BusinessSettings> findSettings(db::Pool& pool, std::string_view businessId, bool includeLogo);
/// Makes the row with its defaults when there is none (and the business exists).
void ensureSettings(db::Pool& pool, std::string_view businessId);
/// The fixed record answered when the business has no row and none can be made.
BusinessSettings defaultSettings(std::string_view businessId);

/// Writes the given entries in one statement and gives the row as written;
/// nothing when the business does not exist. Holds the row's lock until the
/// transaction ends.
std::optional<BusinessSettings> upsertSettings(db::Tx& tx, std::string_view businessId,
                                               const UpdateBusinessSettingsRequest& request);
void renameBusiness(db::Tx& tx, std::string_view businessId, std::string_view name);

/// Which of the stored next receipt, invoice and quotation numbers (of the
/// kinds asked about) are already held by a record under the prefix in force.
struct NumbersInUse {
    bool receipt = false;
    bool invoice = false;
    bool quotation = false;
};
NumbersInUse numbersInUse(db::Tx& tx, std::string_view businessId, bool receipt, bool invoice, bool quotation);

// ---- till templates ---------------------------------------------------------------

/// Writes every template of the business into the answer as their rows
/// come, newest change first.
void listTemplates(db::Pool& pool, std::string_view businessId, lists::ListAnswer& out);
POSTemplate insertTemplate(db::Tx& tx, std::string_view businessId, const CreatePOSTemplateRequest& request);
/// Nothing when the business has no custom template with that id.
std::optional<POSTemplate> updateTemplate(db::Tx& tx, std::string_view businessId, std::string_view templateId,
                                          const CreatePOSTemplateRequest& request);
/// The removed template; nothing when the business has no custom one with that id.
std::optional<POSTemplate> deleteTemplate(db::Tx& tx, std::string_view businessId, std::string_view templateId);

} // namespace veltmark::settings::repository
