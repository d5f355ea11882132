// The finance and employee screens as the shop sees them, inside the app's
// window at 1280 x 800 in the light theme, from data made through the real
// server: finance/list.png, finance/form.png, finance/detail.png,
// employees/list.png, employees/form.png (with the permission matrix) and
// employees/detail.png in the screenshot folder. Each picture is checked to
// hold the page's own text. At 1366 x 768, the most common shop screen, the
// lists with long figures keep every figure whole (wide-1366/).

#include "app/core/auth/ui/models/auth_models.hpp"
#include "app/core/backend/backend_process_manager.hpp"
#include "app/employee/api/employee_api_client.hpp"
#include "app/employee/ui/pages/employee_form_page.hpp"
#include "app/employee/ui/pages/employee_page.hpp"
#include "app/employee/ui/pages/show_employee_page.hpp"
#include "app/employee/ui/widgets/permission_matrix.hpp"
#include "app/finance/api/finance_api_client.hpp"
#include "app/finance/ui/finance_pages.hpp"
#include "app/finance/ui/pages/finance_page.hpp"
#include "app/finance/ui/pages/show_transaction_page.hpp"
#include "app/finance/ui/pages/transaction_form_page.hpp"
#include "app/finance/ui/tests/screens_support.hpp"
#include "app/shared/shell/app_shell.hpp"
#include "app/shared/shell/page_registry.hpp"
#include "app/shared/shell/veltmark_app.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/figure_cells.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/tests/support/real_backend.hpp"
#include "app/tests/support/rendered_text.hpp"
#include "app/tests/support/run.hpp"
#include "app/tests/support/settled_shot.hpp"
#include "app/tests/support/test_home.hpp"
#include "app/tests/support/virtual_screen.hpp"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Adds an email and a login to the plain staff member. Permissions are set just for those who can
// log in; for the others the draft keeps what staffMember gave it.
EmployeeDraft staff(QString name, QString role, QString department, QString status, double salary, QString phone,
                    QString email, bool login) {
    EmployeeDraft d = screens_test::staffMember(std::move(name), std::move(role), std::move(department),
                                                std::move(status), salary, std::move(phone));
    d.email = std::move(email);
    d.canLogin = login;
    if (login) {
        d.permissions = {{"dashboard", "view"}, {"pos", "view"}, {"pos", "create"}, {"stock", "view"},
                         {"stock", "edit"},     {"customers", "view"}, {"customers", "create"}};
    }
    return d;
}

/// The current page of the shell once it is of type Page and done loading.
template <class Page>
Page* pageOf(AppShell* shell) {
    Page* page = nullptr;
    // qWaitFor handles events between tries, so loading can go on. The current page is read anew
    // at each try because navigation may replace it while waiting.
    const bool ready = QTest::qWaitFor(
        [&] {
            page = qobject_cast<Page*>(shell->currentPage());
            return page != nullptr && !page->loading();
        },
        kEventWaitMs);
    // After a timeout the result is null even when a page of the right type was found but is still
    // loading, so callers check the pointer before using it.
    return ready ? page : nullptr;
}

} // namespace

// The slots share one server and one window and run in the order declared. The first two count 8
// transactions and 6 employees; figuresWholeAtShopScreen adds one of each and therefore has to
// come last.
class ScreensScreenshotTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void financeScreens();
    void employeeScreens();
    void figuresWholeAtShopScreen();

private:
    // A failed QVERIFY inside save returns from save alone: the test is marked as failed, but its
    // later steps still run.
    void save(const QString& name);
    // Can be used only once initTestCase has made the window, since it reads through m_window.
    AppShell* shell() const { return m_window->shell(); }

    screens_test::ScreensFixture m_fixture;
    RealBackend::Owner m_owner;
    std::unique_ptr<VeltmarkApp> m_window;
    // The screenshot folder, or the path of m_temp when no folder is set.
    QString m_outDir;
    // Removed together with the test object, so pictures that fall back to it do not outlive the
    // run.
    QTemporaryDir m_temp;
};

