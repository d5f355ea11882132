#pragma once

// The HTTP face of the stock module: one handler per route, each binding its
// input, calling the service once and writing one JSON answer. Failures go
// through `stockError`, the module's one mapping from errors to answers.

#include "lib/core/http/router.hpp"
#include "lib/stock/api/service.hpp"

#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace veltmark::stock {

/// Status, code and message of a failed service call.
struct ErrorAnswer {
    unsigned status = 500;
    std::string code;
    std::string message;
};

/// Classifies an error by the kinds it wraps: invalid input 400, a missing
/// movement or item 404, a request still in progress 409, else 500.
ErrorAnswer mapError(const std::exception& error);

/// Logs "stock <operation> failed status=... method=... path=... client=...
/// error=..." and answers with the mapped error envelope.
void stockError(http::Context& ctx, std::string_view operation, const std::exception& error);

class Handler {
public:
    explicit Handler(std::shared_ptr<Service> service);

    // /api/stock
    void listItems(http::Context& ctx);
    void createItem(http::Context& ctx);
    void getItemImage(http::Context& ctx);
    void getItem(http::Context& ctx);
    void updateItem(http::Context& ctx);
    void archiveItem(http::Context& ctx);
    void restockItem(http::Context& ctx);
    void listMovements(http::Context& ctx);
    void getMovement(http::Context& ctx);
    void updateRestockMovement(http::Context& ctx);
    void deleteRestockMovement(http::Context& ctx);
    void listAvailableSerials(http::Context& ctx);
    void listCategories(http::Context& ctx);
    void listBrands(http::Context& ctx);
    void importItems(http::Context& ctx);

    // /api/v1/storefront (handlers/storefront.cpp)
    void listStorefrontProducts(http::Context& ctx);
    void getStorefrontProduct(http::Context& ctx);
    void getStorefrontProductImage(http::Context& ctx);
    void listStorefrontCategories(http::Context& ctx);

private:
    std::shared_ptr<Service> m_service;
};

} // namespace veltmark::stock
