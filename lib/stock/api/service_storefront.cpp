// The storefront catalogue: read-only views of the business's active items
// for outside shops.

#include "lib/stock/api/service.hpp"

#include "lib/core/support/text.hpp"
#include "lib/stock/api/image.hpp"

#include <utility>

namespace veltmark::stock {

namespace {

constexpr std::int64_t kDefaultPageSize = 50;
constexpr std::int64_t kMaxPageSize = 100;

// Trims the identifier and refuses a blank one before any query runs. The result is a view into
// the caller's text, so that text must outlive it.
std::string_view requireIdentifier(std::string_view idOrCode) {
    std::string_view id = text::trim(idOrCode);
    if (id.empty()) {
        throw Error(kInvalidStockInput, "product identifier is required");
    }
    return id;
}

} // namespace

StorefrontPage Service::listStorefrontProducts(std::string_view businessId, const repository::StorefrontFilter& filter,
                                               std::int64_t limit, std::int64_t offset, bool includeInternal) {
    // Trimming serves this check only; the queries below get the id as received.
    if (text::trim(businessId).empty()) {
        throw Error(kInvalidStockInput, "business id is required");
    }
    StorefrontPage page;
    // Counted with the filter alone, without page size or offset, so the total can exceed the
    // products returned.
    page.total = repository::countStorefrontProducts(*m_pool, businessId, filter);
    // A limit outside 1 to 100 falls back to the default instead of being clamped: 100 stays 100,
    // but 101 and 0 both give 50.
    std::int64_t pageSize = limit >= 1 && limit <= kMaxPageSize ? limit : kDefaultPageSize;
    page.products = repository::listStorefrontProducts(*m_pool, businessId, filter, pageSize, offset < 0 ? 0 : offset,
                                                       includeInternal);
    return page;
}

StorefrontProduct Service::getStorefrontProduct(std::string_view businessId, std::string_view idOrCode,
                                                bool includeInternal) {
    auto product = repository::findStorefrontProduct(*m_pool, businessId, requireIdentifier(idOrCode), includeInternal);
    if (!product) {
        throw Error(kStockItemNotFound);
    }
    return std::move(*product);
}

ProductImage Service::getStorefrontProductImage(std::string_view businessId, std::string_view idOrCode) {
    auto stored = repository::findStorefrontImageData(*m_pool, businessId, requireIdentifier(idOrCode));
    // A missing item and a blank image both end as not found. `data` only borrows from `stored`,
    // which must therefore stay alive while the payload is split.
    std::string_view data = stored ? text::trim(*stored) : std::string_view{};
    if (data.empty()) {
        throw Error(kStockItemNotFound);
    }
    ImagePayload payload = splitImageData(data);
    auto bytes = decodeBase64(payload.base64);
    // Undecodable image text gets its own error, distinct from the not-found one above.
    if (!bytes) {
        throw Error("decode image: illegal base64 data");
    }
    return ProductImage{std::move(*bytes), std::move(payload.contentType)};
}

} // namespace veltmark::stock
