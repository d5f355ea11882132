// The Customers screens against the real server: a customer created,
// edited, shown and deleted through the pages; the list's filters, search,
// paging, figure cards and export over 25 customers; the checks and failures
// the user sees; and only the newest load filling a page.

#include "app/core/backend/api_errors.hpp"
#include "app/customers/ui/pages/customer.hpp"
#include "app/customers/ui/pages/customer_form.hpp"
#include "app/customers/ui/pages/edit_customer.hpp"
#include "app/customers/ui/pages/new_customer.hpp"
#include "app/customers/ui/pages/show_customer.hpp"
#include "app/customers/ui/testing/page_test_support.hpp"
#include "app/shared/utils/export_helper.hpp"
#include "app/shared/widgets/export_menu.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/icon_button.hpp"
#include "app/shared/widgets/page_parts.hpp"
#include "app/shared/widgets/summary_cards.hpp"
#include "app/shared/widgets/table_cells.hpp"
#include "app/shared/widgets/testing/held_toasts.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/figure_cells.hpp"
#include "app/tests/support/rendered_text.hpp"
#include "app/tests/support/run.hpp"
#include "app/tests/support/settled_shot.hpp"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

namespace {

CustomerDraft draftOf(const QString& name, const QString& phone, const QString& status, const QString& source,
                      double spend = 0) {
    Q_UNUSED(spend);
    CustomerDraft d;
    d.customerSince = QDate(2025, 3, 5).startOfDay();
    d.customerType = QStringLiteral("Retail");
    d.name = name;
    d.phone = phone;
    d.email = name.toLower().remove(QLatin1Char(' ')) + QStringLiteral("@shop.ug");
    d.source = source;
    d.status = status;
    return d;
}

} // namespace

// The tests share one back end and one business, and Qt Test runs them in the order declared. The
// first saves the customer kept in m_amina, the edit tests use it, and the list test counts it and
// then deletes it. A test that leaves an extra customer in the shared business before the list
// test changes the counts expected there.
class CustomersUiTest : public QObject {
    Q_OBJECT

private slots:
    // start returns an empty string on success, else the reason it failed. Skipping here skips
    // every test of the class, so a machine that cannot run the back end reports a skip and not a
    // row of failures.
    void initTestCase() {
        const QString problem = m_env.start(QStringLiteral("owner@customers.test"), QStringLiteral("Kampala Hardware"));
        if (!problem.isEmpty()) {
            QSKIP(qPrintable(problem));
        }
    }

    // The back end goes first, so home is still there while it is being torn down.
    void cleanupTestCase() {
        m_env.backend.reset();
        m_env.home.reset();
    }

