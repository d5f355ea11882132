// The settings client: routes and bodies (a partial update sends only what
// is set), the business settings' defaults and number rules, and till templates.

#include "app/settings/api/settings_api_client.hpp"
#include "app/tests/support/client_fixture.hpp"
#include "app/tests/support/run.hpp"

#include <QJsonDocument>
#include <QTest>

#include <functional>

namespace {

// The client has no fields, so sharing one object carries nothing over from one test to the next.
const SettingsApiClient kClient;

// Reads the record straight from JSON, without a request, so the settings rows test only the
// parsing. Text that is not a JSON object gives an empty object, and so a record of defaults.
BusinessSettingsRecord readSettings(const QByteArray& json) {
    return BusinessSettingsRecord::fromJson(QJsonDocument::fromJson(json).object());
}

} // namespace

class SettingsApiClientTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around every test function and every data row, so each row
    // starts with a fresh stub and its last request can only come from that row.
    void init() { m_fixture = std::make_unique<ClientFixture>(); }
    void cleanup() { m_fixture.reset(); }

    // Each row names a call in the map of routes() and the request it must cause. In these rows a
    // GET carries no identity, a POST or PATCH carries it in the body, and the DELETE, which has
    // no body keys, carries it in the headers.
    void routes_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QStringList>("keys");
        // A template draft writes all six keys even when nothing is filled in, so create and
        // update expect the same list although they are called with an empty draft.
        const QStringList templateKeys{"request_id", "device_id", "name", "icon", "fields", "status"};
        QTest::newRow("get") << "get" << QByteArray("GET") << QByteArray("/api/settings") << "none" << QStringList();
        QTest::newRow("get without logo") << "getNoLogo" << QByteArray("GET") << QByteArray("/api/settings?include_logo=false") << "none" << QStringList();
        // Only the currency code is set in this update, so the body holds the two identity keys
        // and that one key, with none of the other settings.
        QTest::newRow("update one key") << "update" << QByteArray("PATCH") << QByteArray("/api/settings") << "body" << QStringList{"request_id", "device_id", "currency_code"};
        QTest::newRow("templates") << "templates" << QByteArray("GET") << QByteArray("/api/settings/pos-templates") << "none" << QStringList();
        QTest::newRow("create template") << "createTemplate" << QByteArray("POST") << QByteArray("/api/settings/pos-templates") << "body" << templateKeys;
        QTest::newRow("update template") << "updateTemplate" << QByteArray("PATCH") << QByteArray("/api/settings/pos-templates/t1") << "body" << templateKeys;
        QTest::newRow("delete template") << "deleteTemplate" << QByteArray("DELETE") << QByteArray("/api/settings/pos-templates/t1") << "headers" << QStringList();
    }

    void routes() {
        QFETCH(QString, call);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QString, identity);
        QFETCH(QStringList, keys);
        BusinessSettingsUpdate currencyOnly;
        currencyOnly.currencyCode = QStringLiteral("KES");
        // The keys must match the "call" column, as at() throws for a name that is not here. The
        // update entry captures by reference, which holds because the map is used only within this
        // function.
        const std::map<QString, std::function<std::exception_ptr()>> calls{
            {"get", [] { return failureOf(kClient.getSettings("tok", "biz")); }},
            {"getNoLogo", [] { return failureOf(kClient.getSettings("tok", "biz", false)); }},
            {"update", [&] { return failureOf(kClient.updateSettings("tok", "biz", currencyOnly)); }},
            {"templates", [] { return failureOf(kClient.listPOSTemplates("tok", "biz")); }},
            {"createTemplate", [] { return failureOf(kClient.createPOSTemplate("tok", "biz", {})); }},
            {"updateTemplate", [] { return failureOf(kClient.updatePOSTemplate("tok", "biz", {}, "t1")); }},
            {"deleteTemplate", [] { return failureOf(kClient.deletePOSTemplate("tok", "biz", "t1")); }},
        };
        // QCOMPARE leaves the test function on a mismatch, so the route is checked only for a call
        // that went through.
        QCOMPARE(textOf(calls.at(call)()), QStringLiteral("<no failure>"));
        verifyRoute(m_fixture->stub.last(), method, target, identity, keys);
    }

    // The fields are set in another order than the expected keys, which shows that the order comes
    // from toJson and not from the caller.
    void updateSendsEverySetKeyInOrder() {
        BusinessSettingsUpdate update;
        update.notificationRules = QStringList{"sales.created"};
        // A null string still counts as set, since the optional holds a value. The key is
        // therefore sent with empty text, which is how a stored name can be blanked.
        update.businessName = QString();
        update.vatEnabled = false;
        update.receiptPaperWidthMm = 58;
        update.vatRate = 16.5;
        const QByteArray json = update.toJson().toJson();
        QCOMPARE(topLevelKeys(json), QStringList({"request_id", "device_id", "business_name", "receipt_paper_width_mm",
                                                  "vat_enabled", "vat_rate", "notification_rules"}));
        const QJsonObject object = QJsonDocument::fromJson(json).object();
        QCOMPARE(object.value("business_name").toString(), QString());
        // The fallback is true, so a missing or non-boolean value would fail here instead of
        // passing as false.
        QCOMPARE(object.value("vat_enabled").toBool(true), false);
        QCOMPARE(object.value("receipt_paper_width_mm").toInt(), 58);
    }

    // Each row is one reply and the values that must be read from it. Columns for keys that the
    // reply leaves out hold the defaults, so a row also shows that one odd key does not disturb
    // the others.
    void settings_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("paperWidth");
        QTest::addColumn<double>("vatRate");
        QTest::addColumn<QStringList>("rules");
        QTest::addColumn<QString>("currency");
        const QStringList defaults = BusinessSettingsRecord::defaultNotificationRules();
        QTest::newRow("defaults") << QByteArray("{}") << 80 << 18.0 << defaults << "UGX";
        // A list that is present but empty is a choice of no notifications and must not turn back
        // into the seven defaults.
        QTest::newRow("empty rules stay empty") << QByteArray(R"({"notification_rules":[]})") << 80 << 18.0 << QStringList() << "UGX";
        // The number is dropped and the text beside it is kept; one bad item does not bring the
        // defaults back.
        QTest::newRow("rules with a number") << QByteArray(R"({"notification_rules":["stock.low_stock",1]})") << 80 << 18.0 << QStringList{"stock.low_stock"} << "UGX";
        QTest::newRow("width as text") << QByteArray(R"({"receipt_paper_width_mm":"58"})") << 58 << 18.0 << defaults << "UGX";
        // A fraction is cut off and not rounded: 57.9 gives 57. Text counts as a number only when
        // all of it is one, so "58" gives 58 but "58mm" falls back to 80.
        QTest::newRow("width with a fraction") << QByteArray(R"({"receipt_paper_width_mm":57.9})") << 57 << 18.0 << defaults << "UGX";
        QTest::newRow("width unreadable") << QByteArray(R"({"receipt_paper_width_mm":"58mm"})") << 80 << 18.0 << defaults << "UGX";
        // Zero is a real rate and must not be taken for a missing one, which would give 18.
        QTest::newRow("vat zero") << QByteArray(R"({"vat_rate":0,"currency_code":"KES"})") << 80 << 0.0 << defaults << "KES";
        QTest::newRow("vat text") << QByteArray(R"({"vat_rate":"16"})") << 80 << 16.0 << defaults << "UGX";
        QTest::newRow("vat unreadable") << QByteArray(R"({"vat_rate":"n/a"})") << 80 << 18.0 << defaults << "UGX";
    }

    void settings() {
        QFETCH(QByteArray, json);
        QFETCH(int, paperWidth);
        QFETCH(double, vatRate);
        QFETCH(QStringList, rules);
        QFETCH(QString, currency);
        const BusinessSettingsRecord s = readSettings(json);
        QCOMPARE(s.receiptPaperWidthMm, paperWidth);
        QCOMPARE(s.vatRate, vatRate);
        QCOMPARE(s.notificationRules, rules);
        QCOMPARE(s.currencyCode, currency);
        // No row sends these last three keys, so their defaults must hold for every reply.
        QCOMPARE(s.currencyLabel, QStringLiteral("UGX - Ugandan shilling"));
        QCOMPARE(s.receiptTemplateId, QStringLiteral("branded"));
        QCOMPARE(s.posTemplateVisibility, QStringLiteral("all"));
    }

    void settingsWithoutLogoReadAnEmptyLogo() {
        m_fixture->stub.reply(200, R"({"business_name":"Shop","payment_methods":["Cash","Card"]})");
        const BusinessSettingsRecord s = run(kClient.getSettings("tok", "biz", false));
        QCOMPARE(s.logoData, QString());
        QCOMPARE(s.businessName, QStringLiteral("Shop"));
        QCOMPARE(s.paymentMethods, QStringList({"Cash", "Card"}));
        // A flag is stricter than a number: the text "yes" is not converted and does not fall back
        // to false, but fails the whole call with a format error.
        m_fixture->stub.reply(200, R"({"vat_enabled":"yes"})");
        QVERIFY(as<ApiFormatError>(failureOf(kClient.getSettings("tok", "biz"))));
    }

    void templates() {
        // The bare 4 and 5 are not objects and must be skipped, leaving one template with two
        // fields. The first field has no type and the template has no icon or status, so their
        // defaults are read.
        m_fixture->stub.reply(200, R"({"templates":[{"id":"t1","name":"Repair","fields":[{"label":"Device"},{"label":"Cost","type":"number"},4],"is_standard":true},5]})");
        const QList<POSTemplateRecord> list = run(kClient.listPOSTemplates("tok", "biz"));
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].icon, QStringLiteral("layoutTemplate"));
        QCOMPARE(list[0].status, QStringLiteral("Active"));
        QVERIFY(list[0].isStandard);
        QCOMPARE(list[0].fields.size(), 2);
        QCOMPARE(list[0].fields[0].type, QStringLiteral("text"));
        QCOMPARE(list[0].fields[1].type, QStringLiteral("number"));

        POSTemplateDraft draft;
        draft.name = QStringLiteral("Repair");
        draft.fields = list[0].fields;
        // The whole text is compared, so the key order counts too. The identity is empty because
        // toJson is called directly, without withLocalIdentity, and "Device" now carries the type
        // "text" that its reply left out.
        QCOMPARE(draft.toJson().toJson(),
                 QByteArray(R"({"request_id":"","device_id":"","name":"Repair","icon":"","fields":[{"label":"Device","type":"text"},{"label":"Cost","type":"number"}],"status":""})"));
    }

private:
    std::unique_ptr<ClientFixture> m_fixture;
};

// Runs the tests on a QCoreApplication, without a display. The moc file has to be included below
// because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(SettingsApiClientTest)
#include "settings_api_client_test.moc"
