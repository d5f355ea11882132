#pragma once

// The HTTP face of the sales module: one handler per route, each binding its
// input, calling the service once and writing one JSON answer. Failures go
// through `posError`, the module's one mapping from errors to answers, which
// the storefront order handlers share.

#include "lib/core/http/router.hpp"
#include "lib/pos/api/service.hpp"

#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace veltmark::pos {

/// Status, code and message of a failed service call.
struct ErrorAnswer {
    unsigned status = 500;
    std::string code;
    std::string message;
};

/// Classifies an error by the kinds it wraps, in a fixed order: invalid input
/// 400, a missing item or sale 404, a credit sale without customer 400, short
/// stock 400, the storefront's order checks 400, a request still in progress
/// 409, else 500.
ErrorAnswer mapError(const std::exception& error);

/// Logs "pos <operation> failed status=... method=... path=... client=...
/// error=..." and answers with the mapped error envelope.
void posError(http::Context& ctx, std::string_view operation, const std::exception& error);

class Handler {
public:
    explicit Handler(std::shared_ptr<Service> service);

    // /api/pos
    void listSales(http::Context& ctx);
    void getSale(http::Context& ctx);
    void createSale(http::Context& ctx);
    void updateSale(http::Context& ctx);
    void updateSaleStatus(http::Context& ctx);
    void recordSalePayment(http::Context& ctx);
    void deleteSale(http::Context& ctx);

    // /api/v1/storefront (handlers/storefront.cpp)
    void createStorefrontOrder(http::Context& ctx);
    void getStorefrontOrder(http::Context& ctx);

private:
    std::shared_ptr<Service> m_service;
};

} // namespace veltmark::pos
