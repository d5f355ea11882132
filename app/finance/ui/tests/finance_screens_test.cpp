// The finance screens against the real server on a real database: the
// ledger list with its cards, filters, search, paging and both exports; a
// manual transaction created, shown, edited and deleted through the pages;
// the form's checks, a refused save and a stored "Overdue" sent back as it
// was; an unreachable server; and pages closed before their answer.

#include "app/finance/api/finance_api_client.hpp"
#include "app/finance/ui/pages/finance_page.hpp"
#include "app/finance/ui/pages/show_transaction_page.hpp"
#include "app/finance/ui/pages/transaction_form_page.hpp"
#include "app/finance/ui/tests/screens_support.hpp"
#include "app/core/backend/backend_process_manager.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/utils/testing/pdf_tools.hpp"
#include "app/shared/widgets/delete_dialog.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/page_parts.hpp"
#include "app/shared/widgets/summary_cards.hpp"
#include "app/shared/widgets/table_cells.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/shared/widgets/icon_button.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/real_backend.hpp"
#include "app/tests/support/rendered_text.hpp"
#include "app/tests/support/run.hpp"
#include "app/tests/support/test_home.hpp"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTest>

#include <memory>

using namespace screens_test;

namespace {

// Wraps ledgerEntry so that most calls name only type, amount, category and description. Amounts
// are passed positive for outflows too: the tests below expect a Payable sent as 1500.5 to come
// back as -1500.5. With no day given, an empty optional goes on to ledgerEntry, which then settles
// the date.
FinanceTransactionDraft draft(QString type, double amount, QString category, QString description,
                              QString status = QStringLiteral("Cleared"), QString account = QStringLiteral("Cash"),
                              std::optional<QDate> day = std::nullopt) {
    return ledgerEntry(std::move(type), amount, std::move(category), std::move(description), std::move(status),
                       std::move(account), day);
}

} // namespace

// Qt Test runs each private slot as one test, in the order declared. The first slot checks exact
// row counts and totals, so it needs the owner's ledger to be empty when it starts. The later
// slots find their own records by description or id, or use a fresh business, and so do not depend
// on how many rows are already there.
class FinanceScreensTest : public ScreensTest {
    Q_OBJECT
public:
    FinanceScreensTest() : ScreensTest(QStringLiteral("books@example.com")) {}

private slots:
    void listFiltersPagesAndExports();
    void transactionCreateShowEditDelete();
    void formChecksRefusalAndStoredValues();
    void unreachableServerAndClosedPages();

private:
    // Talks to the server without going through a page. The tests use it to put records in place
    // and to read back what was really stored, so a page that merely shows the right text cannot
    // pass on that alone.
    const FinanceApiClient m_client{};
};

