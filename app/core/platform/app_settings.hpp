#pragma once

// Settings of the app that an installation may change without a new build:
// read from the environment first, then from `veltmark.ini` beside the
// executable. Nothing here has a built-in value.

#include <QString>

namespace AppSettings {

/// The hosted back end's API base address (its HTTPS address followed by
/// "/api"): VELTMARK_CLOUD_API_URL, else `cloud_api_url` in the [api] section
/// of `veltmark.ini`; empty when neither is set. A final "/" is dropped.
QString cloudApiBaseUrl();

/// A setting by its environment variable and its `section/key` in
/// `veltmark.ini`; empty when neither is set. Values are trimmed.
QString value(const char* environmentVariable, const QString& fileKey);

/// The path of `veltmark.ini` beside the executable.
QString settingsFilePath();

} // namespace AppSettings
