// Malformed bodies on every write route: truncated JSON, wrong types, huge
// numbers, NaN-like texts, deep nesting, invalid UTF-8, bodies of 10 MiB and
// more, duplicate and unknown keys. Each one gets the route's own refusal and
// leaves every table of the database exactly as it was.

#include "tests/resilience/support/resilience.hpp"

#include "lib/core/auth/api/test_fixtures.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace veltmark;
namespace vt = veltmark::testing;
namespace rs = veltmark::resilience;

namespace {

enum class Kind { Text, Bool, Number, TextList, ObjectList };

struct Answer {
    long status;
    std::string code;    // empty: not a JSON envelope
    std::string message; // empty: any
};

enum class Guard { None, Session, SessionAndBusiness };

/// One write route and what it answers.
struct Route {
    std::string name;
    std::string path;
    Guard guard;
    /// The answer to a body that cannot be bound.
    Answer unbound;
    /// The fields the handler reads, with their JSON kinds.
    std::vector<std::pair<std::string, Kind>> fields;
    /// A well-formed body that the route refuses without writing, and how.
    std::string refused;
    Answer refusedAnswer;
    /// The answer to a text field holding a NUL character (PostgreSQL text
    /// cannot hold one, so it may never reach a row cut short).
    std::string nulBody;
    Answer nulAnswer;
};

/// One malformed request for a route.
struct Case {
    std::string name;
    std::string body;
    Answer expected;
};

const Answer kBadBody{400, "invalid_request", "Request body is invalid."};
const Answer kTooLarge{413, "", ""};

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
    return body.substr(0, body.size() - 1) + (body.size() > 2 ? "," : "") + "\"" + key + "\":" + rawValue + "}";
}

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
    for (const auto& [field, kind] : r.fields) {
        for (int v = 0;; ++v) {
            std::string wrong = wrongValueFor(kind, v);
            if (wrong.empty()) {
                break;
            }
            cases.push_back({"\"" + field + "\" as " + wrong, withField(r.refused, field, wrong), bad});
            // Unknown keys do not make an unreadable body readable.
            cases.push_back({"\"" + field + "\" as " + wrong + " beside unknown keys",
                             withField(withField(r.refused, field, wrong), "zz_extra", R"({"a":[1,2,3]})"), bad});
        }
        // A later duplicate key overrides the earlier one, wrong type included.
        cases.push_back({"\"" + field + "\" repeated with a wrong type",
                         withField(r.refused, field, wrongValueFor(kind, 0)).insert(1, "\"" + field + "\":null,"),
                         bad});
        cases.push_back({"\"" + field + "\" as a 10 MiB list of numbers",
                         withField(r.refused, field,
                                   "[" + [] {
                                       std::string s;
                                       s.reserve(10 * 1024 * 1024);
                                       while (s.size() < 10 * 1024 * 1024) {
                                           s += "1234567,";
                                       }
                                       return s + "1";
                                   }() + "]"),
                         bad});
        cases.push_back({"\"" + field + "\" nested 60 deep",
                         withField(r.refused, field, std::string(60, '[') + std::string(60, ']')), bad});
    }
    return cases;
}

class MalformedInput : public ::testing::Test {
protected:
    void SetUp() override {
        if (vt::clusterUrl().empty()) {
            GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
        }
    }
};

