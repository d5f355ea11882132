// Guarantees the documents module under real concurrency on PostgreSQL: a
// create sent several times at once is written once, concurrent creates of
// one business take distinct numbers without gaps, and a read racing updates
// always sees one version of a document, its totals matching its lines.

#include "lib/documents/api/testing/harness.hpp"

#include "lib/core/amounts/amounts.hpp"
#include "lib/core/testing/threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace veltmark::doctest {
namespace {

class DocumentsConcurrencyTest : public CustomersDocumentsTest {};

// Four creates with the same request and device ids must give one document and four identical 201
// answers. Three of them race each other; the fourth arrives after they have finished, which
// covers a plain replay.
TEST_F(DocumentsConcurrencyTest, ARepeatedCreateIsWrittenOnce) {
    Shop shop(server());
    json::Object body = invoice({line("A", 2, 5)}, {{"request_id", "req-d1"}, {"device_id", "dev-1"},
                                                    {"payments", json::Array{payment("Cash", 4)}}});
    // Sized before the threads start, so each thread assigns its own element and no lock is
    // needed.
    std::vector<HttpResponse> answers(3);
    runTogether(3, [&](int i) { answers[i] = shop.post("/api/documents", body); });
    answers.push_back(shop.post("/api/documents", body));
    for (const HttpResponse& r : answers) {
        ASSERT_EQ(r.status, 201) << r.body;
        EXPECT_EQ(r.json(), answers[0].json());
    }
    EXPECT_EQ(answers[0].json().at("document_number"), "INV-00001");
    // The rows are counted as well, because equal answers alone would not show a second document
    // or a doubled line.
    EXPECT_EQ(pool().exec("SELECT count(*) FROM documents WHERE business_id = $1", {shop.businessId()})[0].get<int>(0),
              1);
    EXPECT_EQ(pool().exec("SELECT count(*) FROM document_items WHERE business_id = $1", {shop.businessId()})[0]
                  .get<int>(0),
              1);

    // Repeated updates and deletions answer what the first one stored.
    const std::string id = idOf(answers[0].json());
    json::Object edit = invoice({line("B", 1, 1)}, {{"request_id", "req-d2"}, {"device_id", "dev-1"}});
    EXPECT_EQ(shop.patch("/api/documents/" + id, edit).status, 200);
    // This update carries no request id and puts line C between the first use of req-d2 and its
    // replay. The replay must then answer B, as stored, while the document keeps C; a second
    // execution would have turned it back to B.
    ASSERT_EQ(shop.patch("/api/documents/" + id, invoice({line("C", 1, 1)})).status, 200);
    HttpResponse replay = shop.patch("/api/documents/" + id, edit);
    EXPECT_EQ(replay.json().at("items").at(0).at("item_name"), "B");
    EXPECT_EQ(shop.document(id).at("items").at(0).at("item_name"), "C");
    Headers identity{{"X-Request-ID", "req-d3"}, {"X-Device-ID", "dev-1"}};
    EXPECT_EQ(shop.del("/api/documents/" + id, identity).status, 204);
    // The same identity gets its first answer again, 204. Without an identity the deletion is
    // judged anew and finds no document.
    EXPECT_EQ(shop.del("/api/documents/" + id, identity).status, 204);
    EXPECT_EQ(shop.del("/api/documents/" + id).status, 404);
}

// Requests 0, 5, 10 and 15 name an unknown customer and are refused, which leaves 16 documents to
// number.
TEST_F(DocumentsConcurrencyTest, TwentyConcurrentCreatesTakeDistinctNumbersWithoutGaps) {
    Shop shop(server());
    std::vector<HttpResponse> answers(20);
    runTogether(20, [&](int i) {
        // Every fifth one is refused inside its transaction and gives its number back.
        json::Object extra;
        if (i % 5 == 0) {
            extra["customer_id"] = "00000000-0000-4000-8000-000000000000";
        }
        answers[i] = shop.post("/api/documents", invoice({line("A", 1, i)}, extra));
    });
    std::set<std::string> numbers;
    for (int i = 0; i < 20; ++i) {
        if (i % 5 == 0) {
            EXPECT_EQ(answers[i].status, 400) << answers[i].body;
            continue;
        }
        ASSERT_EQ(answers[i].status, 201) << answers[i].body;
        numbers.insert(text(answers[i].json().at("document_number")));
    }
    // Sixteen distinct numbers between 00001 and 00016 leave no room for a gap. The set sorts as
    // text, which equals numeric order here because the numbers are padded to five digits.
    ASSERT_EQ(numbers.size(), 16u);
    EXPECT_EQ(*numbers.begin(), "INV-00001");
    EXPECT_EQ(*numbers.rbegin(), "INV-00016");
}

TEST_F(DocumentsConcurrencyTest, ReadsDuringUpdatesSeeOneVersion) {
    Shop shop(server());
    // The first version already follows the rule the reader checks: one line, no payments and "1"
    // in the notes.
    const std::string id = idOf(shop.createDocument(invoice({line("A", 1, 1)}, {{"notes", "1"}})));
    std::atomic<bool> updating{true};
    std::atomic<int> reads{0};
    // Only the reader thread appends to this, and the test looks at it after the join, so it needs
    // no lock.
    std::vector<std::string> faults;
    veltmark::testing::TestThreads reader([&] { updating = false; });
    reader.start([&] {
        // Reads until the updates are done (failed ones too), and a few more.
        for (int extra = 0; extra < 3; extra += updating ? 0 : 1) {
            // `extra` stays at 0 while updates run and then counts three reads, so there are at
            // least three even if the updates finish first.
            json::Object d = shop.document(id);
            ++reads;
            std::int64_t sum = 0;
            std::int64_t millis = 0;
            for (const json::Value& item : d.at("items").as_array()) {
                sum += amounts::toCents(num(item.at("line_total")));
                millis += amounts::toMillis(num(item.at("quantity")));
            }
            const std::size_t lines = d.at("items").as_array().size();
            const std::size_t paid = d.at("payments").as_array().size();
            // Compared in whole cents and thousandths, so no floating-point error counts as a
            // mixed read. Update 1 writes two lines of 1.5 at 0.20: subtotal 0.60, item count 3,
            // one payment of 1.00 and "2" in the notes. Lines, payments or header taken from
            // different updates break one of these equalities.
            if (amounts::toCents(num(d.at("subtotal"))) != sum || amounts::toMillis(num(d.at("item_count"))) != millis ||
                amounts::toCents(num(d.at("amount_paid"))) != static_cast<std::int64_t>(paid) * 100 ||
                text(d.at("notes")) != std::to_string(lines)) {
                faults.push_back(json::stringify(d));
            }
        }
    });
    runTogether(20, [&](int i) {
        // Update i writes i + 1 lines, i payments of 1.00 and its line count in the notes.
        json::Array items;
        json::Array payments;
        for (int n = 0; n <= i; ++n) {
            items.push_back(line("L" + std::to_string(n), 1.5, 0.1 * (i + 1)));
        }
        for (int n = 0; n < i; ++n) {
            payments.push_back(payment("Cash", 1));
        }
        HttpResponse r = shop.patch("/api/documents/" + id,
                                    invoice(items, {{"payments", payments}, {"notes", std::to_string(i + 1)}}));
        EXPECT_EQ(r.status, 200) << r.body;
    });
    updating = false;
    reader.join();
    EXPECT_GE(reads.load(), 3);
    // The message is built only when the expectation fails, so `front()` is not called on an empty
    // vector.
    EXPECT_TRUE(faults.empty()) << faults.size() << " mixed reads, first: " << faults.front();
}

} // namespace
} // namespace veltmark::doctest
