// Guarantees that the real server program mounts the stock routes under
// /api/stock and the catalogue in the storefront group, behind their guards,
// and writes the module's failure line to its log.

#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/testing/server_suite.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace veltmark {
namespace {

namespace vt = veltmark::testing;

// The server is started once, before the suite's first test, so tests added here would share its
// state and its log.
class StockServerProgram : public vt::ServerSuite {
protected:
    static void SetUpTestSuite() { startServer({{"APP_ENV", "development"}}, false); }
};

// The steps build on each other: the restock needs the created item, and the storefront checks
// read what both writes left behind.
TEST_F(StockServerProgram, MountsStockRoutesAndCatalogue) {
    const std::string base = server().baseUrl();

    auto owner = authtest::createOwner(pool(), "stock@example.com", "Hardware Shop");
    auto headers = owner.headers();
    headers["Content-Type"] = "application/json";
    auto created = vt::request("POST", base + "/api/stock/items",
                               R"({"name":"Hammer","category":"Tools","quantity":3,"cost_price":10,)"
                               R"("selling_price":15,"image_data":"data:image/png;base64,SGVsbG8="})",
                               headers);
    // Stops the test here on failure, because the id read next exists only in a successful answer.
    ASSERT_EQ(created.status, 201) << created.body << server().log();
    std::string id(created.json().at("id").as_string());
    EXPECT_EQ(created.json().at("item_code"), "ITM-00001");

    auto restocked = vt::request("POST", base + "/api/stock/items/" + id + "/restocks",
                                 R"({"quantity":2,"cost_price":11,"selling_price":16})", headers);
    ASSERT_EQ(restocked.status, 200) << restocked.body;
    // The opening 3 plus the restocked 2.
    EXPECT_EQ(restocked.json().at("quantity").to_number<double>(), 5);
    auto movements = vt::request("GET", base + "/api/stock/items/" + id + "/movements", {}, owner.headers());
    // One movement is the opening stock written by the creation, the other is the restock.
    EXPECT_EQ(movements.json().at("movements").as_array().size(), 2u);
    // Sent without the owner's headers, so the guard must answer before the handler does.
    EXPECT_EQ(vt::request("GET", base + "/api/stock/items").status, 401);

    std::string key = authtest::createAPIKey(pool(), owner.businessId, "secret");
    // This lookup goes by item code, while the image request below uses the id; both forms must
    // find the product.
    auto product = vt::request("GET", base + "/api/v1/storefront/products/ITM-00001", {}, {{"X-API-Key", key}});
    ASSERT_EQ(product.status, 200) << product.body;
    // The restock's cost price replaces the old one; an average over 3 at 10 and 2 at 11 would
    // give 10.4.
    EXPECT_EQ(product.json().at("data").at("cost_price").to_number<double>(), 11);
    auto image = vt::request("GET", base + "/api/v1/storefront/products/" + id + "/image", {}, {{"X-API-Key", key}});
    EXPECT_EQ(image.status, 200);
    // The storefront serves the decoded bytes, "SGVsbG8=" being base64 for "Hello", under the type
    // taken from the data URL.
    EXPECT_EQ(image.body, "Hello");
    EXPECT_EQ(image.header("Content-Type"), "image/png");
    auto categories = vt::request("GET", base + "/api/v1/storefront/categories", {}, {{"X-API-Key", key}});
    // Compares the raw body, so the envelope and its spacing are fixed as well as the category.
    EXPECT_EQ(categories.body, R"({"data":["Tools"]})");
    EXPECT_EQ(vt::request("GET", base + "/api/v1/storefront/products").status, 401);

    auto missing = vt::request("GET", base + "/api/stock/items/00000000-0000-4000-8000-000000000000", {},
                               owner.headers());
    EXPECT_EQ(missing.status, 404);
    const std::string expected = "stock get_item failed status=404 method=GET "
                                 "path=/api/stock/items/00000000-0000-4000-8000-000000000000 client=127.0.0.1 "
                                 "error=stock item not found";
    // The log line may arrive after the response does, so it is polled for. The check that follows
    // decides the result and prints the log on failure.
    veltmark::testing::eventually([&] { return server().log().find(expected) != std::string::npos; });
    EXPECT_NE(server().log().find(expected), std::string::npos) << server().log();
}

} // namespace
} // namespace veltmark
