// The rules of the finance and employee screens that need no back end: the
// money text and the typed date as the forms read them, the list filters and
// figures, the permission matrix with its payload and read-back, the
// employee date text and the widths at which the layouts change.

#include "app/employee/ui/employee_roster.hpp"
#include "app/employee/ui/widgets/permission_matrix.hpp"
#include "app/finance/ui/finance_ledger.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/utils/page_format.hpp"

#include <QSignalSpy>
#include <QTest>

using namespace employee_ui;

namespace {

// The defaulted texts let a test name just the fields its filter looks at; the rest stay empty and
// so match no search text.
FinanceTransaction row(QString no, QString type, double amount, QString status, QString description = {},
                       QString category = {}, QString counterparty = {}, QString reference = {}) {
    FinanceTransaction t;
    // The id is taken from no before the next line moves that string out; swapped, it would be
    // read from a moved-from string. "FIN-0001" gives the id "fin-0001".
    t.id = no.toLower();
    t.transactionNo = std::move(no);
    t.type = std::move(type);
    t.amount = amount;
    t.status = std::move(status);
    t.description = std::move(description);
    t.category = std::move(category);
    t.counterparty = std::move(counterparty);
    t.reference = std::move(reference);
    return t;
}

// Cuts the rows down to their numbers in list order, so one comparison checks both which rows were
// kept and that their order did not change.
QStringList numbers(const QList<FinanceTransaction>& rows) {
    QStringList out;
    for (const auto& t : rows) {
        out.append(t.transactionNo);
    }
    return out;
}

// Writes a permission as "module/action" without changing case, order or repeats, so a comparison
// also catches a wrong case or a pair sent twice.
QStringList pairs(const QList<EmployeePermission>& permissions) {
    QStringList out;
    for (const auto& p : permissions) {
        out.append(p.module + QLatin1Char('/') + p.action);
    }
    return out;
}

// A module without actions still gives an entry, such as "Settings:", so the text shows that the
// row exists and not just what is ticked.
QStringList matrixText(const PermissionMatrix& matrix) {
    QStringList out;
    for (const auto& [label, actions] : matrix) {
        out.append(label + QLatin1Char(':') + actions.join(QLatin1Char(',')));
    }
    return out;
}

} // namespace

