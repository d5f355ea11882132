// The employee screens against the real server on a real database: the list
// with its cards, filters, search, paging and both exports; an employee
// created with sign-in off and on, its permission matrix read back on the
// edit page, a stored salary sent back untouched, the required fields in
// their order and a refused save; the details page; an archive; an
// unreachable server; and a late answer for other parameters.

#include "app/core/backend/backend_process_manager.hpp"
#include "app/employee/api/employee_api_client.hpp"
#include "app/employee/ui/employee_roster.hpp"
#include "app/employee/ui/pages/employee_form_page.hpp"
#include "app/employee/ui/pages/employee_page.hpp"
#include "app/employee/ui/pages/show_employee_page.hpp"
#include "app/employee/ui/widgets/permission_matrix.hpp"
#include "app/finance/ui/tests/screens_support.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/utils/testing/pdf_tools.hpp"
#include "app/shared/widgets/delete_dialog.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/icon_button.hpp"
#include "app/shared/widgets/page_parts.hpp"
#include "app/shared/widgets/summary_cards.hpp"
#include "app/shared/widgets/table_cells.hpp"
#include "app/tests/support/figure_cells.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/real_backend.hpp"
#include "app/tests/support/rendered_text.hpp"
#include "app/tests/support/settled_shot.hpp"
#include "app/tests/support/run.hpp"
#include "app/tests/support/test_home.hpp"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTest>

#include <memory>

using namespace screens_test;
using namespace employee_ui;

namespace {

// Makes a draft through staffMember with its phone argument left out; the tests add sign-in,
// e-mail and permissions where they need them.
EmployeeDraft person(QString name, QString role, QString department, QString status = QStringLiteral("Active"),
                     double salary = 0) {
    return staffMember(std::move(name), std::move(role), std::move(department), std::move(status), salary);
}

// Turns permissions into texts such as stock/view, in the order given, so lists can be sorted,
// compared and read in a failure message.
QStringList pairs(const QList<EmployeePermission>& permissions) {
    QStringList out;
    for (const auto& p : permissions) {
        out.append(p.module + QLatin1Char('/') + p.action);
    }
    return out;
}

} // namespace

// Drives the employee pages as a user would and checks the result both on screen and by reading
// the server again. The slots run in the order they are declared and share the stored data: the
// first counts on exactly 11 employees, and the last looks up Grace Nakato and Peter Okello, whom
// newEmployeeChecksAndSignIn creates. Moving a slot or running it alone can therefore break it.
class EmployeeScreensTest : public ScreensTest {
    Q_OBJECT
public:
    EmployeeScreensTest() : ScreensTest(QStringLiteral("manager@example.com")) {}

private slots:
    void listFiltersPagesAndExports();
    void listShortensDepartmentsAndKeepsFiguresWhole();
    void newEmployeeChecksAndSignIn();
    void editReadsBackAndKeepsStoredValues();
    void detailsAndArchive();
    void unreachableServerAndLateAnswers();

private:
    EmployeeRecord find(const QString& name);

    const EmployeeApiClient m_client{};
};

// Looks the name up in the list, then reads that employee again by id, so tests see what
// getEmployee returns. The first exact match wins, so names must differ between tests; with no
// match the record is empty and its id too.
EmployeeRecord EmployeeScreensTest::find(const QString& name) {
    const QList<EmployeeRecord> all = run(m_client.listEmployees(m_owner.token, m_owner.businessId));
    for (const EmployeeRecord& e : all) {
        if (e.fullName == name) {
            return run(m_client.getEmployee(m_owner.token, m_owner.businessId, e.id));
        }
    }
    return {};
}

