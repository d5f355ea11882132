#pragma once

// Whether the desktop prefers a dark or a light look, as the desktop portal
// of the session bus tells (org.freedesktop.appearance, key color-scheme),
// read once at start and followed while the app runs. Without a session bus
// or a portal nothing is ever reported.

#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <optional>

class DesktopColorScheme : public QObject {
    Q_OBJECT
public:
    explicit DesktopColorScheme(QObject* parent = nullptr);

    /// Listens for changes and asks for the current preference.
    void start();

    /// The portal's value: 1 prefers dark, 2 prefers light, anything else no preference.
    static std::optional<bool> darkFromPortalValue(uint value);

signals:
    /// The desktop stated a preference: dark or light.
    void preferenceChanged(bool dark);

private slots:
    /// SettingChanged(group, key, value) of the portal.
    void onSettingChanged(const QDBusMessage& message);

private:
    void readNow();
    void report(const QVariant& value);
};
