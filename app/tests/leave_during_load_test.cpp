// Every page the shell builds, left during its load, against the real server
// (see page_leaver.hpp): the answer arrives for a page that no longer exists.
// Pages of a record get one that exists where the fixture has one, else an id
// the server does not know, so the answer is a refusal. Every page also gets
// a business switch during its load: the first business's answer arrives
// after the page has moved on to the second one.

#include "app/app_pages.hpp"
#include "app/pos/ui/pages/history_sale/history_sale_page.hpp"
#include "app/pos/ui/pages/orders_page/orders_page.hpp"
#include "app/pos/ui/pages/sale/new_sale_page.hpp"
#include "app/shared/shell/page_registry.hpp"
#include "app/shared/shell/section_page.hpp"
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
