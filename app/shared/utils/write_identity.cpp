#include "app/shared/utils/write_identity.hpp"

#include "app/core/backend/api_errors.hpp"
#include "app/core/backend/request_identity.hpp"

namespace ui {

bool failedWithoutAnswer(const std::exception& failure) {
    if (dynamic_cast<const ApiTimeoutError*>(&failure) != nullptr) {
        return true;
    }
    if (const auto* transport = dynamic_cast<const HttpTransportError*>(&failure)) {
        return transport->kind() == HttpTransportError::Kind::Connection;
    }
    const QString text = errorText(failure);
    return text == api::kCannotReach || text.startsWith(QStringLiteral("This request is still being processed."));
}

QString WriteIdentity::requestIdFor(const QByteArray& body) {
    if (!m_keep || body != m_body || m_requestId.isEmpty()) {
        m_requestId = api::newRequestId();
    }
    m_body = body;
    m_keep = false;
    return m_requestId;
}

void WriteIdentity::succeeded() {
    m_keep = false;
}

void WriteIdentity::failed(const std::exception& failure) {
    m_keep = failedWithoutAnswer(failure);
}

} // namespace ui
