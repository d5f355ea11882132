// Guarantees purchasing under real concurrency on PostgreSQL: an order is
// received once however many receipts race, one serial enters stock once
// across orders, receipts and sales on the same items in opposite line order
// never fail a client and keep quantities equal to their movements, and
// parallel creates take consecutive numbers.

#include "lib/purchasing/api/testing/purchasing_harness.hpp"
#include "lib/core/testing/threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

namespace veltmark::purchasingtest {
namespace {

// Adds a suite name to PurchasingTest; the tests work on shops of their own.
class PurchaseConcurrencyTest : public PurchasingTest {};

/// Runs `task(i)` for every i in [0, count), all at once.
void runParallel(int count, const std::function<void(int)>& task) {
    veltmark::testing::TestThreads workers;
    for (int i = 0; i < count; ++i) {
        // The index is copied because the loop changes it while threads run. The task is captured
        // by reference, which holds because the threads are joined before this function returns.
        workers.start([&, i] { task(i); });
    }
    workers.join();
}

// One receipt may win and the other nine must get a 409. Stock goes from 1 to 1 + 4 = 5; a second
// booking would make it 9.
TEST_F(PurchaseConcurrencyTest, TenReceiptsOfOneOrderBookItOnce) {
    Shop shop(server());
    std::string item = shop.addItem(ItemSpec("Box").qty(1));
    std::string order = idOf(shop.createOrder(draft(json::Array{orderLine("Box", 4, 2, "bulk", item)})));
    // Sized before the threads start, so each one writes its own element and the vector needs no
    // lock.
    std::vector<HttpResponse> answers(10);
    runParallel(10, [&](int i) { answers[i] = shop.receive(order); });
    int received = 0;
    for (const HttpResponse& r : answers) {
        if (r.status == 200) {
            ++received;
            continue;
        }
        EXPECT_EQ(r.status, 409) << r.body;
        EXPECT_EQ(errorOf(r).at("code"), "purchase_already_received");
    }
    EXPECT_EQ(received, 1);
    // The movements are summed as well, so a receipt that wrote a movement without changing the
    // quantity, or the reverse, would show.
    QuantityCheck check = quantityCheck(pool(), item);
    EXPECT_EQ(check.quantity, "5.000");
    EXPECT_EQ(check.movementSum, "5.000");
}

// The six orders are separate, so the rule that an order is received once cannot help here; the
// serial itself has to be kept unique.
TEST_F(PurchaseConcurrencyTest, OneSerialBroughtBySixOrdersEntersOnce) {
    Shop shop(server());
    std::vector<json::Object> orders;
    for (int i = 0; i < 6; ++i) {
        orders.push_back(shop.createOrder(draft(json::Array{orderLine("Phone", 1, 50, "serial")})));
    }
    std::vector<HttpResponse> answers(6);
    // Odd indexes send "dup-1" and even ones "DUP-1", three of each, so the serials must be
    // compared without regard to case.
    runParallel(6, [&](int i) {
        answers[i] = shop.receive(idOf(orders[i]), {{"items", json::Array{receiveLine(lineId(orders[i], 0),
                                                                                       {i % 2 ? "dup-1" : "DUP-1"})}}});
    });
    int passed = 0;
    for (const HttpResponse& r : answers) {
        if (r.status == 200) {
            ++passed;
            continue;
        }
        EXPECT_EQ(r.status, 400) << r.body;
        std::string message(errorOf(r).at("message").as_string());
        // Which request wins differs from run to run, so either spelling is accepted in the
        // message.
        EXPECT_TRUE(message == "invalid purchase receive: serial dup-1 already exists in stock" ||
                    message == "invalid purchase receive: serial DUP-1 already exists in stock")
            << message;
    }
    EXPECT_EQ(passed, 1);
    // Looks for the serial in any letter case among the business's movements; one match means the
    // losing receipts left none behind.
    EXPECT_EQ(pool().exec("SELECT count(*)::int FROM stock_movements WHERE business_id = $1 AND "
                          "lower('dup-1') = ANY(SELECT lower(s) FROM unnest(serials) s)",
                          {shop.businessId()})[0]
                  .get<int>(0),
              1);
}

// Two transactions that lock the same two rows in opposite order can each wait for the other, and
// PostgreSQL ends such a deadlock by aborting one. No client may see that as a failed request.
TEST_F(PurchaseConcurrencyTest, ReceiptsAndSalesInOppositeLineOrderAllSucceed) {
    Shop shop(server());
    std::string first = shop.addItem(ItemSpec("First").qty(100));
    std::string second = shop.addItem(ItemSpec("Second").qty(100));
    // Receipts name the items one way round, sales the other.
    std::vector<std::string> orders;
    // The orders are made beforehand, so that nothing but receipts and sales compete in the
    // parallel part.
    for (int i = 0; i < 20; ++i) {
        orders.push_back(idOf(shop.createOrder(draft(json::Array{orderLine("First", 1, 1, "bulk", first),
                                                                 orderLine("Second", 1, 1, "bulk", second)}))));
    }
    std::vector<HttpResponse> answers(40);
    runParallel(40, [&](int i) {
        // Even indexes receive orders 0 to 19 through i / 2, each order once, and odd indexes make
        // the 20 sales.
        if (i % 2 == 0) {
            answers[i] = shop.receive(orders[i / 2]);
        } else {
            answers[i] = shop.post("/api/pos/sales",
                                   json::Object{{"amount_paid", 20},
                                                {"items", json::Array{postest::line(second, 1, 10),
                                                                      postest::line(first, 1, 10)}}});
        }
    });
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(answers[i].status, i % 2 == 0 ? 200 : 201) << answers[i].body;
    }
    for (const std::string& item : {first, second}) {
        QuantityCheck check = quantityCheck(pool(), item);
        // Each item gains 20 from receipts and loses 20 to sales: 100 + 20 - 20 = 100. A lost
        // update would break this or the match with the movements.
        EXPECT_EQ(check.quantity, "100.000") << item;
        EXPECT_EQ(check.quantity, check.movementSum) << item;
    }
}

// Creates that read the same last number at once would collide, and a failed attempt could leave a
// gap; the test excludes both.
TEST_F(PurchaseConcurrencyTest, TwentyParallelCreatesTakeConsecutiveNumbers) {
    Shop shop(server());
    std::vector<HttpResponse> answers(20);
    runParallel(20, [&](int i) { answers[i] = shop.post("/api/purchasing", draft(json::Array{orderLine("A", 1, 1)})); });
    std::set<std::string> numbers;
    for (const HttpResponse& r : answers) {
        // Stops at the first refusal, since such an answer has no order number to read.
        ASSERT_EQ(r.status, 201) << r.body;
        numbers.insert(std::string(r.json().at("order_number").as_string()));
    }
    // The set drops duplicates, so 20 entries mean 20 different numbers. They are padded to equal
    // width, so text order is number order, and a first of 1 and a last of 20 leave no room for a
    // gap.
    ASSERT_EQ(numbers.size(), 20u);
    EXPECT_EQ(*numbers.begin(), "PO-00001");
    EXPECT_EQ(*numbers.rbegin(), "PO-00020");
}

} // namespace
} // namespace veltmark::purchasingtest