    void newCustomerChecksThenSaves() {
        NewCustomerPage page(m_env.context(PageKind::NewCustomerPage));
        int saved = 0;
        // The context is copied, given a callback and set again before the page is shown, so the
        // save handler is in place before any load or save.
        PageContext ctx = page.context();
        ctx.onSaved = [&] { ++saved; };
        page.setContext(ctx);
        // The spy has to exist before show, or a load that finishes early would be missed.
        QSignalSpy loaded(&page, &CustomerFormPage::loaded);
        page.resize(1000, 800);
        page.show();
        QVERIFY(loaded.wait(kEventWaitMs));
        CustomerForm* form = page.form();
        // A new customer starts with today's date.
        QCOMPARE(form->sinceField()->date(), QDate::currentDate());

        // Checks run on save only, first the name, then the phone.
        QSignalSpy finished(&page, &CustomerFormPage::saveFinished);
        // Three spaces must count as no name, which shows that the check trims what was typed.
        QTest::keyClicks(form->nameField(), QStringLiteral("   "));
        form->saveButton()->click();
        // saveFinished also fires when a check refuses the save, so the count rises to 1, 2 and 3
        // over this test, while saved stays 0 until a save succeeds.
        QTRY_COMPARE(finished.count(), 1);
        // Earlier toasts are still held, so the newest message is the last one.
        QCOMPARE(toastMessages(&page).last(), QStringLiteral("Customer name is required."));
        form->nameField()->setText(QStringLiteral("Amina Nakato"));
        form->saveButton()->click();
        QTRY_COMPARE(finished.count(), 2);
        QCOMPARE(toastMessages(&page).last(), QStringLiteral("Phone number is required."));

        QTest::keyClicks(form->phoneField(), QStringLiteral("0772 100200"));
        QTest::keyClicks(form->emailField(), QStringLiteral("amina@shop.ug"));
        QTest::keyClicks(form->sourceField(), QStringLiteral("Referral"));
        form->typeChoice()->button(QStringLiteral("Wholesale"))->click();
        form->statusChoice()->button(QStringLiteral("VIP"))->click();
        // Money fields keep digits and one point, grouped as typed.
        QTest::keyClicks(form->openingField(), QStringLiteral("-1500abc"));
        QCOMPARE(form->openingField()->text(), QStringLiteral("1,500"));
        QCOMPARE(form->openingRow()->label(), QStringLiteral("Opening Balance Due"));
        QCOMPARE(form->openingRow()->value(), QStringLiteral("UGX 1,500"));
        // The date is set through the field, and the text then shows its ordinal form.
        form->sinceField()->setDate(QDate(2024, 3, 5));
        QCOMPARE(form->sinceField()->text(), QStringLiteral("5th Mar, 2024"));
        // The spaces around the note must be gone from the stored record, which is compared
        // further down.
        form->notesField()->setPlainText(QStringLiteral("  Delivers on Fridays  "));
        form->saveButton()->click();
        QTRY_COMPARE(finished.count(), 3);
        QCOMPARE(toastMessages(&page).last(), QStringLiteral("Customer saved successfully."));
        // onSaved ran once over three attempts, so the two refused saves did not call it.
        QCOMPARE(saved, 1);

        // The record is read back through the client and not from the page, so the checks below
        // cover what the server stored.
        const QList<CustomerRecord> all = run(m_client.listCustomers(m_env.owner.token, m_env.owner.businessId));
        const auto it = std::find_if(all.begin(), all.end(), [](const CustomerRecord& c) { return c.name == "Amina Nakato"; });
        QVERIFY(it != all.end());
        QCOMPARE(it->phone, QStringLiteral("0772 100200"));
        QCOMPARE(it->customerType, QStringLiteral("Wholesale"));
        QCOMPARE(it->status, QStringLiteral("VIP"));
        // The grouped text "1,500" has to arrive as the number 1500.
        QCOMPARE(it->openingBalance, 1500.0);
        // Nothing was typed into the credit limit, and an empty money field is stored as 0.
        QCOMPARE(it->creditLimit, 0.0);
        QCOMPARE(it->notes, QStringLiteral("Delivers on Fridays"));
        QCOMPARE(it->customerSince->date(), QDate(2024, 3, 5));
        // Later tests need the id of this customer.
        m_amina = *it;
    }

    void editLoadsChangesAndKeepsTheDay() {
        // Without the customer saved by the first test there is nothing to edit, so stop here with
        // a clear failure.
        QVERIFY(!m_amina.id.isEmpty());
        PageContext ctx = m_env.context(PageKind::EditCustomerPage);
        ctx.recordId = m_amina.id;
        int saved = 0;
        // The callback is part of the context before the page is built, so no second setContext is
        // needed.
        ctx.onSaved = [&] { ++saved; };
        EditCustomerPage page(ctx);
        QSignalSpy loaded(&page, &CustomerFormPage::loaded);
        page.resize(1000, 800);
        page.show();
        QVERIFY(loaded.wait(kEventWaitMs));
        CustomerForm* form = page.form();
        QCOMPARE(form->nameField()->text(), QStringLiteral("Amina Nakato"));
        QCOMPARE(form->openingField()->text(), QStringLiteral("1,500"));
        QCOMPARE(form->statusChoice()->value(), QStringLiteral("VIP"));
        QCOMPARE(form->sinceField()->text(), QStringLiteral("5th Mar, 2024"));
        // The source typed for this customer in the first test now comes back as a suggestion.
        QVERIFY(form->sourceField()->suggestions().contains(QStringLiteral("Referral")));

        // Only the company changes. The day and the balance are compared again below because a
        // save sends the whole draft, and a field lost between form and body would overwrite the
        // stored value.
        form->companyField()->setText(QStringLiteral("Nakato Traders"));
        QSignalSpy finished(&page, &CustomerFormPage::saveFinished);
        form->saveButton()->click();
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(toastMessages(&page).last(), QStringLiteral("Customer updated successfully."));
        QCOMPARE(saved, 1);
        // A fresh read from the server, so the check does not rest on what the form still shows.
        const CustomerRecord stored =
            run(m_client.getCustomer(m_env.owner.token, m_env.owner.businessId, m_amina.id));
        QCOMPARE(stored.company, QStringLiteral("Nakato Traders"));
        QCOMPARE(stored.customerSince->date(), QDate(2024, 3, 5));
        QCOMPARE(stored.openingBalance, 1500.0);
    }

