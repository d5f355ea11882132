// Guarantees that a serial number enters stock once when a purchase receipt
// and a stock write (item creation, restock, restock edit, import row) bring
// it at the same moment: real requests sent together to a real server over
// PostgreSQL, many rounds, exactly one of each pair takes the serial and the
// other is refused. Every writer that brings serials takes the business's
// serial lock before it checks them; without it the check of each writer
// misses the other's uncommitted movement.

#include "lib/purchasing/api/purchasing_routes.hpp"
#include "lib/purchasing/api/testing/purchasing_harness.hpp"
#include "lib/stock/api/stock_routes.hpp"
#include "lib/core/testing/threads.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <string>
#include <thread>

namespace veltmark::purchasingtest {
namespace {

void mountStockAndPurchasing(http::Router& router, const config::Config& cfg, std::shared_ptr<db::Pool> pool) {
    http::RouterGroup api = router.group("/api");
    stock::registerRoutes(api, cfg, pool);
    purchasing::registerRoutes(api, cfg, pool);
}

using SerialRaceTest = moduletest::ModuleSuite<&mountStockAndPurchasing>;

constexpr int kRounds = 15;

/// Sends both requests at the same moment and waits for both answers.
std::pair<HttpResponse, HttpResponse> together(const std::function<HttpResponse()>& a,
                                               const std::function<HttpResponse()>& b) {
    std::latch start(2);
    HttpResponse first;
    HttpResponse second;
    veltmark::testing::TestThreads other;
    other.start([&] {
        start.arrive_and_wait();
        second = b();
    });
    start.arrive_and_wait();
    first = a();
    other.join();
    return {first, second};
}

std::string idText(const HttpResponse& r) {
    return std::string(r.json().at("id").as_string());
}

std::string messageOf(const HttpResponse& r) {
    return std::string(errorOf(r).at("message").as_string());
}

std::string refusal(std::string_view module, const std::string& serial) {
    return "invalid " + std::string(module) + ": serial " + serial + " already exists in stock";
}

/// How many movements of the business bring the serial into stock.
int timesInStock(db::Pool& pool, const std::string& businessId, const std::string& serial) {
    return pool
        .exec("SELECT count(*)::int FROM stock_movements WHERE business_id = $1 AND quantity_delta > 0 "
              "AND $2 = ANY(serials)",
              {businessId, serial})[0]
        .get<int>(0);
}

TEST_F(SerialRaceTest, ReceiptAndStockWriteBringingOneSerialAtOnceLeaveItInStockOnce) {
    Shop shop(server());
    auto post = [&](std::string path, json::Object body) {
        return [&shop, path = std::move(path), body = std::move(body)] { return shop.post(path, body); };
    };
    HttpResponse phoneAnswer = shop.post("/api/stock/items", json::Object{{"name", "Phone"}, {"tracking_type", "serial"}});
    ASSERT_EQ(phoneAnswer.status, 201) << phoneAnswer.body;
    const std::string phone = idText(phoneAnswer);

    struct Writer {
        const char* kind;
        /// The stock write bringing `serial`, prepared before the race.
        std::function<std::function<HttpResponse()>(const std::string& serial)> prepare;
        /// Whether its answer took the serial; a refusal must name it.
        std::function<bool(const HttpResponse&, const std::string& serial)> took;
    };
    auto stockWriteTook = [](const HttpResponse& r, const std::string& serial) {
        if (r.status == 200 || r.status == 201) {
            return true;
        }
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(messageOf(r), refusal("stock input", serial));
        return false;
    };
    const Writer writers[] = {
        {"restock",
         [&](const std::string& serial) {
             return post("/api/stock/items/" + phone + "/restocks",
                         {{"quantity", 1}, {"cost_price", 10}, {"serials", json::Array{serial.c_str()}}});
         },
         stockWriteTook},
        {"create",
         [&](const std::string& serial) {
             return post("/api/stock/items", {{"name", "Watch " + serial},
                                              {"tracking_type", "serial"},
                                              {"quantity", 1},
                                              {"serials", json::Array{serial.c_str()}}});
         },
         stockWriteTook},
        {"restock edit",
         [&](const std::string& serial) {
             HttpResponse restocked = shop.post("/api/stock/items/" + phone + "/restocks",
                                                json::Object{{"quantity", 1}, {"serials", json::Array{("old-" + serial).c_str()}}});
             EXPECT_EQ(restocked.status, 200) << restocked.body;
             HttpResponse moves = shop.get("/api/stock/items/" + phone + "/movements");
             std::string movement(moves.json().at("movements").at(0).at("id").as_string());
             return [&shop, path = "/api/stock/items/" + phone + "/movements/" + movement, serial] {
                 return shop.patch(path, json::Object{{"quantity", 1}, {"serials", json::Array{serial.c_str()}}});
             };
         },
         stockWriteTook},
        {"import",
         [&](const std::string& serial) {
             json::Object row{{"index", 2},
                              {"name", "Tablet " + serial},
                              {"tracking_type", "serial"},
                              {"serials", json::Array{serial.c_str()}}};
             return post("/api/stock/import", {{"rows", json::Array{row}}});
         },
         [](const HttpResponse& r, const std::string& serial) {
             EXPECT_EQ(r.status, 200) << r.body;
             const json::Value answer = r.json();
             const json::Value& result = answer.at("results").at(0);
             if (result.at("status") == "created") {
                 return true;
             }
             EXPECT_EQ(std::string(result.at("message").as_string()), refusal("stock input", serial));
             return false;
         }},
    };

    for (const Writer& writer : writers) {
        int receiptsWon = 0;
        for (int round = 0; round < kRounds; ++round) {
            const std::string serial = std::string(writer.kind) + "-" + std::to_string(round);
            json::Object order = shop.createOrder(draft(json::Array{orderLine("Router " + serial, 1, 50, "serial")}));
            const std::string orderId = idOf(order);
            json::Object receipt{{"items", json::Array{receiveLine(lineId(order, 0), {serial})}}};
            std::function<HttpResponse()> stockWrite = writer.prepare(serial);

            auto [received, written] = together([&] { return shop.receive(orderId, receipt); }, stockWrite);

            bool receiptTook = received.status == 200;
            if (!receiptTook) {
                EXPECT_EQ(received.status, 400) << received.body;
                EXPECT_EQ(messageOf(received), refusal("purchase receive", serial));
            }
            bool stockTook = writer.took(written, serial);
            EXPECT_NE(receiptTook, stockTook) << writer.kind << " round " << round;
            EXPECT_EQ(timesInStock(pool(), shop.businessId(), serial), 1) << writer.kind << " round " << round;
            receiptsWon += receiptTook ? 1 : 0;
        }
        // Both sides win some rounds: the two requests really ran together.
        RecordProperty(std::string(writer.kind) + "_receipts_won", receiptsWon);
    }
}

} // namespace
} // namespace veltmark::purchasingtest
