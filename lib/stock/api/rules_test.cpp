// Guarantees the stock module's small rules that need no database: tracking
// type normalisation, the restock event's number format, import row request
// ids, and the reading of stored product images.

#include "lib/stock/api/image.hpp"
#include "lib/stock/api/models.hpp"
#include "lib/stock/api/service.hpp"

#include <gtest/gtest.h>

namespace veltmark::stock {
namespace {

// Case and surrounding white space are ignored, but the word must match whole: "serials" gives
// "bulk". Unknown and empty input falls back to "bulk" rather than failing.
TEST(StockRules, NormalizeTrackingType) {
    const std::pair<const char*, const char*> cases[] = {
        {"serial", "serial"},
        {" SERIAL ", "serial"},
        {"Serialized", "serial"},
        {"\tserialized\n", "serial"},
        {"serials", "bulk"},
        {"BULK", "bulk"},
        {"", "bulk"},
        {"Batch", "bulk"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(normalizeTrackingType(input), expected) << '"' << input << '"';
    }
}

// Pins both edges of the switch to exponent form: 999999 and 0.0001 stay plain, while 1e6 and
// 0.00001 change over.
TEST(StockRules, FormatQuantityInShortestForm) {
    const std::pair<double, const char*> cases[] = {
        {5, "5"},           {2.5, "2.5"},   {0.001, "0.001"},          {123456, "123456"},
        {999999, "999999"}, {1e6, "1e+06"}, {1234567, "1.234567e+06"}, {0.0001, "0.0001"},
        {0.00001, "1e-05"}, {0, "0"},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(formatQuantity(value), expected) << value;
    }
}

// An empty import id must give an empty request id; ":row:12" would be shared by row 12 of
// unrelated imports.
TEST(StockRules, ImportRowRequestID) {
    EXPECT_EQ(importRowRequestID("imp-7", 12), "imp-7:row:12");
    EXPECT_EQ(importRowRequestID("", 12), "");
}

// The "data:" prefix is matched with its case, while the type is lowered. A type outside the
// accepted ones, such as gif, is reported as jpeg with its payload still cut out. The cut is at
// the first comma, so "QU,JD" survives whole.
TEST(StockRules, SplitImageData) {
    struct Case {
        const char* stored;
        const char* type;
        const char* payload;
    };
    const Case cases[] = {
        {"data:image/png;base64,QUJD", "image/png", "QUJD"},
        {"data:Image/WebP;base64,QUJD", "image/webp", "QUJD"},
        {"data:image/svg+xml;base64,QUJD", "image/svg+xml", "QUJD"},
        {"data:image/gif;base64,QUJD", "image/jpeg", "QUJD"},
        {"data:image/png;base64,QU,JD", "image/png", "QU,JD"},
        {"DATA:image/png;base64,QUJD", "image/jpeg", "DATA:image/png;base64,QUJD"},
        {"QUJD", "image/jpeg", "QUJD"},
    };
    for (const Case& c : cases) {
        ImagePayload p = splitImageData(c.stored);
        EXPECT_EQ(p.contentType, c.type) << c.stored;
        EXPECT_EQ(p.base64, c.payload) << c.stored;
    }
}

// Empty input decodes to an empty string, which differs from nullopt for malformed input. Line
// breaks are skipped but a space is not; padding must be complete and last, and the URL-safe "-"
// is refused.
TEST(StockRules, DecodeBase64) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"", std::string()},          {"QQ==", std::string("A")},       {"QUI=", std::string("AB")},
        {"QUJD", std::string("ABC")}, {"QU\r\nJD", std::string("ABC")}, {"QUJ", std::nullopt},
        {"Q===", std::nullopt},       {"QQ==QUJD", std::nullopt},       {"QU-D", std::nullopt},
        {"QUJD ", std::nullopt},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(decodeBase64(input), expected) << '"' << input << '"';
    }
}

} // namespace
} // namespace veltmark::stock
