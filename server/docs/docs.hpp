#pragma once

#include "lib/core/http/router.hpp"

#include <string>
#include <string_view>

namespace veltmark::docs {

extern const std::string_view kFaviconPng;

/// The storefront API's OpenAPI description; `publicBaseUrl` names the hosted
/// server in its server list.
std::string openApiJson(std::string_view publicBaseUrl);
/// The browser page that renders the description.
std::string docsPage();

/// Where the server looks for the documentation page's viewer script:
/// docs/api-reference.js beside the executable (empty when unknown).
std::string viewerScriptPath();

/// GET /api/openapi.json, /favicon.ico, /favicon.png, /docs, /api/docs and
/// the viewer script /docs/api-reference.js.
void registerDocsRoutes(http::Router& router, std::string publicBaseUrl);

} // namespace veltmark::docs