void EmployeeScreensTest::listFiltersPagesAndExports() {
    // Indexed by i % 5, so workers 1, 5, 6, 10 and 11 are Active, 2 and 7 On Leave, 3 and 8
    // Probation, 4 and 9 Inactive. Even numbers go to Sales and odd ones to Stock. The counts
    // below follow from this.
    const QStringList statuses{"Active", "Active", "On Leave", "Probation", "Inactive"};
    for (int i = 1; i <= 11; ++i) {
        run(m_client.createEmployee(m_owner.token, m_owner.businessId,
                                    person(QStringLiteral("Worker %1").arg(i, 2, 10, QLatin1Char('0')), "Cashier",
                                           i % 2 == 0 ? "Sales" : "Stock", statuses[i % 5], 1000.0 * i)));
    }
    auto* page = open<EmployeePage>(context(PageKind::EmployeePage));
    QTRY_VERIFY(!page->loading());
    QCOMPARE(page->employees().size(), 11);
    QCOMPARE(page->errorText(), QString());

    // The cards count every loaded employee by status.
    const auto cards = page->cards()->cardWidgets();
    QCOMPARE(QStringList({cards[0]->data().value, cards[1]->data().value, cards[2]->data().value,
                          cards[3]->data().value}),
             QStringList({"11", "5", "2", "2"}));

    // Ten a page; the second page holds row 11.
    QCOMPARE(page->footer()->summaryText(), QStringLiteral("Showing 1-10 of 11 employees"));
    QCOMPARE(page->footer()->pageText(), QStringLiteral("1 / 2"));
    page->footer()->nextButton()->click();
    QCOMPARE(page->footer()->summaryText(), QStringLiteral("Showing 11-11 of 11 employees"));
    QCOMPARE(page->shownRows().size(), 1);

    // The departments once each; filters and search go back to page 1; cards stay.
    QCOMPARE(page->departmentFilter()->count(), 3);
    // The term matches all 11 employees, so what shows here is the return from page 2 to page 1;
    // the filters further down change the rows themselves.
    page->searchField()->setText(QStringLiteral("emp-"));
    QCOMPARE(page->currentPage(), 1);
    QCOMPARE(page->footer()->summaryText(), QStringLiteral("Showing 1-10 of 11 employees"));
    // Workers 4 and 9. Adding Sales leaves worker 4, the only even number of the two.
    page->setStatusFilter(QStringLiteral("Inactive"));
    QCOMPARE(page->footer()->summaryText(), QStringLiteral("Showing 1-2 of 2 employees"));
    QCOMPARE(page->cards()->cardWidgets()[0]->data().value, QStringLiteral("11"));
    page->setDepartmentFilter(QStringLiteral("Sales"));
    QCOMPARE(page->footer()->summaryText(), QStringLiteral("Showing 1-1 of 1 employees"));
    QCOMPARE(page->shownRows().first().fullName, QStringLiteral("Worker 04"));
    // Clears the status alone; the department stays on Sales, and the exports must follow it.
    page->setStatusFilter(QString());

    // Both exports: the two filter lines, the labels and the six Sales workers.
    run(page->exportRows(QStringLiteral("excel")));
    const QString sheet = newestExport(QStringLiteral("Employees_Report"), QStringLiteral("xlsx"));
    QVERIFY2(!sheet.isEmpty(), "no workbook in Downloads");
    const QList<QStringList> rows = sheetRows(sheet);
    QCOMPARE(rows.value(0), QStringList({"Status: All Status", "Department: Sales"}));
    QCOMPARE(rows.value(2), QStringList({"Employee ID", "Name", "Role", "Department", "Phone", "Email", "Status",
                                         "Joined", "Salary"}));
    // Three rows come before the data, the third being the headings; workers 2, 4, 6, 8 and 10
    // make the other five.
    QCOMPARE(rows.size(), 3 + 5);
    // The highest number comes first, and the salary cell holds 1000 * 10 without separators or
    // currency.
    QCOMPARE(rows.value(3).value(1), QStringLiteral("Worker 10"));
    QCOMPARE(rows.value(3).value(8), QStringLiteral("10000"));
    run(page->exportRows(QStringLiteral("pdf")));
    const QString pdf = newestExport(QStringLiteral("Employees_Report"), QStringLiteral("pdf"));
    QVERIFY2(!pdf.isEmpty(), "no PDF in Downloads");
    const QString text = pdf_tools::text(pdf);
    QVERIFY2(text.contains(QStringLiteral("Employee Report")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Department: Sales")));
    QVERIFY(text.contains(QStringLiteral("Worker 10")));
    // Worker 11 is in Stock, so its absence shows that the filter reached the PDF.
    QVERIFY(!text.contains(QStringLiteral("Worker 11")));

    // The table from 820 px of window; 819 shows the list.
    QVERIFY(page->showsTable());
    // The page reacts to the resize through the event loop, so these checks poll instead of
    // looking once.
    page->window()->resize(819, 800);
    QTRY_VERIFY(!page->showsTable());
    page->window()->resize(820, 800);
    QTRY_VERIFY(page->showsTable());
    page->window()->resize(600, 800);
    QTRY_VERIFY(!page->toolbarInOneRow());
}

void EmployeeScreensTest::listShortensDepartmentsAndKeepsFiguresWhole() {
    // On the common shop screens, beside the folded sidebar: a long
    // department shows its start and "…" (never a piece from its middle)
    // with the whole name in its tooltip; the id, phone and date stay whole;
    // nothing in the table is drawn cut.
    const RealBackend::Owner shop =
        m_fixture.backend().createMember(QStringLiteral("departments@example.com"), QStringLiteral("Long Departments"));
    const QString department = QStringLiteral("Warehousing, Logistics and Distribution");
    const QString phone = QStringLiteral("+256 772 104 233 / +256 701 882 019");
    run(m_client.createEmployee(shop.token, shop.businessId,
                                staffMember(QStringLiteral("Christopher Mukasa-Ssemwogerere"),
                                            QStringLiteral("Senior Procurement Officer"), department,
                                            QStringLiteral("Active"), 2400000, phone)));
    // The context is made for the usual owner, then pointed at the new shop, so the table holds
    // this one employee whatever the other tests stored.
    PageContext ctx = context(PageKind::EmployeePage);
    ctx.accessToken = shop.token;
    ctx.businessId = shop.businessId;
    // Each screen gets a fresh page and window at the size left for pages; closing them at the end
    // keeps one screen's widgets out of the next check.
    for (const QSize screen : kShopScreens) {
        auto* page = open<EmployeePage>(ctx, pageAreaOf(screen).width());
        page->window()->resize(pageAreaOf(screen));
        // Waits for the data and for the layout: measuring before the single row is in place would
        // judge an unfinished table.
        QVERIFY(waitSettled(page->window(), [page] {
            const auto* table = page->findChild<ui::FlexTable*>();
            return !page->loading() && table != nullptr && table->rowCount() == 1;
        }, kEventWaitMs));
        QVERIFY(page->showsTable());
        ui::FlexTable* table = page->findChild<ui::FlexTable*>();
        QVERIFY(drawsWhole(table, phone));
        // An empty result means the department was not found in shortened form; the failure then
        // prints the texts that were drawn.
        const QString shown = drawnShortened(table, department);
        QVERIFY2(!shown.isEmpty(), qPrintable(renderedTexts(table).join(QStringLiteral(" | "))));
        ui::Badge* badge = nullptr;
        // Picks the badge by its text, which stays the full name even when it is drawn shortened.
        for (ui::Badge* b : table->findChildren<ui::Badge*>()) {
            badge = b->text() == department ? b : badge;
        }
        QVERIFY(badge != nullptr);
        QCOMPARE(badge->toolTip(), department);
        QVERIFY(drawsWhole(table, page->shownRows().first().displayId()));
        // Joins texts drawn cut in the table with cut values of the three named columns; the
        // failure lists them with the screen width.
        const QStringList cut = cutTextsIn(table) + cutFigures(table, {QStringLiteral("ID"), QStringLiteral("Phone"),
                                                                       QStringLiteral("Joined")});
        QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(screen.width()).arg(cut.join(QStringLiteral(", ")))));
        m_fixture.closeWindows();
    }
}

