#include "lib/purchasing/api/service.hpp"

#include "lib/core/database/case_fold.hpp"
#include "lib/core/database/serial_lock.hpp"
#include "lib/core/database/tx_steps.hpp"
#include "lib/core/idempotency/idempotency.hpp"
#include "lib/core/support/errors.hpp"
#include "lib/core/support/limits.hpp"
#include "lib/core/support/text.hpp"
#include "lib/finance/api/ledger/ledger.hpp"
#include "lib/pos/api/amounts.hpp"
#include "lib/purchasing/api/repository.hpp"
#include "lib/purchasing/api/rules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace veltmark::purchasing {

namespace {

namespace ledger = finance::ledger;
namespace events = notifications::events;
// Idempotency scopes and the entity type stored with the answers.
constexpr std::string_view kScopeCreate = "purchasing.purchase.create";
constexpr std::string_view kScopeUpdate = "purchasing.purchase.update";
constexpr std::string_view kScopeArchive = "purchasing.purchase.archive";
constexpr std::string_view kScopeReceive = "purchasing.purchase.receive";
constexpr std::string_view kEntityPurchase = "purchase_order";

constexpr std::string_view kLedgerSource = "purchasing";
// How often receiving looks again for the items its lines land on when one
// changed before it was locked.
constexpr int kPlanAttempts = 4;

[[noreturn]] void refuseReceipt(std::string_view reason) {
    throw Error(kInvalidPurchaseReceive, reason);
}

using db::beginTx;
using db::commitTx;

/// A uuid in either letter case (the database's canonical text is lower case).
bool looksLikeUuid(std::string_view text) {
    return pos::isCanonicalUuid(text::toLower(text));
}

/// A draft names only a supplier and stock items of the request's business;
/// gives the items it names, by id in lower case.
std::map<std::string, repository::LinkedItem> checkReferences(db::Tx& tx, std::string_view businessId,
                                                              const PurchaseDraft& draft) {
    if (!draft.supplierId.empty() &&
        (!looksLikeUuid(draft.supplierId) || !repository::supplierExists(tx, businessId, draft.supplierId))) {
        throw Error(kInvalidPurchaseInput, "supplier not found");
    }
    std::set<std::string> ids;
    for (const PurchaseItemDraft& line : draft.items) {
        if (line.stockItemId.empty()) {
            continue;
        }
        if (!looksLikeUuid(line.stockItemId)) {
            throw Error(kInvalidPurchaseInput, "stock item not found");
        }
        ids.insert(text::toLower(line.stockItemId));
    }
    if (ids.empty()) {
        return {};
    }
    auto items = repository::linkedItems(tx, businessId, {ids.begin(), ids.end()});
    if (items.size() != ids.size()) {
        throw Error(kInvalidPurchaseInput, "stock item not found");
    }
    return items;
}

/// One expense per stored payment above 0, in the order of the payments.
std::vector<ledger::Entry> purchaseFinanceEntries(const PurchaseOrder& order) {
    std::vector<ledger::Entry> entries;
    for (const PurchasePayment& p : order.payments) {
        if (!(p.amount > 0)) {
            continue;
        }
        std::string reference = text::trimmed(p.reference);
        if (reference.empty()) {
            reference = text::trimmed(order.reference);
        }
        if (reference.empty()) {
            reference = order.id;
        }
        ledger::Entry e;
        if (!p.paymentDate.empty()) {
            // The ledger keeps the local date of an entry's time.
            e.TransactionDate = timefmt::localNoon(p.paymentDate);
        }
        e.Type = "Expense";
        e.Category = "Inventory Purchase";
        e.Counterparty = order.supplierName;
        e.Account = p.method;
        e.Reference = reference;
        e.Description = "Purchase order " + reference;
        e.Amount = p.amount;
        e.Status = "Cleared";
        e.Source = std::string(kLedgerSource);
        e.SourceRecordID = order.id;
        e.SourcePaymentID = p.id;
        entries.push_back(std::move(e));
    }
    return entries;
}

/// The order's reference, or its id when that is blank.
std::string purchaseLabel(std::string_view reference, std::string_view orderId) {
    std::string label = text::trimmed(reference);
    return label.empty() ? std::string(orderId) : label;
}

events::Event purchaseEvent(std::string_view businessId, std::string_view userId, std::string_view key,
                            std::string_view title, std::string body, std::string route, std::string_view orderId) {
    events::Event e;
    e.BusinessID = std::string(businessId);
    e.ActorUserID = std::string(userId);
    e.Key = std::string(key);
    e.Module = "purchasing";
    e.Title = std::string(title);
    e.Body = std::move(body);
    e.Route = std::move(route);
    e.Payload["purchase_id"] = std::string(orderId);
    return e;
}

PurchaseOrder readBack(db::Tx& tx, std::string_view businessId, std::string_view orderId) {
    auto order = repository::getPurchaseTx(tx, businessId, orderId);
    if (!order) {
        throw Error(kPurchaseNotFound);
    }
    return std::move(*order);
}

// ---- receiving ------------------------------------------------------------------

/// Where one line lands: an existing item (locked) or the new item of its
/// group of lines with the same name, brand and category.
struct Target {
    std::string itemId; // empty: a new item
    std::string trackingType;
    std::string group; // the new item's key
};

/// The new items' groups of the lines at `which`, in their order: name,
/// brand and category in the database's lower case, as the look-up of
/// matching items compares them.
std::vector<std::string> groupKeys(db::Tx& tx, const std::vector<repository::ReceivingLine>& lines,
                                   const std::vector<std::size_t>& which) {
    std::vector<std::string> texts;
    for (std::size_t i : which) {
        texts.insert(texts.end(), {lines[i].name, lines[i].brand, lines[i].category});
    }
    // A single line is a group of its own.
    std::vector<std::string> lower = which.size() > 1 ? db::lowerCase(tx, texts) : texts;
    std::vector<std::string> keys;
    for (std::size_t i = 0; i + 2 < lower.size(); i += 3) {
        keys.push_back(lower[i] + '\n' + lower[i + 1] + '\n' + lower[i + 2]);
    }
    return keys;
}

/// The item each line lands on: its linked item while active (`active`: id
/// to tracking type), else the oldest active item with its name, brand and
/// category, else a new one, not yet grouped (`groupNewItems`).
std::vector<Target> planTargets(db::Tx& tx, std::string_view businessId,
                                const std::vector<repository::ReceivingLine>& lines,
                                const std::map<std::string, std::string>& active) {
    std::vector<repository::ItemKey> keys;
    std::vector<std::size_t> keyLines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (active.count(lines[i].stockItemId) == 0) {
            keys.push_back({lines[i].name, lines[i].brand, lines[i].category});
            keyLines.push_back(i);
        }
    }
    std::map<std::size_t, repository::MatchedItem> matched = repository::matchItems(tx, businessId, keys);

