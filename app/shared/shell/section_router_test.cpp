// The section router as plain state: every page callback moves the section
// to the page, title and back action the shell's navigation promises, the
// top bar's back action undoes one step at a time in its fixed order, and
// choosing a section or refreshing resets exactly what it should.

#include "app/shared/shell/section_router.hpp"

#include <QTest>

#include <functional>
#include <vector>

namespace {

using Step = std::function<void(SectionRouter&)>;

// One scenario: the section to open, the callbacks to replay in it, and what the router must
// answer afterwards. The two last fields are read only when `back` is true, so rows without a back
// action leave them at None and empty.
struct Row {
    const char* name;
    int section;
    // Run in order on one router, so a step can depend on the state left by the step before, such
    // as an edit from the details that a view step opened.
    std::vector<Step> steps;
    PageKind page;
    QString title;
    bool back;
    /// The page and title after the top bar's back action (when `back`).
    PageKind afterBack = PageKind::None;
    QString titleAfterBack;
};

// Gives failure messages the page and title the router really had, for example "ShowStockPage /
// Stock Item".
QString describe(const SectionRouter& router) {
    return pageKindName(router.page().kind) + QStringLiteral(" / ") + router.title();
}

} // namespace

// Qt Test runs each private slot as a test of its own. The slots build their own routers, so no
// state passes from one to the next.
class SectionRouterTest : public QObject {
    Q_OBJECT

private slots:
    void callbacksPagesTitlesAndBackActions();
    void pageArgumentsFollowTheState();
    void choosingASectionClearsEveryModuleState();
    void refreshGivesANewKeyAndReloadsTheTillInSalesAndStock();
    void labelsOfSectionsAndSettings();
    void atMostOneSubStatePerSection();
};

