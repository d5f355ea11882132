#pragma once

// The HTTP face of the supplier module: one handler per route, each binding
// its input, calling the service once and writing one JSON answer. Failures
// go through `supplierError`, the module's one mapping from errors to answers.

#include "lib/core/auth/api/handler_support.hpp"
#include "lib/core/http/router.hpp"
#include "lib/suppliers/api/service.hpp"

#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace veltmark::suppliers {

using auth::ErrorAnswer;

/// Invalid input 400, a request still in progress 409, a missing supplier
/// 404, else 500.
ErrorAnswer mapError(const std::exception& error);

/// Logs "suppliers <operation> failed status=... method=... path=...
/// client=... error=..." and answers with the mapped error envelope.
void supplierError(http::Context& ctx, std::string_view operation, const std::exception& error);

class Handler {
public:
    explicit Handler(std::shared_ptr<Service> service);

    void listSuppliers(http::Context& ctx);
    void createSupplier(http::Context& ctx);
    void listCategories(http::Context& ctx);
    void listPaymentTerms(http::Context& ctx);
    void getSupplier(http::Context& ctx);
    void updateSupplier(http::Context& ctx);
    void archiveSupplier(http::Context& ctx);

private:
    std::shared_ptr<Service> m_service;
};

} // namespace veltmark::suppliers
