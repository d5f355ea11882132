// The storefront's order handlers, behind the group's API-key check: the
// business is the key's, and either key type may order and track.

#include "lib/pos/api/handlers.hpp"

#include "lib/core/auth/api/middleware.hpp"
#include "lib/core/support/text.hpp"

namespace veltmark::pos {

namespace {

// Answers 401 itself when the request has no business. A caller that gets null must return without
// writing anything more.
const auth::Business* storefrontBusiness(http::Context& ctx) {
    const auth::Business* business = auth::currentBusiness(ctx);
    if (business == nullptr) {
        auth::errorResponse(ctx, 401, "unauthorized", "Valid API key is required.");
    }
    return business;
}

} // namespace

void Handler::createStorefrontOrder(http::Context& ctx) {
    const auth::Business* business = storefrontBusiness(ctx);
    if (business == nullptr) {
        return;
    }
    CreateStorefrontOrderRequest request;
    // Reading the body has its own try block, so a malformed order answers 400 here and never
    // reaches `posError`, which would report an unknown error as 500.
    try {
        request = readCreateStorefrontOrderRequest(json::Reader::fromBody(ctx.request().body, ctx.bodyLimits().json));
    } catch (const json::TextTooLong& e) {
        auth::errorResponse(ctx, 400, "invalid_request", e.what());
        return;
    } catch (const std::exception&) {
        auth::errorResponse(ctx, 400, "invalid_request", "Invalid order payload.");
        return;
    }
    try {
        // The business id comes from the API key, so an order body cannot choose another business.
        StorefrontOrderResponse order = m_service->createStorefrontOrder(business->id, std::move(request));
        ctx.json(201, json::Object{{"data", toJson(order)}});
    } catch (const std::exception& e) {
        posError(ctx, "create_storefront_order", e);
    }
}

void Handler::getStorefrontOrder(http::Context& ctx) {
    const auth::Business* business = storefrontBusiness(ctx);
    if (business == nullptr) {
        return;
    }
    // Trimmed before the check, so an identifier of blanks only is refused as missing instead of
    // being looked up.
    std::string identifier = text::trimmed(ctx.param("id"));
    if (identifier.empty()) {
        auth::errorResponse(ctx, 400, "invalid_id", "Order identifier is required.");
        return;
    }
    try {
        StorefrontOrderResponse order = m_service->getStorefrontOrder(business->id, identifier);
        ctx.json(200, json::Object{{"data", toJson(order)}});
    } catch (const std::exception& e) {
        posError(ctx, "get_storefront_order", e);
    }
}

} // namespace veltmark::pos