void SectionRouterTest::callbacksPagesTitlesAndBackActions() {
    using K = PageKind;
    // The step lambdas capture this by reference, so it has to be declared before the table and
    // live as long as the steps run.
    const QString id = QStringLiteral("rec-1");
    // The rows pair each way into a state with its way out. In "sale editor closes details" the
    // orders flag is set first, then a sale is viewed and edited; back must give "Orders
    // Fulfillment", which proves both that the flag survived and that the details were closed.
    // "stock details then edit" must go back to the list, because the view id was moved into the
    // edit id.
    const std::vector<Row> rows = {
        {"dashboard", 0, {}, K::DashboardPage, "Dashboard", false, K::None, {}},
        {"till", 1, {}, K::NewSalePage, "Point of Sale", false, K::None, {}},
        {"sales history", 1, {[](auto& r) { r.showHistoryChanged(true); }}, K::NewSalePage, "Sales History", true,
         K::NewSalePage, "Point of Sale"},
        {"orders replace history", 1,
         {[](auto& r) { r.showHistoryChanged(true); }, [](auto& r) { r.showOrdersChanged(true); }}, K::NewSalePage,
         "Orders Fulfillment", true, K::NewSalePage, "Point of Sale"},
        {"orders cleared keeps history", 1,
         {[](auto& r) { r.showHistoryChanged(true); }, [](auto& r) { r.showOrdersChanged(false); }}, K::NewSalePage,
         "Sales History", true, K::NewSalePage, "Point of Sale"},
        {"sale details from history", 1,
         {[](auto& r) { r.showHistoryChanged(true); }, [&](auto& r) { r.viewSale(id); }}, K::NewSalePage,
         "Sale Details", true, K::NewSalePage, "Sales History"},
        {"sale editor closes details", 1,
         {[](auto& r) { r.showOrdersChanged(true); }, [&](auto& r) { r.viewSale(id); },
          [&](auto& r) { r.editSale(id); }},
         K::NewSalePage, "Edit Sale", true, K::NewSalePage, "Orders Fulfillment"},
        {"stock list", 2, {}, K::StockPage, "Stock", false, K::None, {}},
        {"stock create", 2, {[](auto& r) { r.create(K::StockPage); }}, K::NewStockPage, "New Stock Item", true,
         K::StockPage, "Stock"},
        {"stock import", 2, {[](auto& r) { r.startImport(K::StockPage); }}, K::ImportStockPage, "Import Stock", true,
         K::StockPage, "Stock"},
        {"stock import saved", 2,
         {[](auto& r) { r.startImport(K::StockPage); }, [](auto& r) { r.saved(K::ImportStockPage); }}, K::StockPage,
         "Stock", false, K::None, {}},
        {"stock details", 2, {[&](auto& r) { r.view(K::StockPage, id); }}, K::ShowStockPage, "Stock Item", true,
         K::StockPage, "Stock"},
        {"stock details back", 2,
         {[&](auto& r) { r.view(K::StockPage, id); }, [](auto& r) { r.pageBack(K::ShowStockPage); }}, K::StockPage,
         "Stock", false, K::None, {}},
        {"stock details then edit", 2,
         {[&](auto& r) { r.view(K::StockPage, id); }, [](auto& r) { r.edit(K::ShowStockPage); }}, K::EditStockPage,
         "Edit Stock Item", true, K::StockPage, "Stock"},
        {"stock details, edit, cancel", 2,
         {[&](auto& r) { r.view(K::StockPage, id); }, [](auto& r) { r.edit(K::ShowStockPage); },
          [](auto& r) { r.cancel(K::EditStockPage); }},
         K::StockPage, "Stock", false, K::None, {}},
        {"stock restock from list", 2, {[&](auto& r) { r.restock(K::StockPage, id); }}, K::RestockStockPage,
         "Restock Item", true, K::StockPage, "Stock"},
        {"stock restock from details", 2,
         {[&](auto& r) { r.view(K::StockPage, id); }, [](auto& r) { r.restock(K::ShowStockPage); }},
         K::RestockStockPage, "Restock Item", true, K::StockPage, "Stock"},
        {"restock editor back shows the list", 2,
         {[&](auto& r) { r.view(K::StockPage, id); }, [](auto& r) { r.editRestock(K::ShowStockPage, "mov-7"); }},
         K::EditRestockStockPage, "Edit Restock", true, K::StockPage, "Stock"},
        {"restock editor saved", 2,
         {[&](auto& r) { r.view(K::StockPage, id); }, [](auto& r) { r.editRestock(K::ShowStockPage, "mov-7"); },
          [](auto& r) { r.saved(K::EditRestockStockPage); }},
         K::StockPage, "Stock", false, K::None, {}},
        {"purchase create", 3, {[](auto& r) { r.create(K::PurchasingPage); }}, K::NewPurchasePage, "New Purchase", true,
         K::PurchasingPage, "Purchasing"},
        {"purchase create saved", 3,
         {[](auto& r) { r.create(K::PurchasingPage); }, [](auto& r) { r.saved(K::NewPurchasePage); }},
         K::PurchasingPage, "Purchasing", false, K::None, {}},
        {"purchase details", 3, {[&](auto& r) { r.view(K::PurchasingPage, id); }}, K::ShowPurchasePage,
         "Purchase Order", true, K::PurchasingPage, "Purchasing"},
        {"purchase edit from list", 3, {[&](auto& r) { r.edit(K::PurchasingPage, id); }}, K::EditPurchasePage,
         "Edit Purchase", true, K::PurchasingPage, "Purchasing"},
        {"transaction details then edit", 4,
         {[&](auto& r) { r.view(K::FinancePage, id); }, [](auto& r) { r.edit(K::ShowTransactionPage); }},
         K::EditTransactionPage, "Edit Transaction", true, K::FinancePage, "Finances"},
        {"transaction edit saved returns to list", 4,
         {[&](auto& r) { r.view(K::FinancePage, id); }, [](auto& r) { r.edit(K::ShowTransactionPage); },
          [](auto& r) { r.saved(K::EditTransactionPage); }},
         K::FinancePage, "Finances", false, K::None, {}},
        {"employee create cancelled", 5,
         {[](auto& r) { r.create(K::EmployeePage); }, [](auto& r) { r.cancel(K::NewEmployeePage); }}, K::EmployeePage,
         "Employee", false, K::None, {}},
        {"employee details", 5, {[&](auto& r) { r.view(K::EmployeePage, id); }}, K::ShowEmployeePage, "Employee", true,
         K::EmployeePage, "Employee"},
        {"customer details back", 6,
         {[&](auto& r) { r.view(K::CustomerPage, id); }, [](auto& r) { r.pageBack(K::ShowCustomerPage); }},
         K::CustomerPage, "Customers", false, K::None, {}},
        {"customer new", 6, {[](auto& r) { r.create(K::CustomerPage); }}, K::NewCustomerPage, "New Customer", true,
         K::CustomerPage, "Customers"},
        {"supplier edit", 7, {[&](auto& r) { r.edit(K::SupplierPage, id); }}, K::EditSupplierPage, "Edit Supplier",
         true, K::SupplierPage, "Suppliers"},
        {"document create", 8, {[](auto& r) { r.create(K::DocumentsPage); }}, K::DocumentsPage, "New Document", true,
         K::DocumentsPage, "Documents"},
        {"document view then edit", 8,
         {[&](auto& r) { r.view(K::DocumentsPage, id); }, [&](auto& r) { r.edit(K::DocumentsPage, id); }},
         K::DocumentsPage, "Edit Document", true, K::DocumentsPage, "Documents"},
        {"document saved clears all", 8,
         {[&](auto& r) { r.view(K::DocumentsPage, id); }, [](auto& r) { r.saved(K::DocumentsPage); }},
         K::DocumentsPage, "Documents", false, K::None, {}},
        {"settings section", 9, {[](auto& r) { r.sectionChanged(SettingsSection::dangerZone); }}, K::SettingsPage,
         "Settings / Danger Zone", false, K::None, {}},
        // A callback of a page kind that does not own the action changes nothing.
        {"detail page cannot create", 6,
         {[&](auto& r) { r.view(K::CustomerPage, id); }, [](auto& r) { r.create(K::ShowCustomerPage); }},
         K::ShowCustomerPage, "Customer", true, K::CustomerPage, "Customers"},
    };

    for (const Row& row : rows) {
        // A fresh router for each row keeps counters and open records of one scenario out of the
        // next.
        SectionRouter router;
        // Selecting the section first matters because the callbacks never change selectedIndex:
        // without it a stock callback would set its field while the dashboard stayed on show.
        router.selectDestination(row.section);
        for (const Step& step : row.steps) {
            step(router);
        }
        // Built before the checks, so whichever one fails reports the row's name and the state it
        // was in.
        const QString where = QString::fromLatin1(row.name) + QStringLiteral(": ") + describe(router);
        // A failed QVERIFY2 returns from the test function, so the rows after the first failing
        // one are not run.
        QVERIFY2(router.page().kind == row.page, qPrintable(where));
        QVERIFY2(router.title() == row.title, qPrintable(where));
        QVERIFY2(router.hasBackAction() == row.back, qPrintable(where));
        // Rows without a back action stop here; their page and title have been checked already.
        if (row.back) {
            // Called once only, so the row states the result of a single step. For "sale details
            // from history" that is the history, not the till.
            router.back();
            const QString after = QString::fromLatin1(row.name) + QStringLiteral(" after back: ") + describe(router);
            QVERIFY2(router.page().kind == row.afterBack, qPrintable(after));
            QVERIFY2(router.title() == row.titleAfterBack, qPrintable(after));
        }
    }
}

