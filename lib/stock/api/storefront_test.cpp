// Guarantees the storefront catalogue over HTTP on a real database: paging
// and filters, what publishable and secret keys see, lookups by id or code,
// and the image route's bytes, types and bare 404s.

#include "lib/stock/api/testing/stock_harness.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace veltmark::stocktest {
namespace {

// Adds nothing to StockTest but a suite name of its own for these tests.
class StorefrontTest : public StockTest {};

// "Hello" in base64.
constexpr const char* kHelloBase64 = "SGVsbG8=";

// Keeps the order of the answer, so comparing the result checks sorting as well as filtering.
std::vector<std::string> names(const HttpResponse& r) {
    std::vector<std::string> out;
    // The loop refers into this value, so it has to outlive the loop.
    json::Value answer = r.json();
    for (const auto& p : answer.at("data").as_array()) {
        out.emplace_back(p.at("name").as_string());
    }
    return out;
}

TEST_F(StorefrontTest, ListPagesNewestFirstAndEchoesTheQuery) {
    Shop shop(server());
    std::string key = shop.apiKey("publishable");
    for (int i = 1; i <= 3; ++i) {
        // P1 gets quantity 0, P2 gets 1 and P3 gets 2. Newest first puts P1 at index 2, which is
        // why the checks below expect that entry to be out of stock.
        shop.createItem({{"name", "P" + std::to_string(i)}, {"quantity", i - 1}});
    }
    HttpResponse r = shop.storefront("/products", key);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(names(r), (std::vector<std::string>{"P3", "P2", "P1"}));
    // The total can be exact although the suite shares one database, because it counts only the
    // items of this new shop. With no query the limit is 50.
    EXPECT_EQ(json::stringify(r.json().at("meta")), R"({"total":3,"count":3,"limit":50,"offset":0})");
    EXPECT_EQ(r.json().at("data").at(2).at("in_stock"), false);
    EXPECT_EQ(r.json().at("data").at(2).at("quantity_available").to_number<double>(), 0);

    struct Case {
        const char* query;
        std::size_t count;
        const char* meta;
    };
    // The meta repeats the limit and offset as asked, even where the page does not follow them.
    // Limits of 0 and -5 still give all three products, and "abc" is echoed as 0. An offset of -10
    // reads from the start. With limit 2 and offset 2 only 3 - 2 = 1 product is left.
    const Case cases[] = {
        {"?limit=0", 3, R"({"total":3,"count":3,"limit":0,"offset":0})"},
        {"?limit=-5", 3, R"({"total":3,"count":3,"limit":-5,"offset":0})"},
        {"?limit=abc", 3, R"({"total":3,"count":3,"limit":0,"offset":0})"},
        {"?limit=500", 3, R"({"total":3,"count":3,"limit":500,"offset":0})"},
        {"?limit=2", 2, R"({"total":3,"count":2,"limit":2,"offset":0})"},
        {"?limit=2&offset=2", 1, R"({"total":3,"count":1,"limit":2,"offset":2})"},
        {"?offset=-10", 3, R"({"total":3,"count":3,"limit":50,"offset":-10})"},
    };
    for (const Case& c : cases) {
        HttpResponse page = shop.storefront(std::string("/products") + c.query, key);
        EXPECT_EQ(page.json().at("data").as_array().size(), c.count) << c.query;
        EXPECT_EQ(json::stringify(page.json().at("meta")), c.meta) << c.query;
    }
}

TEST_F(StorefrontTest, PagesHoldAtMostAHundredProducts) {
    Shop shop(server());
    std::string key = shop.apiKey("publishable");
    // One statement makes 120 items, more than the largest page holds, without sending 120
    // requests.
    pool().exec("INSERT INTO stock_items (business_id, name) SELECT $1, 'Bulk ' || g FROM generate_series(1, 120) g",
                {shop.businessId()});
    // A limit over 100 falls back to the default of 50 and is not cut to 100, so asking for 101
    // gives fewer products than asking for 100. Offset 100 leaves 120 - 100 = 20. The total stays
    // 120 whatever the page.
    const std::pair<const char*, std::size_t> cases[] = {
        {"", 50}, {"?limit=100", 100}, {"?limit=101", 50}, {"?limit=1", 1}, {"?offset=100", 20}};
    for (const auto& [query, count] : cases) {
        HttpResponse r = shop.storefront(std::string("/products") + query, key);
        EXPECT_EQ(r.json().at("data").as_array().size(), count) << query;
        EXPECT_EQ(r.json().at("meta").at("total").as_int64(), 120) << query;
    }
}

// Items received together share one creation time. Read page by page, the
// catalogue gives every product exactly once, newest first, and items of the
// same time come by descending id, so that no page repeats or skips one.
TEST_F(StorefrontTest, PagesOfItemsOfOneTimeNeitherRepeatNorSkip) {
    Shop shop(server());
    std::string key = shop.apiKey("publishable");
    // Two items an hour newer, thirty of one time, two an hour older; the
    // name tells which of the three times an item has.
    pool().exec("INSERT INTO stock_items (business_id, name, created_at) "
                "SELECT $1, CASE WHEN g <= 2 THEN 'a' WHEN g <= 32 THEN 'b' ELSE 'c' END || g, "
                "       now() - (CASE WHEN g <= 2 THEN -1 WHEN g <= 32 THEN 0 ELSE 1 END) * interval '1 hour' "
                "FROM generate_series(1, 34) g",
                {shop.businessId()});
    // With statistics, as autovacuum keeps them, the database sorts a small
    // shop's few items rather than reading them by the index, and its sort
    // keeps no order among equal keys from one page's limit to the next.
    pool().exec("ANALYZE stock_items");
    // Has to match the end of generate_series above: 2 + 30 + 2 rows.
    constexpr std::size_t kItems = 34;

    // Size 4 takes nine reads, the last at offset 32 with two products; size 7 takes five, the
    // last at offset 28 with six. Both put page borders inside the thirty items of one time, where
    // an unstable order would show. Size 34 reads everything at once.
    for (const int pageSize : {4, 7, 34}) {
        std::vector<std::pair<std::string, std::string>> read; // (time group, id)
        for (std::size_t offset = 0; offset < kItems; offset += static_cast<std::size_t>(pageSize)) {
            HttpResponse r = shop.storefront(
                "/products?limit=" + std::to_string(pageSize) + "&offset=" + std::to_string(offset), key);
            ASSERT_EQ(r.status, 200) << r.body;
            const json::Value answer = r.json();
            for (const auto& p : answer.at("data").as_array()) {
                // The first letter stands for the creation time: "a" is an hour ahead, "b" is now
                // and "c" an hour back. Rising letters therefore mean falling times.
                read.emplace_back(std::string(p.at("name").as_string()).substr(0, 1),
                                  std::string(p.at("id").as_string()));
            }
        }
        // The count alone proves little, since one product repeated and another skipped also give
        // 34. Together with the check for distinct ids below it shows that each product came once.
        // It is an ASSERT because the order check means nothing on an incomplete list.
        ASSERT_EQ(read.size(), kItems) << "page size " << pageSize;
        std::set<std::string> distinct;
        for (std::size_t i = 0; i < read.size(); ++i) {
            // insert reports false in second when the id is already in the set.
            EXPECT_TRUE(distinct.insert(read[i].second).second)
                << "page size " << pageSize << ": product " << read[i].second << " came twice";
            if (i > 0) {
                const auto& [group, id] = read[i];
                const auto& [previousGroup, previousId] = read[i - 1];
                // Either the time group moves on to an older one, or it stays and the id gets
                // smaller. The ids are compared as text, and strictly.
                EXPECT_TRUE(previousGroup < group || (previousGroup == group && previousId > id))
                    << "page size " << pageSize << ": " << previousGroup << " " << previousId << " came before "
                    << group << " " << id;
            }
        }
    }
}

TEST_F(StorefrontTest, ListFilters) {
    Shop shop(server());
    std::string key = shop.apiKey("publishable");
    shop.createItem({{"name", "Tea"}, {"category", "Drinks"}, {"brand", "Lipton"}});
    shop.createItem({{"name", "Coffee"}, {"category", "Drinks"}, {"brand", "Nescafe"}});
    // This category is literally named "All Categories". The filter value "All" means no filter,
    // while "All Categories" has to work as an ordinary name and find just this item.
    shop.createItem({{"name", "Bread"}, {"category", "All Categories"}});
    // The archived item matches both the Drinks filter and the search for "TEA", so either list
    // would show it if archived items were not left out.
    std::string gone(shop.createItem({{"name", "Old Tea"}, {"category", "Drinks"}}).at("id").as_string());
    shop.del("/api/stock/items/" + gone);

    using Names = std::vector<std::string>;
    EXPECT_EQ(names(shop.storefront("/products?category=Drinks", key)), (Names{"Coffee", "Tea"}));
    // Categories match by exact case, unlike the search below, where "TEA" finds "Tea".
    EXPECT_EQ(names(shop.storefront("/products?category=drinks", key)), Names{});
    EXPECT_EQ(names(shop.storefront("/products?category=All&brand=All", key)), (Names{"Bread", "Coffee", "Tea"}));
    EXPECT_EQ(names(shop.storefront("/products?category=All%20Categories", key)), Names{"Bread"});
    EXPECT_EQ(names(shop.storefront("/products?brand=Lipton", key)), Names{"Tea"});
    EXPECT_EQ(names(shop.storefront("/products?search=TEA", key)), Names{"Tea"});
    EXPECT_EQ(shop.storefront("/products?search=zzz", key).body,
              R"({"data":[],"meta":{"total":0,"count":0,"limit":50,"offset":0}})");
    // Two live items share Drinks, yet it is listed once.
    EXPECT_EQ(shop.storefront("/categories", key).body, R"({"data":["All Categories","Drinks"]})");
}

TEST_F(StorefrontTest, SecretKeysAlsoSeeInternalFields) {
    Shop shop(server());
    // The cost is set to 0 on purpose: a secret key has to see the field even when its value is
    // zero.
    std::string id(shop.createItem({{"name", "Cup"},
                                    {"cost_price", 0},
                                    {"selling_price", 3},
                                    {"quantity", 2},
                                    {"notes", "fragile"},
                                    {"image_data", kHelloBase64}})
                       .at("id")
                       .as_string());
    HttpResponse pub = shop.storefront("/products/" + id, shop.apiKey("publishable"));
    ASSERT_EQ(pub.status, 200) << pub.body;
    // Comparing the whole text pins the fields and their order, so an internal field such as
    // cost_price or notes showing up for a publishable key fails the test.
    EXPECT_EQ(json::stringify(pub.json()),
              R"({"data":{"id":")" + id +
                  R"(","item_code":"ITM-00001","name":"Cup","brand":"","category":"","selling_price":3,)"
                  R"("quantity_available":2,"in_stock":true,"image_url":"/api/v1/storefront/products/)" +
                  id + R"(/image"}})");

    HttpResponse secret = shop.storefront("/products/" + id, shop.apiKey("secret"));
    json::Object product = secret.json().at("data").as_object();
    EXPECT_EQ(product.at("cost_price").to_number<double>(), 0);
    EXPECT_EQ(product.at("low_stock_threshold").to_number<double>(), 0);
    EXPECT_EQ(product.at("tracking_type"), "bulk");
    EXPECT_EQ(product.at("notes"), "fragile");

    // An item with neither image nor notes leaves those keys out altogether, whereas cost_price is
    // present although it was never given.
    std::string plain(shop.createItem({{"name", "Plate"}}).at("id").as_string());
    json::Object bare = shop.storefront("/products/" + plain, shop.apiKey("secret")).json().at("data").as_object();
    EXPECT_FALSE(bare.contains("image_url"));
    EXPECT_FALSE(bare.contains("notes"));
    EXPECT_TRUE(bare.contains("cost_price"));
}

