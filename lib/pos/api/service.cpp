#include "lib/pos/api/service.hpp"

#include "lib/core/idempotency/idempotency.hpp"
#include "lib/core/support/limits.hpp"
#include "lib/core/support/random.hpp"
#include "lib/core/support/text.hpp"
#include "lib/finance/api/ledger/ledger.hpp"
#include "lib/pos/api/amounts.hpp"
#include "lib/pos/api/repository.hpp"
#include "lib/pos/api/step.hpp"

#include <fmt/format.h>

#include <map>
#include <set>
#include <utility>

namespace veltmark::pos {

namespace {

namespace ledger = finance::ledger;
namespace events = notifications::events;

// Idempotency scopes and the entity type stored with the answers.
constexpr std::string_view kScopeCreate = "pos.sale.create";
constexpr std::string_view kScopeUpdate = "pos.sale.update";
constexpr std::string_view kScopePayment = "pos.sale.payment";
constexpr std::string_view kScopeDelete = "pos.sale.delete";
constexpr std::string_view kEntitySale = "sale";

constexpr std::string_view kLedgerSource = "pos";
constexpr std::string_view kWalkIn = "Walk-in Customer";

/// Refuses an amount that its column cannot hold, named as the user knows it.
void requireFits(bool fits, std::string_view what) {
    if (!fits) {
        refuse(fmt::format("{} is too large", what));
    }
}

/// A sale's stored totals must fit their columns like its lines do.
void requireAmountsFit(const SaleAmounts& a, double amountPaid) {
    requireFits(amounts::fitsMoney(a.subtotal) && amounts::fitsMoney(a.total), "sale total");
    requireFits(amounts::fitsMoney(amountPaid) && amounts::fitsMoney(a.change), "amount paid");
}

/// Refuses a sale of more lines, payments or serials than one write may
/// carry.
template <typename Payment>
void checkCounts(const std::vector<CreateSaleItem>& lines, const std::vector<Payment>& payments) {
    if (lines.size() > limits::kMaxLines) {
        refuse(fmt::format("sale is limited to {} lines", limits::kMaxLines));
    }
    if (payments.size() > limits::kMaxPayments) {
        refuse(fmt::format("sale is limited to {} payments", limits::kMaxPayments));
    }
    std::size_t serials = 0;
    for (const CreateSaleItem& line : lines) {
        serials += line.serials.size();
    }
    if (serials > limits::kMaxSerials) {
        refuse(fmt::format("sale is limited to {} serials", limits::kMaxSerials));
    }
}

/// Refuses a customer id that is no uuid: it can name no customer, and a
/// blank one names none on purpose.
void checkCustomerId(std::string_view customerId) {
    if (!customerId.empty() && !text::isUuid(customerId)) {
        refuse("customer id is invalid");
    }
}

void trimIdentity(WriteIdentity& identity) {
    identity.requestId = text::trimmed(identity.requestId);
    identity.deviceId = text::trimmed(identity.deviceId);
}

db::Tx beginTx(db::Pool& pool, std::string_view words) {
    return step(words, [&] { return pool.begin(); });
}

void commitTx(db::Tx& tx, std::string_view words) {
    step(words, [&] { tx.commit(); });
}

std::string counterparty(std::string_view customerName) {
    std::string name = text::trimmed(customerName);
    return name.empty() ? std::string(kWalkIn) : name;
}

/// What the business keeps of each payment, in order, in cents: the
/// payments count against the total after `paidBeforeCents` already paid,
/// and whatever goes beyond it is change.
template <typename Payment>
std::vector<std::int64_t> keptOfPayments(double total, std::int64_t paidBeforeCents,
                                         const std::vector<Payment>& payments) {
    const std::int64_t totalCents = toCents(total);
    std::vector<std::int64_t> kept;
    kept.reserve(payments.size());
    for (const Payment& p : payments) {
        const std::int64_t cents = toCents(p.amount);
        kept.push_back(keptCents(totalCents, paidBeforeCents, cents));
        paidBeforeCents = amounts::addSaturated(paidBeforeCents, cents);
    }
    return kept;
}

/// One income row per payment of which the business keeps something, for
/// the amount kept, in the order of the payments; the same rows a sale's
/// creation books. `paidBeforeCents` is what the sale's earlier payments
/// brought.
std::vector<ledger::Entry> saleFinanceEntries(std::string_view saleId, std::string_view receiptNumber,
                                              std::string_view customerName, const std::vector<SalePayment>& payments,
                                              double total, std::int64_t paidBeforeCents = 0) {
    std::vector<ledger::Entry> entries;
    const std::vector<std::int64_t> kept = keptOfPayments(total, paidBeforeCents, payments);
    for (std::size_t i = 0; i < payments.size(); ++i) {
        const SalePayment& p = payments[i];
        if (kept[i] <= 0) {
            continue;
        }
        ledger::Entry e;
        e.TransactionDate = p.createdAt;
        e.Type = "Income";
        e.Category = "Sales Revenue";
        e.Counterparty = counterparty(customerName);
        e.Account = p.method;
        std::string reference = text::trimmed(p.reference);
        e.Reference = reference.empty() ? std::string(receiptNumber) : reference;
        e.Description = fmt::format("POS sale {}", receiptNumber);
        e.Amount = fromCents(kept[i]);
        e.Status = "Cleared";
        e.Source = std::string(kLedgerSource);
        e.SourceRecordID = std::string(saleId);
        e.SourcePaymentID = p.id;
        entries.push_back(std::move(e));
    }
    return entries;
}

events::Event saleEvent(std::string_view businessId, std::string_view userId, std::string_view key,
                        std::string_view title, std::string body, std::string_view saleId) {
    events::Event e;
    e.BusinessID = std::string(businessId);
    e.ActorUserID = std::string(userId);
    e.Key = std::string(key);
    e.Module = "pos";
    e.Title = std::string(title);
    e.Body = std::move(body);
    e.Route = fmt::format("pos:sale:{}", saleId);
    return e;
}

/// What a sale's lines ask of the stock: each item's quantity in thousandths
/// and the items in the order first named. `matchable` is false when an id
/// cannot name a stored item (only the canonical text of an id can).
struct StockRequest {
    std::map<std::string, std::int64_t> requestedMillis;
    std::vector<std::string> ids;
    bool matchable = true;
};

StockRequest stockRequest(const std::vector<CreateSaleItem>& lines) {
    StockRequest request;
    for (const CreateSaleItem& line : lines) {
        auto [it, added] = request.requestedMillis.emplace(line.stockItemId, 0);
        it->second += toMillis(line.quantity);
        if (added) {
            request.ids.push_back(line.stockItemId);
            request.matchable = request.matchable && isCanonicalUuid(line.stockItemId);
        }
    }
    return request;
}

/// What the lock of a sale's items found and what the sale asks of each.
struct StockPlan {
    std::map<std::string, repository::LockedStockItem> items;
    std::map<std::string, std::int64_t> requestedMillis;
    timefmt::TimePoint transactionTime{};
};

/// Checks that the locked items are all there and each holds what the lines
/// ask.
StockPlan checkStock(const StockRequest& request, repository::LockedStock locked) {
    if (!request.matchable) {
        throw Error(kStockItemNotFound);
    }
    StockPlan plan;
    plan.requestedMillis = request.requestedMillis;
    plan.items = std::move(locked.items);
    plan.transactionTime = locked.transactionTime;
    if (plan.items.size() < request.ids.size()) {
        throw Error(kStockItemNotFound);
    }
    // A till sale never takes more than the item holds; taking all of it is
    // allowed. Compared in thousandths, as the quantities are stored.
    for (const auto& [id, requested] : plan.requestedMillis) {
        if (requested > toMillis(plan.items.at(id).quantity)) {
            throw Error(kInsufficientStock);
        }
    }
    return plan;
}

/// Serial-tracked lines carry one distinct serial per unit, each in stock.
/// Their serials are trimmed here, as they are checked and stored.
void checkSerials(db::Tx& tx, std::string_view businessId, const StockPlan& plan, std::vector<CreateSaleItem>& lines) {
    std::map<std::string, std::set<std::string>> chosen;
    std::vector<repository::ItemSerial> wanted;
    for (CreateSaleItem& line : lines) {
        if (plan.items.at(line.stockItemId).trackingType != "serial") {
            continue;
        }
        if (line.quantity != static_cast<double>(line.serials.size())) {
            throw Error(kInsufficientStock, "select one serial for each serialized item");
        }
        for (std::string& serial : line.serials) {
            serial = text::trimmed(serial);
            if (serial.empty() || !chosen[line.stockItemId].insert(serial).second) {
                throw Error(kInsufficientStock, "duplicate or empty serial selected");
            }
            wanted.emplace_back(line.stockItemId, serial);
        }
    }
    std::set<repository::ItemSerial> available = repository::availableSerials(tx, businessId, wanted);
    for (const auto& pair : wanted) {
        if (available.count(pair) == 0) {
            throw Error(kInsufficientStock, fmt::format("serial {} is not available", pair.second));
        }
    }
}

/// "stock.low_stock" for every item left at or below its threshold above 0.
std::vector<events::Event> lowStockEvents(std::string_view businessId, std::string_view userId,
                                          const StockPlan& plan) {
    std::vector<events::Event> out;
    for (const auto& [id, item] : plan.items) {
        const std::int64_t remainingMillis = toMillis(item.quantity) - plan.requestedMillis.at(id);
        const std::int64_t thresholdMillis = toMillis(item.lowStockThreshold);
        if (thresholdMillis <= 0 || remainingMillis > thresholdMillis) {
            continue;
        }
        const double remaining = static_cast<double>(remainingMillis) / 1000.0;
        events::Event e;
        e.BusinessID = std::string(businessId);
        e.ActorUserID = std::string(userId);
        e.Key = "stock.low_stock";
        e.Module = "stock";
        e.Title = "Low stock";
        e.Body = fmt::format("{} has {} left in stock.", item.name, formatQuantity(remaining));
        e.Route = "stock:item:" + item.id;
        e.Payload["item_id"] = item.id;
        e.Payload["item_name"] = item.name;
        e.Payload["quantity"] = remaining;
        e.Payload["low_stock_threshold"] = item.lowStockThreshold;
        out.push_back(std::move(e));
    }
    return out;
}

} // namespace

Service::Service(std::shared_ptr<db::Pool> pool) : m_pool(std::move(pool)) {}

// ---- reads --------------------------------------------------------------------

void Service::listSales(std::string_view businessId, lists::ListAnswer& out) {
    repository::listSales(*m_pool, businessId, out);
}

SaleRead Service::getSale(std::string_view businessId, std::string_view saleId) {
    std::string id = text::trimmed(saleId);
    if (id.empty()) {
        refuse("sale is required");
    }
    auto sale = repository::readSale(*m_pool, businessId, id);
    if (!sale) {
        throw Error(kSaleNotFound);
    }
    return std::move(*sale);
}

double Service::writeSaleLines(std::string_view businessId, std::string_view saleId, lists::ListAnswer& out) {
    return repository::writeSaleLines(*m_pool, businessId, saleId, out);
}

// ---- creation -----------------------------------------------------------------

Sale Service::createSale(std::string_view businessId, std::string_view userId, CreateSaleRequest r) {
    trimIdentity(r.identity);
    r.customerId = text::trimmed(r.customerId);
    r.customerName = text::trimmed(r.customerName);
    r.customerPhone = text::trimmed(r.customerPhone);

    if (r.items.empty()) {
        refuse("add at least one item");
    }
    checkCounts(r.items, r.payments);
    if (r.discountAmount < 0) {
        refuse("discount cannot be negative");
    }
    if (r.taxAmount < 0) {
        refuse("tax cannot be negative");
    }
    if (r.amountPaid < 0) {
        refuse("amount paid cannot be negative");
    }
    requireFits(amounts::fitsMoney(r.discountAmount), "discount");
    requireFits(amounts::fitsMoney(r.taxAmount), "tax");
    requireFits(amounts::fitsMoney(r.amountPaid), "amount paid");
    for (CreateSaleItem& line : r.items) {
        line.stockItemId = text::trimmed(line.stockItemId);
        line.itemName = text::trimmed(line.itemName);
        if (line.stockItemId.empty()) {
            refuse("stock item is required");
        }
        // Judged as stored, at three decimals: 0.0004 is no quantity at all.
        if (!(line.quantity > 0) || toMillis(line.quantity) <= 0) {
            refuse("item quantity must be greater than zero");
        }
        if (line.unitPrice < 0) {
            refuse("item price cannot be negative");
        }
        requireFits(amounts::fitsQuantity(line.quantity), "item quantity");
        requireFits(amounts::fitsMoney(line.unitPrice), "item price");
        requireFits(amounts::fitsProduct(line.quantity, line.unitPrice), "item total (quantity times price)");
    }
    for (CreateSalePayment& p : r.payments) {
        p.method = text::trimmed(p.method);
        p.reference = text::trimmed(p.reference);
        if (p.method.empty()) {
            refuse("payment method is required");
        }
        if (p.amount < 0) {
            refuse("payment amount cannot be negative");
        }
        requireFits(amounts::fitsMoney(p.amount), "payment amount");
    }
    checkCustomerId(r.customerId);

    // The claim and the lock of the lines' items go to the database in one
    // exchange; a replay leaves the lock unread and rolls back. The items
    // are judged where they always were, after the customer.
    const StockRequest wanted = stockRequest(r.items);
    db::Tx tx = beginTx(*m_pool, "begin create sale");
    // A sale's statements find their rows by key whatever the values: planned
    // once per connection, not at every sale.
    tx.preferGenericPlans();
    db::Outcome locked;
    auto claim = wanted.matchable
                     ? idempotency::Begin<Sale>(tx, businessId, r.identity.deviceId, r.identity.requestId,
                                                kScopeCreate, repository::lockSaleStockItems(businessId, wanted.ids),
                                                locked)
                     : idempotency::Begin<Sale>(tx, businessId, r.identity.deviceId, r.identity.requestId, kScopeCreate);
    if (claim.Found) {
        return claim.Value;
    }
    repository::LockedStock lockedStock = repository::readLockedStock(locked);

    double subtotal = 0;
    for (const CreateSaleItem& line : r.items) {
        subtotal += line.quantity * line.unitPrice;
    }
    SaleAmounts amounts =
        saleAmounts(subtotal, r.discountAmount, r.taxAmount, r.pricesIncludeTax, r.amountPaid);
    requireAmountsFit(amounts, r.amountPaid);
    // A balance left open needs someone to owe it: a customer of this
    // business or at least a name. A phone alone does not do.
    const bool creditWithoutName = amounts.owesBalance && r.customerName.empty();
    if (creditWithoutName && r.customerId.empty()) {
        throw Error(kCustomerRequired);
    }

    // A customer id is looked at before the stock where it decides the
    // answer: a credit sale without a name, or an id that is no uuid at all.
    if (!r.customerId.empty() && (creditWithoutName || !isCanonicalUuid(r.customerId))) {
        if (!repository::customerExists(tx, businessId, r.customerId) && creditWithoutName) {
            throw Error(kCustomerRequired); // the id named no customer of this business
        }
    }

    std::vector<CreateSalePayment> payments = r.payments;
    if (payments.empty() && r.amountPaid > 0) {
        payments.push_back(CreateSalePayment{"Cash", r.amountPaid, ""});
    }

    // Locks in the order claim, stock rows, then the counters: the stock is
    // locked with the claim and checked here, and the receipt counter and the ledger
    // sequence are taken in the sale's last batch, so they are held only
    // from there to the COMMIT.
    StockPlan plan = checkStock(wanted, std::move(lockedStock));
    checkSerials(tx, businessId, plan, r.items);

    std::vector<repository::NewSaleLine> lines;
    lines.reserve(r.items.size());
    for (const CreateSaleItem& line : r.items) {
        lines.push_back({line.stockItemId, plan.items.at(line.stockItemId).name, line.quantity, line.unitPrice,
                         line.serials});
    }
    repository::SaleLedgerFacts facts{timefmt::localDate(plan.transactionTime), counterparty(r.customerName),
                                      keptOfPayments(amounts.total, 0, payments)};
    const std::string saleId = step("insert sale", [] { return random::uuid(); });
    Sale sale = repository::insertSaleWithLines(tx, businessId, userId, saleId, r, amounts, lines, payments, facts);
    if (creditWithoutName && sale.customerId.empty()) {
        throw Error(kCustomerRequired);
    }
    // The creation answers the inserted row with what it wrote; the read
    // side's channel and aggregates are left empty here.
    sale.channel.clear();
    sale.notes.clear();
    sale.shippingAddress.clear();

    idempotency::completeInTx(tx, claim.claim, kEntitySale, sale.id, sale);
    events::Event created = saleEvent(businessId, userId, "sales.created", "Sale created",
                                      fmt::format("{} was created for {:.2f}.", sale.receiptNumber, sale.totalAmount),
                                      sale.id);
    created.Payload["sale_id"] = sale.id;
    created.Payload["receipt_number"] = sale.receiptNumber;
    created.Payload["total_amount"] = sale.totalAmount;
    created.Payload["payment_status"] = sale.paymentStatus;
    events::CreateInTx(tx, created);
    for (const events::Event& low : lowStockEvents(businessId, userId, plan)) {
        events::CreateInTx(tx, low);
    }
    commitTx(tx, "commit create sale");
    return sale;
}

// ---- edits, payments and status ---------------------------------------------------

Sale Service::updateSale(std::string_view businessId, std::string_view userId, std::string_view saleId,
                         UpdateSaleRequest r) {
    std::string id = text::trimmed(saleId);
    trimIdentity(r.identity);
    r.customerId = text::trimmed(r.customerId);
    r.customerName = text::trimmed(r.customerName);
    r.customerPhone = text::trimmed(r.customerPhone);

    if (id.empty()) {
        refuse("sale is required");
    }
    checkCounts({}, r.payments);
    if (r.discountAmount < 0) {
        refuse("discount cannot be negative");
    }
    if (r.taxAmount < 0) {
        refuse("tax cannot be negative");
    }
    requireFits(amounts::fitsMoney(r.discountAmount), "discount");
    requireFits(amounts::fitsMoney(r.taxAmount), "tax");
    for (UpdateSalePayment& p : r.payments) {
        p.method = text::trimmed(p.method);
        p.reference = text::trimmed(p.reference);
        if (p.method.empty()) {
            refuse("payment method is required");
        }
        if (!(p.amount > 0)) {
            refuse("payment amount must be greater than zero");
        }
        requireFits(amounts::fitsMoney(p.amount), "payment amount");
    }
    checkCustomerId(r.customerId);

    db::Tx tx = beginTx(*m_pool, "begin update sale");
    auto claim = idempotency::Begin<Sale>(tx, businessId, r.identity.deviceId, r.identity.requestId, kScopeUpdate);
    if (claim.Found) {
        return claim.Value;
    }
    auto locked = repository::lockSaleForUpdate(tx, businessId, id);
    if (!locked) {
        throw Error(kSaleNotFound);
    }

    // The amount paid is the sum of the payments as they will be stored.
    std::int64_t paidCents = 0;
    for (const UpdateSalePayment& p : r.payments) {
        paidCents += toCents(p.amount);
    }
    const double amountPaid = static_cast<double>(paidCents) / 100.0;
    SaleAmounts amounts =
        saleAmounts(locked->subtotal, r.discountAmount, r.taxAmount, r.pricesIncludeTax, amountPaid);
    requireAmountsFit(amounts, amountPaid);
    const bool creditWithoutName = amounts.owesBalance && r.customerName.empty();
    if (creditWithoutName && r.customerId.empty()) {
        throw Error(kCustomerRequired);
    }
    std::string storedCustomer = repository::updateSale(tx, businessId, locked->id, r, amounts, amountPaid);
    if (creditWithoutName && storedCustomer.empty()) {
        throw Error(kCustomerRequired);
    }

    repository::deleteSalePayments(tx, businessId, locked->id);
    std::vector<SalePayment> payments =
        repository::insertSalePayments(tx, businessId, locked->id, r.payments, timefmt::now());
    ledger::ReplaceSourceEntries(tx, businessId, kLedgerSource, locked->id,
                                 saleFinanceEntries(locked->id, locked->receiptNumber, r.customerName, payments,
                                                    amounts.total));

    auto sale = repository::findSaleTx(tx, businessId, locked->id);
    if (!sale) {
        throw Error(kSaleNotFound);
    }
    idempotency::completeInTx(tx, claim.claim, kEntitySale, sale->id, *sale);
    events::Event edited = saleEvent(businessId, userId, "sales.edited", "Sale updated",
                                     sale->receiptNumber + " was updated.", sale->id);
    edited.Payload["sale_id"] = sale->id;
    edited.Payload["receipt_number"] = sale->receiptNumber;
    edited.Payload["payment_status"] = sale->paymentStatus;
    events::CreateInTx(tx, edited);
    commitTx(tx, "commit update sale");
    return std::move(*sale);
}

Sale Service::recordSalePayment(std::string_view businessId, std::string_view userId, std::string_view saleId,
                                RecordSalePaymentRequest r) {
    std::string id = text::trimmed(saleId);
    trimIdentity(r.identity);
    r.method = text::trimmed(r.method);
    r.reference = text::trimmed(r.reference);
    if (id.empty()) {
        refuse("sale is required");
    }
    if (r.method.empty()) {
        refuse("payment method is required");
    }
    if (!(r.amount > 0)) {
        refuse("payment amount must be greater than zero");
    }
    requireFits(amounts::fitsMoney(r.amount), "payment amount");

    db::Tx tx = beginTx(*m_pool, "begin record sale payment");
    auto claim = idempotency::Begin<Sale>(tx, businessId, r.identity.deviceId, r.identity.requestId, kScopePayment);
    if (claim.Found) {
        return claim.Value;
    }
    auto locked = repository::lockSaleForPayment(tx, businessId, id);
    if (!locked) {
        throw Error(kSaleNotFound);
    }
    SalePayment payment = repository::appendSalePayment(tx, businessId, locked->id, r);
    // Summed under the sale's lock, so payments sent at once all count.
    double paid = repository::sumSalePayments(tx, businessId, locked->id);
    requireFits(amounts::fitsMoney(paid), "amount paid");
    repository::updateSalePaymentTotals(tx, businessId, locked->id, paid, changeDue(locked->total, paid),
                                        paymentStatus(locked->total, paid));
    // Only what still falls within the total is income; the rest is change.
    const std::int64_t paidBefore = toCents(paid) - toCents(payment.amount);
    for (const ledger::Entry& entry :
         saleFinanceEntries(locked->id, locked->receiptNumber, locked->customerName, {payment}, locked->total,
                            paidBefore)) {
        ledger::InsertEntry(tx, businessId, entry);
    }

    auto sale = repository::findSaleTx(tx, businessId, locked->id);
    if (!sale) {
        throw Error(kSaleNotFound);
    }
    idempotency::completeInTx(tx, claim.claim, kEntitySale, sale->id, *sale);
    events::Event recorded =
        saleEvent(businessId, userId, "sales.payment_recorded", "Payment recorded",
                  fmt::format("{} payment was recorded for {}.", payment.method, sale->receiptNumber), sale->id);
    recorded.Payload["sale_id"] = sale->id;
    recorded.Payload["receipt_number"] = sale->receiptNumber;
    recorded.Payload["method"] = payment.method;
    recorded.Payload["amount"] = payment.amount;
    events::CreateInTx(tx, recorded);
    commitTx(tx, "commit record sale payment");
    return std::move(*sale);
}

void Service::updateSaleStatus(std::string_view businessId, std::string_view saleId, std::string_view status) {
    std::string id = text::trimmed(saleId);
    if (businessId.empty() || id.empty()) {
        refuse("business id and sale id are required");
    }
    std::string trimmedStatus = text::trimmed(status);
    if (trimmedStatus.empty()) {
        refuse("status is required");
    }
    if (!repository::updateSaleStatus(*m_pool, businessId, id, trimmedStatus)) {
        throw Error(kSaleNotFound);
    }
}

// ---- deletion -----------------------------------------------------------------

Sale Service::deleteSale(std::string_view businessId, std::string_view userId, std::string_view saleId,
                         WriteIdentity identity) {
    std::string id = text::trimmed(saleId);
    trimIdentity(identity);
    if (id.empty()) {
        refuse("sale is required");
    }

    db::Tx tx = beginTx(*m_pool, "begin delete sale");
    auto claim = idempotency::Begin<Sale>(tx, businessId, identity.deviceId, identity.requestId, kScopeDelete);
    if (claim.Found) {
        return claim.Value;
    }
    // Locked first, so a payment or edit of the sale either commits before
    // (and its ledger rows are deleted here) or finds no sale after.
    std::optional<std::string> locked = repository::lockSaleForDelete(tx, businessId, id);
    if (!locked) {
        throw Error(kSaleNotFound);
    }
    auto sale = repository::findSaleTx(tx, businessId, *locked);
    if (!sale) {
        throw Error(kSaleNotFound);
    }
    repository::restoreSaleStock(tx, businessId, userId, sale->id);
    ledger::DeleteSourceEntries(tx, businessId, kLedgerSource, sale->id);
    if (!repository::deleteSale(tx, businessId, sale->id)) {
        throw Error(kSaleNotFound);
    }
    sale->status = std::string(kStatusDeleted);
    idempotency::completeInTx(tx, claim.claim, kEntitySale, sale->id, *sale);
    events::Event deleted;
    deleted.BusinessID = std::string(businessId);
    deleted.ActorUserID = std::string(userId);
    deleted.Key = "sales.deleted";
    deleted.Module = "pos";
    deleted.Title = "Sale deleted";
    deleted.Body = "A POS sale was deleted and stock was restored.";
    deleted.Route = "pos:sales";
    deleted.Payload["sale_id"] = sale->id;
    events::CreateInTx(tx, deleted);
    commitTx(tx, "commit delete sale");
    return std::move(*sale);
}

} // namespace veltmark::pos