// Checks the ids and keys of the page spec, which the table of scenarios leaves out, by walking
// one router through several sections.
void SectionRouterTest::pageArgumentsFollowTheState() {
    SectionRouter router;
    router.selectDestination(Sections::kStock);
    router.view(PageKind::StockPage, QStringLiteral("item-1"));
    // Only the movement id is passed. The router must take "item-1" from the open details, so the
    // spec below has to carry both ids.
    router.editRestock(PageKind::ShowStockPage, QStringLiteral("mov-9"));
    const PageSpec restock = router.page();
    QCOMPARE(restock.kind, PageKind::EditRestockStockPage);
    QCOMPARE(restock.recordId, OptionalId(QStringLiteral("item-1")));
    QCOMPARE(restock.restockId, OptionalId(QStringLiteral("mov-9")));
    // Section 2 with a refresh count of 0: neither choosing a section nor opening a record raises
    // the count.
    QCOMPARE(restock.key, QStringLiteral("section-2-0"));

    // Reuses the router with the restock editor still open; choosing another section has to drop
    // it.
    router.selectDestination(Sections::kSuppliers);
    router.view(PageKind::SupplierPage, QStringLiteral("sup-3"));
    // No id is given, as from a real details page, so "sup-3" can only reach the editor by way of
    // the view id.
    router.edit(PageKind::ShowSupplierPage);
    QCOMPARE(router.page().kind, PageKind::EditSupplierPage);
    QCOMPARE(router.page().recordId, OptionalId(QStringLiteral("sup-3")));
    // The id must be moved, not copied: a view id left behind would win over the editor in page().
    QCOMPARE(router.state().viewSupplierId, std::nullopt);

    router.selectDestination(Sections::kDashboard);
    // The inner key is set for the dashboard alone and follows the same refresh count, still 0
    // here.
    QCOMPARE(router.page().innerKey, QStringLiteral("dashboard-0"));
    QVERIFY(router.page().recordId == std::nullopt);

    // An index outside the ten sections is stored as given and must lead to an empty area, not to
    // a page of some other section.
    router.selectDestination(42);
    QCOMPARE(router.page().kind, PageKind::None);
}