void EmployeeScreensTest::newEmployeeChecksAndSignIn() {
    bool saved = false;
    PageContext ctx = context(PageKind::NewEmployeePage);
    ctx.onSaved = [&saved] { saved = true; };
    auto* form = open<NewEmployeePage>(ctx);
    // Sign-in is on in a fresh form, and its matrix starts with 11 permissions ticked.
    QVERIFY(form->canLogin());
    QCOMPARE(pairs(form->draft().permissions).size(), 11);

    // One toast at a time, in order; blanks count as empty.
    const QList<std::pair<QLineEdit*, QString>> steps{
        {form->nameField(), "Employee name is required."},
        {form->phoneField(), "Phone number is required."},
        {form->roleField(), "Role or job title is required."},
    };
    form->nameField()->setText(QStringLiteral("   "));
    // Each round saves, expects exactly one more toast for the first field still blank, and then
    // fills that field so the next round reaches the next check.
    for (const auto& [field, message] : steps) {
        const qsizetype before = toasts(form).size();
        run(form->save());
        QCOMPARE(toasts(form).size(), before + 1);
        QCOMPARE(toasts(form).last(), message);
        field->setText(QStringLiteral(" Filled "));
    }
    // The padding has to be gone in the stored record: find later matches Grace Nakato exactly.
    form->nameField()->setText(QStringLiteral("  Grace Nakato "));
    form->phoneField()->clear();
    // Typed key by key, because the filter has to see keystrokes; the letter a is dropped and the
    // rest stays.
    QTest::keyClicks(form->phoneField(), QStringLiteral("+256 7a0-1"));
    QCOMPARE(form->phoneField()->text(), QStringLiteral("+256 70-1"));
    form->phoneField()->setText(QStringLiteral("+256 700 123456"));
    form->roleField()->setText(QStringLiteral("Store Manager"));
    // With the three fields filled, the next check is the e-mail, which is required because
    // sign-in is still on.
    run(form->save());
    QCOMPARE(toasts(form).last(), QStringLiteral("Email is required when login is enabled."));
    QVERIFY(!saved);

    // Login off: saved without an e-mail and without permission rows.
    form->accessToggle()->changed(false);
    // The toggle's signal is emitted by hand above; the form must take its value from it.
    QVERIFY(!form->canLogin());
    form->salaryField()->clear();
    QTest::keyClicks(form->salaryField(), QStringLiteral("1200000x"));
    QCOMPARE(form->salaryField()->text(), QStringLiteral("1,200,000"));
    run(form->save());
    QVERIFY(saved);
    QCOMPARE(toasts(form).last(), QStringLiteral("Employee saved successfully."));
    const EmployeeRecord off = find(QStringLiteral("Grace Nakato"));
    QVERIFY(!off.id.isEmpty());
    QVERIFY(!off.canLogin);
    QCOMPARE(off.salary, 1200000.0);
    QCOMPARE(off.email, QString());
    QVERIFY(off.permissions.isEmpty());

    // Login on with a changed matrix: the rows come back as sent.
    saved = false;
    auto* second = open<NewEmployeePage>(ctx);
    second->nameField()->setText(QStringLiteral("Peter Okello"));
    second->phoneField()->setText(QStringLiteral("0772 000111"));
    second->roleField()->setText(QStringLiteral("Accountant"));
    second->emailField()->setText(QStringLiteral("peter@example.com"));
    second->matrixView()->check(QStringLiteral("Finance"), QStringLiteral("All"))->click();
    // Two clicks return the box to where it began, so the draft must still hold pos/view.
    second->matrixView()->check(QStringLiteral("Point of Sale"), QStringLiteral("View"))->click();
    second->matrixView()->check(QStringLiteral("Point of Sale"), QStringLiteral("View"))->click();
    QCOMPARE(pairs(second->draft().permissions).mid(1, 2), QStringList({"pos/create", "pos/view"}));
    run(second->save());
    QVERIFY(saved);
    const EmployeeRecord on = find(QStringLiteral("Peter Okello"));
    QVERIFY(on.canLogin);
    // Both lists are sorted because the order of stored rows is not what is tested.
    QStringList stored = pairs(on.permissions);
    stored.sort();
    QStringList sent = pairs(second->draft().permissions);
    sent.sort();
    QCOMPARE(stored, sent);
    // Ticking All for Finance must have reached the single actions, delete among them.
    QVERIFY(stored.contains(QStringLiteral("finance/delete")));

    // A refused save: the back end's message, the form as typed.
    clearToasts(second);
    auto* refused = open<NewEmployeePage>(context(PageKind::NewEmployeePage));
    refused->nameField()->setText(QStringLiteral("Bad Mail"));
    refused->phoneField()->setText(QStringLiteral("0700"));
    refused->roleField()->setText(QStringLiteral("Cashier"));
    refused->emailField()->setText(QStringLiteral("not-an-address"));
    // Sign-in off lifts the need for an e-mail, yet one that is filled in is still checked by the
    // server.
    refused->setCanLogin(false);
    run(refused->save());
    QCOMPARE(toasts(refused).size(), 1);
    QVERIFY2(toasts(refused).first().contains(QStringLiteral("email is invalid")), qPrintable(toasts(refused).first()));
    QCOMPARE(refused->emailField()->text(), QStringLiteral("not-an-address"));
    // The button is released after a refusal, so the user can correct and save again.
    QVERIFY(refused->saveButton()->isEnabled());
}

