#pragma once

// The settings service: cleans and checks an update or a template before any
// write, and runs each write in one transaction that holds its idempotency
// claim and stores its answer before the commit. Lock order of a settings
// update: the claim, the business's settings row, then the business's row (a
// rename). Template writes take only the claim.
//
// Refused input throws `kInvalidSettingsInput` with a reason; anything else
// carries the words of the step that failed.

#include "lib/core/database/database.hpp"
#include "lib/core/lists/list_answer.hpp"
#include "lib/settings/api/models.hpp"

#include <memory>
#include <string_view>
#include <vector>

namespace veltmark::settings {

/// Trims, fills blank values with their defaults and cleans the payment
/// methods, in place; absent entries stay absent.
void normalizeRequest(UpdateBusinessSettingsRequest& request);
/// Throws `kInvalidSettingsInput` for the first rule the (normalised) update breaks.
void validateRequest(const UpdateBusinessSettingsRequest& request);
/// Trims and checks a template create or update in place; throws
/// `kInvalidSettingsInput` with the first reason.
void normalizeTemplateRequest(CreatePOSTemplateRequest& request);

class Service {
public:
    explicit Service(std::shared_ptr<db::Pool> pool);

    /// The business's settings, making its row on the first read. Only when the
    /// business itself is gone does it answer the fixed in-memory defaults.
    BusinessSettings getSettings(std::string_view businessId, bool includeLogo);
    /// Applies a partial update; the answer always carries the logo.
    BusinessSettings updateSettings(std::string_view businessId, UpdateBusinessSettingsRequest request);

    void listTemplates(std::string_view businessId, lists::ListAnswer& out);
    POSTemplate createTemplate(std::string_view businessId, CreatePOSTemplateRequest request);
    POSTemplate updateTemplate(std::string_view businessId, std::string_view templateId,
                               CreatePOSTemplateRequest request);
    void deleteTemplate(std::string_view businessId, std::string_view templateId, WriteIdentity identity);

private:
    std::shared_ptr<db::Pool> m_pool;
};

} // namespace veltmark::settings
