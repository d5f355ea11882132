#pragma once

// The HTTP face of the settings module: the settings row and the till
// templates. Failures go through `settingsError`, the module's one mapping
// from errors to answers.

#include "lib/core/auth/api/handler_support.hpp"
#include "lib/core/http/router.hpp"
#include "lib/settings/api/service.hpp"

#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace veltmark::settings {

using auth::ErrorAnswer;

/// Invalid input 400 "invalid_input" with the whole text, a request still in
/// progress 409, else 500.
ErrorAnswer mapError(const std::exception& error);

/// Logs "settings <operation> failed status=... method=... path=... client=...
/// error=..." and answers with the mapped error envelope.
void settingsError(http::Context& ctx, std::string_view operation, const std::exception& error);

class Handler {
public:
    explicit Handler(std::shared_ptr<Service> service);

    void getSettings(http::Context& ctx);
    void updateSettings(http::Context& ctx);
    void listTemplates(http::Context& ctx);
    void createTemplate(http::Context& ctx);
    void updateTemplate(http::Context& ctx);
    void deleteTemplate(http::Context& ctx);

private:
    std::shared_ptr<Service> m_service;
};

} // namespace veltmark::settings
