// The storefront catalogue's handlers, behind the group's API-key check: the
// business is the key's, and a secret key also sees the internal fields.

#include "lib/stock/api/handlers.hpp"

#include "lib/core/auth/api/middleware.hpp"
#include "lib/core/support/text.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

namespace veltmark::stock {

namespace {

// Null means the 401 has already been written, so the caller must return at once.
const auth::Business* storefrontBusiness(http::Context& ctx) {
    const auth::Business* business = auth::currentBusiness(ctx);
    if (business == nullptr) {
        auth::errorResponse(ctx, 401, "unauthorized", "Valid API key is required.");
    }
    return business;
}

// A missing key counts as not secret, so internal fields stay hidden by default. The type is
// compared without regard to case.
bool secretKey(const http::Context& ctx) {
    const auth::APIKey* key = auth::currentAPIKey(ctx);
    return key != nullptr && text::iequals(key->keyType, "secret");
}

/// A query number, read strictly as a decimal integer; `fallback` when the
/// key is absent and 0 when the value does not parse.
std::int64_t queryInteger(const http::Context& ctx, std::string_view key, std::string_view fallback) {
    // `text` may view the string held by `value`, which therefore has to live until the parse is
    // done. A key that is present but empty does not take the fallback: "limit=" gives 0, not 50.
    std::optional<std::string> value = ctx.request().queryOpt(key);
    std::string_view text = value ? std::string_view(*value) : fallback;
    // `std::from_chars` accepts no leading plus, so one is removed: "+5" gives 5. Without the
    // inner test "+-5" would then be read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return 0;
        }
    }
    std::int64_t n = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The parse must consume the whole text, so "12abc" gives 0, as does a number too large for 64
    // bits.
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) {
        return 0;
    }
    return n;
}

// True means the id was blank and the 400 has already been written.
bool blankIdentifier(http::Context& ctx) {
    if (!text::trim(ctx.param("id")).empty()) {
        return false;
    }
    auth::errorResponse(ctx, 400, "invalid_id", "Product identifier is required.");
    return true;
}

} // namespace

void Handler::listStorefrontProducts(http::Context& ctx) {
    const auth::Business* business = storefrontBusiness(ctx);
    if (business == nullptr) {
        return;
    }
    // No range is applied here: a negative number, or the 0 from an unreadable value, reaches the
    // service as it is.
    std::int64_t limit = queryInteger(ctx, "limit", "50");
    std::int64_t offset = queryInteger(ctx, "offset", "0");
    repository::StorefrontFilter filter{text::trimmed(ctx.query("search")), text::trimmed(ctx.query("category")),
                                        text::trimmed(ctx.query("brand"))};
    try {
        StorefrontPage page = m_service->listStorefrontProducts(business->id, filter, limit, offset, secretKey(ctx));
        json::Array data;
        data.reserve(page.products.size());
        for (const auto& product : page.products) {
            data.push_back(toJson(product));
        }
        // "meta" reports the limit and offset as asked, not as applied.
        json::Object meta{{"total", page.total}, {"count", data.size()}, {"limit", limit}, {"offset", offset}};
        // `data` is moved only now, because building `meta` above still needed its size.
        ctx.json(200, json::Object{{"data", std::move(data)}, {"meta", std::move(meta)}});
    } catch (const std::exception& e) {
        stockError(ctx, "list_storefront_products", e);
    }
}

void Handler::getStorefrontProduct(http::Context& ctx) {
    const auth::Business* business = storefrontBusiness(ctx);
    // The order matters: `||` skips the identifier check once the 401 is written, so a request
    // gets one error answer, not two.
    if (business == nullptr || blankIdentifier(ctx)) {
        return;
    }
    try {
        StorefrontProduct product = m_service->getStorefrontProduct(business->id, ctx.param("id"), secretKey(ctx));
        ctx.json(200, json::Object{{"data", toJson(product)}});
    } catch (const std::exception& e) {
        stockError(ctx, "get_storefront_product", e);
    }
}

void Handler::getStorefrontProductImage(http::Context& ctx) {
    const auth::Business* business = storefrontBusiness(ctx);
    if (business == nullptr || blankIdentifier(ctx)) {
        return;
    }
    // Declared outside the `try`, so that only the lookup is covered by the 404 and a failure
    // while writing the answer is not mistaken for a missing image.
    ProductImage image;
    try {
        image = m_service->getStorefrontProductImage(business->id, ctx.param("id"));
    } catch (const std::exception&) {
        // Whatever went wrong, the shop sees a missing image: no body, no log.
        ctx.status(404);
        return;
    }
    // Set after the lookup succeeded, so a 404 does not carry it. 86400 seconds is 24 hours,
    // during which a cache may go on showing a replaced image.
    ctx.setHeader("Cache-Control", "public, max-age=86400");
    // An exact comparison: the content type has to arrive in lower case and without parameters for
    // these headers to be set.
    if (image.contentType == "image/svg+xml") {
        // An SVG can carry script; keep browsers from running it as a page.
        ctx.setHeader("X-Content-Type-Options", "nosniff");
        // With no allowances listed, `sandbox` blocks scripts and gives the document an origin of
        // its own.
        ctx.setHeader("Content-Security-Policy", "sandbox");
    }
    ctx.data(200, image.contentType, std::move(image.bytes));
}

void Handler::listStorefrontCategories(http::Context& ctx) {
    const auth::Business* business = storefrontBusiness(ctx);
    if (business == nullptr) {
        return;
    }
    try {
        std::vector<std::string> categories = m_service->listCategories(business->id);
        json::Array data(categories.begin(), categories.end());
        ctx.json(200, json::Object{{"data", std::move(data)}});
    } catch (const std::exception& e) {
        stockError(ctx, "list_storefront_categories", e);
    }
}

} // namespace veltmark::stock
