#pragma once

// The request id of a form's write. A write that got no answer (no
// connection, a time-out, a broken exchange, or the back end still busy with
// the same request) may have been carried out all the same, so pressing save
// again on the unchanged form sends the same request id and the back end
// answers with what it stored. Any answer, or a change of the form, starts a
// new id.
//
//     const QByteArray body = draft.toJson().toJson();   // ids still empty
//     draft.requestId = m_attempt.requestIdFor(body);
//     try { co_await send(draft); m_attempt.answered(); }
//     catch (const std::exception& e) { m_attempt.failed(e); ... }

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

class WriteAttempt {
public:
    /// The id for a write of this body: the unanswered attempt's when the
    /// body is the same, else a new one.
    QString requestIdFor(const QByteArray& body);
    /// The back end answered (success or refusal): the next write is new.
    void answered() { m_pending.reset(); }
    /// Keeps the id for a retry when the failure left the outcome unknown.
    void failed(const std::exception& error);

    /// Whether a failure may have left the write done without an answer.
    static bool outcomeUnknown(const std::exception& error);

private:
    struct Pending {
        QByteArray body;
        QString requestId;
    };
    std::optional<Pending> m_pending;
    std::optional<Pending> m_current;
};
