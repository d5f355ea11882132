#pragma once

// The HTTP face of the purchasing module: one handler per route, each binding
// its input, calling the service once and writing one JSON answer. Failures
// go through `purchaseError`, the module's one mapping from errors to answers.

#include "lib/core/auth/api/handler_support.hpp"
#include "lib/core/http/router.hpp"
#include "lib/purchasing/api/service.hpp"

#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace veltmark::purchasing {

using auth::ErrorAnswer;

/// Classifies an error by the kinds it wraps, in a fixed order: invalid input
/// 400, a request still in progress 409, an invalid receipt 400, an order
/// already received 409, a missing order 404, else 500.
ErrorAnswer mapError(const std::exception& error);

/// Logs "purchasing <operation> failed status=... method=... path=...
/// client=... error=..." and answers with the mapped error envelope.
void purchaseError(http::Context& ctx, std::string_view operation, const std::exception& error);

class Handler {
public:
    explicit Handler(std::shared_ptr<Service> service);

    void listPurchases(http::Context& ctx);
    void createPurchase(http::Context& ctx);
    void getPurchase(http::Context& ctx);
    void updatePurchase(http::Context& ctx);
    void archivePurchase(http::Context& ctx);
    void receivePurchase(http::Context& ctx);

private:
    std::shared_ptr<Service> m_service;
};

} // namespace veltmark::purchasing
