/*
 * Reads the desktop's colour preference over the session bus and turns it into a signal. The first
 * answer (readNow) and later change signals (onSettingChanged) both go through report, which
 * unwraps the value and emits preferenceChanged for 1 or 2 alone. It needs a running event loop,
 * since the answers arrive asynchronously.
 */
#include "app/shared/theme/desktop_color_scheme.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <optional>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

/// The value inside however many variants the portal wrapped it in.
QVariant unwrap(QVariant value) {
    // The reply to Read may hold a variant inside a variant, while SettingChanged carries one
    // layer less, so the depth is not fixed. The limit of four keeps the loop finite.
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

} // namespace

DesktopColorScheme::DesktopColorScheme(QObject* parent)
    : QObject(parent) {}

std::optional<bool> DesktopColorScheme::darkFromPortalValue(uint value) {
    if (value == 1) {
        return true;
    }
    if (value == 2) {
        return false;
    }
    return std::nullopt;
}

void DesktopColorScheme::start() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    // The empty service name accepts the signal from whichever sender owns the path. Subscribing
    // before readNow means a change made while the question is under way is still heard.
    bus.connect(QString(), kPath, kInterface, QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QDBusMessage)));
    readNow();
}

void DesktopColorScheme::readNow() {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << kGroup << kKey;
    // Asked without waiting: a desktop without a portal simply never answers well.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 3000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        const QDBusPendingReply<QDBusVariant> reply = *done;
        if (!reply.isError()) {
            report(reply.value().variant());
        }
        done->deleteLater();
    });
}

void DesktopColorScheme::onSettingChanged(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    if (args.size() == 3 && args.at(0).toString() == kGroup && args.at(1).toString() == kKey) {
        report(args.at(2));
    }
}

void DesktopColorScheme::report(const QVariant& value) {
    const QVariant inner = unwrap(value);
    bool ok = false;
    const uint scheme = inner.toUInt(&ok);
    if (!ok) {
        return;
    }
    // With 0 nothing is emitted, so listeners keep the last preference they were told.
    if (const std::optional<bool> dark = darkFromPortalValue(scheme)) {
        emit preferenceChanged(*dark);
    }
}