    void onlyTheNewestLoadFillsTheEditPage() {
        // A second customer with another name makes it visible which of the two loads filled the
        // form.
        const CustomerRecord other = run(m_client.createCustomer(
            m_env.owner.token, m_env.owner.businessId, draftOf("Brian Okello", "0700 000111", "Active", "Walk-in")));
        PageContext ctx = m_env.context(PageKind::EditCustomerPage);
        ctx.recordId = m_amina.id;
        EditCustomerPage page(ctx);
        QSignalSpy loaded(&page, &CustomerFormPage::loaded);
        page.show();
        // Rebuilt for another customer before the first answer arrived.
        ctx.recordId = other.id;
        // The test does not wait between show and this call, so the load for the first customer is
        // overtaken by the second.
        page.setContext(ctx);
        QVERIFY(loaded.wait(kEventWaitMs));
        QTRY_COMPARE(page.form()->nameField()->text(), QStringLiteral("Brian Okello"));
        // Two loads were asked for but one signal is expected: an overtaken load must neither fill
        // the form nor report itself.
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(page.form()->nameField()->text(), QStringLiteral("Brian Okello"));

        // Without a record id there is nothing to fetch, so the page shows a hint in place of the
        // form.
        ctx.recordId.reset();
        page.setContext(ctx);
        QTRY_COMPARE(page.message()->text(), QStringLiteral("Sign in, select a business, and choose a customer."));
        // The list test counts on 26 customers, so this one must not remain.
        run(m_client.deleteCustomer(m_env.owner.token, m_env.owner.businessId, other.id));
    }

    // The e-mail, source and company are left empty on purpose, to see what the page puts in their
    // place.
    void detailShowsTheCustomer() {
        CustomerDraft draft = draftOf("No Mail", "0701 222333", "Inactive", "");
        draft.email.clear();
        draft.openingBalance = 0;
        draft.creditLimit = 250000;
        const CustomerRecord noMail = run(m_client.createCustomer(m_env.owner.token, m_env.owner.businessId, draft));
        PageContext ctx = m_env.context(PageKind::ShowCustomerPage);
        ctx.recordId = noMail.id;
        // The start value differs from the empty string expected later, so that comparison proves
        // the handler ran.
        QString editedId = QStringLiteral("<none>");
        ctx.onEdit = [&](const QString& id) { editedId = id; };
        ShowCustomerPage page(ctx);
        QSignalSpy loaded(&page, &ShowCustomerPage::loaded);
        page.resize(1100, 900);
        page.show();
        QVERIFY(loaded.wait(kEventWaitMs));
        QVERIFY(page.card());
        // The checks read the texts drawn on the card, so they hold for what the user sees and not
        // for internal values.
        const QStringList texts = renderedTexts(page.card());
        QVERIFY(texts.contains(QStringLiteral("0701 222333 - No email")));
        QVERIFY(texts.contains(QStringLiteral("Customer ") + noMail.displayId()));
        QVERIFY(texts.contains(QStringLiteral("No purchases recorded yet.")));
        QVERIFY(texts.contains(QStringLiteral("No activity recorded yet.")));
        // The texts are joined first because contains on a list matches whole entries only.
        // Joined, the sale number is found even inside a longer label.
        QVERIFY(!texts.join(QLatin1Char('|')).contains(QStringLiteral("SAL-0004")));
        QVERIFY(texts.contains(QStringLiteral("UGX 250,000")));
        // The day comes from draftOf, 5 March 2025, in the page's ordinal form.
        QVERIFY(texts.contains(QStringLiteral("5th Mar, 2025")));
        // The Source figure, the company, the delivery area and the channel.
        QCOMPARE(texts.count(QStringLiteral("Not set")), 4);
        page.editCustomer();
        QCOMPARE(editedId, QString());

        // A missing customer shows the back end's message.
        run(m_client.deleteCustomer(m_env.owner.token, m_env.owner.businessId, noMail.id));
        ctx.recordId = noMail.id + QString();
        ShowCustomerPage gone(ctx);
        QSignalSpy goneLoaded(&gone, &ShowCustomerPage::loaded);
        gone.show();
        // loaded fires for a failed load too, so the wait ends and the message can be read.
        QVERIFY(goneLoaded.wait(kEventWaitMs));
        QCOMPARE(gone.message()->text(), QStringLiteral("Customer not found."));
    }

