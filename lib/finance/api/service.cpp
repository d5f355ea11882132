/*
 * Checks finance requests, turns them into ledger rows and reads such rows back. Create, update
 * and archive share one path: the input is checked, a database transaction begins, the request is
 * claimed, the row is written, the claim is completed with that row, the event is stored and the
 * transaction commits. Create and update also pass through `validateInput`, which settles the date
 * and the sign of the amount. The backfill makes no claim; it relies on its lock and on queries
 * that leave out what already has a ledger row. Reads go straight to the pool.
 */
#include "lib/finance/api/service.hpp"

#include "lib/core/amounts/amounts.hpp"
#include "lib/core/idempotency/idempotency.hpp"
#include "lib/core/support/errors.hpp"
#include "lib/core/support/text.hpp"
#include "lib/notifications/api/events/events.hpp"
#include "lib/pos/api/amounts.hpp"

#include <fmt/format.h>

#include <utility>

namespace veltmark::finance {

namespace {

namespace events = notifications::events;

// Each kind of write claims under its own scope, so one request id sent to both create and update
// makes two different claims.
constexpr std::string_view kScopeCreate = "finance.transaction.create";
constexpr std::string_view kScopeUpdate = "finance.transaction.update";
constexpr std::string_view kScopeArchive = "finance.transaction.archive";
constexpr std::string_view kEntity = "finance_transaction";

// Never returns, which lets the checks in `validateInput` stand in a row without a return after
// each; the first one that fails decides the reason.
[[noreturn]] void refuse(std::string_view reason) {
    throw Error(kInvalidTransactionInput, reason);
}

// Refuses only a blank id, so "   " fails here. Text that is not a uuid passes and fails later in
// the database.
std::string requireId(std::string_view id) {
    std::string trimmed = text::trimmed(id);
    if (trimmed.empty()) {
        refuse("transaction is required");
    }
    return trimmed;
}

// The braces fill `Edit` by position, and nearly all of its fields are strings, so a swapped pair
// would still compile. Keep this order equal to the struct's. The amount is the signed one, not
// the request's.
repository::Edit editOf(const ValidTransaction& v) {
    const TransactionRequest& r = v.request;
    return {v.date, r.type, r.category, r.counterparty, r.account, r.reference, r.description, v.signedAmount,
            r.status, r.notes};
}

// Sets what the finance events have in common. Route and payload stay unset, so each caller has to
// add its own.
events::Event transactionEvent(std::string_view businessId, std::string_view userId, std::string_view key,
                               std::string_view title, std::string body) {
    events::Event e;
    e.BusinessID = std::string(businessId);
    e.ActorUserID = std::string(userId);
    e.Key = std::string(key);
    e.Module = "finance";
    e.Title = std::string(title);
    e.Body = std::move(body);
    return e;
}

// The verb is joined straight to the transaction number and must therefore begin with a space. The
// amount in the payload is the row's, so an expense of 12.50 is reported as -12.50.
events::Event writtenEvent(std::string_view businessId, std::string_view userId, std::string_view key,
                           std::string_view title, std::string_view verb, const Transaction& t) {
    events::Event e = transactionEvent(businessId, userId, key, title, t.transactionNo + std::string(verb));
    e.Route = "finance:transaction:" + t.id;
    e.Payload["transaction_id"] = t.id;
    e.Payload["transaction_no"] = t.transactionNo;
    e.Payload["amount"] = t.amount;
    e.Payload["type"] = t.type;
    return e;
}

} // namespace

// Normalising comes before the checks, so a category of blanks counts as missing and the type can
// be compared with exact words. Counterparty, reference and notes may stay empty.
ValidTransaction validateInput(TransactionRequest r) {
    r.type = ledger::normalizeType(r.type);
    r.category = text::trimmed(r.category);
    r.counterparty = text::trimmed(r.counterparty);
    r.account = text::trimmed(r.account);
    r.reference = text::trimmed(r.reference);
    r.description = text::trimmed(r.description);
    r.status = ledger::normalizeStatus(r.status);
    r.notes = text::trimmed(r.notes);

    if (r.type != "Income" && r.type != "Expense" && r.type != "Payable" && r.type != "Receivable") {
        refuse("type must be Income, Expense, Payable, or Receivable");
    }
    if (r.category.empty()) {
        refuse("category is required");
    }
    if (r.account.empty()) {
        refuse("account is required");
    }
    if (r.description.empty()) {
        refuse("description is required");
    }
    // Judged in cents, as stored: an amount that rounds to 0.00 is no amount.
    if (!(r.amount > 0) || pos::toCents(r.amount) <= 0) {
        // The negated comparison also catches NaN, for which a plain `<= 0` would be false. 0.004
        // is refused because it comes to 0 cents; 0.01 passes.
        refuse("amount must be greater than zero");
    }
    if (!amounts::fitsMoney(r.amount)) {
        refuse("amount is too large");
    }
    // A blank date becomes today's local day. Updates pass through here too and replace the stored
    // date, so an update without a date moves the row to today.
    std::string date = text::trimmed(r.transactionDate);
    if (date.empty()) {
        date = timefmt::localDate(timefmt::now());
    } else if (!timefmt::isDate(date)) {
        refuse("date is invalid");
    }
    // Callers send positive amounts and the type decides the sign: 12.50 stays 12.50 for Income or
    // Receivable and becomes -12.50 for Expense or Payable. The request inside the result keeps
    // the positive amount.
    double amount = pos::roundCents(r.amount);
    if (r.type == "Expense" || r.type == "Payable") {
        amount = -amount;
    }
    return ValidTransaction{std::move(r), std::move(date), amount};
}

Service::Service(std::shared_ptr<db::Pool> pool) : m_pool(std::move(pool)) {}

void Service::listTransactions(std::string_view businessId, std::string_view search, std::string_view type,
                               std::string_view status, lists::ListAnswer& out) {
    std::string typeFilter(type);
    // A given type is normalised as it is when stored, so the exact match in the query can find
    // it. "All Types" must go through unchanged, since the repository knows it by that text.
    if (!text::trim(type).empty() && type != "All Types") {
        typeFilter = ledger::normalizeType(type);
    }
    repository::listTransactions(*m_pool, businessId, {std::string(search), std::move(typeFilter), std::string(status)},
                                 out);
}

Transaction Service::getTransaction(std::string_view businessId, std::string_view id) {
    std::string transactionId = requireId(id);
    auto found = repository::findTransaction(*m_pool, businessId, transactionId);
    // A row marked "Deleted" is not found either, as the query leaves it out.
    if (!found) {
        throw Error(kTransactionNotFound);
    }
    return std::move(*found);
}

Transaction Service::createTransaction(std::string_view businessId, std::string_view userId,
                                       TransactionRequest request) {
    // `validateInput` does not touch these two ids, so they are trimmed here before the claim uses
    // them.
    request.requestId = text::trimmed(request.requestId);
    request.deviceId = text::trimmed(request.deviceId);
    // Runs before the transaction begins, so a refused request makes no claim.
    ValidTransaction v = validateInput(std::move(request));
    const TransactionRequest& r = v.request;

    db::Tx tx = step("begin create finance transaction", [&] { return m_pool->begin(); });
    auto claim = idempotency::Begin<Transaction>(tx, businessId, r.deviceId, r.requestId, kScopeCreate);
    // The request was answered before: its stored result goes back, and no second row or event is
    // written.
    if (claim.Found) {
        return claim.Value;
    }
    // Filled by position, like `editOf`: the amount is the signed one, and the last two members
    // stay empty for a manual row.
    Transaction t = repository::insertTransaction(
        tx, ledger::NumberedRow{std::string(businessId), std::string(userId), v.date, r.type, r.category,
                                r.counterparty, r.account, r.reference, r.description, v.signedAmount, r.status,
                                r.notes, std::string(kSourceManual), {}, {}});
    // Claim, row and event use the same `tx`, so they commit together. The row given here is what
    // a repeat of the request receives.
    idempotency::completeInTx(tx, claim.claim, kEntity, t.id, t);
    events::CreateInTx(tx, writtenEvent(businessId, userId, "finance.transaction_created",
                                        "Finance transaction added", " was added to the ledger.", t));
    step("commit create finance transaction", [&] { tx.commit(); });
    return t;
}

Transaction Service::updateTransaction(std::string_view businessId, std::string_view userId, std::string_view id,
                                       TransactionRequest request) {
    request.requestId = text::trimmed(request.requestId);
    request.deviceId = text::trimmed(request.deviceId);
    // Checked before the fields, so a blank id is the reason reported even when the fields are
    // wrong too.
    std::string transactionId = requireId(id);
    ValidTransaction v = validateInput(std::move(request));

    db::Tx tx = step("begin update finance transaction", [&] { return m_pool->begin(); });
    auto claim =
        idempotency::Begin<Transaction>(tx, businessId, v.request.deviceId, v.request.requestId, kScopeUpdate);
    if (claim.Found) {
        return claim.Value;
    }
    auto updated = repository::updateTransaction(tx, businessId, transactionId, editOf(v));
    // Thrown before the claim is completed and before the commit, so no result is recorded for
    // this request.
    if (!updated) {
        throw Error(kTransactionNotFound);
    }
    idempotency::completeInTx(tx, claim.claim, kEntity, updated->id, *updated);
    events::CreateInTx(tx, writtenEvent(businessId, userId, "finance.transaction_edited",
                                        "Finance transaction updated", " was updated.", *updated));
    step("commit update finance transaction", [&] { tx.commit(); });
    return std::move(*updated);
}

Transaction Service::archiveTransaction(std::string_view businessId, std::string_view userId, std::string_view id,
                                        std::string_view requestId, std::string_view deviceId) {
    std::string transactionId = requireId(id);
    db::Tx tx = step("begin archive finance transaction", [&] { return m_pool->begin(); });
    auto claim = idempotency::Begin<Transaction>(tx, businessId, text::trim(deviceId), text::trim(requestId),
                                                 kScopeArchive);
    if (claim.Found) {
        return claim.Value;
    }
    // The row stays in the table with the status "Deleted". Archiving it again under a new request
    // id therefore ends in not found, while a repeat of the same request gets the first answer.
    auto archived = repository::archiveTransaction(tx, businessId, transactionId);
    if (!archived) {
        throw Error(kTransactionNotFound);
    }
    idempotency::completeInTx(tx, claim.claim, kEntity, archived->id, *archived);
    events::Event deleted = transactionEvent(businessId, userId, "finance.transaction_deleted",
                                             "Finance transaction deleted", archived->transactionNo + " was deleted.");
    // Leads to the module instead of the row, because `getTransaction` no longer finds a deleted
    // one.
    deleted.Route = "finance";
    deleted.Payload["transaction_id"] = transactionId;
    deleted.Payload["transaction_no"] = archived->transactionNo;
    events::CreateInTx(tx, deleted);
    step("commit archive finance transaction", [&] { tx.commit(); });
    return std::move(*archived);
}

// Can be repeated: a payment or receipt that has its ledger row is no candidate, so a second run
// with nothing new counts 0.
BackfillResult Service::backfillTransactions(std::string_view businessId, std::string_view userId) {
    if (text::trim(businessId).empty()) {
        refuse("business is required");
    }
    BackfillResult result;
    {
        db::Tx tx = step("begin finance backfill", [&] { return m_pool->begin(); });
        // Taken before anything is read: a second backfill of the business
        // waits here and then finds the rows this one wrote.
        repository::lockBackfill(tx, businessId);
        // The sources are booked one after the other, each read and inserted before the next, so
        // sale payments are numbered before purchase payments and those before stock.
        result.posTransactions = static_cast<std::int64_t>(
            ledger::InsertEntries(tx, businessId, repository::missingPosEntries(tx, businessId)));
        result.purchasingTransactions = static_cast<std::int64_t>(
            ledger::InsertEntries(tx, businessId, repository::missingPurchasingEntries(tx, businessId)));
        result.stockTransactions = static_cast<std::int64_t>(
            ledger::InsertEntries(tx, businessId, repository::missingStockEntries(tx, businessId)));
        step("commit finance backfill", [&] { tx.commit(); });
    }
    result.totalTransactions = result.posTransactions + result.purchasingTransactions + result.stockTransactions;

    events::Event done = transactionEvent(
        businessId, userId, "finance.backfill_completed", "Finance sync completed",
        fmt::format("{} existing records were synced to finance.", result.totalTransactions));
    done.Route = "finance";
    done.Payload["pos_transactions"] = result.posTransactions;
    done.Payload["purchasing_transactions"] = result.purchasingTransactions;
    done.Payload["stock_transactions"] = result.stockTransactions;
    done.Payload["total_transactions"] = result.totalTransactions;
    // Stored through the pool after the commit, when the counted rows are already in the ledger. A
    // run that found nothing still sends it, with a total of 0.
    events::Create(*m_pool, done);
    return result;
}

} // namespace veltmark::finance
