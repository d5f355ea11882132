/*
 * Separates a stored image text into its media type and base64 payload, and turns base64 into
 * bytes. `splitImageData` decodes nothing, and its payload is a view into the caller's text, which
 * must outlive it.
 */
#include "lib/stock/api/image.hpp"

#include "lib/core/support/text.hpp"

#include <array>

namespace veltmark::stock {

namespace {

// Built at compile time: 'A' maps to 0, 'a' to 26, '/' to 63. Other bytes stay -1, '=' included,
// so misplaced padding is rejected.
constexpr std::array<signed char, 256> kDecodeTable = [] {
    std::array<signed char, 256> table{};
    table.fill(-1);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    }
    return table;
}();

} // namespace

ImagePayload splitImageData(std::string_view stored) {
    std::size_t comma = stored.find(',');
    if (comma == std::string_view::npos || !text::startsWith(stored, "data:")) {
        return {"image/jpeg", stored};
    }
    std::string header = text::toLower(stored.substr(0, comma));
    std::string_view payload = stored.substr(comma + 1);
    // Only the part before the comma is searched, so payload text cannot influence the type. An
    // unlisted type such as gif falls through to jpeg.
    for (std::string_view type : {"image/png", "image/webp", "image/svg+xml"}) {
        if (text::contains(header, type)) {
            return {std::string(type), payload};
        }
    }
    return {"image/jpeg", payload};
}

std::optional<std::string> decodeBase64(std::string_view input) {
    std::string clean;
    clean.reserve(input.size());
    for (char c : input) {
        if (c != '\r' && c != '\n') {
            clean.push_back(c);
        }
    }
    if (clean.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(clean.size() / 4 * 3);
    for (std::size_t i = 0; i < clean.size(); i += 4) {
        bool last = i + 4 == clean.size();
        int padding = 0;
        // Padding counts in the last group alone. "QQ==" has padding 2: 16 << 18 | 16 << 12 is
        // 0x410000, which yields the single byte 'A'.
        if (last && clean[i + 3] == '=') {
            padding = clean[i + 2] == '=' ? 2 : 1;
        }
        unsigned value = 0;
        for (int k = 0; k < 4 - padding; ++k) {
            signed char d = kDecodeTable[static_cast<unsigned char>(clean[i + k])];
            if (d < 0) {
                return std::nullopt;
            }
            value |= static_cast<unsigned>(d) << (18 - 6 * k);
        }
        out.push_back(static_cast<char>((value >> 16) & 0xFF));
        if (padding < 2) {
            out.push_back(static_cast<char>((value >> 8) & 0xFF));
        }
        if (padding < 1) {
            out.push_back(static_cast<char>(value & 0xFF));
        }
    }
    return out;
}

} // namespace veltmark::stock
