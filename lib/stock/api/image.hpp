#pragma once

// Product images as the clients store them: a data URL ("data:image/png;
// base64,...") or bare base64 text.

#include <optional>
#include <string>
#include <string_view>

namespace veltmark::stock {

/// The media type and the base64 payload of a stored image text: the type
/// named by a data URL's header (png, webp or svg+xml, else jpeg), and
/// "image/jpeg" for bare base64.
struct ImagePayload {
    std::string contentType;
    std::string_view base64;
};
ImagePayload splitImageData(std::string_view stored);

/// Standard base64 with "=" padding; line breaks are skipped. Nothing when
/// the text is not valid base64.
std::optional<std::string> decodeBase64(std::string_view text);

} // namespace veltmark::stock
