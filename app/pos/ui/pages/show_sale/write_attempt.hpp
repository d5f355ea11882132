#pragma once

// The request id of one write of a page. A write that failed without an
// answer (no connection, a time-out, or 409 "request_in_progress") may have
// been stored by the back end: pressing again on the unchanged form sends
// the same id, so the back end answers with what it stored instead of
// writing twice. Any answer, or a change of what is sent, starts a new id.

#include <QString>

#include <exception>

namespace sales {

/// Whether a failure leaves open whether the back end ran the write.
bool isUnanswered(const std::exception& error);

class WriteAttempt {
public:
    /// The id for a write of `fingerprint` (what the write sends, ids aside).
    QString requestId(const QString& fingerprint);
    /// The write was answered (done or refused): the next one gets a new id.
    void answered() { m_keep = false; }
    /// The write failed; an unanswered failure keeps the id for a retry.
    void failed(const std::exception& error) { m_keep = isUnanswered(error); }

private:
    QString m_id;
    QString m_fingerprint;
    bool m_keep = false;
};

} // namespace sales