// The order matters: the server has to run before data can be sent, the data has to be there
// before a page loads it, and the pages and theme are set before the window is built.
void ScreensScreenshotTest::initTestCase() {
    if (const QString reason = screens_test::ScreensFixture::unavailableReason(); !reason.isEmpty()) {
        // A skip in initTestCase skips the tests of the whole class, so nothing tries to use a
        // server that did not start.
        QSKIP(qPrintable(reason));
    }
    QString error;
    QVERIFY2(m_fixture.start(QStringLiteral("owner@example.com"), QStringLiteral("Kampala Hardware"), &error),
             qPrintable(error));
    m_owner = m_fixture.owner();

    const FinanceApiClient finance;
    // Amounts are entered without a sign and come back signed by type: the payable that
    // figuresWholeAtShopScreen enters as 18450000.75 is later looked up as a negative amount. The
    // dates run from newest to oldest, and financeScreens picks its payable by position, so a new
    // entry near the top would shift it.
    const QList<FinanceTransactionDraft> ledger{
        screens_test::ledgerEntry("Income", 1850000, "Sales Revenue", "Weekend till takings", "Cleared", "Cash", QDate(2026, 3, 14),
              "Walk-in Customer", "SAL-00412"),
        screens_test::ledgerEntry("Expense", 450000, "Rent", "March shop rent", "Cleared", "Bank", QDate(2026, 3, 12), "Plot 14 Landlord",
              "RENT-03"),
        screens_test::ledgerEntry("Payable", 2300000, "Inventory Purchase", "Cement and iron sheets on credit", "Overdue", "Bank",
              QDate(2026, 3, 10), "Nile Distributors", "PO-00031"),
        screens_test::ledgerEntry("Receivable", 640000, "Sales Revenue", "Invoice for Eastline Traders", "Pending", "Mobile Money",
              QDate(2026, 3, 9), "Eastline Traders", "INV-00088"),
        screens_test::ledgerEntry("Expense", 185500.5, "Utilities", "Power and water bill", "Pending", "Mobile Money", QDate(2026, 3, 7),
              "UMEME", "UMEME-2203"),
        screens_test::ledgerEntry("Income", 920000, "Sales Revenue", "Hardware counter sales", "Cleared", "Card", QDate(2026, 3, 5)),
        screens_test::ledgerEntry("Expense", 1200000, "Payroll", "February wages", "Cleared", "Bank", QDate(2026, 3, 1), "Staff Payroll"),
        screens_test::ledgerEntry("Payable", 380000, "Supplier Payment", "Paint delivery balance", "Cleared", "Cash", QDate(2026, 2, 27),
              "Kampala Wholesale"),
    };
    for (const FinanceTransactionDraft& d : ledger) {
        run(finance.createTransaction(m_owner.token, m_owner.businessId, d));
    }
    const EmployeeApiClient employees;
    // The team covers the statuses Active, On Leave, Probation and Inactive, and two members have
    // no email. Grace Nakato needs her login: the detail picture is checked for one of the
    // permissions that come with it.
    const QList<EmployeeDraft> team{
        staff("Grace Nakato", "Store Manager", "Operations", "Active", 1500000, "+256 772 104 233", "grace@example.com", true),
        staff("Peter Okello", "Cashier", "Sales", "Active", 650000, "+256 701 882 019", "peter@example.com", true),
        staff("Sarah Achieng", "Accountant", "Finance", "On Leave", 1100000, "+256 752 330 118", "sarah@example.com", false),
        staff("Moses Kato", "Inventory Clerk", "Stock", "Probation", 540000, "+256 783 221 904", "", false),
        staff("Ruth Namubiru", "Sales Associate", "Sales", "Active", 600000, "+256 700 915 377", "ruth@example.com", false),
        staff("Daniel Ssebunya", "Supervisor", "Operations", "Inactive", 900000, "+256 774 640 552", "", false),
    };
    for (const EmployeeDraft& d : team) {
        run(employees.createEmployee(m_owner.token, m_owner.businessId, d));
    }

    registerFinanceAndEmployeePages(PageRegistry::instance());
    // Set in code so the pictures do not follow the theme of the machine that runs the test.
    ThemeController::instance()->setMode(ThemeMode::light, false);
    AuthBusiness business;
    business.id = m_owner.businessId;
    business.name = QStringLiteral("Kampala Hardware");
    business.role = QStringLiteral("Owner");
    // The window gets a saved session with the owner's token and business, so it opens on the
    // shell without anyone typing a sign-in.
    m_window = std::make_unique<VeltmarkApp>(SavedSession{m_owner.token, business}, AppClients::instance().auth);
    m_window->resize(1280, 800);
    m_window->show();
    // The window must be on screen before its shell is checked and pictures are taken.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QVERIFY(shell() != nullptr);

    m_outDir = VirtualScreen::screenshotDir();
    if (m_outDir.isEmpty()) {
        m_outDir = m_temp.path();
    }
}

