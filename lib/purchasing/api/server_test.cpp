// Guarantees that the real server program mounts the purchasing and supplier
// routes under /api behind their guards, serving one order from creation to
// receipt and one supplier, with the schema it brought up itself.

#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/testing/server_suite.hpp"

#include <gtest/gtest.h>

namespace veltmark {
namespace {

namespace vt = veltmark::testing;

// Runs one purchase through a live server over HTTP, each step feeding the next. The owner is
// written through the pool, and its headers authenticate the calls that must succeed. The order's
// answer supplies the order and line ids that the receipt needs, so creation has to come first.
class PurchasingServerProgram : public vt::ServerSuite {
protected:
    // Runs once before the suite's first test, so tests added here would share this server and its
    // data.
    static void SetUpTestSuite() { startServer({{"APP_ENV", "development"}}, false); }
};

TEST_F(PurchasingServerProgram, MountsPurchasingAndSupplierRoutes) {
    auto owner = authtest::createOwner(pool(), "buyer@example.com", "Corner Shop");
    auto headers = owner.headers();
    headers["Content-Type"] = "application/json";
    const std::string base = server().baseUrl() + "/api";

    auto supplier = vt::request("POST", base + "/suppliers", R"({"name":"Acme","phone":"0700"})", headers);
    // A failed status ends the test here, before the body is read as a supplier; the server's log
    // is printed with it.
    ASSERT_EQ(supplier.status, 201) << supplier.body << server().log();
    EXPECT_EQ(supplier.json().at("supplier_code"), "SUP-00001");
    EXPECT_EQ(vt::request("GET", base + "/suppliers/categories", {}, headers).status, 200);

    auto order = vt::request("POST", base + "/purchasing",
                             R"({"supplier_name":"Acme","items":[{"item_name":"Phone","quantity":1,)"
                             R"("unit_cost":90,"tracking_type":"serial"}]})",
                             headers);
    ASSERT_EQ(order.status, 201) << order.body;
    EXPECT_EQ(order.json().at("order_number"), "PO-00001");
    std::string id(order.json().at("id").as_string());
    std::string line(order.json().at("items").as_array()[0].at("id").as_string());
    // A serial line needs as many serials as its quantity: 1 unit, so exactly one here. None or
    // two would be refused with 400, as would a line id from another order.
    auto received = vt::request("POST", base + "/purchasing/" + id + "/receive",
                                R"({"items":[{"purchase_item_id":")" + line + R"(","serials":["IMEI-1"]}]})", headers);
    ASSERT_EQ(received.status, 200) << received.body;
    EXPECT_EQ(received.json().at("status"), "Received");
    // Sent without the owner's headers, so the guard must answer 401.
    EXPECT_EQ(vt::request("GET", base + "/purchasing").status, 401);
    EXPECT_EQ(vt::request("GET", base + "/suppliers").status, 401);
}

} // namespace
} // namespace veltmark
