/*
 * Converts amounts held as doubles into whole cents or thousandths and does the sums and
 * comparisons on those integers, so binary fractions cannot tip a result. Doubles enter through
 * toUnits, which rounds their decimal text; products and sums are then formed in 128 bits and
 * pulled back into range by clampCents. The range checks, payment status and change build on these
 * steps and keep no state between calls.
 */
#include "lib/core/amounts/amounts.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace veltmark::amounts {

namespace {

// Far beyond numeric(14, 2) and numeric(14, 3); keeps the scaled value in range.
constexpr double kLargest = 1e15;
// Beyond every sum of saturated amounts that numeric(14, 2) could refuse.
constexpr std::int64_t kLargestCents = 100'000'000'000'000'000;

std::int64_t clampCents(__int128 cents) {
    if (cents > kLargestCents) {
        return kLargestCents;
    }
    if (cents < -kLargestCents) {
        return -kLargestCents;
    }
    return static_cast<std::int64_t>(cents);
}

std::int64_t pow10(int places) {
    std::int64_t p = 1;
    for (int i = 0; i < places; ++i) {
        p *= 10;
    }
    return p;
}

} // namespace

// For 0.145 at 2 places the digits build 14, and the next digit, 5, lifts it to 15. Multiplying
// 1.005 by 100 in binary would fall just under 100.5 and lose that cent. NaN gives 0, and
// infinities take the saturation branch.
std::int64_t toUnits(double v, int places) {
    const std::int64_t scale = pow10(places);
    if (std::isnan(v)) {
        return 0;
    }
    if (std::fabs(v) >= kLargest) {
        const auto limit = static_cast<std::int64_t>(kLargest) * scale;
        return v < 0 ? -limit : limit;
    }
    // The shortest fixed text that reads back as v: "0.145", "1080", "-2.5".
    char buf[512];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string_view text(buf, ec == std::errc{} ? static_cast<std::size_t>(end - buf) : 0);
    bool negative = !text.empty() && text.front() == '-';
    if (negative) {
        text.remove_prefix(1);
    }
    std::size_t dot = text.find('.');
    std::string_view whole = text.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);

    std::int64_t units = 0;
    for (char c : whole) {
        units = units * 10 + (c - '0');
    }
    // Short fractions are padded with zeros: "2.5" at 2 places becomes 250.
    for (int i = 0; i < places; ++i) {
        units = units * 10 + (static_cast<std::size_t>(i) < fraction.size() ? fraction[i] - '0' : 0);
    }
    if (fraction.size() > static_cast<std::size_t>(places) && fraction[places] >= '5') {
        ++units;
    }
    return negative ? -units : units;
}

double roundCents(double v) {
    return static_cast<double>(toCents(v)) / 100.0;
}

std::int64_t lineTotalCents(double quantity, double unitPrice) {
    // Thousandths times cents is in units of 10^-5; back to cents, half away
    // from zero.
    const __int128 product = static_cast<__int128>(toMillis(quantity)) * toCents(unitPrice);
    // Rounding works on the magnitude because integer division truncates toward zero. A quantity
    // of 1.5 at 0.33 gives 1500 * 33 = 49500, plus 500 is 50000, so 50 cents; the negative line
    // gives -50.
    const __int128 magnitude = product < 0 ? -product : product;
    const __int128 cents = (magnitude + 500) / 1000;
    return clampCents(product < 0 ? -cents : cents);
}

std::int64_t addSaturated(std::int64_t a, std::int64_t b) {
    return clampCents(static_cast<__int128>(a) + b);
}

bool fitsMoneyCents(std::int64_t cents) {
    return cents >= -kMaxColumnUnits && cents <= kMaxColumnUnits;
}

bool fitsMoney(double v) {
    // The finite check matters for NaN, which toCents turns into 0 and which would otherwise fit.
    return std::isfinite(v) && fitsMoneyCents(toCents(v));
}

bool fitsQuantity(double v) {
    const std::int64_t millis = toMillis(v);
    return std::isfinite(v) && millis >= -kMaxColumnUnits && millis <= kMaxColumnUnits;
}

bool fitsProduct(double quantity, double unitPrice) {
    // Both factors are checked too, since 10^12 pieces at 0.01 have a total that fits while the
    // quantity does not.
    return fitsQuantity(quantity) && fitsMoney(unitPrice) && fitsMoneyCents(lineTotalCents(quantity, unitPrice));
}

std::string paymentStatus(double total, double amountPaid) {
    const std::int64_t paid = toCents(amountPaid);
    // Tested before the total, so a total of 0 with nothing paid is "Unpaid".
    if (paid <= 0) {
        return std::string(kUnpaid);
    }
    return std::string(toCents(total) > paid ? kPartial : kPaid);
}

double changeDue(double total, double amountPaid) {
    const std::int64_t change = toCents(amountPaid) - toCents(total);
    return change > 0 ? static_cast<double>(change) / 100.0 : 0.0;
}

bool owesBalance(double total, double amountPaid) {
    return toCents(total) > toCents(amountPaid);
}

std::int64_t keptCents(std::int64_t totalCents, std::int64_t paidBeforeCents, std::int64_t paymentCents) {
    // With a total of 1000, 700 paid before and a payment of 500, 300 is open and 300 is kept. If
    // 1200 was paid before, open is -200 and the result is 0.
    const std::int64_t open = addSaturated(totalCents, -paidBeforeCents);
    return std::max<std::int64_t>(0, std::min(paymentCents, open));
}

} // namespace veltmark::amounts