void ScreensScreenshotTest::cleanupTestCase() {
    // The window goes first, so no page is left open to call a server that has already stopped.
    m_window.reset();
    m_fixture.stop();
}

void ScreensScreenshotTest::save(const QString& name) {
    // Toasts of the steps before are not part of the picture.
    for (TopToastBanner* banner : m_window->findChildren<TopToastBanner*>()) {
        banner->hide();
    }
    const QString path = QDir(m_outDir).filePath(name);
    // Names such as "finance/list.png" contain a folder, and QImage::save does not create folders.
    // mkpath also succeeds when the folder already exists.
    QDir().mkpath(QFileInfo(path).path());
    // The picture is null when the window did not stop changing in time; that is reported with the
    // name of the picture.
    const QImage picture = grabSettled(m_window.get());
    QVERIFY2(!picture.isNull(), qPrintable(name + QStringLiteral(" never settled")));
    QVERIFY(picture.save(path));
}

// Goes from the list to the form, back to the list and on to the details. The page pointer is
// fetched again after each move, because an earlier page may no longer exist.
void ScreensScreenshotTest::financeScreens() {
    shell()->selectDestination(Sections::kFinances);
    auto* list = pageOf<FinancePage>(shell());
    QVERIFY(list != nullptr);
    QCOMPARE(list->rows().size(), 8);
    save(QStringLiteral("finance/list.png"));
    // Tried repeatedly until the text is drawn or the time runs out, so a slow paint does not fail
    // the test.
    QTRY_VERIFY(rendersText(list, QStringLiteral("Weekend till takings")));

    // Index 2 is the third ledger entry, the payable to Nile Distributors. Its id is copied now
    // because the list page is left before the id is used.
    const QString payable = list->rows()[2].id;
    list->context().onCreate();
    auto* form = pageOf<NewTransactionPage>(shell());
    QVERIFY(form != nullptr);
    // The type decides the sign in the summary: as an Expense, the 96500 typed below reads "-UGX
    // 96,500".
    form->typeChoice()->button(QStringLiteral("Expense"))->click();
    form->categoryField()->setText(QStringLiteral("Utilities"));
    form->counterpartyField()->setText(QStringLiteral("National Water"));
    form->referenceField()->setText(QStringLiteral("NWSC-4471"));
    // Typed key by key, so the amount goes through the field's own key handling; setText would put
    // the whole text in at once.
    QTest::keyClicks(form->amountField(), QStringLiteral("96500"));
    form->descriptionField()->setText(QStringLiteral("Water bill for March"));
    QCOMPARE(form->summaryValue(), QStringLiteral("-UGX 96,500"));
    // Scrolled so the summary of what will be recorded shows.
    QScrollArea* formScroll = nullptr;
    // Climbs from the field through its parents to the nearest scroll area. The cast gives null
    // for other widgets, and the loop also ends at the top of the tree.
    for (QWidget* w = form->amountField(); w != nullptr && formScroll == nullptr; w = w->parentWidget()) {
        formScroll = qobject_cast<QScrollArea*>(w);
    }
    QVERIFY(formScroll != nullptr);
    // The scroll range is known only after layout. A bar keeps its value within its range, so
    // setting 330 too early could leave the page at the top.
    QVERIFY(waitSettled(m_window.get()));
    formScroll->verticalScrollBar()->setValue(330);
    save(QStringLiteral("finance/form.png"));

    // Leaves the form without recording, so the ledger still holds its eight entries.
    form->cancel();
    list = pageOf<FinancePage>(shell());
    QVERIFY(list != nullptr);
    list->context().onView(payable);
    auto* details = pageOf<ShowTransactionPage>(shell());
    QVERIFY(details != nullptr);
    // pageOf waits for loading to end, which alone does not show that the record arrived.
    QVERIFY(details->record().has_value());
    save(QStringLiteral("finance/detail.png"));
    QTRY_VERIFY(rendersText(details, QStringLiteral("Outflow")));
    details->cancel();
}