void EmployeeScreensTest::editReadsBackAndKeepsStoredValues() {
    // These values are easily lost on the way through the form: a half in the salary, a status
    // without a tile and, further down, only some of the actions of two modules.
    EmployeeDraft stored = person(QStringLiteral("Sarah Achieng"), QStringLiteral("Supervisor"), QStringLiteral("Stock"),
                                  QStringLiteral("On Leave"), 2500.5);
    stored.canLogin = true;
    stored.email = QStringLiteral("sarah@example.com");
    stored.permissions = {{"stock", "view"}, {"stock", "export"}, {"pos", "create"}, {"pos", "view"}};
    run(m_client.createEmployee(m_owner.token, m_owner.businessId, stored));
    const EmployeeRecord record = find(QStringLiteral("Sarah Achieng"));

    bool saved = false;
    PageContext ctx = context(PageKind::EditEmployeePage, record.id);
    ctx.onSaved = [&saved] { saved = true; };
    auto* edit = open<EditEmployeePage>(ctx);
    QTRY_VERIFY(!edit->loading());
    QCOMPARE(edit->nameField()->text(), QStringLiteral("Sarah Achieng"));
    QCOMPARE(edit->salaryField()->text(), QStringLiteral("2,500.5"));
    // "On Leave" is none of the three tiles and stays as stored.
    QCOMPARE(edit->statusChoice()->value(), QStringLiteral("On Leave"));
    QVERIFY(edit->canLogin());
    // The matrix is the read-back of the stored rows.
    QCOMPARE(edit->matrix(), _permissionMap(record.permissions));
    QVERIFY(edit->matrixView()->check(QStringLiteral("Stock"), QStringLiteral("View"))->ticked());
    // Only view and export are stored for Stock, so All must stay off.
    QVERIFY(!edit->matrixView()->check(QStringLiteral("Stock"), QStringLiteral("All"))->ticked());
    QVERIFY(edit->matrixView()->check(QStringLiteral("Point of Sale"), QStringLiteral("Create"))->ticked());

    // Only the notes change, so salary, status and permissions must come back from the server as
    // they were stored.
    edit->notesField()->setPlainText(QStringLiteral("Back on Monday"));
    run(edit->save());
    QVERIFY(saved);
    QCOMPARE(toasts(edit).last(), QStringLiteral("Employee updated successfully."));
    const EmployeeRecord after = find(QStringLiteral("Sarah Achieng"));
    QCOMPARE(after.salary, 2500.5);
    QCOMPARE(after.status, QStringLiteral("On Leave"));
    QCOMPARE(after.notes, QStringLiteral("Back on Monday"));
    QStringList before = pairs(record.permissions);
    QStringList now = pairs(after.permissions);
    before.sort();
    now.sort();
    QCOMPARE(now, before);

    // A typed salary is read without its commas.
    edit->salaryField()->setText(QStringLiteral("3,000"));
    QCOMPARE(edit->draft().salary, 3000.0);

    // Without an id the page says so and sends nothing.
    auto* none = open<EditEmployeePage>(context(PageKind::EditEmployeePage));
    QTRY_COMPARE(none->messageText(), QStringLiteral("Select an employee to edit."));
}

