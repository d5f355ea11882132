/*
 * Decides whether a repeated write reuses its request id. m_current is the attempt last sent and
 * m_pending the one whose outcome is unknown; failed moves the first into the second or clears it.
 */
#include "app/purchasing/ui/widgets/write_attempt.hpp"

#include "app/core/backend/api_errors.hpp"
#include "app/core/backend/request_identity.hpp"
#include "app/purchasing/api/purchasing_api_client.hpp"

namespace {

/// The back end's answer to a request id whose first attempt is still running.
const QString kInProgress = QStringLiteral("This request is still being processed.");

} // namespace

QString WriteAttempt::requestIdFor(const QByteArray& body) {
    // If body A times out, sending A again reuses its id, while an edited body B gets a new one.
    // The comparison is byte for byte.
    if (m_pending && m_pending->body == body) {
        m_current = m_pending;
    } else {
        m_current = Pending{body, api::newRequestId()};
    }
    return m_current->requestId;
}

void WriteAttempt::failed(const std::exception& error) {
    // A failure that counts as an answer drops the pending id, so even the same body goes out as a
    // new request next time.
    if (outcomeUnknown(error) && m_current) {
        m_pending = m_current;
    } else {
        m_pending.reset();
    }
}

bool WriteAttempt::outcomeUnknown(const std::exception& error) {
    if (dynamic_cast<const ApiTimeoutError*>(&error) != nullptr ||
        dynamic_cast<const HttpTransportError*>(&error) != nullptr) {
        return true;
    }
    if (const auto* purchasing = dynamic_cast<const PurchasingApiException*>(&error)) {
        return purchasing->statusCode() == 0 ||
               (purchasing->statusCode() == 409 && purchasing->message() == kInProgress);
    }
    if (const auto* client = dynamic_cast<const ApiException*>(&error)) {
        // The supplier client carries no status: its fixed texts tell.
        return client->message() == api::kCannotReach || client->message() == api::kInvalidResponse ||
               client->message() == kInProgress;
    }
    return false;
}
