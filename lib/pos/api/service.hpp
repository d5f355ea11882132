#pragma once

// The sales service: checks what the client sent and runs each write in one
// transaction, whose events are stored with its commit. Every write follows
// one order: claim the request (idempotency), then stock rows in ascending
// id, then the business's settings row (receipt numbering), then the
// ledger's sequence row; the answer for the claim and the events go with the
// COMMIT. An edit, a payment and a deletion lock their sale row right after
// the claim.
//
// Refused input throws `kInvalidSaleInput` with a reason; a missing sale or
// item `kSaleNotFound` or `kStockItemNotFound`; the sale rules their own
// kinds; anything else carries the words of the step that failed.

#include "lib/core/database/database.hpp"
#include "lib/core/lists/list_answer.hpp"
#include "lib/notifications/api/events/events.hpp"
#include "lib/pos/api/models.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veltmark::pos {

class Service {
public:
    explicit Service(std::shared_ptr<db::Pool> pool);

    // Reads.
    /// The business's 250 newest sales, without lines or payments.
    void listSales(std::string_view businessId, lists::ListAnswer& out);
    /// The sale for its answer: whole, or without its lines when it has more
    /// than a write may carry (`writeSaleLines` writes them).
    SaleRead getSale(std::string_view businessId, std::string_view saleId);
    /// Writes the lines of a sale read without them; gives their item count.
    double writeSaleLines(std::string_view businessId, std::string_view saleId, lists::ListAnswer& out);

    // Till writes.
    /// Rings up a sale: receipt number, stock taken, lines, payments with
    /// their income rows.
    Sale createSale(std::string_view businessId, std::string_view userId, CreateSaleRequest request);
    /// Sets customer, discount and tax and replaces every payment.
    Sale updateSale(std::string_view businessId, std::string_view userId, std::string_view saleId,
                    UpdateSaleRequest request);
    /// Adds one payment.
    Sale recordSalePayment(std::string_view businessId, std::string_view userId, std::string_view saleId,
                           RecordSalePaymentRequest request);
    void updateSaleStatus(std::string_view businessId, std::string_view saleId, std::string_view status);
    /// Deletes the sale for good and gives its stock back; gives the sale as
    /// it was, with the status "Deleted".
    Sale deleteSale(std::string_view businessId, std::string_view userId, std::string_view saleId,
                    WriteIdentity identity);

    // Storefront orders.
    StorefrontOrderResponse createStorefrontOrder(std::string_view businessId, CreateStorefrontOrderRequest request);
    /// An order of the storefront channel by its id or receipt number.
    StorefrontOrderResponse getStorefrontOrder(std::string_view businessId, std::string_view identifier);

private:
    std::shared_ptr<db::Pool> m_pool;
};

} // namespace veltmark::pos
