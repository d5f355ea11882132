// Guarantees that the real server program mounts /api/customers and
// /api/documents behind their guards and writes the modules' failure lines to
// its log.

#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/testing/server_suite.hpp"

#include <gtest/gtest.h>

namespace veltmark {
namespace {

namespace vt = veltmark::testing;

// The server is started once for the suite and shared by its tests, so a test added here sees the
// data and log lines that earlier ones left.
class CustomersDocumentsServerProgram : public vt::ServerSuite {
protected:
    static void SetUpTestSuite() { startServer({{"APP_ENV", "development"}}, false); }
};

// Follows one new business through a customer, a document linked to it and a read back, then
// provokes one failure in each module to have a log line to look for.
TEST_F(CustomersDocumentsServerProgram, MountsCustomersAndDocuments) {
    const std::string base = server().baseUrl();

    auto owner = authtest::createOwner(pool(), "documents@example.com", "Print Shop");
    auto headers = owner.headers();
    headers["Content-Type"] = "application/json";
    auto customer = vt::request("POST", base + "/api/customers", R"({"name":"Ann","phone":"0700"})", headers);
    // An assertion that ends the test, because the id read below exists only in a successful
    // answer.
    ASSERT_EQ(customer.status, 201) << customer.body << server().log();
    EXPECT_EQ(customer.json().at("customer_code"), "CUS-00001");
    std::string customerId(customer.json().at("id").as_string());

    // Sends "quote" to go through the type's normalisation; the QUO number shows that it was taken
    // as a quotation.
    auto created = vt::request("POST", base + "/api/documents",
                               R"({"document_type":"quote","customer_id":")" + customerId +
                                   R"(","items":[{"item_name":"Banner","quantity":2,"unit_price":0.1}]})",
                               headers);
    ASSERT_EQ(created.status, 201) << created.body << server().log();
    EXPECT_EQ(created.json().at("document_number"), "QUO-00001");
    std::string id(created.json().at("id").as_string());
    auto read = vt::request("GET", base + "/api/documents/" + id, {}, owner.headers());
    ASSERT_EQ(read.status, 200) << read.body;
    // Compared exactly: twice the double 0.1 is the very double written as 0.2.
    EXPECT_EQ(read.json().at("subtotal").to_number<double>(), 0.2);
    // The same paths without the owner's headers must be turned away.
    EXPECT_EQ(vt::request("GET", base + "/api/documents").status, 401);
    EXPECT_EQ(vt::request("GET", base + "/api/customers").status, 401);

    // A well-formed uuid that names no document, so the answer is "not found" and not a malformed
    // id.
    auto missing = vt::request("DELETE", base + "/api/documents/00000000-0000-4000-8000-000000000000", {},
                               owner.headers());
    EXPECT_EQ(missing.status, 404);
    // The phone is left out on purpose; the log line below must name it.
    auto refused = vt::request("POST", base + "/api/customers", R"({"name":"Ben"})", headers);
    EXPECT_EQ(refused.status, 400);
    // Each line is written before its answer is sent.
    EXPECT_NE(server().log().find("documents archive_document failed status=404 method=DELETE "
                                  "path=/api/documents/00000000-0000-4000-8000-000000000000 client=127.0.0.1 "
                                  "error=document not found"),
              std::string::npos)
        << server().log();
    EXPECT_NE(server().log().find("customers create_customer failed status=400 method=POST path=/api/customers "
                                  "client=127.0.0.1 error=invalid customer input: phone number is required"),
              std::string::npos)
        << server().log();
}

} // namespace
} // namespace veltmark