// Follows the same path as financeScreens: list, form, list, details.
void ScreensScreenshotTest::employeeScreens() {
    shell()->selectDestination(Sections::kEmployee);
    auto* list = pageOf<EmployeePage>(shell());
    QVERIFY(list != nullptr);
    // Just the six members of the team are listed; the owner who is signed in is not among them.
    QCOMPARE(list->employees().size(), 6);
    save(QStringLiteral("employees/list.png"));
    QTRY_VERIFY(rendersText(list, QStringLiteral("Grace Nakato")));

    // Found by name, so the test does not depend on how the list is sorted. When the name is
    // missing the id is empty.
    const QString managerId = [&] {
        for (const EmployeeRecord& e : list->employees()) {
            if (e.fullName == QLatin1String("Grace Nakato")) {
                return e.id;
            }
        }
        return QString();
    }();
    list->context().onCreate();
    auto* form = qobject_cast<NewEmployeePage*>(shell()->currentPage());
    // The assignment sits inside the condition, so the current page is read again at each try.
    // This waits for the type of the page, not for its loading to end.
    QTRY_VERIFY((form = qobject_cast<NewEmployeePage*>(shell()->currentPage())) != nullptr);
    form->nameField()->setText(QStringLiteral("Joan Atim"));
    form->phoneField()->setText(QStringLiteral("+256 789 440 120"));
    form->emailField()->setText(QStringLiteral("joan@example.com"));
    form->roleField()->setText(QStringLiteral("Cashier"));
    form->departmentField()->setText(QStringLiteral("Sales"));
    // The salary is given with its thousands comma, as a user may type it.
    form->salaryField()->setText(QStringLiteral("650,000"));
    // Adds one tick to the starting permissions, so the picture also shows a changed matrix.
    form->togglePermission(QStringLiteral("Finance"), QStringLiteral("Create"), true);
    // Scrolled so the permission matrix fills the window.
    QScrollArea* scroll = nullptr;
    for (QWidget* w = form->matrixView(); w != nullptr && scroll == nullptr; w = w->parentWidget()) {
        scroll = qobject_cast<QScrollArea*>(w);
    }
    QVERIFY(scroll != nullptr);
    QVERIFY(waitSettled(m_window.get()));
    // The position is taken inside the scrolled content, so it is the same however far the page is
    // scrolled already.
    const int top = form->accessToggle()->mapTo(scroll->widget(), QPoint(0, 0)).y();
    // Stops 80 pixels short, which leaves some space above the access toggle with the matrix below
    // it.
    scroll->verticalScrollBar()->setValue(top - 80);
    // The matrix falls back to its other layout when it gets too narrow, and the picture is meant
    // to show the table.
    QVERIFY(form->matrixView()->showsTable());
    save(QStringLiteral("employees/form.png"));

    form->cancel();
    list = pageOf<EmployeePage>(shell());
    QVERIFY(list != nullptr);
    list->context().onView(managerId);
    auto* details = pageOf<ShowEmployeePage>(shell());
    QVERIFY(details != nullptr);
    QVERIFY(details->employee().has_value());
    save(QStringLiteral("employees/detail.png"));
    // The label of the "pos" permissions that staff() gave to Grace Nakato, so it shows that her
    // stored permissions came back as text.
    QTRY_VERIFY(rendersText(details, QStringLiteral("Point of Sale")));
}

