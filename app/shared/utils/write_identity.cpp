#include "app/shared/utils/write_identity.hpp"

#include "app/core/backend/api_errors.hpp"
#include "app/core/backend/request_identity.hpp"

namespace {

/// What the back end answers a write whose first copy is still running.
const QString kStillProcessing = QStringLiteral("This request is still being processed.");

} // namespace

QString WriteIdentity::idFor(const QByteArray& body) {
    if (!m_keep || body != m_body || m_id.isEmpty()) {
        m_id = api::newRequestId();
        m_body = body;
    }
    m_keep = false;
    return m_id;
}

void WriteIdentity::finished(const std::exception* failure) {
    m_keep = failure != nullptr && gotNoAnswer(*failure);
}

bool WriteIdentity::gotNoAnswer(const std::exception& failure) {
    if (dynamic_cast<const ApiTimeoutError*>(&failure) != nullptr ||
        dynamic_cast<const HttpTransportError*>(&failure) != nullptr) {
        return true;
    }
    if (const auto* client = dynamic_cast<const ApiException*>(&failure)) {
        const QString& message = client->message();
        return message == api::kCannotReach || message == api::kInvalidResponse || message == kStillProcessing;
    }
    return false;
}
