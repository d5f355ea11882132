// Guarantees that the "system" theme follows the desktop while the app runs:
// the desktop portal's colour preference, read at start and changed later,
// switches the shown theme in system mode and leaves a chosen mode alone.
// The test runs inside a private session bus of its own, where a stand-in
// plays the desktop portal.

#include "app/shared/theme/desktop_color_scheme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/private_bus.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QTest>

/// The desktop portal's settings interface, as far as the colour preference goes.
class StandInPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint scheme = 0;

    void change(uint value) {
        scheme = value;
        emit SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                            QDBusVariant(QVariant::fromValue(value)));
    }

public slots:
    QDBusVariant Read(const QString& group, const QString& key) {
        if (group == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme")) {
            // As the portal does: the value wrapped in one more variant.
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme))));
        }
        return QDBusVariant(QVariant::fromValue(QString()));
    }

signals:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);
};

/// Counts the portal's changes as they reach the app's own bus connection.
/// It listens after the app does, so once it has seen a change, the app has
/// handled it: a change that must leave the theme alone is checked then,
/// not after some time.
class ChangesSeen : public QObject {
    Q_OBJECT
public:
    int count = 0;

    ChangesSeen() {
        QDBusConnection::sessionBus().connect(QString(), QStringLiteral("/org/freedesktop/portal/desktop"),
                                              QStringLiteral("org.freedesktop.portal.Settings"),
                                              QStringLiteral("SettingChanged"), this, SLOT(onChange(QDBusMessage)));
    }

public slots:
    void onChange(const QDBusMessage&) { ++count; }
};

class DesktopThemeTest : public QObject {
    Q_OBJECT

private slots:
    void portalValues();
    void systemModeFollowsTheDesktop();
};

void DesktopThemeTest::portalValues() {
    QCOMPARE(DesktopColorScheme::darkFromPortalValue(1), std::optional<bool>(true));
    QCOMPARE(DesktopColorScheme::darkFromPortalValue(2), std::optional<bool>(false));
    QCOMPARE(DesktopColorScheme::darkFromPortalValue(0), std::optional<bool>());
}

void DesktopThemeTest::systemModeFollowsTheDesktop() {
    // The portal is on the bus before the app asks: the desktop prefers dark.
    QDBusConnection portalBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));
    QVERIFY(portalBus.isConnected());
    StandInPortal portal;
    portal.scheme = 1;
    QVERIFY(portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    QVERIFY(portalBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                     QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));

    ThemeController* theme = ThemeController::instance();
    ChangesSeen seen;
    theme->setMode(ThemeMode::system, false);
    QTRY_VERIFY(theme->platformDark());
    QTRY_VERIFY(theme->current().dark);

    // The person switches the desktop to light, then back to dark.
    portal.change(2);
    QTRY_VERIFY(!theme->current().dark);
    QCOMPARE(QApplication::palette().color(QPalette::Window), AppTheme::light().scaffoldBackground);
    portal.change(1);
    QTRY_VERIFY(theme->current().dark);

    // "No preference" keeps what is shown; a chosen mode ignores the desktop
    // (though it keeps track of it).
    QTRY_COMPARE(seen.count, 2);
    portal.change(0);
    QTRY_COMPARE(seen.count, 3);
    QVERIFY(theme->current().dark);
    theme->setMode(ThemeMode::light, false);
    portal.change(2);
    QTRY_VERIFY(!theme->platformDark());
    portal.change(1);
    QTRY_VERIFY(theme->platformDark());
    QVERIFY(!theme->current().dark);
}

int main(int argc, char* argv[]) {
    // Never the user's own session bus.
    if (int code = 0; rerunOnPrivateBus(argc, argv, &code)) {
        return code;
    }
    QApplication app(argc, argv);
    DesktopThemeTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "desktop_theme_test.moc"