    std::vector<Target> targets(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (auto it = active.find(lines[i].stockItemId); it != active.end()) {
            targets[i] = Target{it->first, normalizeTrackingType(it->second), {}};
        }
    }
    for (std::size_t k = 0; k < keyLines.size(); ++k) {
        const std::size_t i = keyLines[k];
        if (auto it = matched.find(k); it != matched.end()) {
            targets[i] = Target{it->second.id, normalizeTrackingType(it->second.trackingType), {}};
        } else {
            targets[i] = Target{{}, normalizeTrackingType(lines[i].trackingType), {}};
        }
    }
    return targets;
}

/// Gives the lines bound for a new item their groups; the lines of a group
/// share its first line's target, as a new item takes the tracking type of
/// the first line that makes it.
void groupNewItems(db::Tx& tx, const std::vector<repository::ReceivingLine>& lines, std::vector<Target>& targets) {
    std::vector<std::size_t> newLines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (targets[i].itemId.empty()) {
            newLines.push_back(i);
        }
    }
    std::vector<std::string> keys = groupKeys(tx, lines, newLines);
    std::map<std::string, Target> groups;
    for (std::size_t n = 0; n < newLines.size(); ++n) {
        Target& target = targets[newLines[n]];
        target.group = keys.at(n);
        target = groups.emplace(target.group, target).first->second;
    }
}