void EmployeeScreensTest::detailsAndArchive() {
    EmployeeDraft stored = person(QStringLiteral("Moses Kato"), QStringLiteral("Sales Associate"), QStringLiteral("Sales"),
                                  QStringLiteral("Probation"), 1500000);
    stored.canLogin = true;
    stored.email = QStringLiteral("moses@example.com");
    // Three rows in two modules, with the stock rows not next to each other; the page must show
    // both module names.
    stored.permissions = {{"stock", "view"}, {"pos", "create"}, {"stock", "edit"}};
    run(m_client.createEmployee(m_owner.token, m_owner.businessId, stored));
    const EmployeeRecord record = find(QStringLiteral("Moses Kato"));

    auto* details = open<ShowEmployeePage>(context(PageKind::ShowEmployeePage, record.id));
    QTRY_VERIFY(!details->loading());
    QVERIFY(details->employee().has_value());
    // The expected date is built from the stored createdAt, so the test does not depend on the day
    // it runs.
    for (const QString& text : {QStringLiteral("Moses Kato"), QStringLiteral("Sales Associate - Sales"),
                                QStringLiteral("UGX 1,500,000"), QStringLiteral("Enabled"), QStringLiteral("Stock"),
                                QStringLiteral("Point of Sale"), QStringLiteral("No activity recorded for this employee."),
                                _dateText(record.createdAt)}) {
        QVERIFY2(rendersText(details, text), qPrintable(text));
    }
    QVERIFY(rendersText(details, QStringLiteral("-"))); // no address
    // Two details to a line and the figures in one row on a wide window;
    // one detail to a line and wrapped figures on a narrow one.
    const auto sameLine = [details] {
        // Compares screen positions, since two items may have different parents; with fewer than
        // two items it gives false, so an empty page cannot pass.
        const QList<QWidget*> items = details->findChildren<QWidget*>(QStringLiteral("detailItem"));
        return items.size() >= 2 && items[0]->mapToGlobal(QPoint()).y() == items[1]->mapToGlobal(QPoint()).y();
    };
    auto* figures = details->findChild<ui::MetricGrid*>();
    QVERIFY(figures != nullptr);
    QTRY_VERIFY(sameLine());
    QVERIFY(figures->oneRow());
    details->window()->resize(520, 800);
    QTRY_VERIFY(!sameLine());
    QTRY_VERIFY(!figures->oneRow());
    details->window()->resize(1280, 800);
    QTRY_VERIFY(sameLine());

    auto* pill = details->findChild<ui::Badge*>(QStringLiteral("statusPill"));
    QVERIFY(pill != nullptr);
    // The employee is stored as Probation, so this is the colour expected for that status.
    QCOMPARE(pill->color().name(), QStringLiteral("#9333ea"));

    // Archive from the list: the dialog closes, the employee leaves the list.
    auto* list = open<EmployeePage>(context(PageKind::EmployeePage));
    QTRY_VERIFY(!list->loading());
    const qsizetype before = list->employees().size();
    list->confirmDelete(record.id);
    // The dialog is looked for from the window, not from the list page, because it need not be a
    // child of the page.
    auto* dialog = list->window()->findChild<DeleteDialog*>();
    QVERIFY(dialog != nullptr);
    dialog->deleteButton()->click();
    QTRY_VERIFY(toasts(list).contains(QStringLiteral("Employee deleted successfully")));
    // Checked without waiting: the row must be gone by the time the toast appears.
    QCOMPARE(list->employees().size(), before - 1);
    QTRY_VERIFY(list->window()->findChild<DeleteDialog*>() == nullptr);

    auto* none = open<ShowEmployeePage>(context(PageKind::ShowEmployeePage));
    QTRY_COMPARE(none->messageText(), QStringLiteral("Select an employee to view."));
}

