// Guarantees that the real server program mounts the sales routes under
// /api/pos and the order routes in the storefront group, behind their guards,
// and writes the module's failure line to its log.

#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/testing/server_suite.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace veltmark {
namespace {

namespace vt = veltmark::testing;

// Drives the running server over HTTP, using pool() to put the rows it needs straight into the
// database. The one test is a sequence whose steps build on each other: a till sale takes the
// first receipt number, a storefront order of the same business takes the second and is looked up
// by it, and a failed delete then leaves its line in the log. Reordering the steps changes the
// expected numbers and list size.
class PosServerProgram : public vt::ServerSuite {
protected:
    // Runs once before the suite's first test, so tests added here share one server and its log.
    static void SetUpTestSuite() { startServer({{"APP_ENV", "development"}}, false); }
};

TEST_F(PosServerProgram, MountsSalesAndStorefrontOrderRoutes) {
    auto owner = authtest::createOwner(pool(), "till@example.com", "Corner Shop");
    // Five units cover both the two sold at the till and the one ordered online.
    std::string item = pool().exec("INSERT INTO stock_items (business_id, name, quantity, selling_price) "
                                   "VALUES ($1, 'Soap', 5, 2.5) RETURNING id::text",
                                   {owner.businessId})[0].get<std::string>(0);
    auto headers = owner.headers();
    headers["Content-Type"] = "application/json";

    // 2 x 2.5 = 5 is paid in full. With less paid, createSale would refuse the sale, as it names
    // no customer.
    auto sale = vt::request("POST", url("/api/pos/sales"),
                            R"({"amount_paid":5,"items":[{"stock_item_id":")" + item +
                                R"(","quantity":2,"unit_price":2.5}]})",
                            headers);
    ASSERT_EQ(sale.status, 201) << sale.body << server().log();
    EXPECT_EQ(sale.json().at("receipt_number"), "SAL-00001");
    EXPECT_FALSE(sale.header("X-Request-ID").empty());

    // Must come before the storefront order, while the till sale is the only one.
    auto list = vt::request("GET", url("/api/pos/sales"), {}, owner.headers());
    EXPECT_EQ(list.status, 200);
    EXPECT_EQ(list.json().at("sales").as_array().size(), 1u);
    EXPECT_EQ(vt::request("GET", url("/api/pos/sales")).status, 401);

    std::string key = authtest::createAPIKey(pool(), owner.businessId, "publishable");
    auto order = vt::request("POST", url("/api/v1/storefront/orders"),
                             R"({"customer_name":"Web","customer_phone":"1","items":[{"product_id":")" + item +
                                 R"(","quantity":1}]})",
                             {{"X-API-Key", key}, {"Content-Type", "application/json"}});
    ASSERT_EQ(order.status, 201) << order.body;
    EXPECT_EQ(order.json().at("data").at("receipt_number"), "SAL-00002");
    auto tracked = vt::request("GET", url("/api/v1/storefront/orders/SAL-00002"), {}, {{"X-API-Key", key}});
    EXPECT_EQ(tracked.status, 200);
    EXPECT_EQ(vt::request("GET", url("/api/v1/storefront/orders/SAL-00002")).status, 401);

    // A well-formed id that names no sale, so the request passes the guard and fails in
    // deleteSale's lookup.
    auto missing = vt::request("DELETE", url("/api/pos/sales/00000000-0000-4000-8000-000000000000"), {},
                               owner.headers());
    EXPECT_EQ(missing.status, 404);
    const std::string expected = "pos delete_sale failed status=404 method=DELETE "
                                 "path=/api/pos/sales/00000000-0000-4000-8000-000000000000 client=127.0.0.1 "
                                 "error=sale not found";
    // The line may reach the log after the response arrives, hence the wait; the check below
    // decides and prints the log on failure.
    veltmark::testing::eventually([&] { return server().log().find(expected) != std::string::npos; });
    EXPECT_NE(server().log().find(expected), std::string::npos) << server().log();
}

} // namespace
} // namespace veltmark
