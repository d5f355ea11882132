#pragma once

// The request id of a form's save, kept across a retry that got no answer:
// when a save fails without an answer (the back end unreachable, a time-out,
// or 409 "This request is still being processed.") and the user saves the
// unchanged form again, the same request id goes out, so the back end runs
// the write at most once; any answer, or any change of the form, starts a
// new id.
//
//     draft.requestId = m_identity.requestIdFor(draft.toJson().toJson());
//     try { co_await client.createCustomer(..., draft); m_identity.succeeded(); }
//     catch (const std::exception& e) { m_identity.failed(e); ... }

#include <QByteArray>
#include <QString>

#include <exception>

namespace ui {

/// Whether a failed write may not have reached the back end, or is still
/// running there (no answer, a time-out, or "request in progress").
bool failedWithoutAnswer(const std::exception& failure);

class WriteIdentity {
public:
    /// The request id for a write whose body (without ids) is `body`: the
    /// kept one when the last write of this very body got no answer, else a new one.
    QString requestIdFor(const QByteArray& body);
    void succeeded();
    void failed(const std::exception& failure);

private:
    QByteArray m_body;
    QString m_requestId;
    bool m_keep = false;
};

} // namespace ui
