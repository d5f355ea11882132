#pragma once

// The HTTP face of the finance module: one handler per route, each binding its
// input, calling the service once and writing one JSON answer. Failures go
// through `financeError`, the module's one mapping from errors to answers.

#include "lib/core/auth/api/handler_support.hpp"
#include "lib/core/http/router.hpp"
#include "lib/finance/api/service.hpp"

#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace veltmark::finance {

using auth::ErrorAnswer;

/// Invalid input 400, a request still in progress 409, a missing transaction
/// 404, else 500.
ErrorAnswer mapError(const std::exception& error);

/// Logs "finance <operation> failed status=... method=... path=... client=...
/// error=..." and answers with the mapped error envelope.
void financeError(http::Context& ctx, std::string_view operation, const std::exception& error);

class Handler {
public:
    explicit Handler(std::shared_ptr<Service> service);

    void listTransactions(http::Context& ctx);
    void createTransaction(http::Context& ctx);
    void getTransaction(http::Context& ctx);
    void updateTransaction(http::Context& ctx);
    void archiveTransaction(http::Context& ctx);
    void backfillTransactions(http::Context& ctx);

private:
    std::shared_ptr<Service> m_service;
};

} // namespace veltmark::finance
