// Forms left during their save, against the real server (see page_leaver.hpp):
// each form below is left during a save that is answered and during one that
// is refused, and the answer then arrives for a page that no longer exists.

#include "app/customers/ui/pages/customer_form.hpp"
#include "app/customers/ui/pages/edit_customer.hpp"
#include "app/customers/ui/pages/new_customer.hpp"
#include "app/pos/ui/pages/edit_sale/edit_sale_page.hpp"
#include "app/pos/ui/pages/show_sale/show_sale_page.hpp"
#include "app/tests/page_leaver.hpp"

#include <QDeadlineTimer>
#include <QLineEdit>
#include <QUuid>

namespace {

constexpr int kWait = 15000;

} // namespace

class LeaveDuringSaveTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (const QString reason = RealBackend::unavailableReason(); !reason.isEmpty()) {
            QSKIP(qPrintable(reason));
        }
        QString error;
        QVERIFY2(m_fixture.start(&error), qPrintable(error));
        m_item = m_fixture.createItem(m_fixture.owner(), QStringLiteral("Cordless drill"), 1000);
    }

    void cleanup() {
        m_fixture.backend().resume();
    }

    void leaveEachFormDuringItsSave_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<bool>("refused");
        for (const char* form : {"new customer", "edit customer", "edit sale", "record payment"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, answered").arg(QLatin1String(form)))) << form << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, refused").arg(QLatin1String(form)))) << form << true;
        }
    }

    void leaveEachFormDuringItsSave() {
        QFETCH(QString, form);
        QFETCH(bool, refused);
        RealBackend& backend = m_fixture.backend();
        const RealBackend::Owner& owner = m_fixture.owner();
        PageContext ctx = m_fixture.context();
        std::function<QWidget*()> build;
        std::function<void(QWidget*)> save;
        // The server holds the save once it answered.
        std::function<QString()> stored;
        QString expected;
        // What makes the server refuse the save, run while it is stopped.
        QString refuse;
        if (form == QLatin1String("new customer")) {
            const QString name = QStringLiteral("Left %1").arg(QUuid::createUuid().toString(QUuid::Id128));
            ctx.kind = PageKind::NewCustomerPage;
            if (refused) {
                // Nothing in the data refuses a new customer; a session the server does not know does.
                ctx.accessToken = QStringLiteral("not-a-session");
            }
            build = [ctx] { return new NewCustomerPage(ctx); };
            save = [name](QWidget* page) {
                auto* form = static_cast<NewCustomerPage*>(page);
                form->form()->nameField()->setText(name);
                form->form()->phoneField()->setText(QStringLiteral("0701 000 001"));
                form->save();
            };
            stored = [&backend, name] {
                return backend.sql(QStringLiteral("SELECT count(*) FROM customers WHERE name = '%1'").arg(name)).trimmed();
            };
            expected = QStringLiteral("1");
        } else if (form == QLatin1String("edit customer")) {
            CustomerDraft draft;
            draft.name = QStringLiteral("Amina");
            draft.phone = QStringLiteral("0701 000 000");
            const QString id = run(ctx.clients->customers.createCustomer(owner.token, owner.businessId, draft)).id;
            ctx.kind = PageKind::EditCustomerPage;
            ctx.recordId = id;
            build = [ctx] { return new EditCustomerPage(ctx); };
            save = [](QWidget* page) {
                auto* form = static_cast<EditCustomerPage*>(page);
                form->form()->phoneField()->setText(QStringLiteral("0772 555 000"));
                form->save();
            };
            stored = [&backend, id] {
                return backend.sql(QStringLiteral("SELECT phone FROM customers WHERE id = '%1'").arg(id)).trimmed();
            };
            expected = QStringLiteral("0772 555 000");
            refuse = QStringLiteral("DELETE FROM customers WHERE id = '%1'").arg(id);
        } else {
            const QString id = m_fixture.createSale(owner, {{m_item, "Cordless drill", 1, 1000}}, "Okello", "0701", {}).id;
            if (form == QLatin1String("edit sale")) {
                build = [ctx, id] {
                    return new EditSalePage(id, ctx.accessToken, ctx.businessId, ctx.clients, [] {}, [] {});
                };
                save = [](QWidget* page) {
                    auto* form = static_cast<EditSalePage*>(page);
                    form->customerNameInput()->setText(QStringLiteral("Okello M."));
                    form->save();
                };
                stored = [&backend, id] {
                    return backend.sql(QStringLiteral("SELECT customer_name FROM sales WHERE id = '%1'").arg(id)).trimmed();
                };
                expected = QStringLiteral("Okello M.");
            } else {
                build = [ctx, id] { return new ShowSalePage(id, ctx.accessToken, ctx.businessId, ctx.clients, {}); };
                save = [](QWidget* page) {
                    static_cast<ShowSalePage*>(page)->recordPayment({}, QStringLiteral("Cash"), QString(), 400);
                };
                stored = [&backend, id] {
                    return backend.sql(QStringLiteral("SELECT count(*) FROM sale_payments WHERE sale_id = '%1'").arg(id))
                        .trimmed();
                };
                expected = QStringLiteral("1");
            }
            refuse = QStringLiteral("DELETE FROM sales WHERE id = '%1'").arg(id);
        }
        PageLeaver(m_fixture).leave(build, save, refused ? refuse : QString());
        if (!refused) {
            // Each look is a psql run: bounded by the clock, not by a count of looks.
            const QDeadlineTimer deadline(kWait);
            while (stored() != expected && !deadline.hasExpired()) {
                QTest::qWait(200);
            }
            QCOMPARE(stored(), expected);
        }
        // The answer reached the app, which is still running.
        PageLeaver(m_fixture).settle();
    }

private:
    SalesFixture m_fixture;
    QString m_item;
};

QTEST_MAIN(LeaveDuringSaveTest)
#include "leave_during_save_test.moc"
