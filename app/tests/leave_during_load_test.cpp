// Every page the shell builds, left during its load, against the real server
// (see page_leaver.hpp): the answer arrives for a page that no longer exists.
// Pages of a record get one that exists where the fixture has one, else an id
// the server does not know, so the answer is a refusal. Every page also gets
// a business switch during its load: the first business's answer arrives
// after the page has moved on to the second one. A switch on the shell
// itself, between businesses of two currencies, shows each business's
// figures under its own code only.

#include "app/app_pages.hpp"
#include "app/pos/ui/pages/history_sale/history_sale_page.hpp"
#include "app/pos/ui/pages/orders_page/orders_page.hpp"
#include "app/pos/ui/pages/sale/new_sale_page.hpp"
#include "app/settings/api/settings_models.hpp"
#include "app/shared/shell/app_shell.hpp"
#include "app/shared/shell/page_registry.hpp"
#include "app/shared/shell/section_page.hpp"
#include "app/shared/utils/currency_formatter.hpp"
#include "app/shared/widgets/summary_cards.hpp"
#include "app/tests/support/rendered_text.hpp"
#include "app/tests/every_page.hpp"
#include "app/tests/page_leaver.hpp"

#include <QUuid>

class LeaveDuringLoadTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (const QString reason = RealBackend::unavailableReason(); !reason.isEmpty()) {
            QSKIP(qPrintable(reason));
        }
        QString error;
        QVERIFY2(m_fixture.start(&error), qPrintable(error));
        registerAppPages(PageRegistry::instance());

        const RealBackend::Owner& owner = m_fixture.owner();
        m_item = m_fixture.createItem(owner, QStringLiteral("Cordless drill"), 1000);
        m_sale = m_fixture.createSale(owner, {{m_item, "Cordless drill", 2, 1000}}, "Okello", "0701", {}).id;
        CustomerDraft draft;
        draft.name = QStringLiteral("Amina");
        draft.phone = QStringLiteral("0701 000 000");
        m_customer = run(AppClients::instance().customers.createCustomer(owner.token, owner.businessId, draft)).id;
        // A second business of the same owner, to switch to.
        m_otherBusiness = m_fixture.backend().sql(
            QStringLiteral("WITH b AS (INSERT INTO businesses (name) VALUES ('Second Shop') RETURNING id), "
                           "m AS (INSERT INTO business_memberships (user_id, business_id, role) "
                           "      SELECT '%1', id, 'owner' FROM b) SELECT id FROM b").arg(owner.userId)).trimmed();
        QVERIFY(!QUuid::fromString(m_otherBusiness).isNull());
    }

    void cleanup() {
        m_fixture.backend().resume();
    }

    void leaveEachPageDuringItsLoad_data() { pages(); }

    void leaveEachPageDuringItsLoad() {
        QFETCH(int, kind);
        QFETCH(QString, shown);
        PageLeaver(m_fixture).leave([this, kind, shown] { return PageRegistry::instance().build(contextFor(kind, shown)); });
    }

    void switchBusinessDuringEachLoad_data() { pages(); }

    void switchBusinessDuringEachLoad() {
        // The shell hands the page the new business in place, as on a
        // business switch; the first business's answer comes after it.
        QFETCH(int, kind);
        QFETCH(QString, shown);
        RealBackend& backend = m_fixture.backend();
        PageLeaver leaver(m_fixture);
        backend.pause();
        const int sent = api::callsSent();
        const PageContext first = contextFor(kind, shown);
        QWidget* page = PageRegistry::instance().build(first);
        QWidget* window = m_fixture.window(page);
        leaver.waitForCallOut(sent, window);
        auto* section = qobject_cast<SectionPage*>(page);
        QVERIFY(section != nullptr);
        PageContext second = first;
        second.businessId = m_otherBusiness;
        section->setContext(second);
        backend.resume();
        leaver.settle();
        delete window;
        leaver.settle();
    }

    void switchOnTheShellShowsEachBusinessUnderItsCurrency() {
        // The owner's business keeps its books in USDT, the second in UGX.
        // The shell shows Finance for the first (whose settings the app has
        // read), then the root switches to the second and back. While the
        // switched business's settings are on the way, no figure shows under
        // the code before; once they came, every figure has the new code.
        RealBackend::Owner owner = m_fixture.owner();
        RealBackend& backend = m_fixture.backend();
        const AppClients& clients = AppClients::instance();
        // A new sign-in of the owner, which knows both businesses.
        owner.token = QStringLiteral("switch-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QString error;
        backend.sql(QStringLiteral("INSERT INTO sessions (user_id, token_hash, expires_at) "
                                   "VALUES ('%1', encode(digest('%2', 'sha256'), 'hex'), now() + interval '1 day')")
                        .arg(owner.userId, owner.token),
                    &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        BusinessSettingsUpdate usdt;
        usdt.currencyCode = QStringLiteral("USDT");
        try {
            run(clients.settings.updateSettings(owner.token, owner.businessId, usdt));
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        BusinessSettingsUpdate ugx;
        ugx.currencyCode = QStringLiteral("UGX");
        try {
            run(clients.settings.updateSettings(owner.token, m_otherBusiness, ugx));
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        CurrencyFormatter::setCurrency(QStringLiteral("USDT"));

        AuthBusiness first;
        first.id = owner.businessId;
        first.name = QStringLiteral("Main Shop");
        first.role = QStringLiteral("Owner");
        AuthBusiness second = first;
        second.id = m_otherBusiness;
        second.name = QStringLiteral("Second Shop");
        std::shared_ptr<const AuthBusiness> chosen = std::make_shared<const AuthBusiness>(first);
        auto args = [&] {
            AppShellArgs a;
            a.business = chosen;
            a.businessId = chosen->id;
            a.businessName = chosen->name;
            a.accessToken = owner.token;
            return a;
        };
        // The shell's own tick is held still: only the start and the switches read.
        AppShellOptions held;
        held.tickInterval = std::chrono::hours(1);
        auto* shell = new AppShell(args(), held);
        std::unique_ptr<QWidget> window(m_fixture.window(shell));
        shell->selectDestination(4);
        shell->rebuildNow();
        PageLeaver leaver(m_fixture);
        leaver.settle();
        QCOMPARE(shell->currentLabel(), QStringLiteral("Finances"));

        // The texts of money the window shows under `code`: those it draws,
        // and the figures of the summary cards on show.
        auto drawnUnder = [&](const QString& code) {
            QStringList shown = renderedTexts(window.get());
            for (const SummaryCard* card : window->findChildren<SummaryCard*>()) {
                if (card->isVisible()) {
                    shown << card->data().value;
                }
            }
            QStringList out;
            for (const QString& text : shown) {
                if (text.startsWith(code + QLatin1Char(' '))) {
                    out << text;
                }
            }
            return out;
        };
        QVERIFY2(!drawnUnder(QStringLiteral("USDT")).isEmpty(), qPrintable(renderedTexts(window.get()).join(" | ")));
        QVERIFY2(drawnUnder(QStringLiteral("USDT")).size() >= 3, qPrintable(drawnUnder(QStringLiteral("USDT")).join(" | ")));
        QVERIFY2(drawnUnder(QStringLiteral("UGX")).isEmpty(), qPrintable(drawnUnder(QStringLiteral("UGX")).join(" | ")));

        const struct {
            AuthBusiness business;
            QString code;
            QString before;
        } switches[] = {{second, QStringLiteral("UGX"), QStringLiteral("USDT")},
                        {first, QStringLiteral("USDT"), QStringLiteral("UGX")}};
        for (const auto& step : switches) {
            backend.pause();
            const int sent = api::callsSent();
            chosen = std::make_shared<const AuthBusiness>(step.business);
            shell->setArgs(args());
            leaver.waitForCallOut(sent, window.get());
            QVERIFY2(api::callsSent() > sent, "the switch read no settings");
            QVERIFY2(drawnUnder(step.before).isEmpty(), qPrintable(drawnUnder(step.before).join(" | ")));
            backend.resume();
            leaver.settle();
            QVERIFY(waitSettled(window.get()));
            QCOMPARE(CurrencyFormatter::activeCurrencyCode(), step.code);
            QVERIFY2(drawnUnder(step.before).isEmpty(), qPrintable(drawnUnder(step.before).join(" | ")));
            QVERIFY2(!drawnUnder(step.code).isEmpty(), qPrintable(renderedTexts(window.get()).join(" | ")));
        }
    }

private:
    void pages() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown");
        forEachPage([](int kind, const QString& shown, const QString& name) {
            QTest::newRow(qPrintable(name)) << kind << shown;
        });
    }

    PageContext contextFor(int kind, const QString& shown) const {
        return pageContext(m_fixture.context(), kind, shown, {m_item, m_sale, m_customer});
    }

    SalesFixture m_fixture;
    QString m_item;
    QString m_sale;
    QString m_customer;
    QString m_otherBusiness;
};

QTEST_MAIN(LeaveDuringLoadTest)
#include "leave_during_load_test.moc"