// QTest runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row. The class has no fields, so a
// test cannot lean on values left by another.
class LedgerRulesTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test, when QTEST_MAIN has already made the application object.
    void initTestCase() { AppFonts::load(); }

    // The rows fix the money format: commas between thousands, at most two decimals and no
    // trailing zeros, so 2500.5 stays "2,500.5" and is not padded to "2,500.50".
    void moneyText_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 1500.0 << "1,500";
        QTest::newRow("half") << 1234567.5 << "1,234,567.5";
        // 0.004 rounds to 0.00 at two decimals, and the zeros and the point are then dropped.
        QTest::newRow("tiny") << 0.004 << "0";
        // Rounding has to come before grouping: 999.999 becomes 1000.00, and only then is there a
        // fourth digit that needs a comma.
        QTest::newRow("rounds up a digit") << 999.999 << "1,000";
        QTest::newRow("negative") << -20.25 << "-20.25";
        QTest::newRow("salary") << 2500.5 << "2,500.5";
        QTest::newRow("million") << 1500000.0 << "1,500,000";
    }
    void moneyText() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(ui::_fmt(value), text);
    }

    // An invalid QDate in the second column stands for text that must not be read as a date.
    void financeDate_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        QTest::newRow("ordinal") << "3rd Feb, 2027" << QDate(2027, 2, 3);
        // A day past the end of the month rolls over and is not refused: April has 30 days, so the
        // 31st is one day later, 1 May.
        QTest::newRow("day overflow") << "31st Apr, 2027" << QDate(2027, 5, 1);
        // Day zero counts back from the first: the day before 1 March 2027 is 28 February, as 2027
        // is not a leap year.
        QTest::newRow("day zero") << "0 Mar, 2027" << QDate(2027, 2, 28);
        QTest::newRow("full month, any case") << "13th AUGUST, 2026" << QDate(2026, 8, 13);
        QTest::newRow("empty") << "" << QDate();
        QTest::newRow("two-letter month") << "3 Fe 2027" << QDate();
        QTest::newRow("unknown month") << "3 Foo 2027" << QDate();
    }
    void financeDate() {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        // No result is turned into a null QDate, which equals the null QDate of the rows that must
        // not parse, so one comparison serves both outcomes.
        const std::optional<QDate> read = ui::_parseFinanceDate(text);
        QCOMPARE(read.value_or(QDate()), date);
    }

    // The braces given to the filter are search text, type and status, in that order; a part left
    // out does not limit the list. Outgoing rows carry negative amounts, which the figures further
    // down depend on.
    void financeFilters() {
        const QList<FinanceTransaction> rows{
            row("FIN-0001", "Income", 1500, "Cleared", "Morning sales", "Sales Revenue"),
            row("FIN-0002", "Expense", -200.5, "Pending", "Shop rent", "Rent", "Landlord"),
            row("FIN-0003", "Payable", -800, "Overdue", "Stock on credit", "Inventory Purchase", "Nile Distributors", "PO-7"),
            row("FIN-0004", "Payable", -300, "Cleared", "Paid supplier", "Supplier Payment"),
        };
        using finance_ui::_filteredTransactions;
        QCOMPARE(numbers(_filteredTransactions(rows, {})), QStringList({"FIN-0001", "FIN-0002", "FIN-0003", "FIN-0004"}));
        QCOMPARE(numbers(_filteredTransactions(rows, {"fin-0003"})), QStringList({"FIN-0003"}));
        QCOMPARE(numbers(_filteredTransactions(rows, {"nile"})), QStringList({"FIN-0003"}));
        QCOMPARE(numbers(_filteredTransactions(rows, {"po-7"})), QStringList({"FIN-0003"}));
        // The search is not trimmed: a trailing blank must be in the text.
        QCOMPARE(numbers(_filteredTransactions(rows, {"rent "})), QStringList());
        // A blank inside the search text is matched as typed, here within the description "Shop
        // rent".
        QCOMPARE(numbers(_filteredTransactions(rows, {"shop rent"})), QStringList({"FIN-0002"}));
        QCOMPARE(numbers(_filteredTransactions(rows, {"", "Payable"})), QStringList({"FIN-0003", "FIN-0004"}));
        // Type and status must both match: FIN-0003 is a payable too, but it is Overdue and drops
        // out.
        QCOMPARE(numbers(_filteredTransactions(rows, {"", "Payable", "Cleared"})), QStringList({"FIN-0004"}));
        QCOMPARE(numbers(_filteredTransactions(rows, {"", "All Types", "Deleted"})), QStringList());
        // Unlike the search text, the type is compared with its case, so "income" does not find
        // "Income".
        QCOMPARE(numbers(_filteredTransactions(rows, {"", "income"})), QStringList());

        // The figures ignore the filters; a cleared payable counts in expenses only.
        const finance_ui::Figures f = finance_ui::_figures(rows);
        QCOMPARE(f.income, 1500.0);
        // Payables add to the expenses whatever their status, with the minus dropped: 200.5 + 800
        // + 300 = 1300.5, from three rows.
        QCOMPARE(f.expenses, 1300.5);
        QCOMPARE(f.expenseCount, 3);
        // Income less expenses: 1500 - 1300.5 = 199.5.
        QCOMPARE(f.netIncome, 199.5);
        QCOMPARE(f.cashFlow, 199.5);
        QCOMPARE(f.payables, 800.0);
        QCOMPARE(f.payableCount, 1);
        // mid(1) drops the one income row, so the net is 0 - 1300.5. The first card shows that
        // amount without a minus, and the trend text and arrow carry the sign.
        const auto cards = finance_ui::_summaryCards(finance_ui::_figures(rows.mid(1)), QStringLiteral("UGX"));
        QCOMPARE(cards[0].value, QStringLiteral("UGX 1,300.5"));
        QCOMPARE(cards[0].trendText, QStringLiteral("negative"));
        QVERIFY(!cards[0].trendUp);
        QCOMPARE(cards[1].trendText, QStringLiteral("3 records"));
        QCOMPARE(cards[2].trendText, QStringLiteral("outflow"));
        QCOMPARE(cards[3].value, QStringLiteral("UGX 800"));
        QCOMPARE(cards[3].trendText, QStringLiteral("1 pending"));
        // With no rows the net is exactly zero, and zero falls on the good side: "positive" and
        // "inflow", not "negative" and "outflow".
        const auto empty = finance_ui::_summaryCards(finance_ui::_figures({}), QStringLiteral("UGX"));
        QCOMPARE(empty[0].value, QStringLiteral("UGX 0"));
        QCOMPARE(QStringList({empty[0].trendText, empty[1].trendText, empty[2].trendText, empty[3].trendText}),
                 QStringList({"positive", "0 records", "inflow", "0 pending"}));

        // The sign stands before the currency, not before the digits, and zero takes a plus.
        QCOMPARE(finance_ui::_amountText(1500, "UGX"), QStringLiteral("+UGX 1,500"));
        QCOMPARE(finance_ui::_amountText(-200.5, "UGX"), QStringLiteral("-UGX 200.5"));
        QCOMPARE(finance_ui::_amountText(0, "UGX"), QStringLiteral("+UGX 0"));
    }

    // The status is trimmed but keeps its case, so " Overdue " is known while "cleared" gets the
    // same grey as an unknown status. An empty source reads as "Manual", and a source without a
    // label of its own is shown trimmed.
    void detailColours_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("sourceLabel");
        QTest::newRow("cleared") << "Cleared" << "#16a34a" << "pos" << "POS";
        QTest::newRow("lower case is grey") << "cleared" << "#6b7280" << "" << "Manual";
        QTest::newRow("overdue") << " Overdue " << "#dc2626" << "manual" << "Manual";
        QTest::newRow("pending") << "Pending" << "#f59e0b" << "stock" << "stock";
        QTest::newRow("other") << "Draft" << "#6b7280" << " Purchasing " << "Purchasing";
    }
    void detailColours() {
        QFETCH(QString, status);
        QFETCH(QString, detail);
        QFETCH(QString, source);
        QFETCH(QString, sourceLabel);
        // The role is turned into its colour first, because QColor::name() gives the lower-case
        // "#rrggbb" text that the table holds.
        QCOMPARE(roleColor(finance_ui::_statusRole(status)).name(), detail);
        QCOMPARE(finance_ui::_sourceLabel(source), sourceLabel);
    }

    // The payload follows the module order of the matrix and, within a module, the order of its
    // actions. A module with nothing ticked, such as Settings, sends no pair, and labels go out as
    // keys: "Point of Sale" becomes "pos".
    void defaultPayload() {
        QCOMPARE(pairs(_permissionPayload(_defaultMatrix())),
                 QStringList({"dashboard/view", "pos/view", "pos/create", "stock/view", "purchasing/view", "finance/view",
                              "employees/view", "customers/view", "customers/create", "suppliers/view",
                              "documents/view"}));
    }

    // One matrix goes through the whole test, so a step starts from what the step before left;
    // moving or dropping one changes what the later checks see.
    void matrixSteps() {
        PermissionMatrix m = _defaultMatrix();
        // View ticked again goes behind Create.
        _togglePermission(m, "Point of Sale", "View", false);
        _togglePermission(m, "Point of Sale", "View", true);
        // mid(1, 2) skips "dashboard/view" and takes the two pos entries. Create moved up when
        // View was removed, and View was then added at the end.
        QCOMPARE(pairs(_permissionPayload(m)).mid(1, 2), QStringList({"pos/create", "pos/view"}));
        // All on a module that holds only Create; the fourth missing action ticks All.
        _togglePermission(m, "Stock", "View", false);
        _togglePermission(m, "Stock", "Create", true);
        _setModulePermissions(m, "Stock", true);
        // Ticking All gives the standard order; the three missing actions are not just added
        // behind Create.
        QCOMPARE(_actionsOf(m, "Stock"), QStringList({"View", "Create", "Edit", "Delete"}));
        QVERIFY(_allTicked(_actionsOf(m, "Stock")));
        _togglePermission(m, "Stock", "Edit", false);
        QVERIFY(!_allTicked(_actionsOf(m, "Stock")));
        // Edit comes back at the end of the list, and All is ticked again, so that test looks at
        // which actions are held and not at their order.
        _togglePermission(m, "Stock", "Edit", true);
        QVERIFY(_allTicked(_actionsOf(m, "Stock")));
        _setModulePermissions(m, "Stock", false);
        QVERIFY(!pairs(_permissionPayload(m)).join(' ').contains("stock/"));
        // Clearing a module empties its actions but keeps its row, so the matrix still has ten
        // modules.
        QCOMPARE(m.size(), 10);
    }

    // Stored module keys must match exactly, so "POS" and "sales" are dropped. Actions match in
    // any case: "EDIT" becomes "Edit".
    void readBack() {
        const QList<EmployeePermission> stored{{"pos", "EDIT"},      {"POS", "view"},   {"sales", "view"},
                                               {"stock", "export"},  {"stock", "view"}, {"stock", "view"},
                                               {"finance", "Delete"}};
        const PermissionMatrix m = _permissionMap(stored);
        // Actions keep the order in which they were stored and a repeat counts once, which turns
        // export, view, view into "export,View". Modules with nothing stored are still listed.
        QCOMPARE(matrixText(m), QStringList({"Dashboard:", "Point of Sale:Edit", "Stock:export,View", "Purchasing:",
                                             "Finance:Delete", "Employees:", "Customers:", "Suppliers:", "Documents:",
                                             "Settings:"}));
        // The unknown word is not counted but sent again, in lower case.
        QVERIFY(!_allTicked(_actionsOf(m, "Stock")));
        QCOMPARE(pairs(_permissionPayload(m)),
                 QStringList({"pos/edit", "stock/export", "stock/view", "finance/delete"}));
        QCOMPARE(matrixText(_permissionMap({})).join(""), QStringLiteral(
            "Dashboard:Point of Sale:Stock:Purchasing:Finance:Employees:Customers:Suppliers:Documents:Settings:"));
    }

    // The detail page reads stored permissions more strictly than the matrix does: "View" with a
    // capital is left out here, while the matrix takes "EDIT". Modules come in the order they
    // first appear, so Stock stands before Point of Sale.
    void detailRows() {
        const auto rows = _permissionRows({{"stock", "view"}, {"pos", "create"}, {"stock", "edit"}, {"stock", "view"},
                                           {"POS", "view"}, {"pos", "approve"}, {"pos", "View"}});
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].first, QStringLiteral("Stock"));
        QCOMPARE(rows[0].second, QStringList({"View", "Edit"}));
        QCOMPARE(rows[1].first, QStringLiteral("Point of Sale"));
        QCOMPARE(rows[1].second, QStringList({"Create"}));
        // A module whose pairs are all unknown gives no row at all, not a row without actions.
        QVERIFY(_permissionRows({{"POS", "view"}, {"pos", "approve"}}).isEmpty());
    }

    void employeeRules() {
        // The UTC calendar day of a zoned time: 01:30 +03:00 on 5 Jan is 4 Jan.
        QCOMPARE(_dateText(QDateTime::fromString("2026-01-05T01:30:00+03:00", Qt::ISODate).toUTC()),
                 QStringLiteral("4 Jan, 2026"));
        QCOMPARE(_dateText(std::nullopt), QStringLiteral("-"));
        // The choice that lifts the filter comes first, the blank department is left out and the
        // repeated one is listed once.
        QCOMPARE(_departmentChoices({"Sales", "", "Stock", "Sales"}), QStringList({"All Departments", "Sales", "Stock"}));
        QCOMPARE(_footerText(0, 1), QStringLiteral("No employees found"));
        // Pages hold ten employees, so page 2 starts at 11, and its end is held to the total:
        // 11-11, not 11-20.
        QCOMPARE(_footerText(11, 2), QStringLiteral("Showing 11-11 of 11 employees"));
        QCOMPARE(_footerText(10, 1), QStringLiteral("Showing 1-10 of 10 employees"));
        // The list and the pill choose their colours separately: "On Leave" is amber in one and
        // blue in the other.
        QCOMPARE(roleColor(_listStatusRole("On Leave")).name(), QStringLiteral("#f59e0b"));
        QCOMPARE(roleColor(_pillRole("On Leave")).name(), QStringLiteral("#2563eb"));
        QCOMPARE(roleColor(_pillRole("Inactive")).name(), QStringLiteral("#64748b"));

        EmployeeRecord a;
        a.id = "0f9a2b3c-1111-2222-3333-444455556666";
        a.fullName = "Grace Nakato";
        a.role = "Cashier";
        a.department = "Sales";
        a.phone = "+256 700 111222";
        a.email = "grace@example.com";
        // The copy keeps the role and phone of the first employee, which is why the phone search
        // below finds both.
        EmployeeRecord b = a;
        b.id = "x";
        b.employeeCode = "EMP-0002";
        b.fullName = "Peter Okello";
        b.department = "Stock";
        b.status = "Inactive";
        b.email = "peter@example.com";
        const QList<EmployeeRecord> all{a, b};
        QCOMPARE(_filteredEmployees(all, {"emp-"}).size(), 2); // the shown "EMP-0F9A2B3C" and "EMP-0002"
        QCOMPARE(_filteredEmployees(all, {"700 111"}).size(), 2);
        QCOMPARE(_filteredEmployees(all, {"sales"}).size(), 0); // not the department
        QCOMPARE(_filteredEmployees(all, {"", "Inactive"}).size(), 1);
        // "All Status" lifts the status filter: the one Stock employee is Inactive and is still
        // found.
        QCOMPARE(_filteredEmployees(all, {"", "All Status", "Stock"}).size(), 1);
        const auto cards = _summaryCards(all);
        QCOMPARE(QStringList({cards[0].value, cards[1].value, cards[2].value, cards[3].value}),
                 QStringList({"2", "1", "0", "0"}));
    }

    // The table needs a width of at least 640. One pixel less switches to the other layout, and
    // the clicks below are made in that one.
    void matrixWidths() {
        PermissionMatrixView view;
        view.setMatrix(_defaultMatrix());
        view.resize(640, 600);
        view.show();
        QVERIFY(view.showsTable());
        view.resize(639, 600);
        QVERIFY(!view.showsTable());
        // The spies are set up before the first click because they record only what is emitted
        // after they are made.
        QSignalSpy toggled(&view, &PermissionMatrixView::toggled);
        QSignalSpy moduleSet(&view, &PermissionMatrixView::moduleSet);
        view.check("Stock", "Edit")->click();
        QCOMPARE(toggled.size(), 1);
        // Stock starts with just View, so a click on Edit asks for true. Point of Sale already
        // holds View, so the click there asks for false.
        QCOMPARE(toggled[0], QVariantList({"Stock", "Edit", true}));
        view.check("Point of Sale", "View")->click();
        QCOMPARE(toggled[1], QVariantList({"Point of Sale", "View", false}));
        // The All box reports through moduleSet with the new state for the whole module. Settings
        // starts empty, so the click asks for true.
        view.check("Settings", "All")->click();
        QCOMPARE(moduleSet[0], QVariantList({"Settings", true}));
    }
};

// The .moc include below is needed because the Q_OBJECT class is declared in a .cpp file, whose
// meta-object code has to be compiled along with it.
QTEST_MAIN(LedgerRulesTest)
#include "ledger_rules_test.moc"
