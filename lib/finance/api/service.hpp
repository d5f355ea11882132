#pragma once

// The finance service: trims, normalises and validates transactions before
// they are stored, gives the amount its sign, and runs each write in one
// transaction with its idempotency claim. Events are stored with the commit.

#include "lib/core/database/database.hpp"
#include "lib/core/lists/list_answer.hpp"
#include "lib/finance/api/models.hpp"
#include "lib/finance/api/repository.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veltmark::finance {

/// A request as it is stored, with its date and signed amount.
struct ValidTransaction {
    TransactionRequest request; // normalised
    std::string date;           // "YYYY-MM-DD"
    double signedAmount = 0;
};

/// Normalises the request (type and status canonical, texts trimmed) and
/// checks it in a fixed order: type, category, account, description, amount,
/// date. Throws `kInvalidTransactionInput` with the first reason.
ValidTransaction validateInput(TransactionRequest request);

class Service {
public:
    explicit Service(std::shared_ptr<db::Pool> pool);

    void listTransactions(std::string_view businessId, std::string_view search, std::string_view type,
                          std::string_view status, lists::ListAnswer& out);
    Transaction getTransaction(std::string_view businessId, std::string_view id);
    Transaction createTransaction(std::string_view businessId, std::string_view userId, TransactionRequest request);
    Transaction updateTransaction(std::string_view businessId, std::string_view userId, std::string_view id,
                                  TransactionRequest request);
    Transaction archiveTransaction(std::string_view businessId, std::string_view userId, std::string_view id,
                                   std::string_view requestId, std::string_view deviceId);
    /// Writes the ledger rows missing for sale payments, purchase payments and
    /// costed stock receipts, in one transaction, and counts them.
    BackfillResult backfillTransactions(std::string_view businessId, std::string_view userId);

private:
    std::shared_ptr<db::Pool> m_pool;
};

} // namespace veltmark::finance
