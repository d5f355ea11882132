/*
 * Routes a call to the handler installed under the channel's name. The table is shared by the
 * whole process and consulted at each call, so a handler installed later also serves channel
 * objects that already exist.
 */
#include "app/notifications/ui/services/native_method_channel.hpp"

#include <QHash>

namespace {

// Built on first use, so it is ready even for callers that run during static initialisation.
QHash<QString, NativeMethodChannel::Handler>& handlers() {
    static QHash<QString, NativeMethodChannel::Handler> table;
    return table;
}

} // namespace

NativeMissingHandler::NativeMissingHandler(const QString& channel)
    : std::runtime_error(("No native handler for the channel " + channel).toStdString()) {}

NativeCallError::NativeCallError(const QString& code, const QString& message)
    : std::runtime_error(("PlatformException(" + code + ", " + message + ")").toStdString()) {}

NativeMethodChannel::NativeMethodChannel(QString name)
    : m_name(std::move(name)) {}

QCoro::Task<QVariant> NativeMethodChannel::invokeMethod(QString method) const {
    // A copy, so the handler and its captures stay alive while the call is suspended, even if
    // `setHandler` replaces the entry meanwhile.
    const Handler handler = handlers().value(m_name);
    if (!handler) {
        throw NativeMissingHandler(m_name);
    }
    co_return co_await handler(std::move(method));
}

void NativeMethodChannel::setHandler(const QString& channel, Handler handler) {
    if (handler) {
        handlers().insert(channel, std::move(handler));
    } else {
        handlers().remove(channel);
    }
}
