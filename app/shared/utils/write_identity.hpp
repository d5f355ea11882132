#pragma once

// The request id of a form's write. A save retried on an unchanged form after
// a failure that got no answer (no connection, a time-out, a broken answer,
// or the back end still running the first) sends the same id, so the back end
// runs the write at most once; any answer, or a change of the form, starts a
// new id.

#include <QByteArray>
#include <QString>

#include <exception>

class WriteIdentity {
public:
    /// The request id for a write of `body` (the request without its identity).
    QString idFor(const QByteArray& body);
    /// The write ended with `failure` (null on success).
    void finished(const std::exception* failure);

    /// Whether the failure left it open whether the write happened.
    static bool gotNoAnswer(const std::exception& failure);

private:
    QString m_id;
    QByteArray m_body;
    bool m_keep = false;
};
