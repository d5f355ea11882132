/*
 * Converts between the raw text of URLs and decoded text, and picks a content type from a path's
 * extension. The query check splits the raw query at "&" and "=" before it decodes the parts, so
 * an escaped %26 or %3D stays inside its name or value. No state is kept between calls.
 */
#include "lib/core/http/url.hpp"

#include "lib/core/support/text.hpp"

namespace veltmark::http {
namespace {

// Gives 0 to 15 for a hex digit of either case and -1 otherwise, which the decoder tests before it
// combines two digits.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

std::optional<std::string> percentDecode(std::string_view s, bool plusAsSpace) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '%') {
            // Both digits must lie inside the input: for "%4", i + 2 equals the size of 2, so the
            // whole decode fails.
            if (i + 2 >= s.size()) {
                return std::nullopt;
            }
            int hi = hexValue(s[i + 1]);
            int lo = hexValue(s[i + 2]);
            if (hi < 0 || lo < 0) {
                return std::nullopt;
            }
            out.push_back(static_cast<char>(hi * 16 + lo));
            // Steps over the two digits so that output is never decoded again: "%2541" becomes
            // "%41", not "A".
            i += 2;
        } else if (c == '+' && plusAsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::optional<std::string> unreadableQueryParameter(std::string_view rawQuery) {
    const auto storable = [](const std::string& s) {
        return s.find('\0') == std::string::npos && text::validUtf8(s);
    };
    std::string_view rest = rawQuery;
    while (!rest.empty()) {
        std::size_t amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
        std::size_t eq = pair.find('=');
        auto k = percentDecode(pair.substr(0, eq), true);
        // A name that does not decode skips the whole pair, so its value is not looked at either.
        if (!k) {
            continue;
        }
        if (!storable(*k)) {
            // A name that is not text itself is named by its bytes, escaped.
            std::string shown;
            for (char c : *k) {
                // Where char is signed, a byte such as 0xFF would be negative, and its shift would
                // index kHex out of range.
                const auto b = static_cast<unsigned char>(c);
                if (b < 0x20 || b >= 0x7f || c == '%') {
                    static constexpr char kHex[] = "0123456789ABCDEF";
                    shown += {'%', kHex[b >> 4], kHex[b & 0xF]};
                } else {
                    shown.push_back(c);
                }
            }
            return shown;
        }
        if (eq != std::string_view::npos) {
            auto v = percentDecode(pair.substr(eq + 1), true);
            if (v && !storable(*v)) {
                return k;
            }
        }
    }
    return std::nullopt;
}

std::string escapePath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : path) {
        unsigned char b = static_cast<unsigned char>(c);
        // "?", "#" and "%" are not kept, as they would begin a query, a fragment or an escape:
        // "/a?b" becomes "/a%3Fb". The path must come in decoded, or "%20" would turn into
        // "%2520".
        bool keep = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                    std::string_view("-._~/!$&'()*+,;=:@").find(c) != std::string_view::npos;
        if (keep) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0xF]);
        }
    }
    return out;
}

std::string contentTypeFor(std::string_view path) {
    struct Entry {
        std::string_view ext;
        std::string_view type;
    };
    static constexpr Entry kTypes[] = {
        {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},   {".js", "text/javascript; charset=utf-8"},
        {".json", "application/json"},         {".txt", "text/plain; charset=utf-8"},
        {".xml", "text/xml; charset=utf-8"},   {".png", "image/png"},
        {".jpg", "image/jpeg"},                {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},                 {".webp", "image/webp"},
        {".svg", "image/svg+xml"},             {".ico", "image/vnd.microsoft.icon"},
        {".pdf", "application/pdf"},           {".zip", "application/zip"},
        {".wasm", "application/wasm"},         {".csv", "text/csv; charset=utf-8"},
    };
    std::size_t slash = path.rfind('/');
    std::size_t dot = path.rfind('.');
    // The dot counts only in the last segment: "/v1.2/readme" has its last dot at 3 and its last
    // slash at 5, so it gets the default.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        std::string ext = text::toLower(path.substr(dot));
        for (const auto& e : kTypes) {
            if (e.ext == ext) {
                return std::string(e.type);
            }
        }
    }
    return "application/octet-stream";
}

} // namespace veltmark::http
