// Forms during their save, against the real server (see page_leaver.hpp):
// each form below is left during a save that is answered and during one that
// is refused, and the answer then arrives for a page that no longer exists;
// the theme changes during each write (which rebuilds the till's widgets
// under its running sale); and the window is closed with each dialog open,
// the page going before its dialog.

#include "app/core/auth/ui/widgets/overlay_dialog.hpp"
#include "app/customers/ui/pages/customer_form.hpp"
#include "app/customers/ui/pages/edit_customer.hpp"
#include "app/customers/ui/pages/new_customer.hpp"
#include "app/pos/ui/pages/edit_sale/edit_sale_page.hpp"
#include "app/pos/ui/pages/sale/cart_panel.hpp"
#include "app/pos/ui/pages/sale/new_sale_page.hpp"
#include "app/pos/ui/pages/sale/pos_terminal.hpp"
#include "app/pos/ui/pages/show_sale/show_sale_page.hpp"
#include "app/settings/ui/api_keys_section.hpp"
#include "app/settings/ui/business_profile_section.hpp"
#include "app/settings/ui/danger_zone_section.hpp"
#include "app/tests/page_leaver.hpp"

#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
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
        const Write write = writeFor(form, refused);
        PageLeaver(m_fixture).leave(write.build, write.save, refused ? write.refuse : QString());
        if (!refused) {
            expectStored(write);
        }
        // The answer reached the app, which is still running.
        PageLeaver(m_fixture).settle();
    }

    void themeChangeDuringEachWrite_data() {
        QTest::addColumn<QString>("form");
        for (const char* form : {"till checkout", "new customer", "edit customer", "edit sale", "record payment"}) {
            QTest::newRow(form) << form;
        }
    }

    void themeChangeDuringEachWrite() {
        // A theme change rebuilds the till's widgets (its controller and
        // its sale live on) and restyles every other page while the write
        // waits for its answer.
        QFETCH(QString, form);
        const Write write = writeFor(form, false);
        PageLeaver(m_fixture).leave(write.build, write.save, {}, PageLeaver::How::changeTheme);
        expectStored(write);
        PageLeaver(m_fixture).settle();
    }

    void closeWindowWithEachDialogOpen_data() {
        QTest::addColumn<QString>("dialog");
        for (const char* dialog : {"new API key", "revoke API key", "delete business", "location PIN", "till customer"}) {
            QTest::newRow(dialog) << dialog;
        }
    }

    void closeWindowWithEachDialogOpen() {
        // The window goes with its page and the open dialog in one delete:
        // the page goes first, and the dialog's answer (dismissed) must
        // not reach it.
        QFETCH(QString, dialog);
        const RealBackend::Owner& owner = m_fixture.owner();
        const PageContext ctx = m_fixture.context();
        QWidget* window = nullptr;
        if (dialog == QLatin1String("new API key") || dialog == QLatin1String("revoke API key")) {
            auto* section = new settings_ui::ApiKeysSection(ctx);
            QSignalSpy loaded(section, &settings_ui::ApiKeysSection::loadFinished);
            window = m_fixture.window(section);
            QVERIFY(loaded.wait(kWait));
            if (dialog == QLatin1String("new API key")) {
                section->createKey();
            } else {
                QString keyId;
                m_fixture.createApiKey(owner, QStringLiteral("Website"), &keyId);
                section->revokeKey(keyId, QStringLiteral("Website"));
            }
        } else if (dialog == QLatin1String("delete business")) {
            auto* section = new settings_ui::DangerZoneSection(ctx);
            QSignalSpy loaded(section, &settings_ui::DangerZoneSection::loadFinished);
            window = m_fixture.window(section);
            QVERIFY(loaded.wait(kWait));
            section->deleteStore();
        } else if (dialog == QLatin1String("location PIN")) {
            auto* section = new settings_ui::BusinessProfileSection(ctx);
            QSignalSpy loaded(section, &settings_ui::BusinessProfileSection::loadFinished);
            window = m_fixture.window(section);
            QVERIFY(loaded.wait(kWait));
            section->showSetPinModal(false);
        } else {
            PageContext sale = ctx;
            sale.kind = PageKind::NewSalePage;
            auto* page = new NewSalePage(sale);
            window = m_fixture.window(page);
            QTest::qWait(300);
            PageLeaver(m_fixture).settle();
            page->terminal()->controller()->addToCart(m_item);
            QTRY_VERIFY(page->terminal()->cartPanel()->customerButton()->isVisible());
            QTest::mouseClick(page->terminal()->cartPanel()->customerButton(), Qt::LeftButton);
        }
        QTest::qWait(200);
        QVERIFY(window->findChild<OverlayDialog*>() != nullptr || window->findChild<QDialog*>() != nullptr);
        delete window;
        QTest::qWait(200);
        PageLeaver(m_fixture).settle();
    }

private:
    /// A form's write: how to build the form and start its save, what the
    /// server then holds, and what makes the server refuse it.
    struct Write {
        std::function<QWidget*()> build;
        std::function<void(QWidget*)> save;
        std::function<QString()> stored;
        QString expected;
        QString refuse;
    };

    Write writeFor(const QString& form, bool refused) {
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
        if (form == QLatin1String("till checkout")) {
            // The sale of one drill, paid in full, from the till's own "Complete Sale".
            const QString count = QStringLiteral("SELECT count(*) FROM sales WHERE business_id = '%1'").arg(owner.businessId);
            expected = QString::number(backend.sql(count).trimmed().toInt() + 1);
            build = [ctx] {
                PageContext sale = ctx;
                sale.kind = PageKind::NewSalePage;
                return new NewSalePage(sale);
            };
            save = [item = m_item](QWidget* page) {
                till::PosTerminal* terminal = static_cast<NewSalePage*>(page)->terminal();
                terminal->controller()->addToCart(item);
                till::CartTotals* totals = terminal->cartPanel()->totals();
                QVERIFY(totals != nullptr);
                totals->amountPaidField()->setText(QStringLiteral("1000"));
                QTest::mouseClick(totals->completeButton(), Qt::LeftButton);
                QVERIFY(terminal->controller()->checkingOut());
            };
            stored = [&backend, count] { return backend.sql(count).trimmed(); };
        } else if (form == QLatin1String("new customer")) {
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
        return {build, save, stored, expected, refuse};
    }

    /// Waits until the server holds the write's result.
    void expectStored(const Write& write) {
        // Each look is a psql run: bounded by the clock, not by a count of looks.
        const QDeadlineTimer deadline(kWait);
        while (write.stored() != write.expected && !deadline.hasExpired()) {
            QTest::qWait(200);
        }
        QCOMPARE(write.stored(), write.expected);
    }

    SalesFixture m_fixture;
    QString m_item;
};

QTEST_MAIN(LeaveDuringSaveTest)
#include "leave_during_save_test.moc"