void FinanceScreensTest::listFiltersPagesAndExports() {
    // Eleven rows: six incomes, three expenses, a payable overdue and one cleared.
    for (int i = 1; i <= 6; ++i) {
        // Each income gets its own day in March, the expenses fall in February and the payables in
        // January. With no two dates equal, newest-first gives one possible order, which the
        // checks on the first row and on page 2 rely on.
        run(m_client.createTransaction(m_owner.token, m_owner.businessId,
                                       draft("Income", 1000 * i, "Sales Revenue", QStringLiteral("Till takings %1").arg(i),
                                             "Cleared", "Cash", QDate(2026, 3, i))));
    }
    for (int i = 1; i <= 3; ++i) {
        run(m_client.createTransaction(m_owner.token, m_owner.businessId,
                                       draft("Expense", 250.5, "Rent", QStringLiteral("Shop rent part %1").arg(i),
                                             "Pending", "Bank", QDate(2026, 2, i))));
    }
    run(m_client.createTransaction(m_owner.token, m_owner.businessId,
                                   draft("Payable", 800, "Inventory Purchase", "Cement on credit", "Overdue", "Bank",
                                         QDate(2026, 1, 10))));
    run(m_client.createTransaction(m_owner.token, m_owner.businessId,
                                   draft("Payable", 300, "Supplier Payment", "Nails paid", "Cleared", "Cash",
                                         QDate(2026, 1, 5))));

    // Opened only after all the rows are stored, because the page's own load has to find all
    // eleven.
    auto* page = open<FinancePage>(context(PageKind::FinancePage));
    QTRY_VERIFY(!page->loading());
    QCOMPARE(page->rows().size(), 11);
    // Newest transaction date first.
    QCOMPARE(page->shownRows().first().description, QStringLiteral("Till takings 6"));

    // Cards over every row: income 21,000, outflows 751.5 + 1,100.
    const auto cards = page->cards()->cardWidgets();
    QCOMPARE(cards.size(), 4);
    // The balance is 21,000 - 1,851.5 = 19,148.5. The outflow part is 3 x 250.5 = 751.5 for the
    // expenses plus 800 + 300 = 1,100 for the payables, so cleared and uncleared outflows both
    // count.
    QCOMPARE(cards[0]->data().value, QStringLiteral("UGX 19,148.5"));
    QCOMPARE(cards[1]->data().value, QStringLiteral("UGX 1,851.5"));
    // Three expenses and two payables make the five records.
    QCOMPARE(cards[1]->data().trendText, QStringLiteral("5 records"));
    // Only the overdue payable counts here. The cleared payable of 300 is left out, and so are the
    // three expenses, although their status is "Pending".
    QCOMPARE(cards[3]->data().value, QStringLiteral("UGX 800"));
    QCOMPARE(cards[3]->data().trendText, QStringLiteral("1 pending"));

    // Ten rows a page; the eleventh alone on page 2.
    QCOMPARE(page->footer()->summaryText(), QStringLiteral("Showing 10 of 11 transactions"));
    QCOMPARE(page->footer()->pageText(), QStringLiteral("1 / 2"));
    QVERIFY(!page->footer()->previousButton()->isEnabled());
    page->footer()->nextButton()->click();
    QCOMPARE(page->footer()->summaryText(), QStringLiteral("Showing 1 of 11 transactions"));
    QCOMPARE(page->footer()->pageText(), QStringLiteral("2 / 2"));
    // The oldest row, dated 5 January, is the one pushed to the second page.
    QCOMPARE(page->shownRows().first().description, QStringLiteral("Nails paid"));
    QVERIFY(!page->footer()->nextButton()->isEnabled());

    // A search sends the list back to page 1; lower case finds the upper-case number.
    const QString number = page->rows().first().transactionNo;
    // The list is still on page 2 here, so the check for page 1 below shows that typing a search
    // resets the page. Without the reset, a single match would lie on a page that no longer
    // exists.
    page->searchField()->setText(number.toLower());
    QCOMPARE(page->currentPage(), 1);
    QCOMPARE(page->shownRows().size(), 1);
    QCOMPARE(page->shownRows().first().transactionNo, number);
    // The search and the type filter apply together. The three rent expenses pass both, while the
    // incomes and payables fall out.
    page->searchField()->setText(QStringLiteral("rent"));
    page->setTypeFilter(QStringLiteral("Expense"));
    QCOMPARE(page->footer()->summaryText(), QStringLiteral("Showing 3 of 3 transactions"));
    // Filters never change the cards.
    QCOMPARE(page->cards()->cardWidgets()[0]->data().value, QStringLiteral("UGX 19,148.5"));
    // No row has this status, so the list becomes empty. The footer then still counts one page, "1
    // / 1", rather than zero pages.
    page->setStatusFilter(QStringLiteral("Deleted"));
    QCOMPARE(page->footer()->summaryText(), QStringLiteral("Showing 0 of 0 transactions"));
    QCOMPARE(page->footer()->pageText(), QStringLiteral("1 / 1"));
    // The search "rent", the type "Expense" and this status are all active for the exports that
    // follow, and the three expenses meet all of them.
    page->setStatusFilter(QStringLiteral("Pending"));

    // Both exports hold the filter lines, the labels and only the filtered rows.
    run(page->exportRows(QStringLiteral("excel")));
    const QString sheet = newestExport(QStringLiteral("Finance_Report"), QStringLiteral("xlsx"));
    QVERIFY2(!sheet.isEmpty(), "no workbook in Downloads");
    const QList<QStringList> rows = sheetRows(sheet);
    // The sheet starts with one row holding a cell for each of the two filters, then an empty row,
    // then the column labels. Data therefore begins at index 3.
    QCOMPARE(rows.value(0), QStringList({"Type: Expense", "Status: Pending"}));
    QCOMPARE(rows.value(1), QStringList());
    QCOMPARE(rows.value(2), QStringList({"Transaction ID", "Date", "Type", "Category", "Description", "Account",
                                         "Amount", "Status"}));
    // Three leading rows plus the three expenses make six, so a row that slipped past the filters
    // would show up here.
    QCOMPARE(rows.size(), 6);
    // mid(1) skips the transaction ID, which the test does not set itself. The first data row is
    // part 3, dated 3 February, so the sheet keeps the newest-first order. Its amount was sent as
    // 250.5 and appears as -250.5.
    QCOMPARE(rows.value(3).mid(1), QStringList({"3rd Feb, 2026", "Expense", "Rent", "Shop rent part 3", "Bank",
                                                "-250.5", "Pending"}));
    run(page->exportRows(QStringLiteral("pdf")));
    const QString pdf = newestExport(QStringLiteral("Finance_Report"), QStringLiteral("pdf"));
    QVERIFY2(!pdf.isEmpty(), "no PDF in Downloads");
    const QString text = pdf_tools::text(pdf);
    QVERIFY2(text.contains(QStringLiteral("Finance Report")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Type: Expense")));
    QVERIFY(text.contains(QStringLiteral("Transaction ID")));
    QVERIFY(text.contains(QStringLiteral("Shop rent part 1")));
    // The incomes were filtered out on the page, so finding one in the PDF would mean that the
    // export had taken the full list.
    QVERIFY(!text.contains(QStringLiteral("Till takings")));

    // The table from 800 px of window, the list below, the toolbar with it.
    QVERIFY(page->showsTable());
    QVERIFY(page->toolbarInOneRow());
    // 799 and 800 are the two sides of the switch, so an off-by-one in the width comparison fails
    // here. The layout is waited for because a resize need not have taken effect when the call
    // returns.
    page->window()->resize(799, 800);
    QTRY_VERIFY(!page->showsTable());
    QVERIFY(!page->toolbarInOneRow());
    page->window()->resize(800, 800);
    QTRY_VERIFY(page->showsTable());

    // Deleting rows until fewer pages remain brings the page back to the last one.
    page->setSearch(QString());
    page->setTypeFilter(QString());
    page->setStatusFilter(QString());
    page->nextPage();
    QCOMPARE(page->currentPage(), 2);
    // Page 2 holds a single row, so deleting it leaves ten rows, which fill exactly one page. The
    // page number 2 is then out of range and has to drop to 1.
    const QString last = page->shownRows().first().id;
    page->confirmDelete(last);
    auto* dialog = page->window()->findChild<DeleteDialog*>();
    QVERIFY(dialog != nullptr);
    dialog->deleteButton()->click();
    QTRY_VERIFY(toasts(page).contains(QStringLiteral("Transaction deleted.")));
    // The toast alone does not show that the list has been fetched again. Waiting for the load to
    // end with ten rows makes sure the page number is read after the reload.
    QTRY_VERIFY(!page->loading() && page->rows().size() == 10);
    QCOMPARE(page->currentPage(), 1);
    QCOMPARE(page->footer()->pageText(), QStringLiteral("1 / 1"));
}

void FinanceScreensTest::transactionCreateShowEditDelete() {
    bool saved = false;
    PageContext ctx = context(PageKind::NewTransactionPage);
    // The callback writes to a local variable, which lives until the end of the test and so
    // outlasts the save that is run below.
    ctx.onSaved = [&saved] { saved = true; };
    auto* form = open<NewTransactionPage>(ctx);
    QCOMPARE(form->status(), QStringLiteral("Cleared"));
    QCOMPARE(form->account(), QStringLiteral("Cash"));
    QVERIFY(ui::_parseFinanceDate(form->dateField()->text()) == QDate::currentDate());
    form->typeChoice()->button(QStringLiteral("Expense"))->click();
    // The spaces around the word are deliberate: the stored category is compared with plain
    // "Utilities" further down, so they have to be gone by then.
    form->categoryField()->setText(QStringLiteral("  Utilities "));
    // Sent as key presses so that the field's filter for typed input takes part. The letter and
    // the minus sign are dropped, and "2a0-0" leaves "200". The sign comes from the type, not from
    // what the user types.
    QTest::keyClicks(form->amountField(), QStringLiteral("2a0-0"));
    QCOMPARE(form->amountField()->text(), QStringLiteral("200"));
    form->descriptionField()->setText(QStringLiteral("Power bill"));
    form->referenceField()->setText(QStringLiteral("UMEME-77"));
    form->dateField()->setDate(QDate(2026, 4, 30));
    // Type and amount together decide the summary: an expense of 200 reads as an outflow of -UGX
    // 200 before anything is saved.
    QCOMPARE(form->summaryHeadline(), QStringLiteral("Recorded Outflow"));
    QCOMPARE(form->summaryValue(), QStringLiteral("-UGX 200"));
    run(form->save());
    QVERIFY(saved);
    QVERIFY(toasts(form).contains(QStringLiteral("Transaction saved successfully.")));

    // Sent positive, stored negative, on the typed day.
    const QList<FinanceTransaction> all = run(m_client.listTransactions(m_owner.token, m_owner.businessId));
    // Searched by description because the server may hold other records of this owner, and the
    // form does not hand the new id to the test.
    const auto it = std::find_if(all.begin(), all.end(), [](const auto& t) { return t.description == "Power bill"; });
    QVERIFY(it != all.end());
    const FinanceTransaction created = *it;
    QCOMPARE(created.amount, -200.0);
    QCOMPARE(created.category, QStringLiteral("Utilities"));
    QCOMPARE(ui::calendarDay(created.transactionDate), QDate(2026, 4, 30));

    // This page stays open while the record is edited elsewhere, and is used again for the delete
    // at the end. Its search for "power" stays set, which is why an empty list there means that
    // this record is gone.
    auto* list = open<FinancePage>(context(PageKind::FinancePage));
    QTRY_VERIFY(!list->loading());
    list->setSearch(QStringLiteral("power"));
    QCOMPARE(list->shownRows().size(), 1);
    QTRY_VERIFY(rendersText(list, QStringLiteral("-UGX 200")));

    // The details: outflow in the error colour, manual source, no counterparty.
    auto* details = open<ShowTransactionPage>(context(PageKind::ShowTransactionPage, created.id));
    QTRY_VERIFY(!details->loading());
    QVERIFY(details->record().has_value());
    QTRY_VERIFY(rendersText(details, QStringLiteral("Outflow")));
    QVERIFY(rendersText(details, QStringLiteral("-UGX 200")));
    QVERIFY(rendersText(details, QStringLiteral("Manual")));
    QVERIFY(rendersText(details, QStringLiteral("Reference UMEME-77")));
    QVERIFY(rendersText(details, QStringLiteral("30th Apr, 2026")));
    // The text check cannot see colours, so the row is fetched by its object name and asked for
    // its value colour.
    auto* amount = details->findChild<ui::SummaryRow*>(QStringLiteral("transactionAmount"));
    QVERIFY(amount != nullptr);
    QCOMPARE(amount->valueColor(), AppTheme::errorColor());

    // Edit: the form is filled from the record and the change is saved.
    bool edited = false;
    PageContext editCtx = context(PageKind::EditTransactionPage, created.id);
    editCtx.onSaved = [&edited] { edited = true; };
    auto* edit = open<EditTransactionPage>(editCtx);
    QTRY_VERIFY(!edit->loading());
    QCOMPARE(edit->type(), QStringLiteral("Expense"));
    // The stored amount is -200, yet the field shows 200. The sign has to be taken off for editing
    // and put back once on saving, and the check for -200 after the save catches a sign that is
    // lost or doubled.
    QCOMPARE(edit->amountField()->text(), QStringLiteral("200"));
    QCOMPARE(edit->dateField()->text(), QStringLiteral("30th Apr, 2026"));
    edit->descriptionField()->setText(QStringLiteral("Power bill April"));
    edit->statusChoice()->button(QStringLiteral("Pending"))->click();
    run(edit->save());
    QVERIFY(edited);
    QVERIFY(toasts(edit).contains(QStringLiteral("Transaction updated successfully.")));
    const FinanceTransaction updated = run(m_client.getTransaction(m_owner.token, m_owner.businessId, created.id));
    QCOMPARE(updated.description, QStringLiteral("Power bill April"));
    QCOMPARE(updated.status, QStringLiteral("Pending"));
    QCOMPARE(updated.amount, -200.0);
    // The date was not touched, so it has to survive being shown as "30th Apr, 2026" and read back
    // without moving a day.
    QCOMPARE(ui::calendarDay(updated.transactionDate), QDate(2026, 4, 30));

    // Delete from the list: one DELETE, the toast, a reload without the row.
    list->confirmDelete(created.id);
    // The dialog is looked up from the window, since confirmDelete does not hand it to the test.
    auto* dialog = list->window()->findChild<DeleteDialog*>();
    QVERIFY(dialog != nullptr);
    dialog->deleteButton()->click();
    QTRY_VERIFY(toasts(list).contains(QStringLiteral("Transaction deleted.")));
    QTRY_VERIFY(!list->loading() && list->shownRows().isEmpty());
    // The dialog may go away a little after the toast, so its removal is waited for rather than
    // checked at once.
    QTRY_VERIFY(list->window()->findChild<DeleteDialog*>() == nullptr);
}

void FinanceScreensTest::formChecksRefusalAndStoredValues() {
    auto* form = open<NewTransactionPage>(context(PageKind::NewTransactionPage));
    // One toast at a time, in the order of the checks.
    run(form->save());
    QCOMPARE(toasts(form), QStringList({"Category is required."}));
    // A category of spaces only counts as empty.
    form->categoryField()->setText(QStringLiteral("   "));
    run(form->save());
    QCOMPARE(toasts(form).last(), QStringLiteral("Category is required."));
    form->categoryField()->setText(QStringLiteral("Rent"));
    // The category now passes, so the next check is reached. Zero itself is refused, not just a
    // missing amount.
    form->amountField()->setText(QStringLiteral("0"));
    run(form->save());
    QCOMPARE(toasts(form).last(), QStringLiteral("Amount must be greater than zero."));
    form->amountField()->clear();
    // Typing groups the digits as they come and keeps all three decimals. The separators are for
    // display: amountValue still gives 1234567.891.
    QTest::keyClicks(form->amountField(), QStringLiteral("1234567.891"));
    QCOMPARE(form->amountField()->text(), QStringLiteral("1,234,567.891"));
    QCOMPARE(form->amountValue(), 1234567.891);
    // With category and amount valid, the description is the last field to be reported.
    run(form->save());
    QCOMPARE(toasts(form).last(), QStringLiteral("Description is required."));
    clearToasts(form);

    // A business the user does not belong to: the back end's message, the form kept.
    PageContext foreign = context(PageKind::NewTransactionPage);
    // Only the business id is replaced, and the owner's token stays in the context. The fields are
    // filled in properly so that the form's own checks pass and the refusal comes from the server.
    foreign.businessId = QStringLiteral("00000000-0000-4000-8000-00000000beef");
    auto* refused = open<NewTransactionPage>(foreign);
    refused->categoryField()->setText(QStringLiteral("Rent"));
    refused->amountField()->setText(QStringLiteral("50"));
    refused->descriptionField()->setText(QStringLiteral("Kept as typed"));
    run(refused->save());
    QCOMPARE(toasts(refused), QStringList({"You do not have access to this business."}));
    QCOMPARE(refused->descriptionField()->text(), QStringLiteral("Kept as typed"));
    // A refused save has to end the saving state and free the button, or the user could not try
    // again with the text that was kept.
    QVERIFY(!refused->saving());
    QVERIFY(refused->saveButton()->isEnabled());

    // A stored "Overdue" on an unlisted account: no tile chosen, both sent back unchanged.
    FinanceTransactionDraft stored = draft("Payable", 1500.5, "Inventory Purchase", "Paint on credit", "Overdue", "Petty Cash",
                                           QDate(2026, 5, 2));
    const FinanceTransaction overdue = run(m_client.createTransaction(m_owner.token, m_owner.businessId, stored));
    auto* edit = open<EditTransactionPage>(context(PageKind::EditTransactionPage, overdue.id));
    QTRY_VERIFY(!edit->loading());
    QCOMPARE(edit->status(), QStringLiteral("Overdue"));
    QVERIFY(!edit->statusChoice()->button(QStringLiteral("Cleared"))->isChecked());
    QVERIFY(!edit->statusChoice()->button(QStringLiteral("Pending"))->isChecked());
    QCOMPARE(edit->account(), QStringLiteral("Petty Cash"));
    QCOMPARE(edit->amountField()->text(), QStringLiteral("1,500.5"));
    // Saved without touching a field. The amount makes the full round trip: -1500.5 stored,
    // "1,500.5" in the field, and -1500.5 again after the separator is removed and the sign put
    // back.
    run(edit->save());
    const FinanceTransaction after = run(m_client.getTransaction(m_owner.token, m_owner.businessId, overdue.id));
    QCOMPARE(after.status, QStringLiteral("Overdue"));
    QCOMPARE(after.account, QStringLiteral("Petty Cash"));
    QCOMPARE(after.amount, -1500.5);
    QCOMPARE(ui::calendarDay(after.transactionDate), QDate(2026, 5, 2));

    // An edit page whose record cannot be read shows why instead of a form of defaults.
    auto* missing = open<EditTransactionPage>(context(PageKind::EditTransactionPage,
                                                      QStringLiteral("00000000-0000-4000-8000-000000000404")));
    QTRY_VERIFY(!missing->loading());
    QVERIFY(!missing->messageText().isEmpty());
    // One toast, with the same words as the message on the page.
    QCOMPARE(toasts(missing), QStringList({missing->messageText()}));
    run(missing->save());
    // With no record id in the context the page asks for a selection, a different case from an id
    // that the server cannot find.
    auto* none = open<EditTransactionPage>([this] {
        PageContext c = context(PageKind::EditTransactionPage);
        return c;
    }());
    QTRY_COMPARE(none->messageText(), QStringLiteral("Select a transaction to update."));
    auto* noneShown = open<ShowTransactionPage>(context(PageKind::ShowTransactionPage));
    QTRY_COMPARE(noneShown->messageText(), QStringLiteral("Select a transaction to view."));
}

void FinanceScreensTest::unreachableServerAndClosedPages() {
    // A page closed while its list request runs shows nothing when the answer comes.
    auto* closing = open<FinancePage>(context(PageKind::FinancePage));
    // Takes the window out of the fixture so that the test can delete it itself. The page goes
    // with its window, so its pointer must not be used after the delete.
    QWidget* window = m_fixture.takeLastWindow();
    // Confirms that the request is still running. If it had already finished, closing the page
    // would prove nothing.
    QVERIFY(closing->loading());
    delete window;
    // The later request is answered after the page's own.
    run(m_client.listTransactions(m_owner.token, m_owner.businessId));
    QCoreApplication::processEvents();

    // A save whose page was closed meanwhile: no toast, but the back end keeps it.
    auto* form = open<NewTransactionPage>(context(PageKind::NewTransactionPage));
    form->categoryField()->setText(QStringLiteral("Rent"));
    form->amountField()->setText(QStringLiteral("75"));
    form->descriptionField()->setText(QStringLiteral("Saved after close"));
    // Taken before the save starts, because the window has to be deleted while the request is in
    // flight.
    QWidget* formWindow = m_fixture.takeLastWindow();
    auto saving = form->save();
    QVERIFY(form->saving());
    delete formWindow;
    // The future outlives the page and still has to complete. Only the future is looked at from
    // here on, since the form no longer exists.
    QTRY_VERIFY(saving.isReady());
    QList<FinanceTransaction> all = run(m_client.listTransactions(m_owner.token, m_owner.businessId));
    // Exactly one record must be left after this: none would mean that closing the page lost the
    // save, two that it was sent twice. The list is used again below for the id of a stored
    // transaction.
    all.removeIf([](const FinanceTransaction& t) { return t.description != QLatin1String("Saved after close"); });
    QCOMPARE(all.size(), 1);

    // A theme change redraws without loading again.
    auto* loaded = open<FinancePage>(context(PageKind::FinancePage));
    // This page is kept with its rows loaded, because the failed delete further down needs a row
    // to work on once the server is out of reach.
    QTRY_VERIFY(!loaded->loading());
    const qsizetype rows = loaded->rows().size();
    ThemeController::instance()->setMode(ThemeMode::dark, false);
    ThemeController::instance()->setMode(ThemeMode::light, false);
    // Checked directly after the two switches, without waiting, so a load started by either of
    // them would still be visible.
    QVERIFY(!loaded->loading());
    QCOMPARE(loaded->rows().size(), rows);

    // Another business while the first one's answer is on its way: only the
    // newest load lands, so the cards never show the other business's rows.
    const RealBackend::Owner other = m_fixture.backend().createMember(QStringLiteral("other@example.com"), QStringLiteral("Other Shop"));
    run(m_client.createTransaction(other.token, other.businessId,
                                   draft("Income", 5, "Sales Revenue", "Other shop sale", "Cleared")));
    auto* switching = open<FinancePage>(context(PageKind::FinancePage));
    // The first business's request has to be running when the context changes, otherwise there
    // would be no late answer to ignore.
    QVERIFY(switching->loading());
    PageContext otherContext = context(PageKind::FinancePage);
    otherContext.accessToken = other.token;
    otherContext.businessId = other.businessId;
    switching->setContext(otherContext);
    QTRY_VERIFY(!switching->loading());
    // Another request for the first business gives its earlier answer time to arrive. Only then
    // does a single row from the other shop show that the late answer was dropped.
    run(m_client.listTransactions(m_owner.token, m_owner.businessId));
    QCoreApplication::processEvents();
    QCOMPARE(switching->rows().size(), 1);
    QCOMPARE(switching->rows().first().description, QStringLiteral("Other shop sale"));
    QCOMPARE(switching->cards()->cardWidgets()[0]->data().value, QStringLiteral("UGX 5"));
    // A loaded page switched to another business drops its rows at once.
    auto* shown = open<FinancePage>(context(PageKind::FinancePage));
    QTRY_VERIFY(!shown->loading());
    // Makes sure that the balance is not zero beforehand, so that the zero after the switch really
    // comes from dropping the rows.
    QVERIFY(shown->cards()->cardWidgets()[0]->data().value != QStringLiteral("UGX 0"));
    shown->setContext(otherContext);
    // Checked with no waiting in between: the old rows have to be gone before the new answer
    // arrives, so the first business's figures never stand under the second one.
    QVERIFY(shown->rows().isEmpty());
    QCOMPARE(shown->cards()->cardWidgets()[0]->data().value, QStringLiteral("UGX 0"));
    QTRY_VERIFY(!shown->loading());
    QCOMPARE(shown->rows().size(), 1);

    // The server stopped: each page says so in its own way.
    m_fixture.home().writeActivePort(deadPort());
    // A failed delete keeps its dialog open for another try.
    loaded->confirmDelete(loaded->rows().first().id);
    auto* dialog = loaded->window()->findChild<DeleteDialog*>();
    QVERIFY(dialog != nullptr);
    dialog->deleteButton()->click();
    QTRY_VERIFY(toasts(loaded).contains(QStringLiteral("Cannot reach the Veltmark server.")));
    // The button is enabled again once the failure is handled. That is what makes another try
    // possible in the same dialog.
    QTRY_VERIFY(dialog->deleteButton()->isEnabled());
    QVERIFY(dialog->isVisible());
    dialog->cancelButton()->click();

    auto* list = open<FinancePage>(context(PageKind::FinancePage));
    QTRY_VERIFY(!list->loading());
    // The list reports the failure as one toast, while the details page below puts the same words
    // in its own message area.
    QCOMPARE(toasts(list), QStringList({"Cannot reach the Veltmark server."}));
    auto* details = open<ShowTransactionPage>(context(PageKind::ShowTransactionPage, all.first().id));
    QTRY_COMPARE(details->messageText(), QStringLiteral("Cannot reach the Veltmark server."));
    auto* offline = open<NewTransactionPage>(context(PageKind::NewTransactionPage));
    offline->categoryField()->setText(QStringLiteral("Rent"));
    offline->amountField()->setText(QStringLiteral("10"));
    offline->descriptionField()->setText(QStringLiteral("Offline"));
    // The fields are valid, so the form's checks pass and the failure comes from the connection.
    // As with a refused save, the typed text stays.
    run(offline->save());
    QCOMPARE(toasts(offline), QStringList({"Cannot reach the Veltmark server."}));
    QCOMPARE(offline->descriptionField()->text(), QStringLiteral("Offline"));
    // Points the app at the running backend again, so that whatever uses the fixture after this
    // test can reach it.
    m_fixture.home().writeActivePort(m_fixture.backend().port());
}

// Supplies main, with the application object that widgets need. The .moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(FinanceScreensTest)
#include "finance_screens_test.moc"