void SectionRouterTest::choosingASectionClearsEveryModuleState() {
    SectionRouter router;
    // Writes the fields directly, which allows a mix over many sections that the callbacks would
    // not leave behind. The reference stays usable because the router assigns its state in place.
    ShellNavigation& s = router.state();
    s.showSalesHistory = true;
    s.viewSaleId = QStringLiteral("s");
    s.editStockId = QStringLiteral("i");
    s.creatingPurchase = true;
    s.viewTransactionId = QStringLiteral("t");
    s.editEmployeeId = QStringLiteral("e");
    s.viewCustomerId = QStringLiteral("c");
    s.creatingSupplier = true;
    s.editDocumentId = QStringLiteral("d");
    // These last three values are not defaults, so losing one of them when the section changes
    // would show in the comparison below.
    s.posReloadCounter = 4;
    s.refreshCounter = 2;
    s.settingsSection = SettingsSection::apiKeys;

    // Stock is not the settings section, so the settings choice must be kept as well.
    router.selectDestination(Sections::kStock);
    // Starts from the defaults and names just what may differ. The defaulted operator== compares
    // every field, so a flag or id set above that is not cleared makes the check fail.
    ShellNavigation expected;
    expected.selectedIndex = Sections::kStock;
    expected.posReloadCounter = 4;
    expected.refreshCounter = 2;
    expected.settingsSection = SettingsSection::apiKeys;
    QVERIFY(router.state() == expected);

    // Settings always opens on the business profile.
    router.sectionChanged(SettingsSection::dangerZone);
    // The danger zone was chosen just before, so the reset to the business profile can be seen and
    // is not merely the default.
    router.selectDestination(Sections::kSettings);
    QCOMPARE(router.state().settingsSection, SettingsSection::businessProfile);

    // Choosing the current section again returns it to its list.
    router.selectDestination(Sections::kCustomers);
    router.view(PageKind::CustomerPage, QStringLiteral("c1"));
    // The section index does not change here, so the return to the list comes wholly from clearing
    // the view id.
    router.selectDestination(Sections::kCustomers);
    QCOMPARE(router.page().kind, PageKind::CustomerPage);
}

// Two counters are watched: the refresh count, which must change the page key in any section, and
// the till's count, which must rise only in sections 1 and 2.
void SectionRouterTest::refreshGivesANewKeyAndReloadsTheTillInSalesAndStock() {
    struct Case {
        int section;
        // The till count expected after one refresh, starting from 0.
        int posReloads;
    };
    // Covers both sections that reload the till and three that do not, among them the first and
    // last section.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 1}, Case{6, 0}, Case{9, 0}}) {
        SectionRouter router;
        router.selectDestination(c.section);
        // Opens a record in one of the cases, so that the refresh has something it could wrongly
        // close.
        if (c.section == Sections::kCustomers) {
            router.view(PageKind::CustomerPage, QStringLiteral("c9"));
        }
        const QString before = router.page().key;
        router.refresh();
        QCOMPARE(router.state().posReloadCounter, c.posReloads);
        QVERIFY(router.page().key != before);
        // Fixes the exact form as well as the change: customers go from "section-6-0" to
        // "section-6-1".
        QCOMPARE(router.page().key, QStringLiteral("section-%1-1").arg(c.section));
        if (c.section == Sections::kCustomers) {
            // The details stay open; only the page is built afresh.
            QCOMPARE(router.page().kind, PageKind::ShowCustomerPage);
        }
    }

    // Only a deletion from the stock list raises the till's counter; saving
    // a stock form does not.
    SectionRouter router;
    router.selectDestination(Sections::kStock);
    // Brings the till count to 1, the value it must still have after all the forms below are
    // saved.
    router.stockChanged();
    for (const PageKind form : {PageKind::NewStockPage, PageKind::ImportStockPage, PageKind::EditStockPage,
                                PageKind::RestockStockPage, PageKind::EditRestockStockPage}) {
        // Opens the new item form each time, whichever form is then reported as saved. For the
        // other four kinds saved() clears a field that is not set and the form stays open, which
        // does not matter because only the counters are checked.
        router.create(PageKind::StockPage);
        router.saved(form);
    }
    QCOMPARE(router.state().posReloadCounter, 1);
    // The deletion must not touch the refresh count either, or the page on screen would get a new
    // key.
    QCOMPARE(router.state().refreshCounter, 0);
}