    void listFiltersSearchesPagesAndExports() {
        // 25 customers besides Amina: 20 Active, 3 Blocked, 2 "active" in lower case.
        for (int i = 1; i <= 25; ++i) {
            // Numbers 1 to 20 are Active, 21 to 23 Blocked, and 24 and 25 "active". An odd number
            // gets the source Walk-in, an even one gets none.
            const QString status = i <= 20 ? QStringLiteral("Active") : i <= 23 ? QStringLiteral("Blocked") : QStringLiteral("active");
            run(m_client.createCustomer(m_env.owner.token, m_env.owner.businessId,
                                        draftOf(QStringLiteral("Shopper %1").arg(i, 2, 10, QLatin1Char('0')),
                                                QStringLiteral("0780 %1").arg(i), status,
                                                i % 2 ? QStringLiteral("Walk-in") : QString())));
        }
        CustomerPage page(m_env.context(PageKind::CustomerPage));
        QSignalSpy loaded(&page, &CustomerPage::loaded);
        page.resize(1280, 800);
        page.show();
        QVERIFY(loaded.wait(kEventWaitMs));
        // The 25 created here and the one in m_amina. The other customers made by earlier tests
        // were deleted by them.
        QCOMPARE(page.customers().size(), 26);
        const auto cards = page.cards()->cardWidgets();
        QCOMPARE(cards.size(), 4);
        // The cards count all customers, then Active, then VIP, then Blocked. The one VIP is the
        // customer in m_amina.
        QCOMPARE(cards[0]->data().value, QStringLiteral("26"));
        QCOMPARE(cards[1]->data().value, QStringLiteral("20")); // "active" is not counted
        QCOMPARE(cards[2]->data().value, QStringLiteral("1"));
        QCOMPARE(cards[3]->data().value, QStringLiteral("3"));
        QVERIFY(!cards[3]->data().trendUp);

        // 26 matches: 3 pages; page 3 holds 6.
        QCOMPARE(page.footer()->pageText(), QStringLiteral("1 / 3"));
        QCOMPARE(page.table()->rowCount(), 10);
        page.footer()->nextButton()->click();
        page.footer()->nextButton()->click();
        // Two clicks lead from page 1 to page 3. Pages 1 and 2 take 20 of the 26, which leaves 6,
        // and the next button is off on the last page.
        QCOMPARE(page.footer()->summaryText(), QStringLiteral("Showing 6 of 26 customers"));
        QVERIFY(!page.footer()->nextButton()->isEnabled());
        // Typing sends the list back to page 1; the code shown is searched too.
        const QString code = page.customers().last().displayId();
        QTest::keyClicks(page.searchField(), code);
        QCOMPARE(page.listState().page, 1);
        QCOMPARE(page.filteredCustomers().size(), 1);
        // The search must be empty again, or it would narrow the filter counts that follow.
        page.searchField()->clear();

        // Emitting the signal stands for the user's choice without opening the popup.
        emit page.statusDropdown()->chosen(QStringLiteral("Active"));
        // The match is exact in case, so the two "active" customers stay out.
        QCOMPARE(page.filteredCustomers().size(), 20);
        emit page.sourceDropdown()->chosen(QStringLiteral("Walk-in"));
        // The filters add up: of the Active numbers 1 to 20, the ten odd ones have the source
        // Walk-in.
        QCOMPARE(page.filteredCustomers().size(), 10);
        QCOMPARE(page.footer()->pageText(), QStringLiteral("1 / 1"));

        // The export holds every match of every page, with both filters.
        const QList<ReportRow> rows = page.exportRows();
        QCOMPARE(rows.size(), 10);
        // Each row is keyed by column name and holds 8 values.
        QCOMPARE(rows.first().keys().size(), 8);
        QCOMPARE(rows.first().value(QStringLiteral("status")).toString(), QStringLiteral("Active"));
        const ReportFilters filters = page.exportFilters();
        QCOMPARE(filters, (ReportFilters{{QStringLiteral("Status"), QStringLiteral("Active")},
                                         {QStringLiteral("Source"), QStringLiteral("Walk-in")}}));
        // A failed export becomes an empty string here, so the file name check fails in its place.
        const QString saved = ExportHelper::exportToExcel(filters, rows, CustomerPage::exportColumns(),
                                                          QStringLiteral("Customer_Report")).value_or(QString());
        QVERIFY(QFileInfo(saved).fileName().startsWith(QStringLiteral("Customer_Report_")));
        QVERIFY(QFileInfo(saved).size() > 0);

        // A narrow window shows the card list.
        emit page.statusDropdown()->chosen(QStringLiteral("All Status"));
        emit page.sourceDropdown()->chosen(QStringLiteral("All Sources"));
        page.resize(700, 800);
        QTRY_VERIFY(page.cardList()->isVisible());
        QCOMPARE(page.cardList()->findChildren<QWidget*>(QStringLiteral("customerCard")).size(), 10);
        // Back to the wide size before the delete, so the checks below run on the table layout.
        page.resize(1280, 800);

        // Deleting reloads the list and tells so.
        clearToasts(&page);
        // Running the page's own task waits for the delete and the reload it triggers, so the
        // counts can be read straight after.
        run(page.deleteCustomer(m_amina.id));
        QCOMPARE(toastMessages(&page), QStringList{QStringLiteral("Customer deleted successfully")});
        QCOMPARE(page.customers().size(), 25);
        // The deleted customer was the only VIP, so that card falls from 1 to 0 while the total
        // falls from 26 to 25.
        QCOMPARE(page.cards()->cardWidgets()[2]->data().value, QStringLiteral("0"));
    }