/// Plans the lines' items and locks the existing ones in ascending id before
/// any is changed; plans again under the locks until nothing moved.
std::vector<Target> lockTargets(db::Tx& tx, std::string_view businessId,
                                const std::vector<repository::ReceivingLine>& lines) {
    std::vector<std::string> linked;
    for (const auto& line : lines) {
        if (!line.stockItemId.empty()) {
            linked.push_back(line.stockItemId);
        }
    }
    std::set<std::string> locked;
    for (int attempt = 0; attempt < kPlanAttempts; ++attempt) {
        std::vector<Target> targets =
            planTargets(tx, businessId, lines, repository::activeItems(tx, businessId, linked));
        std::set<std::string> needed;
        for (const Target& t : targets) {
            if (!t.itemId.empty() && locked.count(t.itemId) == 0) {
                needed.insert(t.itemId);
            }
        }
        if (needed.empty()) {
            return targets;
        }
        repository::lockItems(tx, businessId, {needed.begin(), needed.end()});
        locked.insert(needed.begin(), needed.end());
    }
    throw Error("lock received stock items: the items kept changing");
}

std::string serialCountReason(const repository::ReceivingLine& line) {
    return fmt::format("{} needs {} serials before receiving", line.name, pos::formatQuantity(line.quantity));
}

bool fitsSerials(const repository::ReceivingLine& line, std::size_t serials) {
    return line.quantity == static_cast<double>(serials);
}

/// Refuses a draft whose lines receiving will want more serials for than one
/// receipt can bring. A line wants one per unit when the tracking type that
/// receiving reads for it (its linked item's, else its own) or that of the
/// item it lands on is "serial": an unlinked bulk line that matches a serial
/// item by name, brand and category is counted as serial.
void checkDraftSerials(db::Tx& tx, std::string_view businessId, const PurchaseDraft& draft,
                       const std::map<std::string, repository::LinkedItem>& linked) {
    // An order of no more units than one receipt's serials needs no look.
    double units = 0;
    for (const PurchaseItemDraft& item : draft.items) {
        units += item.quantity;
    }
    if (units <= static_cast<double>(limits::kMaxPurchaseSerials)) {
        return;
    }
    std::vector<repository::ReceivingLine> lines;
    std::map<std::string, std::string> active;
    for (const PurchaseItemDraft& item : draft.items) {
        repository::ReceivingLine line;
        line.stockItemId = text::toLower(item.stockItemId);
        line.name = item.itemName;
        line.brand = item.brand;
        line.category = item.category;
        line.trackingType = item.trackingType;
        if (auto it = linked.find(line.stockItemId); it != linked.end()) {
            if (!it->second.trackingType.empty()) {
                line.trackingType = it->second.trackingType;
            }
            if (it->second.active) {
                active.emplace(line.stockItemId, it->second.trackingType);
            }
        }
        lines.push_back(std::move(line));
    }
    std::vector<Target> targets = planTargets(tx, businessId, lines, active);
    // Lines bound for new items change their type only by joining a new
    // serial item's group.
    std::size_t bound = 0;
    bool serialBound = false;
    for (const Target& target : targets) {
        if (target.itemId.empty()) {
            ++bound;
            serialBound = serialBound || target.trackingType == "serial";
        }
    }
    if (bound > 1 && serialBound) {
        groupNewItems(tx, lines, targets);
    }
    std::vector<bool> serial;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        serial.push_back(normalizeTrackingType(lines[i].trackingType) == "serial" ||
                         targets[i].trackingType == "serial");
    }
    checkSerialUnits(draft, serial);
}

} // namespace

Service::Service(std::shared_ptr<db::Pool> pool) : m_pool(std::move(pool)) {}

void Service::raise(db::Tx& tx, const events::Event& event) const {
    events::CreateInTx(tx, event);
}

// ---- reads --------------------------------------------------------------------

void Service::listPurchases(std::string_view businessId, std::string_view search, std::string_view status,
                            std::string_view supplier, lists::ListAnswer& out) {
    repository::listPurchases(*m_pool, businessId, search, status, supplier, out);
}

PurchaseOrder Service::getPurchase(std::string_view businessId, std::string_view orderId) {
    std::string id = requireOrderId(orderId);
    auto order = repository::getPurchase(*m_pool, businessId, id);
    if (!order) {
        throw Error(kPurchaseNotFound);
    }
    return std::move(*order);
}

// ---- create, update, archive ------------------------------------------------------

