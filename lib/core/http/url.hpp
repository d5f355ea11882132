#pragma once

// URL helpers internal to the HTTP library.

#include <optional>
#include <string>
#include <string_view>

namespace veltmark::http {

/// Decodes %XX escapes (and "+" as a blank when `plusAsSpace`); nothing when
/// an escape is malformed.
std::optional<std::string> percentDecode(std::string_view s, bool plusAsSpace);

/// The decoded name of the first parameter of a query (the text after "?",
/// as sent) whose name or value, decoded, is not valid UTF-8 or holds NUL
/// (a name that is not such text itself comes with its control and non-ASCII
/// bytes and "%" escaped as %XX); nothing when every one can be stored as
/// text. Badly escaped parts count as absent, as `Request::queryOpt` reads
/// them.
std::optional<std::string> unreadableQueryParameter(std::string_view rawQuery);

/// Escapes a decoded path for a Location header, keeping "/".
std::string escapePath(std::string_view path);

/// The content type for a file name's extension; application/octet-stream
/// when unknown.
std::string contentTypeFor(std::string_view path);

} // namespace veltmark::http
