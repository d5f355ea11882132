#pragma once

// The HTTP face of the documents module: one handler per route, each binding
// its input, calling the service once and writing one JSON answer. Failures go
// through `documentsError`, the module's one mapping from errors to answers.

#include "lib/core/auth/api/handler_support.hpp"
#include "lib/core/http/router.hpp"
#include "lib/documents/api/service.hpp"

#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace veltmark::documents {

using auth::ErrorAnswer;

/// Invalid input 400, a request still in progress 409, a missing document
/// 404, else 500.
ErrorAnswer mapError(const std::exception& error);

/// Logs "documents <operation> failed status=... method=... path=...
/// client=... error=..." and answers with the mapped error envelope.
void documentsError(http::Context& ctx, std::string_view operation, const std::exception& error);

class Handler {
public:
    explicit Handler(std::shared_ptr<Service> service);

    void listDocuments(http::Context& ctx);
    void createDocument(http::Context& ctx);
    void getDocument(http::Context& ctx);
    void updateDocument(http::Context& ctx);
    void archiveDocument(http::Context& ctx);

private:
    std::shared_ptr<Service> m_service;
};

} // namespace veltmark::documents
