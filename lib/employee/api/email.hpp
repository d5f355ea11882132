#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltmark::employee {

/// The bare address of a text that is exactly one mailbox of the Internet
/// message format: an address ("ann@shop.test") or a display name with the
/// address in angle brackets ("Ann Lee <ann@shop.test>", "\"Lee, Ann\"
/// <ann@shop.test>"). Blanks around the text are ignored; comments are not
/// accepted. Nothing when the text is not one mailbox.
std::optional<std::string> bareAddress(std::string_view text);

} // namespace veltmark::employee