    // Covers three cases: a reload without a connection, a save without one, and a page that has
    // no business selected.
    void failuresAreShown() {
        CustomerPage page(m_env.context(PageKind::CustomerPage));
        QSignalSpy loaded(&page, &CustomerPage::loaded);
        page.show();
        QVERIFY(loaded.wait(kEventWaitMs));
        // The count is taken while the server still answers, to compare with the card after the
        // failed reload.
        const qsizetype before = page.customers().size();
        // The page has to load once before the connection goes, or there would be no earlier
        // counts to keep.
        m_env.stopReaching();
        run(page.reload());
        QCOMPARE(page.message()->text(), QStringLiteral("Cannot reach the Veltmark server."));
        // The cards keep the counts loaded before.
        QCOMPARE(page.cards()->cardWidgets()[0]->data().value, QString::number(before));

        NewCustomerPage form(m_env.context(PageKind::NewCustomerPage));
        form.show();
        form.form()->nameField()->setText(QStringLiteral("Offline Shopper"));
        form.form()->phoneField()->setText(QStringLiteral("0700 999999"));
        // The save task is awaited directly instead of clicking the button, so no signal is needed
        // to know it has ended.
        run(form.save());
        QCOMPARE(toastMessages(&form).last(), QStringLiteral("Cannot reach the Veltmark server."));
        // A failed save leaves the typed text in place, so the user can try again without entering
        // it anew.
        QCOMPARE(form.form()->nameField()->text(), QStringLiteral("Offline Shopper"));
        // The tests that follow share this environment and need the server again.
        m_env.reachAgain();

        PageContext signedOut = m_env.context(PageKind::CustomerPage);
        // The token stays and only the business is missing, which is enough for the page to show
        // the hint.
        signedOut.businessId.clear();
        CustomerPage hint(signedOut);
        QSignalSpy hintLoaded(&hint, &CustomerPage::loaded);
        hint.show();
        // Without a business the signal may fire during show already. Waiting for another one
        // would then run into the time limit, so the count is looked at first.
        QVERIFY(hintLoaded.count() == 1 || hintLoaded.wait(kEventWaitMs));
        QCOMPARE(hint.message()->text(), QStringLiteral("Sign in and select a business to view customers."));
    }

    void anotherBusinessNeverShowsTheLastOnesCustomers() {
        const RealBackend::Owner second =
            m_env.backend->createMember(QStringLiteral("second@customers.test"), QStringLiteral("Second Shop"));
        // The first business needs at least one customer of its own, or the check could not tell a
        // dropped list from one that was empty all along.
        run(m_client.createCustomer(m_env.owner.token, m_env.owner.businessId,
                                    draftOf("Switch Shopper", "0790 111222", "Active", "Walk-in")));
        // The lambda gives the shared check the page's customer list, as the helper is written for
        // pages in general.
        checkSwitchDropsTheOldBusiness<CustomerPage>(m_env, PageKind::CustomerPage, second,
                                                [](const CustomerPage& page) { return page.customers(); });
    }

