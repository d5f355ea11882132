#pragma once

// The purchasing service: checks what the client sent (rules.hpp), runs each
// write in one transaction, and stores the write's event with its commit.
// Every write follows one lock order: claim the request (idempotency); then,
// for a create, the business's settings row (numbering); for an edit, an
// archive or a receipt, the order's row; then, for a receipt that brings
// serials, the business's serial lock; then stock rows in ascending id; then
// the ledger's sequence row. The answer is stored in the claim row before the
// commit.
//
// Refused input throws `kInvalidPurchaseInput` with a reason; a receipt that
// does not fit the order or the stock `kInvalidPurchaseReceive`; a missing,
// deleted (or, for edits, received) order `kPurchaseNotFound`; a second
// receipt `kPurchaseAlreadyReceived`; anything else carries the words of the
// step that failed.

#include "lib/core/database/database.hpp"
#include "lib/core/lists/list_answer.hpp"
#include "lib/notifications/api/events/events.hpp"
#include "lib/purchasing/api/models.hpp"

#include <memory>
#include <string_view>
#include <vector>

namespace veltmark::purchasing {

class Service {
public:
    explicit Service(std::shared_ptr<db::Pool> pool);

    /// Every order of the business but the deleted ones, without lines and
    /// payments, last changed first.
    void listPurchases(std::string_view businessId, std::string_view search, std::string_view status,
                       std::string_view supplier, lists::ListAnswer& out);
    PurchaseOrder getPurchase(std::string_view businessId, std::string_view orderId);

    /// Numbers and stores a new order with its lines, payments and ledger rows.
    PurchaseOrder createPurchase(std::string_view businessId, std::string_view userId, PurchaseDraft draft);
    /// Replaces the header, lines, payments and ledger rows of an order that
    /// is neither deleted nor received.
    PurchaseOrder updatePurchase(std::string_view businessId, std::string_view userId, std::string_view orderId,
                                 PurchaseDraft draft);
    /// Marks the order "Deleted" and drops its ledger rows; gives it as it was,
    /// with the status "Deleted".
    PurchaseOrder archivePurchase(std::string_view businessId, std::string_view userId, std::string_view orderId,
                                  std::string_view requestId, std::string_view deviceId);
    /// Books the order into stock once and marks it received.
    PurchaseOrder receivePurchase(std::string_view businessId, std::string_view userId, std::string_view orderId,
                                  ReceivePurchaseRequest request);

private:
    /// Stores the event with the write's commit; a failure to store it never
    /// fails the write.
    void raise(db::Tx& tx, const notifications::events::Event& event) const;

    std::shared_ptr<db::Pool> m_pool;
};

} // namespace veltmark::purchasing