TEST_F(MalformedInput, EveryWriteRouteRefusesMalformedBodiesAndWritesNothing) {
    vt::TestDatabase db;
    auto owner = authtest::createOwner(*db.pool());
    rs::TestServer server({.databaseUrl = db.url(), .yaml = {}, .env = {{"AUTH_OTP_HASH_SECRET", "malformed-input"}}});
    const std::string base = server.baseUrl();

    const std::vector<Route> routes = {
        {"code request", "/api/auth/otp/request", Guard::None, kBadBody,
         {{"email", Kind::Text}, {"mode", Kind::Text}, {"name", Kind::Text}, {"full_name", Kind::Text},
          {"business_name", Kind::Text}, {"company_website", Kind::Text}},
         R"({"email":"not-an-address","mode":"login"})",
         {400, "invalid_input", "invalid auth input: email is invalid"},
         R"({"email":"owner@example.com\u0000x","mode":"login"})",
         {400, "invalid_input", "invalid auth input: email is invalid"}},
        {"code check", "/api/auth/otp/verify", Guard::None, kBadBody,
         {{"email", Kind::Text}, {"code", Kind::Text}},
         R"({"email":"owner@example.com","code":"12ab56"})",
         {401, "invalid_otp", "The code is invalid."},
         R"({"email":"owner@example.com","code":"123456\u0000"})",
         {401, "invalid_otp", "The code is invalid."}},
        {"business PIN check", "/api/auth/business/verify-pin", Guard::Session, kBadBody,
         {{"business_id", Kind::Text}, {"pin", Kind::Text}},
         R"({"business_id":"00000000-0000-0000-0000-000000000000","pin":"1234"})",
         {403, "business_forbidden", "You do not have access to this business."},
         R"({"business_id":")" + owner.businessId + R"(\u0000","pin":"1234"})",
         {500, "server_error", "Something went wrong."}},
        {"business PIN change", "/api/auth/business/pin", Guard::SessionAndBusiness, kBadBody,
         {{"business_id", Kind::Text}, {"current_pin", Kind::Text}, {"new_pin", Kind::Text},
          {"pin_enabled", Kind::Bool}},
         R"({"new_pin":"NaN","pin_enabled":true})",
         {400, "invalid_input", "invalid auth input: pin must be 4 to 6 digits"},
         R"({"new_pin":"1234\u0000","pin_enabled":true})",
         {400, "invalid_input", "invalid auth input: pin must be 4 to 6 digits"}},
        {"API key create", "/api/auth/api-keys", Guard::SessionAndBusiness,
         {400, "invalid_request", "Invalid request body."},
         {{"name", Kind::Text}, {"key_type", Kind::Text}, {"permissions", Kind::TextList}},
         R"({"name":"refused","permissions":"storefront.read"})",
         {400, "invalid_request", "Invalid request body."},
         R"({"name":"cut\u0000short"})",
         {500, "server_error", "Failed to generate API key."}},
        {"Google code exchange", "/api/auth/google/exchange", Guard::None,
         {400, "invalid_request", "Authorization code and redirect_uri are required."},
         {{"code", Kind::Text}, {"redirect_uri", Kind::Text}},
         R"({"code":"","redirect_uri":"http://127.0.0.1:1/callback"})",
         {400, "invalid_request", "Authorization code and redirect_uri are required."},
         R"({"code":"\u0000","redirect_uri":""})",
         {400, "invalid_request", "Authorization code and redirect_uri are required."}},
        {"Google code exchange at the root", "/auth/google/exchange", Guard::None,
         {400, "invalid_request", "Authorization code and redirect_uri are required."},
         {{"code", Kind::Text}, {"redirect_uri", Kind::Text}},
         R"({"code":"abc","redirect_uri":""})",
         {400, "invalid_request", "Authorization code and redirect_uri are required."},
         R"({"code":"","redirect_uri":"\u0000"})",
         {400, "invalid_request", "Authorization code and redirect_uri are required."}},
    };

    // Warm the session cache so that a guard's first load is not what changes.
    ASSERT_EQ(vt::request("GET", base + "/api/auth/context", {}, owner.headers()).status, 200);
    std::size_t checked = 0;
    for (const Route& route : routes) {
        const auto before = rs::fingerprint(*db.pool());
        std::map<std::string, std::string> headers{{"Content-Type", "application/json"}};
        if (route.guard != Guard::None) {
            headers["Authorization"] = "Bearer " + owner.token;
        }
        if (route.guard == Guard::SessionAndBusiness) {
            headers["X-Business-ID"] = owner.businessId;
        }
        for (const Case& c : casesFor(route)) {
            SCOPED_TRACE(route.name + ": " + c.name);
            vt::HttpResponse res;
            try {
                res = vt::request("POST", base + route.path, c.body, headers, std::chrono::seconds(60));
            } catch (const std::exception& e) {
                ADD_FAILURE() << "no answer: " << e.what();
                continue;
            }
            EXPECT_EQ(res.status, c.expected.status) << res.body.substr(0, 300);
            if (!c.expected.code.empty()) {
                EXPECT_EQ(rs::errorCode(res), c.expected.code) << res.body.substr(0, 300);
            }
            if (!c.expected.message.empty()) {
                EXPECT_EQ(rs::errorMessage(res), c.expected.message);
            }
            ++checked;
        }
        // Attribute any write to the route that made it.
        EXPECT_EQ(rs::changedTables(before, rs::fingerprint(*db.pool())), std::vector<std::string>{})
            << route.name << " wrote to these tables";
    }
    std::printf("malformed requests checked: %zu\n", checked);
    EXPECT_TRUE(server.process().running());
}

TEST_F(MalformedInput, TextParametersWithANulCharacterAreRefusedNotCutShort) {
    vt::TestDatabase db;
    auto& pool = *db.pool();
    try {
        pool.exec("SELECT $1::text", {std::string("cut\0short", 9)});
        ADD_FAILURE() << "a text with a NUL character was sent";
    } catch (const db::DbError& e) {
        EXPECT_EQ(e.sqlState(), "22021") << e.what();
    }
    // Nothing was sent, so the same connection goes on working, in a
    // transaction too.
    EXPECT_EQ(pool.exec("SELECT $1::text", {"whole"})[0].get<std::string>(0), "whole");
    auto tx = pool.begin();
    EXPECT_THROW(tx.exec("SELECT $1::text", {std::string("\0", 1)}), db::DbError);
    EXPECT_THROW(tx.batch({{"SELECT 1", {}}, {"SELECT $1::text", {std::string("a\0", 2)}}}), db::DbError);
    tx.rollback();
    EXPECT_EQ(pool.exec("SELECT 1")[0].get<int>(0), 1);
}

} // namespace