TEST_F(StorefrontTest, ProductsAreFoundByIdOrExactCode) {
    Shop shop(server());
    std::string key = shop.apiKey("publishable");
    std::string id(shop.createItem({{"name", "Fan"}}).at("id").as_string());
    std::string upper = id;
    for (char& c : upper) {
        // The cast to unsigned char is needed because toupper is undefined for negative char
        // values.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(shop.storefront("/products/ITM-00001", key).json().at("data").at("id"), json::Value(id));
    // Codes and ids both match by exact case, so the lower-case code and the upper-case id answer
    // just like an identifier that does not exist.
    for (const std::string& path :
         {std::string("/products/itm-00001"), "/products/" + upper, std::string("/products/nothing")}) {
        HttpResponse r = shop.storefront(path, key);
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_EQ(errorOf(r).at("code"), "stock_item_not_found") << path;
        EXPECT_EQ(errorOf(r).at("message"), "Stock item not found.") << path;
    }
    // %20 decodes to a single space, which counts as no identifier and gives 400, not 404.
    HttpResponse blank = shop.storefront("/products/%20", key);
    EXPECT_EQ(blank.status, 400);
    EXPECT_EQ(errorOf(blank).at("code"), "invalid_id");
    EXPECT_EQ(errorOf(blank).at("message"), "Product identifier is required.");

    // Another business's key sees nothing of this shop, and an archived item
    // is gone from every route.
    Shop other(server());
    // Uses a secret key, the kind that sees more, so the 404 comes from the business and not from
    // the kind of key.
    EXPECT_EQ(other.storefront("/products/" + id, other.apiKey("secret")).status, 404);
    shop.del("/api/stock/items/" + id);
    EXPECT_EQ(shop.storefront("/products/" + id, key).status, 404);
    EXPECT_TRUE(names(shop.storefront("/products", key)).empty());
}

TEST_F(StorefrontTest, ImagesAreServedAsBytes) {
    Shop shop(server());
    std::string key = shop.apiKey("publishable");
    struct Case {
        std::string stored;
        const char* contentType;
    };
    // PNG and WebP keep their type, which is read without regard to case and answered in lower
    // case. GIF, and base64 without a data prefix, are answered as image/jpeg. The last case has a
    // line break inside the base64, which decoding has to skip. All five decode to "Hello".
    const Case cases[] = {
        {std::string("data:image/png;base64,") + kHelloBase64, "image/png"},
        {std::string("data:IMAGE/WEBP;base64,") + kHelloBase64, "image/webp"},
        {std::string("data:image/gif;base64,") + kHelloBase64, "image/jpeg"},
        {kHelloBase64, "image/jpeg"},
        {"SGVs\r\nbG8=", "image/jpeg"},
    };
    for (const Case& c : cases) {
        std::string id(shop.createItem({{"name", "Pic"}, {"image_data", c.stored}}).at("id").as_string());
        HttpResponse r = shop.storefront("/products/" + id + "/image", key);
        EXPECT_EQ(r.status, 200) << c.stored;
        EXPECT_EQ(r.body, "Hello") << c.stored;
        EXPECT_EQ(r.header("content-type"), c.contentType) << c.stored;
        // 86400 seconds let caches keep an image for one day.
        EXPECT_EQ(r.header("cache-control"), "public, max-age=86400") << c.stored;
        EXPECT_EQ(r.header("content-security-policy"), "") << c.stored;
    }

    // The data decodes to "<svg/>". An SVG opened as a page can run scripts, which the sandbox
    // policy turns off, and nosniff holds the browser to the declared type.
    std::string svg(
        shop.createItem({{"name", "Logo"}, {"image_data", "data:image/svg+xml;base64,PHN2Zy8+"}}).at("id").as_string());
    HttpResponse r = shop.storefront("/products/" + svg + "/image", key);
    EXPECT_EQ(r.body, "<svg/>");
    EXPECT_EQ(r.header("content-type"), "image/svg+xml");
    EXPECT_EQ(r.header("x-content-type-options"), "nosniff");
    EXPECT_EQ(r.header("content-security-policy"), "sandbox");

    // Every failure is a bare 404: no image, undecodable data, archived.
    std::string none(shop.createItem({{"name", "None"}}).at("id").as_string());
    // "@" is outside the base64 alphabet. createItem still expects 201 here, so bad data is
    // accepted when stored and only shows when the image is asked for.
    std::string broken(
        shop.createItem({{"name", "Broken"}, {"image_data", "data:image/png;base64,@@@"}}).at("id").as_string());
    // This image was served just above, so its 404 below comes from the archiving and not from its
    // data.
    shop.del("/api/stock/items/" + svg);
    for (const std::string& id : {none, broken, svg, std::string("not-a-uuid")}) {
        HttpResponse missing = shop.storefront("/products/" + id + "/image", key);
        EXPECT_EQ(missing.status, 404) << id;
        EXPECT_EQ(missing.body, "") << id;
        // The failure carries no caching header, so caches are not told to keep it for a day as
        // they are with an image.
        EXPECT_EQ(missing.header("cache-control"), "") << id;
    }
}

TEST_F(StorefrontTest, KeyIsRequired) {
    Shop shop(server());
    // Sent without Shop::storefront, because that helper puts an X-API-Key header on every
    // request.
    HttpResponse r = testing::request("GET", server().url("/api/v1/storefront/products"));
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(errorOf(r).at("code"), "missing_api_key");
}

} // namespace
} // namespace veltmark::stocktest