void EmployeeScreensTest::unreachableServerAndLateAnswers() {
    // An edit page rebuilt for another employee while the first still loads
    // ends with the second, whatever order the answers come in.
    const EmployeeRecord first = find(QStringLiteral("Grace Nakato"));
    const EmployeeRecord second = find(QStringLiteral("Peter Okello"));
    auto* edit = open<EditEmployeePage>(context(PageKind::EditEmployeePage, first.id));
    QTRY_VERIFY(edit->loading());
    edit->setContext(context(PageKind::EditEmployeePage, second.id));
    QTRY_VERIFY(!edit->loading());
    // One more round trip for the first id, then a pass of the event loop, gives a late first
    // answer time to arrive; the name must still be the second one's.
    run(m_client.getEmployee(m_owner.token, m_owner.businessId, first.id));
    QCoreApplication::processEvents();
    QCOMPARE(edit->nameField()->text(), QStringLiteral("Peter Okello"));

    // Loaded while the server still answers, so there is a row to archive once it is out of reach.
    auto* loaded = open<EmployeePage>(context(PageKind::EmployeePage));
    QTRY_VERIFY(!loaded->loading());

    // From here the port on record leads nowhere, so the requests below fail to connect.
    m_fixture.home().writeActivePort(deadPort());

    // A failed archive closes its dialog with the failure as a toast.
    loaded->confirmDelete(first.id);
    auto* dialog = loaded->window()->findChild<DeleteDialog*>();
    QVERIFY(dialog != nullptr);
    dialog->deleteButton()->click();
    QTRY_VERIFY(toasts(loaded).contains(QStringLiteral("Cannot reach the Veltmark server.")));
    // The dialog may be deleted or just hidden. The search comes first so that dialog is not used
    // once it is gone.
    QTRY_VERIFY(loaded->window()->findChild<DeleteDialog*>() == nullptr || !dialog->isVisible());
    auto* list = open<EmployeePage>(context(PageKind::EmployeePage));
    // The pages report the same failure in different places: the list in errorText, the details
    // page in its message, and the form in a toast.
    QTRY_COMPARE(list->errorText(), QStringLiteral("Cannot reach the Veltmark server."));
    auto* details = open<ShowEmployeePage>(context(PageKind::ShowEmployeePage, first.id));
    QTRY_COMPARE(details->messageText(), QStringLiteral("Cannot reach the Veltmark server."));
    auto* form = open<NewEmployeePage>(context(PageKind::NewEmployeePage));
    form->nameField()->setText(QStringLiteral("Offline"));
    form->phoneField()->setText(QStringLiteral("0700"));
    form->roleField()->setText(QStringLiteral("Cashier"));
    form->setCanLogin(false);
    run(form->save());
    // Compares the whole list, so a second toast would fail too; the typed name stays for another
    // try.
    QCOMPARE(toasts(form), QStringList({"Cannot reach the Veltmark server."}));
    QCOMPARE(form->nameField()->text(), QStringLiteral("Offline"));
    // Puts the live port back, so whatever runs after this point reaches the server again.
    m_fixture.home().writeActivePort(m_fixture.backend().port());
}

QTEST_MAIN(EmployeeScreensTest)
#include "employee_screens_test.moc"
