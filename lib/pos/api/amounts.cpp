/*
 * Works out a sale's total and passes it to the shared amount rules for change, payment status and
 * open balance. Two independent helpers write quantities as text and check the form of ids.
 */
#include "lib/pos/api/amounts.hpp"

#include <charconv>

namespace veltmark::pos {

SaleAmounts saleAmounts(double subtotal, double discount, double tax, bool pricesIncludeTax, double amountPaid) {
    SaleAmounts a;
    a.subtotal = subtotal;
    a.total = subtotal - discount;
    // Subtotal 100, discount 10 and tax 9 give 99, or 90 when the prices already include the tax.
    if (!pricesIncludeTax) {
        a.total += tax;
    }
    // Has to precede the three calls below, which must all see the same, never negative total.
    if (a.total < 0) {
        a.total = 0;
    }
    a.change = changeDue(a.total, amountPaid);
    a.paymentStatus = paymentStatus(a.total, amountPaid);
    a.owesBalance = owesBalance(a.total, amountPaid);
    return a;
}

std::string formatQuantity(double quantity) {
    char buf[64];
    auto sci = std::to_chars(buf, buf + sizeof buf, quantity, std::chars_format::scientific);
    std::string_view scientific(buf, sci.ptr - buf);
    std::string_view exponentText = scientific.substr(scientific.find('e') + 1);
    // std::from_chars reads a minus but no plus; with the sign left in, 1e+06 would count as
    // exponent 0 and print as 1000000.
    if (!exponentText.empty() && exponentText.front() == '+') {
        exponentText.remove_prefix(1);
    }
    int exponent = 0;
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
    if (quantity != 0 && (exponent < -4 || exponent >= 6)) {
        return std::string(scientific);
    }
    auto fixed = std::to_chars(buf, buf + sizeof buf, quantity, std::chars_format::fixed);
    return std::string(buf, fixed.ptr - buf);
}

bool isCanonicalUuid(std::string_view text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') {
                return false;
            }
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

} // namespace veltmark::pos
