/*
 * Turns each write route into a list of broken request bodies with the answer expected for each,
 * sends them to a running server and compares the answers. Most bodies are derived from the
 * route's refused body, either by breaking its text or by appending a key to it. Expected answers
 * are first set without regard to length, and a last pass then sets 413 for each body above its
 * route's limit. The tables are fingerprinted before and after each route, so nothing else may
 * write to the database during a run.
 */
#include "tests/resilience/malformed/cases.hpp"

#include "tests/resilience/support/resilience.hpp"

#include <gtest/gtest.h>

namespace veltmark::resilience::malformed {
namespace {

const Answer kTooLarge{413, "request_too_large", "Request body is too large."};

// Gives the raw JSON text of one wrong value for a kind, and an empty string once variant is past
// the end of that kind's list: Bool has five values, so variant 5 ends it. casesFor counts up
// until it gets the empty string, so no entry may be empty. A new Kind needs its own row, since
// at() throws for a missing one.
std::string wrongValueFor(Kind kind, int variant) {
    static const std::map<Kind, std::vector<std::string>> kWrong = {
        {Kind::Text, {"12", "true", R"(["x"])", R"({"a":"b"})", "1e999", "123456789012345678901234567890"}},
        {Kind::Bool, {R"("true")", "1", "[true]", "{}", "1e999"}},
        {Kind::Number, {R"("12")", R"("NaN")", R"("Infinity")", "true", "[1]", "1e999", "-1e999"}},
        {Kind::TextList, {R"("a")", "[1]", R"([{"a":1}])", R"({"a":"b"})", "[[\"a\"]]", "1e999"}},
        {Kind::ObjectList, {R"("a")", "[1]", R"(["x"])", R"({"a":"b"})", "[[{}]]"}},
    };
    const auto& values = kWrong.at(kind);
    return variant < static_cast<int>(values.size()) ? values[variant] : std::string();
}

/// The body with one more key written last, where it wins over an earlier
/// key of the same name.
std::string withField(const std::string& body, const std::string& key, const std::string& rawValue) {
    // The last byte is cut off as the closing brace, so the body must be an object with nothing
    // after it. The two bytes {} get no comma, while {"a":1} with key x and value NaN becomes
    // {"a":1,"x":NaN}. The value goes in as it stands, which lets a caller insert text that is not
    // JSON.
    return body.substr(0, body.size() - 1) + (body.size() > 2 ? "," : "") + "\"" + key + "\":" + rawValue + "}";
}

// The most bytes each route's body may hold: sign-in 16 KB; writes with
// lines, serials or an image 1 MB; the import 16 MB; any other 64 KB.
std::size_t bodyLimitOf(const Route& r) {
    const std::string& path = r.path;
    if (path.starts_with("/api/auth/")) {
        return 16 * 1024;
    }
    if (path == "/api/stock/import") {
        return 16 * 1024 * 1024;
    }
    // Tested before the broader prefixes below: a sale's status path also starts with /api/pos/,
    // yet its limit is 64 KB. The import stands above the /api/stock/ prefix for the same reason.
    if (path.ends_with("/status")) {
        return 64 * 1024;
    }
    if (path.starts_with("/api/stock/") || path.starts_with("/api/pos/") || path.starts_with("/api/v1/storefront/")) {
        return 1024 * 1024;
    }
    return 64 * 1024;
}

} // namespace

std::vector<Case> casesFor(const Route& r) {
    const Answer& bad = r.unbound;
    std::vector<Case> cases = {
        {"empty body", "", bad},
        {"blanks only", " \r\n\t ", bad},
        {"truncated", r.refused.substr(0, r.refused.size() - 3), bad},
        {"only an opening brace", "{", bad},
        {"a list at the top", "[" + r.refused + "]", bad},
        {"a text at the top", R"("hello")", bad},
        {"a number at the top", "42", bad},
        {"trailing garbage", r.refused + "}", bad},
        {"two documents", r.refused + r.refused, bad},
        {"single quotes", "{'a':'b'}", bad},
        {"a comment", "/* hi */" + r.refused, bad},
        {"bare NaN", withField(r.refused, "x", "NaN"), bad},
        {"bare Infinity", withField(r.refused, "x", "Infinity"), bad},
        {"bare -Infinity", withField(r.refused, "x", "-Infinity"), bad},
        // An unknown key's value is never read, as large as it may be.
        {"a huge exponent in an unknown key", withField(r.refused, "x", "1e999"), r.refusedAnswer},
        {"nested 100000 deep", std::string(100000, '['), bad},
        {"objects nested 100 deep",
         [] {
             // Well-formed JSON, 100 objects around the number 1, so its depth is what makes it
             // unreadable.
             std::string s;
             for (int i = 0; i < 100; ++i) {
                 s += "{\"a\":";
             }
             return s + "1" + std::string(100, '}');
         }(),
         bad},
        {"raw 0xFF in a text", withField(r.refused, "x", "\"\xff\""), bad},
        {"overlong slash", withField(r.refused, "x", "\"\xc0\xaf\""), bad},
        {"UTF-8 of a surrogate", withField(r.refused, "x", "\"\xed\xa0\x80\""), bad},
        {"cut multi-byte character", withField(r.refused, "x", "\"\xe2\x82\""), bad},
        {"invalid UTF-8 in a key", "{\"\xfe\":1," + r.refused.substr(1), bad},
        {"lone surrogate escape", withField(r.refused, "x", R"("\ud800")"), bad},
        {"10 MiB text never closed", r.refused.substr(0, r.refused.size() - 1) + ",\"x\":\"" +
                                         std::string(10 * 1024 * 1024, 'a'),
         bad},
        {"10 MiB of blanks before a broken body", std::string(10 * 1024 * 1024, ' ') + "{", bad},
        {"17 MiB body", withField(r.refused, "x", "\"" + std::string(17 * 1024 * 1024, 'a') + "\""), kTooLarge},
        {"unknown keys beside a refused body",
         withField(withField(r.refused, "zz_unknown", R"({"deep":[1,"x",null,{"y":[]}]})"), "id",
                   R"("00000000-0000-0000-0000-000000000000")"),
         r.refusedAnswer},
        {"the refused body itself", r.refused, r.refusedAnswer},
        {"NUL in a text", r.nulBody, r.nulAnswer},
    };
    if (!r.fields.empty()) {
        // A field of the wrong type, 10 MiB long.
        std::string numbers = "[";
        // Each turn adds 8 bytes, so the loop ends after 1,310,720 turns at 10,485,761 bytes. The
        // last comma is completed by the final 1, which keeps the list well-formed. No Kind takes
        // a list of numbers, so the first field serves whatever its kind is.
        while (numbers.size() < 10 * 1024 * 1024) {
            numbers += "1234567,";
        }
        numbers += "1]";
        const auto& [field, kind] = r.fields.front();
        cases.push_back({"\"" + field + "\" as a 10 MiB list of numbers", withField(r.refused, field, numbers),
                         bad});
    }
    for (const auto& [field, kind] : r.fields) {
        for (int v = 0;; ++v) {
            std::string wrong = wrongValueFor(kind, v);
            if (wrong.empty()) {
                break;
            }
            // Where the refused body already has the field, the key stands there twice with the
            // wrong value last: {"quantity":0} becomes {"quantity":0,"quantity":"12"}.
            cases.push_back({"\"" + field + "\" as " + wrong, withField(r.refused, field, wrong), bad});
        }
        // Unknown keys do not make an unreadable body readable.
        cases.push_back({"\"" + field + "\" of a wrong type beside unknown keys",
                         withField(withField(r.refused, field, wrongValueFor(kind, 0)), "zz_extra", R"({"a":[1,2,3]})"),
                         bad});
        // A later duplicate key overrides the earlier one, wrong type included.
        cases.push_back({"\"" + field + "\" repeated with a wrong type",
                         withField(r.refused, field, wrongValueFor(kind, 0)).insert(1, "\"" + field + "\":null,"),
                         bad});
        cases.push_back({"\"" + field + "\" nested 60 deep",
                         withField(r.refused, field, std::string(60, '[') + std::string(60, ']')), bad});
    }
    cases.insert(cases.end(), r.extra.begin(), r.extra.end());
    // A body longer than its route takes is refused before it is read.
    for (Case& c : cases) {
        // Runs after the route's extra cases are added, so it covers them too. The 100,000 opening
        // brackets exceed 65,536 bytes and become a 413 on a 64 KB route, but keep the
        // unreadable-body answer on a 1 MB one. A body of exactly the limit is not changed.
        if (c.body.size() > bodyLimitOf(r)) {
            c.expected = kTooLarge;
        }
    }
    return cases;
}


std::size_t checkRoutes(const std::string& baseUrl, db::Pool& pool, const std::vector<Route>& routes) {
    std::size_t checked = 0;
    for (const Route& route : routes) {
        const auto before = fingerprint(pool);
        std::map<std::string, std::string> headers = route.headers;
        headers["Content-Type"] = "application/json";
        for (const Case& c : casesFor(route)) {
            SCOPED_TRACE(route.name + ": " + c.name);
            testing::HttpResponse res;
            try {
                res = testing::request(route.method, baseUrl + route.path, c.body, headers);
            } catch (const std::exception& e) {
                // A request without an answer fails the test but does not end the run, and it is
                // left out of the count.
                ADD_FAILURE() << "no answer: " << e.what();
                continue;
            }
            EXPECT_EQ(res.status, c.expected.status) << res.body.substr(0, 300);
            if (!c.expected.code.empty()) {
                EXPECT_EQ(errorCode(res), c.expected.code) << res.body.substr(0, 300);
            }
            if (!c.expected.message.empty()) {
                EXPECT_EQ(errorMessage(res), c.expected.message);
            }
            ++checked;
        }
        // Checked per route, so that a write is laid at the door of its route.
        EXPECT_EQ(changedTables(before, fingerprint(pool)), std::vector<std::string>{})
            << route.name << " wrote to these tables";
    }
    return checked;
}

} // namespace veltmark::resilience::malformed
