// Guarantees that the push permission bridge reads the native side's answer
// with its defaults, counts only a true `granted` as permission, treats a
// missing native handler as permission without a token, and passes the native
// side's errors and malformed answers on as failures.

#include "app/notifications/ui/services/native_method_channel.hpp"
#include "app/notifications/ui/services/native_push_permission.hpp"
#include "app/tests/support/run.hpp"

#include <QSysInfo>
#include <QTest>

Q_DECLARE_METATYPE(QVariant)

class NativePushPermissionTest : public QObject {
    Q_OBJECT

private slots:
    // The handler table outlives a test, so a handler left behind would answer in the next one. It
    // would also hold a reference to the `methods` list of `answers`, which is gone by then. Qt
    // Test runs this after each data row too.
    void cleanup() { NativeMethodChannel::setHandler(NativePushPermission::kChannel, {}); }

    void withoutNativeHandler();
    void answers_data();
    void answers();
    void failures_data();
    void failures();
};

// Depends on the channel having no handler: `invokeMethod` then throws NativeMissingHandler, which
// `request` turns into a grant carrying only the host name.
void NativePushPermissionTest::withoutNativeHandler() {
    const NativePushPermissionResult result = run(NativePushPermission::request());
    QVERIFY(result.granted);
    QCOMPARE(result.platform, QStringLiteral("windows"));
    QVERIFY(!result.hasPushToken());
    QCOMPARE(result.deviceName, QSysInfo::machineHostName());
    QCOMPARE(result.appVersion, QString());
}

// Each row pairs a native answer with the result expected from it. Rows that leave keys out check
// the fallbacks.
void NativePushPermissionTest::answers_data() {
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<bool>("granted");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("hasToken");
    QTest::addColumn<QString>("deviceName"); // "<host>" for the host name
    QTest::addColumn<QString>("appVersion");

    // No answer at all is not a failure: it reads like an empty map, so permission is refused and
    // the texts take their defaults.
    QTest::newRow("nothing") << QVariant() << false << "windows" << "" << false << "<host>" << "";
    QTest::newRow("only granted") << QVariant(QVariantMap{{QStringLiteral("granted"), true}}) << true << "windows" << ""
                                  << false << "<host>" << "";
    // Platform, token and version differ from their fallbacks here, so a key that was not read
    // would show up.
    QTest::newRow("everything") << QVariant(QVariantMap{{QStringLiteral("granted"), true},
                                                        {QStringLiteral("platform"), QStringLiteral("linux")},
                                                        {QStringLiteral("deviceToken"), QStringLiteral("tok-1")},
                                                        {QStringLiteral("deviceName"), QStringLiteral("Till 2")},
                                                        {QStringLiteral("appVersion"), QStringLiteral("1.5.7")}})
                                << true << "linux" << "tok-1" << true << "Till 2" << "1.5.7";
    // The three spaces come back unchanged in `deviceToken`; only `hasPushToken` trims them and so
    // reports no token.
    QTest::newRow("blank token") << QVariant(QVariantMap{{QStringLiteral("granted"), true},
                                                         {QStringLiteral("deviceToken"), QStringLiteral("   ")}})
                                 << true << "windows" << "   " << false << "<host>" << "";
    // QVariant would convert this text to true, so the row holds the rule that only a real bool
    // grants permission.
    QTest::newRow("granted as text") << QVariant(QVariantMap{{QStringLiteral("granted"), QStringLiteral("true")}})
                                     << false << "windows" << "" << false << "<host>" << "";
    QTest::newRow("granted false") << QVariant(QVariantMap{{QStringLiteral("granted"), false}}) << false << "windows"
                                   << "" << false << "<host>" << "";
}

void NativePushPermissionTest::answers() {
    QFETCH(QVariant, answer);
    QFETCH(bool, granted);
    QFETCH(QString, platform);
    QFETCH(QString, token);
    QFETCH(bool, hasToken);
    QFETCH(QString, deviceName);
    QFETCH(QString, appVersion);

    QStringList methods;
    // The answer is captured by value and the list by reference, which works because `run`
    // finishes the request before this function returns.
    NativeMethodChannel::setHandler(NativePushPermission::kChannel, [answer, &methods](QString method) -> QCoro::Task<QVariant> {
        methods.append(method);
        co_return answer;
    });
    const NativePushPermissionResult result = run(NativePushPermission::request());
    // One entry proves that the request makes exactly one call, and with the expected method name.
    QCOMPARE(methods, QStringList{QStringLiteral("requestPermissionAndToken")});
    QCOMPARE(result.granted, granted);
    QCOMPARE(result.platform, platform);
    QCOMPARE(result.deviceToken, token);
    QCOMPARE(result.hasPushToken(), hasToken);
    // The host name differs between machines, so the row holds a placeholder that is resolved
    // here.
    QCOMPARE(result.deviceName, deviceName == QLatin1String("<host>") ? QSysInfo::machineHostName() : deviceName);
    QCOMPARE(result.appVersion, appVersion);
}

// An invalid variant can stand for the native error because, as a real answer, it would not fail;
// `answers_data` covers that case.
void NativePushPermissionTest::failures_data() {
    QTest::addColumn<QVariant>("answer"); // invalid: the native side reports an error
    QTest::newRow("native error") << QVariant();
    QTest::newRow("not a map") << QVariant(QStringLiteral("granted"));
    // The map has no `granted` key and still fails, since the texts are read whether or not
    // permission was given.
    QTest::newRow("token not a text") << QVariant(QVariantMap{{QStringLiteral("deviceToken"), 5}});
    // An empty list is neither invalid nor null, so it is rejected as a wrong type and does not
    // fall back to the default platform.
    QTest::newRow("platform not a text") << QVariant(QVariantMap{{QStringLiteral("platform"), QVariantList{}}});
}

void NativePushPermissionTest::failures() {
    QFETCH(QVariant, answer);
    NativeMethodChannel::setHandler(NativePushPermission::kChannel, [answer](QString) -> QCoro::Task<QVariant> {
        if (!answer.isValid()) {
            // `request` catches only NativeMissingHandler, so this error travels through
            // `invokeMethod` and out of the request.
            throw NativeCallError(QStringLiteral("denied"), QStringLiteral("The user refused."));
        }
        co_return answer;
    });
    // Caught inside a coroutine: a task that throws would leave waitFor's loop running.
    const auto attempt = []() -> QCoro::Task<QString> {
        try {
            co_await NativePushPermission::request();
        } catch (const std::exception& error) {
            // The message stands for the failure and an empty text for success, so the check below
            // relies on each expected error carrying a message.
            co_return QString::fromUtf8(error.what());
        }
        co_return QString();
    };
    const QString failure = run(attempt());
    QVERIFY2(!failure.isEmpty(), "the request fails");
}

// No widgets are used, so a core application without a GUI is enough to run the coroutines.
QTEST_GUILESS_MAIN(NativePushPermissionTest)
#include "native_push_permission_test.moc"
