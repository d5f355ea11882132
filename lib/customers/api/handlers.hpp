#pragma once

// The HTTP face of the customers module: one handler per route, each binding
// its input, calling the service once and writing one JSON answer. Failures go
// through `customerError`, the module's one mapping from errors to answers.

#include "lib/core/auth/api/handler_support.hpp"
#include "lib/core/http/router.hpp"
#include "lib/customers/api/service.hpp"

#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace veltmark::customers {

using auth::ErrorAnswer;

/// Invalid input 400, a request still in progress 409, a missing customer
/// 404, else 500.
ErrorAnswer mapError(const std::exception& error);

/// Logs "customers <operation> failed status=... method=... path=...
/// client=... error=..." and answers with the mapped error envelope.
void customerError(http::Context& ctx, std::string_view operation, const std::exception& error);

class Handler {
public:
    explicit Handler(std::shared_ptr<Service> service);

    void listCustomers(http::Context& ctx);
    void createCustomer(http::Context& ctx);
    void listSources(http::Context& ctx);
    void getCustomer(http::Context& ctx);
    void updateCustomer(http::Context& ctx);
    void archiveCustomer(http::Context& ctx);

private:
    std::shared_ptr<Service> m_service;
};

} // namespace veltmark::customers