PurchaseOrder Service::createPurchase(std::string_view businessId, std::string_view userId, PurchaseDraft draft) {
    PurchaseDraft d = normalizeDraft(std::move(draft));

    db::Tx tx = beginTx(*m_pool, "begin create purchase");
    auto claim = idempotency::Begin<PurchaseOrder>(tx, businessId, d.deviceId, d.requestId, kScopeCreate);
    if (claim.Found) {
        return claim.Value;
    }
    checkDraftSerials(tx, businessId, d, checkReferences(tx, businessId, d));
    std::string id = repository::insertPurchase(tx, businessId, d);
    repository::writeLinesAndPayments(tx, businessId, id, d, false);
    // The answer is the order as stored, so it equals every later read.
    PurchaseOrder order = readBack(tx, businessId, id);
    ledger::ReplaceSourceEntries(tx, businessId, kLedgerSource, id, purchaseFinanceEntries(order));
    idempotency::completeInTx(tx, claim.claim, kEntityPurchase, id, order);
    events::Event created = purchaseEvent(
        businessId, userId, "purchasing.created", "Purchase order created",
        fmt::format("{} was created for {}.", purchaseLabel(order.reference, id), order.supplierName),
        "purchasing:order:" + id, id);
    created.Payload["reference"] = order.reference;
    created.Payload["supplier"] = order.supplierName;
    raise(tx, created);
    commitTx(tx, "commit create purchase");
    return order;
}

PurchaseOrder Service::updatePurchase(std::string_view businessId, std::string_view userId,
                                      std::string_view orderId, PurchaseDraft draft) {
    std::string id = requireOrderId(orderId);
    PurchaseDraft d = normalizeDraft(std::move(draft));

    db::Tx tx = beginTx(*m_pool, "begin update purchase");
    auto claim = idempotency::Begin<PurchaseOrder>(tx, businessId, d.deviceId, d.requestId, kScopeUpdate);
    if (claim.Found) {
        return claim.Value;
    }
    std::optional<std::string> locked = repository::lockEditableOrder(tx, businessId, id);
    if (!locked) {
        throw Error(kPurchaseNotFound);
    }
    checkDraftSerials(tx, businessId, d, checkReferences(tx, businessId, d));
    if (!repository::updatePurchase(tx, businessId, *locked, d)) {
        throw Error(kPurchaseNotFound);
    }
    repository::writeLinesAndPayments(tx, businessId, *locked, d, true);
    PurchaseOrder order = readBack(tx, businessId, *locked);
    ledger::ReplaceSourceEntries(tx, businessId, kLedgerSource, order.id, purchaseFinanceEntries(order));
    idempotency::completeInTx(tx, claim.claim, kEntityPurchase, order.id, order);
    events::Event edited = purchaseEvent(businessId, userId, "purchasing.edited", "Purchase order updated",
                                         purchaseLabel(order.reference, order.id) + " was updated.",
                                         "purchasing:order:" + order.id, order.id);
    edited.Payload["reference"] = order.reference;
    edited.Payload["supplier"] = order.supplierName;
    raise(tx, edited);
    commitTx(tx, "commit update purchase");
    return order;
}

PurchaseOrder Service::archivePurchase(std::string_view businessId, std::string_view userId,
                                       std::string_view orderId, std::string_view requestId,
                                       std::string_view deviceId) {
    std::string request = text::trimmed(requestId);
    std::string device = text::trimmed(deviceId);
    std::string id = requireOrderId(orderId);

    db::Tx tx = beginTx(*m_pool, "begin archive purchase");
    auto claim = idempotency::Begin<PurchaseOrder>(tx, businessId, device, request, kScopeArchive);
    if (claim.Found) {
        return claim.Value;
    }
    std::optional<std::string> locked = repository::lockEditableOrder(tx, businessId, id);
    if (!locked) {
        throw Error(kPurchaseNotFound);
    }
    PurchaseOrder order = readBack(tx, businessId, *locked);
    std::optional<std::string> reference = repository::archivePurchase(tx, businessId, order.id);
    if (!reference) {
        throw Error(kPurchaseNotFound);
    }
    ledger::DeleteSourceEntries(tx, businessId, kLedgerSource, order.id);
    order.status = std::string(kStatusDeleted);
    idempotency::completeInTx(tx, claim.claim, kEntityPurchase, order.id, order);
    events::Event deleted = purchaseEvent(businessId, userId, "purchasing.deleted", "Purchase order deleted",
                                          purchaseLabel(*reference, order.id) + " was deleted.", "purchasing",
                                          order.id);
    deleted.Payload["reference"] = *reference;
    raise(tx, deleted);
    commitTx(tx, "commit archive purchase");
    return order;
}

