#pragma once

// Named method channels to the native side of the desktop runner. A channel
// without a handler answers every call with NativeMissingHandler; the Linux
// desktop installs none, and a test may install one.

#include <QString>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <functional>
#include <stdexcept>

/// The native side has no handler for the channel.
class NativeMissingHandler : public std::runtime_error {
public:
    explicit NativeMissingHandler(const QString& channel);
};

/// The native side reported an error for the call.
class NativeCallError : public std::runtime_error {
public:
    NativeCallError(const QString& code, const QString& message);
};

class NativeMethodChannel {
public:
    /// Answers one call: a QVariantMap, another value, or an invalid
    /// QVariant for no answer; throws NativeCallError for an error.
    using Handler = std::function<QCoro::Task<QVariant>(QString method)>;

    explicit NativeMethodChannel(QString name);

    const QString& name() const { return m_name; }
    /// Sends `method` without arguments and waits for the answer.
    QCoro::Task<QVariant> invokeMethod(QString method) const;

    /// Installs (or, with an empty handler, removes) the native side of `channel`.
    static void setHandler(const QString& channel, Handler handler);

private:
    QString m_name;
};
