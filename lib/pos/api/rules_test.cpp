// Guarantees the sale's arithmetic as the database will store it (cents and
// thousandths rounded half away from zero from the shortest decimal text),
// the payment-status rule, and the JSON records: their keys, what a stored
// answer reads back as, and which bodies are unreadable.

#include "lib/pos/api/amounts.hpp"
#include "lib/pos/api/models.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace veltmark::pos {
namespace {

// Checks the sale module's calculations and record conversions on literal inputs, with no database
// or server. The arithmetic tests begin at toUnits, which turns a double into whole cents or
// thousandths, and go on to column limits, payment status and sale totals. The record tests pass a
// Sale through toJson and saleFromJson, and hand request texts to the readers through
// json::Reader::fromBody. The tests share no state and can run in any order.
TEST(PosRules, UnitsRoundHalfAwayFromZeroFromTheDecimalText) {
    struct Case {
        double value;
        // Decimals kept, so the units are the value times ten to this power: 2.5 at 3 places is
        // 2500 thousandths.
        int places;
        std::int64_t units;
    };
    // The two saturated rows both stand for a value of 1e15: times 100 that is 1e17, times 1000 it
    // is 1e18. Both fit std::int64_t, whereas 1e20 in cents would be 1e22 and overflow it.
    const Case cases[] = {
        {0.145, 2, 15},      // binary 0.14499999... but stored as 0.15
        {1.005, 2, 101},     // binary 1.00499999...
        {-0.005, 2, -1},     // away from zero
        {0.004, 2, 0},
        {0.1 + 0.2, 2, 30},  // 0.30000000000000004
        {1080, 2, 108000},
        {2.5, 3, 2500},
        {0.0005, 3, 1},
        {0.0004, 3, 0},
        {1e20, 2, 100000000000000000},  // saturated far beyond the columns
        {-1e20, 3, -1000000000000000000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toUnits(c.value, c.places), c.units) << c.value << " at " << c.places;
    }
    // roundCents returns to a double by way of whole cents: 0.145 becomes 15 cents and then 0.15,
    // and 1079.999 becomes 108000 cents and then 1080.
    EXPECT_EQ(roundCents(0.145), 0.15);
    EXPECT_EQ(roundCents(1079.999), 1080);
}

// What fits numeric(14, 2) and numeric(14, 3) is judged on the value as it
// will be stored, rounding included, and so is a product of two values that
// each fit.
TEST(PosRules, ColumnFitIsJudgedOnTheStoredValue) {
    // Both columns hold 14 digits but split them differently: money has 12 before the point,
    // quantity only 11. Each value therefore needs its own answer for each column, and 1e11 fits
    // as money but not as a quantity.
    struct Case {
        double value;
        bool money;
        bool quantity;
    };
    // 99999999999.9995 shows the split at work: at three decimals it rounds up to 1e11, too large
    // for a quantity, while as money 1e11 still has room. Infinity and NaN have no stored form and
    // must fit neither.
    const Case cases[] = {
        {999999999999.99, true, false},   {999999999999.994, true, false}, // rounds down to the largest
        {999999999999.995, false, false}, {1e12, false, false},             // rounds up past it
        {-999999999999.99, true, false},  {-1e15, false, false},
        {99999999999.999, true, true},    {99999999999.9994, true, true},
        {99999999999.9995, true, false},  {1e11, true, false},
        {0, true, true},                  {INFINITY, false, false},
        {NAN, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(amounts::fitsMoney(c.value), c.money) << c.value;
        EXPECT_EQ(amounts::fitsQuantity(c.value), c.quantity) << c.value;
    }
    // About 998999999999.99, just under the largest amount of 999999999999.99.
    EXPECT_TRUE(amounts::fitsProduct(99999999999.999, 9.99));
    EXPECT_FALSE(amounts::fitsProduct(99999999999, 99999));   // the opening stock of the issue
    // Each factor fits its own column, but the product is 1e13.
    EXPECT_FALSE(amounts::fitsProduct(1e6, 1e7));
    EXPECT_TRUE(amounts::fitsProduct(1e6, 999999.99));
    EXPECT_FALSE(amounts::fitsProduct(1e11, 0));              // the quantity alone does not fit
    EXPECT_FALSE(amounts::fitsProduct(1, 1e13));              // nor the price
}

// Sums of doubles drift: 0.1 + 0.1 + 0.1 is slightly more than 0.3, so comparing the doubles
// directly would call that sale Partial. As cents both sides are 30 and it is Paid.
TEST(PosRules, PaymentStatusAndChangeCompareCents) {
    struct Case {
        double total;
        double paid;
        const char* status;
        double change;
    };
    const Case cases[] = {
        {1080, 1080, "Paid", 0},
        {1000, 1500, "Paid", 500},
        {1000, 400, "Partial", 0},
        {1000, 0, "Unpaid", 0},
        {0, 0, "Unpaid", 0},
        {0.1 + 0.1 + 0.1, 0.3, "Paid", 0},   // three items at 0.10 paid with 0.30
        {100, 99.999, "Paid", 0},            // 99.999 is stored as 100.00
        {100, 0.004, "Unpaid", 0},           // stored as 0.00
        {0.3, 0.1 + 0.2 + 0.1, "Paid", 0.1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paymentStatus(c.total, c.paid), c.status) << c.total << " paid " << c.paid;
        EXPECT_DOUBLE_EQ(changeDue(c.total, c.paid), c.change) << c.total << " paid " << c.paid;
        // Unpaid does not always mean that something is owed: a sale with total 0 is Unpaid yet
        // has no balance. createSale relies on this difference, because it asks for a customer
        // only when a balance stays open.
        EXPECT_EQ(owesBalance(c.total, c.paid), std::string(c.status) != "Paid" && toCents(c.total) > 0)
            << c.total << " paid " << c.paid;
    }
}

TEST(PosRules, SaleTotalsFollowTaxModeAndNeverGoBelowZero) {
    // Tax comes on top here: 1000 - 100 + 180 = 1080, which the payment covers exactly.
    SaleAmounts added = saleAmounts(1000, 100, 180, false, 1080);
    EXPECT_EQ(added.total, 1080);
    EXPECT_EQ(added.paymentStatus, "Paid");
    EXPECT_FALSE(added.owesBalance);

    // With tax already inside the prices, the 180 is not added again: 1000 - 100 = 900, so paying
    // 1080 leaves 180 change.
    SaleAmounts included = saleAmounts(1000, 100, 180, true, 1080);
    EXPECT_EQ(included.total, 900);
    EXPECT_EQ(included.change, 180);

    // 50 - 100 would be -50; the total stops at 0, and a total of 0 leaves no balance to owe.
    SaleAmounts overDiscounted = saleAmounts(50, 100, 0, false, 0);
    EXPECT_EQ(overDiscounted.total, 0);
    EXPECT_EQ(overDiscounted.paymentStatus, "Unpaid");
    EXPECT_FALSE(overDiscounted.owesBalance);
}

// The text switches to an exponent at 1e6 and for very small values such as 0.00005. The low stock
// message prints its remaining quantity through this function, so a change here alters what users
// read.
TEST(PosRules, QuantitiesPrintInTheirShortestForm) {
    const std::pair<double, const char*> cases[] = {
        {3, "3"}, {2.5, "2.5"}, {0, "0"}, {-1, "-1"}, {999999, "999999"},
        {1e6, "1e+06"}, {0.0001, "0.0001"}, {0.00005, "5e-05"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(formatQuantity(value), text) << value;
    }
}

// Upper case, missing hyphens and braces are all refused, even around the same digits.
// stockRequest uses this check to decide whether an id can match a stored item; if not, checkStock
// answers kStockItemNotFound.
TEST(PosRules, OnlyTheCanonicalUuidTextCountsAsAnId) {
    EXPECT_TRUE(isCanonicalUuid("0f8fad5b-d9cb-469f-a165-70867728950e"));
    EXPECT_FALSE(isCanonicalUuid("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_FALSE(isCanonicalUuid("0f8fad5bd9cb469fa16570867728950e"));
    EXPECT_FALSE(isCanonicalUuid("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    EXPECT_FALSE(isCanonicalUuid("ITM-00001"));
    EXPECT_FALSE(isCanonicalUuid(""));
}

// Carries awkward values for the round trip: a subtotal of 0.30000000000000004, a serial with a
// leading space, and a time with microseconds beside one on a whole second. businessId must stay
// empty, because the key check expects an object without it.
Sale sampleSale() {
    Sale s;
    s.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    s.receiptNumber = "SAL-00001";
    s.subtotal = 0.1 + 0.2;
    s.totalAmount = 1080;
    s.paymentStatus = "Paid";
    s.status = "Completed";
    s.items.push_back(SaleItem{"a", "b", "Phone", 1.5, 10, 15, {"S1", " S2"}});
    s.payments.push_back(SalePayment{"p", "Cash", 15, "", *timefmt::parseRfc3339("2026-03-01T10:00:00.123456Z")});
    s.createdAt = *timefmt::parseRfc3339("2026-03-01T10:00:00.123456Z");
    s.updatedAt = *timefmt::parseRfc3339("2026-03-01T10:00:01Z");
    return s;
}

TEST(PosRecords, SaleJsonHasEveryKeyAndReadsBackUnchanged) {
    Sale sale = sampleSale();
    std::string text = json::stringify(toJson(sale));
    json::Object o = toJson(sale).as_object();
    EXPECT_FALSE(o.contains("business_id")); // left out when empty
    // Listed in output order, since the loop below compares position by position. A new field in
    // the record needs its key at the same place here.
    const char* keys[] = {"id", "customer_id", "customer_name", "customer_phone", "receipt_number", "subtotal",
                          "discount_amount", "tax_amount", "prices_include_tax", "total_amount", "amount_paid",
                          "change_due", "payment_status", "status", "channel", "notes", "shipping_address",
                          "item_count", "payment_method", "items", "payments", "created_at", "updated_at"};
    std::size_t i = 0;
    for (const auto& kv : o) {
        // An assertion, so that a surplus key ends the test before keys is read past its end. A
        // missing last key is caught by the count after the loop.
        ASSERT_LT(i, std::size(keys));
        EXPECT_EQ(std::string(kv.key()), keys[i++]);
    }
    EXPECT_EQ(i, std::size(keys));

    // A stored answer replays byte for byte.
    EXPECT_EQ(json::stringify(toJson(saleFromJson(json::parse(text)))), text);
    sale.businessId = "biz";
    EXPECT_EQ(toJson(sale).at("business_id"), "biz");

    Sale empty;
    json::Object e = toJson(empty).as_object();
    EXPECT_TRUE(e.at("items").is_array());
    EXPECT_TRUE(e.at("payments").as_array().empty());
}

// Types are not converted: a number or a boolean sent as a string is refused. Parsing and binding
// both happen inside EXPECT_THROW, so broken JSON and wrongly typed fields must surface as the
// same BindError.
TEST(PosRecords, UnreadableBodiesThrow) {
    const char* createBodies[] = {
        R"({"items":[{"stock_item_id":"x","quantity":"2"}]})",
        R"({"items":[{"stock_item_id":"x","serials":"S1"}]})",
        R"({"items":{"stock_item_id":"x"}})",
        R"({"items":["x"]})",
        R"({"amount_paid":"250"})",
        R"({"prices_include_tax":"true"})",
        R"([])",
        "not json",
        "",
    };
    for (const char* body : createBodies) {
        EXPECT_THROW(readCreateSaleRequest(json::Reader::fromBody(body)), json::BindError) << body;
    }
    // A payment time needs a full timestamp. A bare date and an empty string are both refused,
    // although null or an absent key is accepted.
    EXPECT_THROW(readUpdateSaleRequest(json::Reader::fromBody(R"({"payments":[{"created_at":"2026-03-01"}]})")),
                 json::BindError);
    EXPECT_THROW(readUpdateSaleRequest(json::Reader::fromBody(R"({"payments":[{"created_at":""}]})")),
                 json::BindError);
    EXPECT_THROW(readUpdateSaleStatusRequest(json::Reader::fromBody(R"({"status":""})")), json::BindError);
    EXPECT_THROW(readUpdateSaleStatusRequest(json::Reader::fromBody(R"({})")), json::BindError);
    EXPECT_THROW(readCreateStorefrontOrderRequest(json::Reader::fromBody(R"({"items":[{"quantity":"1"}]})")),
                 json::BindError);
}

TEST(PosRecords, AbsentAndNullKeysReadAsZeroValues) {
    // Covers a null time, an absent one and a given one, plus an unknown key that must not make
    // the body unreadable.
    UpdateSaleRequest edit = readUpdateSaleRequest(json::Reader::fromBody(
        R"({"payments":[{"method":"Cash","amount":5,"created_at":null},{"method":"Card","amount":1},)"
        R"({"method":"Bank","amount":2,"created_at":"2026-03-01T10:00:00.000Z"}],"UNKNOWN":1})"));
    ASSERT_EQ(edit.payments.size(), 3u);
    EXPECT_FALSE(edit.payments[0].createdAt);
    EXPECT_FALSE(edit.payments[1].createdAt);
    ASSERT_TRUE(edit.payments[2].createdAt);
    EXPECT_EQ(timefmt::rfc3339(*edit.payments[2].createdAt), timefmt::rfc3339(*timefmt::parseRfc3339("2026-03-01T10:00:00Z")));

    // An empty line object binds with quantity 0. Refusing it is left to createSale, which demands
    // a stock item and a quantity above zero.
    CreateSaleRequest sale = readCreateSaleRequest(json::Reader::fromBody(R"({"items":[{}],"customer_name":null})"));
    ASSERT_EQ(sale.items.size(), 1u);
    EXPECT_EQ(sale.items[0].quantity, 0);
    EXPECT_TRUE(sale.items[0].serials.empty());
    EXPECT_TRUE(sale.payments.empty());
    EXPECT_EQ(sale.customerName, "");

    // Two blanks pass the binding; the service refuses them.
    EXPECT_EQ(readUpdateSaleStatusRequest(json::Reader::fromBody(R"({"status":"  "})")).status, "  ");
}

} // namespace
} // namespace veltmark::pos