// ---- receiving ----------------------------------------------------------------

PurchaseOrder Service::receivePurchase(std::string_view businessId, std::string_view userId,
                                       std::string_view orderId, ReceivePurchaseRequest request) {
    std::string id = requireOrderId(orderId);
    ReceivePurchaseRequest r = normalizeReceiveRequest(std::move(request), db::databaseCaseFold(*m_pool));

    db::Tx tx = beginTx(*m_pool, "begin receive purchase");
    auto claim = idempotency::Begin<PurchaseOrder>(tx, businessId, r.deviceId, r.requestId, kScopeReceive);
    if (claim.Found) {
        return claim.Value;
    }
    // Locked until the receipt ends: a second receipt of the order waits here
    // and then finds it received; an edit waits or is waited for.
    auto state = repository::lockReceiveState(tx, businessId, id);
    if (!state) {
        throw Error(kPurchaseNotFound);
    }
    if (state->received) {
        throw Error(kPurchaseAlreadyReceived);
    }
    std::vector<repository::ReceivingLine> lines = repository::listReceivingLines(tx, businessId, state->id);

    // A line id sent twice takes its later list.
    std::map<std::string, std::vector<std::string>> serialsByLine;
    for (const ReceivePurchaseItem& item : r.items) {
        serialsByLine[item.purchaseItemId] = item.serials;
    }
    std::vector<std::vector<std::string>> lineSerials(lines.size());
    std::vector<std::string> incoming;
    std::set<std::string> lineIds;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        lineIds.insert(line.id);
        if (auto it = serialsByLine.find(line.id); it != serialsByLine.end()) {
            lineSerials[i] = it->second;
        }
        if (normalizeTrackingType(line.trackingType) == "serial") {
            if (!fitsSerials(line, lineSerials[i].size())) {
                refuseReceipt(serialCountReason(line));
            }
            incoming.insert(incoming.end(), lineSerials[i].begin(), lineSerials[i].end());
        } else if (!lineSerials[i].empty()) {
            refuseReceipt(fmt::format("{} is a bulk item and cannot receive serials", line.name));
        }
    }
    for (const ReceivePurchaseItem& item : r.items) {
        if (lineIds.count(item.purchaseItemId) == 0) {
            refuseReceipt(fmt::format("purchase line {} does not belong to this order", item.purchaseItemId));
        }
    }
    if (!incoming.empty()) {
        // Held to the commit, so no other writer brings one of these
        // serials between this check and the commit.
        db::lockBusinessSerials(tx, businessId);
        std::vector<std::string> existing = repository::findExistingSerials(tx, businessId, incoming);
        if (!existing.empty()) {
            refuseReceipt(fmt::format("serial {} already exists in stock", existing.front()));
        }
    }

    std::vector<Target> targets = lockTargets(tx, businessId, lines);
    groupNewItems(tx, lines, targets);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (targets[i].trackingType == "serial" && !fitsSerials(lines[i], lineSerials[i].size())) {
            refuseReceipt(serialCountReason(lines[i]));
        }
    }
    std::map<std::string, std::string> created; // group -> new item id
    std::vector<repository::ReceivedLine> received;
    received.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        std::string itemId = targets[i].itemId;
        if (itemId.empty()) {
            auto [it, fresh] = created.emplace(targets[i].group, std::string());
            if (fresh) {
                it->second = repository::insertReceivedItem(tx, businessId, {line.name, line.brand, line.category},
                                                            targets[i].trackingType, line.unitCostText);
            }
            itemId = it->second;
        }
        received.push_back({line.id, itemId, line.quantityText, line.unitCostText, lineSerials[i]});
    }
    repository::writeReceipt(tx, businessId, userId, state->id, received);

    PurchaseOrder order = readBack(tx, businessId, state->id);
    idempotency::completeInTx(tx, claim.claim, kEntityPurchase, order.id, order);
    raise(tx, purchaseEvent(businessId, userId, "purchasing.received", "Purchase received",
                            "Stock was received from " + order.id + ".", "purchasing:order:" + order.id, order.id));
    commitTx(tx, "commit receive purchase");
    return order;
}

} // namespace veltmark::purchasing