void ScreensScreenshotTest::figuresWholeAtShopScreen() {
    // Long figures: an amount in the millions with cents, the longest date
    // form and a long phone.
    run(FinanceApiClient().createTransaction(
        m_owner.token, m_owner.businessId,
        screens_test::ledgerEntry("Payable", 18450000.75, "Inventory Purchase",
                                  "Roofing sheets, cement, steel bars and nails for the new branch on credit",
                                  "Overdue", "Bank", QDate(2026, 9, 23), "Nile Distributors", "PO-00931")));
    run(EmployeeApiClient().createEmployee(
        m_owner.token, m_owner.businessId,
        staff("Christopher Mukasa-Ssemwogerere", "Senior Procurement Officer", "Procurement", "Active", 2400000,
              "+256 772 104 233 / +256 701 882 019", "christopher.mukasa@kampalahardware.co.ug", false)));
    m_window->resize(1366, 768);

    // Pages are held as functions because none is open while the table is built. They are called
    // after the section is chosen and then wait for the page to load.
    struct Case {
        int section;
        QString picture;
        QStringList figures;
        std::function<QWidget*()> list;
        std::function<void(QWidget*)> openDetail;
        std::function<QWidget*()> detail;
    };
    const QList<Case> cases{
        {Sections::kFinances, QStringLiteral("finance"), {QStringLiteral("ID"), QStringLiteral("Date"), QStringLiteral("Amount")},
         [this] { return pageOf<FinancePage>(shell()); },
         [](QWidget* page) {
             // The cast holds because openDetail is given the page that the list function of the
             // same case returned, and that is a FinancePage.
             auto* list = static_cast<FinancePage*>(page);
             for (const FinanceTransaction& t : list->rows()) {
                 // Picks the long payable: -18450000.75 is below the limit, while the next largest
                 // payable is 2300000.
                 if (t.amount < -18000000) {
                     list->context().onView(t.id);
                 }
             }
         },
         [this] { return pageOf<ShowTransactionPage>(shell()); }},
        {Sections::kEmployee, QStringLiteral("employees"), {QStringLiteral("ID"), QStringLiteral("Phone"), QStringLiteral("Joined")},
         [this] { return pageOf<EmployeePage>(shell()); },
         [](QWidget* page) {
             auto* list = static_cast<EmployeePage*>(page);
             for (const EmployeeRecord& e : list->employees()) {
                 if (e.fullName.startsWith(QLatin1String("Christopher"))) {
                     list->context().onView(e.id);
                 }
             }
         },
         [this] { return pageOf<ShowEmployeePage>(shell()); }},
    };
    for (const Case& c : cases) {
        shell()->selectDestination(c.section);
        QWidget* list = c.list();
        QVERIFY2(list != nullptr, qPrintable(c.picture));
        // A resize is a request to the window system and may take effect later, so the size is
        // awaited before anything is measured.
        QTRY_COMPARE(m_window->size(), QSize(1366, 768));
        QVERIFY(waitSettled(m_window.get()));
        // Both calls return the texts that do not fit. Joined into one list, they let a failure
        // name every cut figure and heading at once.
        const QStringList cut = cutFiguresIn(list, c.figures) + cutHeadingsIn(list);
        QVERIFY2(cut.isEmpty(), qPrintable(c.picture + QStringLiteral(": ") + cut.join(QStringLiteral(", "))));
        save(QStringLiteral("wide-1366/%1-list.png").arg(c.picture));
        // The headings stay whole in a 1280 x 800 window too.
        m_window->resize(1280, 800);
        QTRY_COMPARE(m_window->size(), QSize(1280, 800));
        QVERIFY(waitSettled(m_window.get()));
        // Just the headings are checked at this width; the figures have to be whole at 1366.
        const QStringList cutAt1280 = cutHeadingsIn(list);
        QVERIFY2(cutAt1280.isEmpty(), qPrintable(c.picture + QStringLiteral(" at 1280: ") + cutAt1280.join(QStringLiteral(", "))));
        // Back to the wide size before the details open, so both pictures of a case have the same
        // width and the next case starts from it.
        m_window->resize(1366, 768);
        QTRY_COMPARE(m_window->size(), QSize(1366, 768));
        QVERIFY(waitSettled(m_window.get()));
        c.openDetail(list);
        // This call also waits for the detail page to finish loading, so the picture below does
        // not show a half-filled page.
        QVERIFY2(c.detail() != nullptr, qPrintable(c.picture));
        save(QStringLiteral("wide-1366/%1-detail.png").arg(c.picture));
    }
    m_window->resize(1280, 800);
}

// The test object is built inside the callback, so its window and server fixture live only while
// the callback runs. The result of qExec is passed back as the exit code.
int main(int argc, char* argv[]) {
    // A real X server when there is one, so the window gets its full size.
    return runOnVirtualScreen(argc, argv, [&] {
        ScreensScreenshotTest test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "screens_screenshot_test.moc"
