#pragma once

// The body limits routes declare beside the defaults of `BodyLimits` (64 KB,
// lists and objects of 1,000, 10,000 values, 16 levels, texts of 64 KB).
// Each lies well beyond the largest request the desktop app or a web shop
// sends on its routes, and bounds what one request can make the server hold.

#include "lib/core/http/router.hpp"
#include "lib/core/support/limits.hpp"

namespace veltmark::http::bodies {

/// Sign-in, codes, PINs and API keys: a few hundred bytes.
inline BodyLimits small() {
    BodyLimits out;
    out.maxBytes = 16 * 1024;
    out.json.maxValues = 1000;
    out.json.maxTextBytes = 16 * 1024;
    return out;
}

/// A write with lines (sales, orders, documents, purchases, receipts), with
/// serials (items, restocks, receipts) or with one image (items, the shop's
/// logo): a sale of 1,000 lines is a few hundred KB, an image at most 500 KB,
/// the receipt of a purchase order's 20,000 serials about 500 KB of SIM card
/// numbers. A list may run past what one write carries (20,000 serials of a
/// receipt), so that the write's own refusal names the bound.
inline BodyLimits write() {
    BodyLimits out;
    out.maxBytes = 1024 * 1024;
    out.json.maxElements = 2 * limits::kMaxPurchaseSerials;
    out.json.maxValues = 50000;
    out.json.maxTextBytes = 1024 * 1024;
    return out;
}

/// A stock import: 1,000 rows, each of which may carry an image and as many
/// serials as the create or restock it stands for, with as many values to a
/// byte as a write. A body of more rows than the import takes is refused for
/// its rows even where the parse stops at a count first (the handler reads
/// where it stopped).
inline BodyLimits import() {
    BodyLimits out = write();
    out.maxBytes = 16 * 1024 * 1024;
    out.json.maxValues = 16 * 50000;
    return out;
}

} // namespace veltmark::http::bodies