    void permissionErrorShowsEveryLine() {
        // A cashier without customer rights, in the page area of a 1366 x 768 window.
        const RealBackend::Owner till = m_env.backend->createMember(
            QStringLiteral("till@customers.test"), QStringLiteral("Till Shop"), QStringLiteral("staff"), {QStringLiteral("pos.view")});
        PageContext ctx = m_env.context(PageKind::CustomerPage);
        ctx.accessToken = till.token;
        ctx.businessId = till.businessId;
        CustomerPage page(ctx);
        QSignalSpy loaded(&page, &CustomerPage::loaded);
        // Gives a page of 1294 x 720.
        page.resize(1366 - 72, 768 - 48);
        page.show();
        QVERIFY(loaded.wait(kEventWaitMs));
        // Only the word "permission" is looked for, in either case, so the server may change the
        // rest of its sentence. On failure the full text is printed.
        QVERIFY2(page.message()->text().contains(QLatin1String("permission"), Qt::CaseInsensitive),
                 qPrintable(page.message()->text()));
        checkMessageShowsWhole(page.message());
    }

    void namesGiveWayOnlyWhenTheirColumnIsFull() {
        // On the common shop screens a customer's name and e-mail are drawn
        // whole while the columns beside them (a short source, a date, a
        // status) have room to spare; nothing in the table is drawn cut.
        const RealBackend::Owner shop =
            m_env.backend->createMember(QStringLiteral("names@customers.test"), QStringLiteral("Long Names"));
        CustomerDraft draft = draftOf(QStringLiteral("Joseph Mukasa Kiggundu"), QStringLiteral("0772 410118"),
                                      QStringLiteral("Active"), QStringLiteral("Walk-in"));
        // Replaces the address that draftOf derives with a longer one, to put more strain on the
        // column.
        draft.email = QStringLiteral("joseph@mukasahardware.co.ug");
        run(m_client.createCustomer(shop.token, shop.businessId, draft));
        PageContext ctx = m_env.context(PageKind::CustomerPage);
        ctx.accessToken = shop.token;
        ctx.businessId = shop.businessId;
        // Each screen size gets a new page, so no column width is carried over from the size
        // before.
        for (const QSize screen : kShopScreens) {
            CustomerPage page(ctx);
            QSignalSpy loaded(&page, &CustomerPage::loaded);
            page.resize(pageAreaOf(screen));
            page.show();
            QVERIFY(loaded.wait(kEventWaitMs));
            // The drawing is examined only after the wait confirms the one expected row. An empty
            // table would have no cut texts and would pass the last check for nothing.
            QVERIFY(waitSettled(&page, [&page] { return page.table()->rowCount() == 1; }, kEventWaitMs));
            ui::FlexTable* table = page.table();
            // Used in the failure messages only, next to the screen width, to show what was drawn
            // at which size.
            const QString drawn = renderedTexts(table).join(QStringLiteral(" | "));
            QVERIFY2(drawsWhole(table, draft.name), qPrintable(QStringLiteral("%1: %2").arg(screen.width()).arg(drawn)));
            QVERIFY2(drawsWhole(table, draft.email), qPrintable(QStringLiteral("%1: %2").arg(screen.width()).arg(drawn)));
            // Covers the other columns as well: a name drawn whole at the cost of a cut date or
            // status would fail here.
            const QStringList cut = cutTextsIn(table);
            QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(screen.width()).arg(cut.join(QStringLiteral(", ")))));
        }
    }

private:
    /// Every toast shown stays until the test ends, however slow the machine.
    HeldToasts m_toasts;
    // Holds the server, its home and the owner whose token and business id most calls here use.
    PageTestBackend m_env;
    CustomerApiClient m_client;
    // Filled at the end of the first test with the record as stored. Its id is no longer in the
    // list once the list test has run.
    CustomerRecord m_amina;
};

// The application object must exist before any widget. It is also declared before the test object,
// whose members are therefore destroyed while the application is still alive.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    CustomersUiTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "customers_ui_test.moc"