void SectionRouterTest::labelsOfSectionsAndSettings() {
    SectionRouter router;
    // The position in the list is the section number. Settings is left out because its label also
    // depends on the chosen settings section.
    const QStringList labels = {"Dashboard", "Point of Sale", "Stock",     "Purchasing", "Finances",
                                "Employee",  "Customers",     "Suppliers", "Documents"};
    for (int i = 0; i < labels.size(); ++i) {
        router.selectDestination(i);
        QCOMPARE(router.currentLabel(), labels[i]);
    }
    router.selectDestination(Sections::kSettings);
    // Lists all seven enumerators with their texts, so a changed label or a mixed-up case in the
    // switch is caught.
    const QList<QPair<SettingsSection, QString>> settings = {
        {SettingsSection::businessProfile, "Business Profile"}, {SettingsSection::drivers, "Printer Drivers"},
        {SettingsSection::posTemplates, "PoS Templates"},       {SettingsSection::receiptTemplates, "Receipt Templates"},
        {SettingsSection::notifications, "Notifications"},      {SettingsSection::apiKeys, "APIs"},
        {SettingsSection::dangerZone, "Danger Zone"},
    };
    for (const auto& [section, label] : settings) {
        // Changes only the settings choice while section 9 stays selected, which is enough to
        // change the label.
        router.sectionChanged(section);
        QCOMPARE(router.currentLabel(), QStringLiteral("Settings / ") + label);
    }
    // 12 lies past the last section, and the label must be empty, without the "Settings / "
    // prefix.
    router.selectDestination(12);
    QCOMPARE(router.currentLabel(), QString());
}

// Opens several things in a row without closing any, and checks that the newest one replaces the
// others.
void SectionRouterTest::atMostOneSubStatePerSection() {
    SectionRouter router;
    router.selectDestination(Sections::kStock);
    router.create(PageKind::StockPage);
    // The create flag is still set at this point; the restock must clear it, as page() would
    // otherwise go on showing the new item form.
    router.restock(PageKind::StockPage, QStringLiteral("i1"));
    // Refers to the live state, so the purchasing checks further down read it again without
    // fetching it anew.
    const ShellNavigation& s = router.state();
    // Adds up the six fields that each open a stock page. editRestockItemId is left out because it
    // only accompanies editRestockId and opens nothing by itself.
    const int stockStates = int(s.creatingStock) + int(s.importingStock) + int(bool(s.viewStockId)) +
                            int(bool(s.editStockId)) + int(bool(s.restockStockId)) + int(bool(s.editRestockId));
    QCOMPARE(stockStates, 1);

    router.selectDestination(Sections::kPurchasing);
    router.create(PageKind::PurchasingPage);
    // Three callbacks, all tagged as coming from the list: the edit must clear the create flag,
    // and the view after it must clear the edit id "p1", so only "p2" remains.
    router.edit(PageKind::PurchasingPage, QStringLiteral("p1"));
    router.view(PageKind::PurchasingPage, QStringLiteral("p2"));
    QVERIFY(!s.creatingPurchase);
    QCOMPARE(s.editPurchaseId, std::nullopt);
    QCOMPARE(s.viewPurchaseId, OptionalId(QStringLiteral("p2")));
}

// The router needs no widgets or windows, so a core application is enough and the test can run
// without a display.
QTEST_GUILESS_MAIN(SectionRouterTest)
#include "section_router_test.moc"
