/*
 * Normalises and checks purchase drafts and receipts without touching stored data. Each function
 * takes its input, cleans it, and either returns the cleaned value or throws through `refuse` at
 * the first broken rule, so the order of the checks decides which message a caller sees.
 * `normalizeDraft` runs before `checkSerialUnits`, which expects a normalised draft and one flag
 * per line. Receipts are checked separately, with serials compared through a fold that the caller
 * supplies.
 */
#include "lib/purchasing/api/rules.hpp"

#include "lib/core/support/limits.hpp"
#include "lib/core/support/text.hpp"
#include "lib/pos/api/amounts.hpp"

#include <fmt/format.h>

#include <array>
#include <map>
#include <set>

namespace veltmark::purchasing {

namespace {

// Compared exactly, so "draft" is refused. "Received" is left out because an order gets that state
// by being received, not by being edited.
constexpr std::array<std::string_view, 3> kAllowedStatus{"Draft", "Ordered", "Cancelled"};
constexpr std::array<std::string_view, 3> kAllowedPaymentStatus{"Paid", "Partial", "Unpaid"};

// Never returns, so the code after a failed check can rely on the rule it tested.
[[noreturn]] void refuse(std::string_view reason) {
    throw Error(kInvalidPurchaseInput, reason);
}

template <std::size_t N>
bool oneOf(const std::array<std::string_view, N>& allowed, std::string_view value) {
    for (std::string_view a : allowed) {
        if (a == value) {
            return true;
        }
    }
    return false;
}

// A value of blanks alone counts as missing and takes the fallback; any other text is returned
// trimmed, even when it is not an allowed choice.
std::string choice(std::string_view value, std::string_view fallback) {
    std::string trimmed = text::trimmed(value);
    return trimmed.empty() ? std::string(fallback) : trimmed;
}

void checkDate(const std::string& date) {
    // An empty date passes, since dates are optional.
    if (!date.empty() && !timefmt::isDate(date)) {
        refuse("dates must be YYYY-MM-DD");
    }
}

} // namespace

std::string normalizeTrackingType(std::string_view trackingType) {
    std::string lower = text::toLower(text::trimmed(trackingType));
    return lower == "serial" || lower == "serialized" ? "serial" : "bulk";
}

std::string requireOrderId(std::string_view orderId) {
    // Trimming serves the test only; the id goes back untouched, so " x " stays " x ".
    if (text::trimmed(orderId).empty()) {
        refuse("purchase id is required");
    }
    return std::string(orderId);
}

// Works on its own copy, so callers must go on with the returned draft; the one they passed in
// stays untrimmed.
PurchaseDraft normalizeDraft(PurchaseDraft d) {
    for (std::string* field : {&d.requestId, &d.deviceId, &d.supplierId, &d.supplierName, &d.reference,
                               &d.expectedDate, &d.notes}) {
        *field = text::trimmed(*field);
    }
    // Defaults come before the checks below, so an empty status passes as the default while an
    // unknown one is refused.
    d.status = choice(d.status, kStatusDraft);
    d.paymentStatus = choice(d.paymentStatus, kPaymentUnpaid);
    if (!oneOf(kAllowedStatus, d.status)) {
        refuse("use receive purchase to mark an order received");
    }
    if (!oneOf(kAllowedPaymentStatus, d.paymentStatus)) {
        refuse("payment status is invalid");
    }
    if (d.supplierName.empty()) {
        refuse("supplier is required");
    }
    if (d.deliveryFee < 0) {
        refuse("delivery fee cannot be negative");
    }
    if (!amounts::fitsMoney(d.deliveryFee)) {
        refuse("delivery fee is too large");
    }
    if (d.items.empty()) {
        refuse("at least one purchase line is required");
    }
    if (d.items.size() > limits::kMaxLines) {
        refuse(fmt::format("purchase is limited to {} lines", limits::kMaxLines));
    }
    if (d.payments.size() > limits::kMaxPayments) {
        refuse(fmt::format("purchase is limited to {} payments", limits::kMaxPayments));
    }
    // The lines' totals and the delivery fee, in cents.
    std::int64_t total = amounts::toCents(d.deliveryFee);
    for (PurchaseItemDraft& line : d.items) {
        for (std::string* field : {&line.stockItemId, &line.itemName, &line.brand, &line.category}) {
            *field = text::trimmed(*field);
        }
        line.trackingType = normalizeTrackingType(line.trackingType);
        if (line.itemName.empty()) {
            refuse("each line needs an item name");
        }
        // Judged as stored, at three decimals: 0.0004 is no quantity at all.
        if (pos::toMillis(line.quantity) <= 0) {
            refuse("each line needs quantity greater than zero");
        }
        if (line.unitCost < 0) {
            refuse("unit cost cannot be negative");
        }
        if (!amounts::fitsQuantity(line.quantity)) {
            refuse("line quantity is too large");
        }
        if (!amounts::fitsMoney(line.unitCost)) {
            refuse("unit cost is too large");
        }
        // Quantity and cost can each fit on their own while their product does not, so it needs
        // its own check.
        if (!amounts::fitsProduct(line.quantity, line.unitCost)) {
            refuse("line total (quantity times unit cost) is too large");
        }
        // With a fee of 5.00 and one line of 2 at 5.00, the total goes from 500 to 1500 cents.
        total = amounts::addSaturated(total, amounts::lineTotalCents(line.quantity, line.unitCost));
    }
    // Tested after the loop, so a broken line is reported before a total that is too large.
    if (!amounts::fitsMoneyCents(total)) {
        refuse("order total is too large");
    }
    checkDate(d.expectedDate);
    for (PurchasePaymentDraft& p : d.payments) {
        for (std::string* field : {&p.method, &p.reference, &p.paymentDate}) {
            *field = text::trimmed(*field);
        }
        if (p.amount < 0) {
            refuse("payment amount cannot be negative");
        }
        if (!amounts::fitsMoney(p.amount)) {
            refuse("payment amount is too large");
        }
        checkDate(p.paymentDate);
    }
    return d;
}

void checkSerialUnits(const PurchaseDraft& draft, const std::vector<bool>& serialLines) {
    // The units the receipt must bring a serial for.
    double serialUnits = 0;
    for (std::size_t i = 0; i < draft.items.size(); ++i) {
        // `at` throws when there are fewer flags than lines, so the caller must give one for each.
        if (serialLines.at(i)) {
            serialUnits += draft.items[i].quantity;
        }
    }
    // An order is received whole, one serial per unit: it holds no more
    // serial-tracked units than one receipt can bring.
    if (serialUnits > static_cast<double>(limits::kMaxPurchaseSerials)) {
        refuse(fmt::format("purchase is limited to {} serial items", limits::kMaxPurchaseSerials));
    }
}

ReceivePurchaseRequest normalizeReceiveRequest(ReceivePurchaseRequest r, const db::CaseFold& fold) {
    r.requestId = text::trimmed(r.requestId);
    r.deviceId = text::trimmed(r.deviceId);
    if (r.items.size() > limits::kMaxLines) {
        refuse(fmt::format("receipt is limited to {} lines", limits::kMaxLines));
    }
    std::size_t serials = 0;
    for (const ReceivePurchaseItem& item : r.items) {
        // Serials are counted as sent, blank ones included, before any of them is copied or
        // folded.
        serials += item.serials.size();
    }
    if (serials > limits::kMaxPurchaseSerials) {
        refuse(fmt::format("receipt is limited to {} serials", limits::kMaxPurchaseSerials));
    }
    // Every serial trimmed, empty ones dropped; folded all at once, and only
    // when two of them could be one.
    std::vector<std::string> all;
    for (ReceivePurchaseItem& item : r.items) {
        std::vector<std::string> kept;
        for (const std::string& raw : item.serials) {
            if (std::string serial = text::trimmed(raw); !serial.empty()) {
                kept.push_back(std::move(serial));
            }
        }
        // `all` lists the kept serials line after line; the second loop depends on this order.
        all.insert(all.end(), kept.begin(), kept.end());
        item.serials = std::move(kept);
    }
    // The fold must return one key per serial in the same order, as keys are matched by position
    // alone. A single serial has nothing to clash with and is not folded.
    std::vector<std::string> keys = all.size() > 1 ? fold(all) : all;
    // Every serial kept so far, in lower case, with the line that brought it.
    std::map<std::string, std::string> seen;
    std::size_t next = 0;
    for (ReceivePurchaseItem& item : r.items) {
        item.purchaseItemId = text::trimmed(item.purchaseItemId);
        if (item.purchaseItemId.empty()) {
            refuse("purchase line id is required for receiving");
        }
        // The line's own keys are held apart from `seen` until the line is done, so a repeat
        // within a line and one across lines get different messages.
        std::set<std::string> own;
        for (const std::string& serial : item.serials) {
            // `next` runs on across lines and moves once per kept serial, which keeps it in step
            // with `all`.
            const std::string& key = keys.at(next++);
            if (own.count(key) != 0) {
                refuse(fmt::format("duplicate serial {} in the same purchase line", serial));
            }
            if (auto earlier = seen.find(key); earlier != seen.end()) {
                refuse(fmt::format("serial {} is already used on purchase line {}", serial, earlier->second));
            }
            own.insert(key);
        }
        for (const std::string& key : own) {
            // After line L1 brings "A", `seen` holds "a" with L1; an "a" on line L2 is then
            // refused with L1 named. The same line id sent twice is caught this way too.
            seen.emplace(key, item.purchaseItemId);
        }
    }
    return r;
}

} // namespace veltmark::purchasing
