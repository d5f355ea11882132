#pragma once

// URL helpers internal to the HTTP library.

#include <optional>
#include <string>
#include <string_view>

namespace veltmark::http {

/// Decodes %XX escapes (and "+" as a blank when `plusAsSpace`); nothing when
/// an escape is malformed.
std::optional<std::string> percentDecode(std::string_view s, bool plusAsSpace);

/// Escapes a decoded path for a Location header, keeping "/".
std::string escapePath(std::string_view path);

/// The content type for a file name's extension; application/octet-stream
/// when unknown.
std::string contentTypeFor(std::string_view path);

} // namespace veltmark::http
