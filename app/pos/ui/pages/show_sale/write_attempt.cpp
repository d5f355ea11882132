/*
 * Settles which request id a repeated write carries. Failures are sorted into answered and
 * unanswered, and an unanswered one lets the next call with the same fingerprint reuse the stored
 * id.
 */
#include "app/pos/ui/pages/show_sale/write_attempt.hpp"

#include "app/core/backend/api_errors.hpp"
#include "app/core/backend/request_identity.hpp"

namespace sales {

namespace {
// The back end's answer to a write whose first run has not finished.
const QString kInProgress = QStringLiteral("This request is still being processed.");
} // namespace

bool isUnanswered(const std::exception& error) {
    if (dynamic_cast<const ApiTimeoutError*>(&error) != nullptr) {
        return true;
    }
    if (const auto* failure = dynamic_cast<const ApiException*>(&error)) {
        return failure->message() == api::kCannotReach || failure->message() == kInProgress;
    }
    return false;
}

QString WriteAttempt::requestId(const QString& fingerprint) {
    if (!m_keep || fingerprint != m_fingerprint || m_id.isEmpty()) {
        m_id = api::newRequestId();
        m_fingerprint = fingerprint;
    }
    // Spent by each call: two calls with no failed() between them give two ids.
    m_keep = false;
    return m_id;
}

} // namespace sales
