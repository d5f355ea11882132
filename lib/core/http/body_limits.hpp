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
/// serials (items, restocks) or with one image (items, the shop's logo): a
/// sale of 1,000 lines is a few hundred KB, an image at most 500 KB. A list
/// may run past what one write carries (10,000 serials), so that the write's
/// own refusal names the bound.
inline BodyLimits write() {
    BodyLimits out;
    out.maxBytes = 1024 * 1024;
    out.json.maxElements = 2 * limits::kMaxSerials;
    out.json.maxValues = 50000;
    out.json.maxTextBytes = 1024 * 1024;
    return out;
}

/// A stock import: 1,000 rows, each of which may carry an image.
inline BodyLimits import() {
    BodyLimits out = write();
    out.maxBytes = 16 * 1024 * 1024;
    return out;
}

} // namespace veltmark::http::bodies
