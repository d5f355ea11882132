#pragma once

// The purchasing module's input rules: what a draft and a receipt must hold
// before the database is touched. Every refusal is `kInvalidPurchaseInput`
// with its reason; the first rule that fails decides the message.

#include "lib/core/database/case_fold.hpp"
#include "lib/purchasing/api/models.hpp"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace veltmark::purchasing {

/// "serial" for "serial" or "serialized" in any case and with blanks around;
/// anything else "bulk".
std::string normalizeTrackingType(std::string_view trackingType);

/// Trims the draft's texts, defaults its statuses ("Draft", "Unpaid") and
/// checks it, lines and payments in the order sent. Dates stay "YYYY-MM-DD"
/// texts, checked to be real calendar dates.
PurchaseDraft normalizeDraft(PurchaseDraft draft);

/// Refuses a normalised draft with more serial-tracked units than one receipt
/// can bring; `serialLines` tells, line by line, whether receiving will want
/// a serial per unit.
void checkSerialUnits(const PurchaseDraft& draft, const std::vector<bool>& serialLines);

/// Trims the identity, the line ids and the serials (dropping empty ones) and
/// refuses a missing line id or a serial named twice, in any case: serials are
/// compared as `fold` lower-cases them (the database's fold, which the check
/// against stored serials uses too).
ReceivePurchaseRequest normalizeReceiveRequest(ReceivePurchaseRequest request, const db::CaseFold& fold);

/// The order id as sent; refuses one that is empty after trimming.
std::string requireOrderId(std::string_view orderId);

} // namespace veltmark::purchasing
