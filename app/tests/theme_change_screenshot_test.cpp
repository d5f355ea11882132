// Pictures of the app's window at 1366 x 768, from real data on the real
// server, just after the user switched the theme through "Toggle Theme"
// (with its blend, run to its end): from light to dark, the till with the
// cart open and an amount typed (pos/till-after-theme-change.png), the stock
// list (stock/list-after-theme-change.png) and a supplier's detail
// (suppliers/detail-after-theme-change.png, beside suppliers/detail-dark.png,
// the same detail opened in the dark theme); from dark to light, a
// transaction's detail (finance/transaction-after-theme-change.png, beside
// finance/transaction-light.png) and an invoice's detail with two lines and
// a payment (documents/detail-after-theme-change.png, beside
// documents/detail-light.png). And the stock list in the light theme with
// the tooltip of a name its cell shortens shown over it
// (stock/list-tooltip-light.png).
//
// Each beside the same opened in the theme it was changed to, at the same
// size: the till's serial dialog of an item with serials, open while the
// theme changes from light to dark (pos/serial-dialog-*), an invoice with
// two lines and a payment in its form, light to dark (documents/form-lines-*),
// a new purchase order with two lines, dark to light (purchasing/form-lines-*),
// the new customer form, dark to light (customers/new-*), and the receipt
// templates of the settings, light to dark (settings/receipt-templates-*).
//
// And the hints of the till's own inputs in the light theme: the till with
// its cart empty (pos/till-light.png) and the serial dialog with its search
// empty (pos/serial-dialog-light.png).

#include "app/app_pages.hpp"
#include "app/core/auth/ui/models/auth_models.hpp"
#include "app/core/backend/api_frame.hpp"
#include "app/core/backend/backend_process_manager.hpp"
#include "app/documents/ui/pages/documents.hpp"
#include "app/documents/ui/pages/show_document.hpp"
#include "app/pos/ui/pages/sale/serial_dialog.hpp"
#include "app/purchasing/ui/pages/purchase_entries.hpp"
#include "app/purchasing/ui/pages/purchase_form_page.hpp"
#include "app/shared/shell/page_registry.hpp"
#include "app/pos/ui/pages/sale/cart_panel.hpp"
#include "app/pos/ui/pages/sale/pos_terminal.hpp"
#include "app/finance/ui/pages/finance_page.hpp"
#include "app/finance/ui/pages/show_transaction_page.hpp"
#include "app/shared/shell/app_shell.hpp"
#include "app/shared/shell/veltmark_app.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/shared/widgets/table_cells.hpp"
#include "app/stock/ui/pages/stock_page.hpp"
#include "app/suppliers/ui/pages/show_supplier_page.hpp"
#include "app/suppliers/ui/pages/supplier_page.hpp"
#include "app/tests/sample_records.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/product_picture.hpp"
#include "app/tests/support/real_backend.hpp"
#include "app/tests/support/run.hpp"
#include "app/tests/support/settled_shot.hpp"
#include "app/tests/support/test_home.hpp"
#include "app/tests/support/virtual_screen.hpp"

#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <cstdlib>
#include <functional>
#include <memory>

class ThemeChangeScreenshotTest : public QObject {
    Q_OBJECT

private slots:
    /// One server for both cases; each has a business of its own.
    void initTestCase();
    void screenshotsAfterThemeChange();
    void formsAfterThemeChange();

private:
    QString item(const QString& name, const QString& category, double quantity, double price, const QColor& colour);
    void save(const QImage& image, const QString& name);
    /// "Toggle Theme" as the user chooses it, and the blend run to its end.
    void toggleToDark(VeltmarkApp& window);
    /// The picture of a page after a change of theme and the one of the same
    /// page opened in that theme hardly differ.
    void expectAlike(const QImage& changed, const QImage& built, const QString& what);
    /// "Toggle Theme" until the theme shown is the dark one or the light one.
    void showTheme(VeltmarkApp& window, bool dark);
    /// The detail of the document `id`, opened from the documents list,
    /// loaded and settled.
    documents_ui::ShowDocumentPage* openDocument(VeltmarkApp& window, const QString& id);
    /// The page of one record opened from its list in the shell's section
    /// `section` (the list's view action with `id`), loaded and settled.
    template <class List, class Detail>
    Detail* openDetail(VeltmarkApp& window, int section, const QString& id);

    /// Saves `after` (what `open` opened in the other theme, pictured
    /// after the change to `dark`) and `built` (opened in it).
    void savePair(const std::function<QWidget*()>& open, bool dark, const QString& after, const QString& built);

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<RealBackend> m_backend;
    QTemporaryDir m_temp;
    RealBackend::Owner m_owner;
    QString m_dir;
};

void ThemeChangeScreenshotTest::initTestCase() {
    if (const QString reason = RealBackend::unavailableReason(); !reason.isEmpty()) {
        QSKIP(qPrintable(reason));
    }
    m_home = std::make_unique<TestHome>();
    BackendProcessManager::resetForTesting();
    m_backend = std::make_unique<RealBackend>(*m_home);
    QString error;
    QVERIFY2(m_backend->start(&error), qPrintable(error));
    m_dir = VirtualScreen::screenshotDir().isEmpty() ? m_temp.path() : VirtualScreen::screenshotDir();
    registerAppPages(PageRegistry::instance());
}

void ThemeChangeScreenshotTest::savePair(const std::function<QWidget*()>& open, bool dark, const QString& after,
                                         const QString& built) {
    ThemeController* theme = ThemeController::instance();
    theme->setMode(dark ? ThemeMode::light : ThemeMode::dark, false);
    std::unique_ptr<QWidget> changed(open());
    QVERIFY2(changed != nullptr, qPrintable(after + QStringLiteral(": its load never came")));
    QVERIFY(waitSettled(changed.get()));
    theme->setMode(dark ? ThemeMode::dark : ThemeMode::light);
    QVERIFY(theme->animating());
    QTRY_VERIFY(!theme->animating());
    const QImage changedShot = grabSettled(changed.get());
    changed.reset();
    std::unique_ptr<QWidget> fresh(open());
    QVERIFY2(fresh != nullptr, qPrintable(built + QStringLiteral(": its load never came")));
    const QImage builtShot = grabSettled(fresh.get());
    QCOMPARE(changedShot.size(), builtShot.size());
    save(changedShot, after);
    save(builtShot, built);
}

QString ThemeChangeScreenshotTest::item(const QString& name, const QString& category, double quantity, double price,
                                        const QColor& colour) {
    StockItemDraft draft;
    draft.name = name;
    draft.category = category;
    draft.brand = QStringLiteral("Veltmark");
    draft.quantity = quantity;
    draft.costPrice = price * 0.7;
    draft.sellingPrice = price;
    draft.lowStockThreshold = 5;
    draft.imageName = name + QStringLiteral(".png");
    draft.imageData = productPicture(colour);
    return run(StockApiClient().createItem(m_owner.token, m_owner.businessId, draft)).id;
}

void ThemeChangeScreenshotTest::save(const QImage& image, const QString& name) {
    QVERIFY2(!image.isNull(), qPrintable(name + QStringLiteral(" never settled")));
    const QString path = QDir(m_dir).filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QVERIFY(image.save(path));
}

void ThemeChangeScreenshotTest::toggleToDark(VeltmarkApp& window) {
    ThemeController* theme = ThemeController::instance();
    QVERIFY(!theme->effectiveDark());
    window.toggleTheme();
    QVERIFY(theme->animating());
    QTRY_VERIFY(!theme->animating());
    QVERIFY(theme->effectiveDark());
}

void ThemeChangeScreenshotTest::expectAlike(const QImage& changed, const QImage& built, const QString& what) {
    QCOMPARE(changed.size(), built.size());
    // Pixels a channel apart by more than 40: none but a stray edge.
    qint64 apart = 0;
    for (int y = 0; y < changed.height(); ++y) {
        for (int x = 0; x < changed.width(); ++x) {
            const QRgb a = changed.pixel(x, y);
            const QRgb b = built.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) > 40 || std::abs(qGreen(a) - qGreen(b)) > 40 ||
                std::abs(qBlue(a) - qBlue(b)) > 40) {
                ++apart;
            }
        }
    }
    const double share = double(apart) / (double(changed.width()) * changed.height());
    QVERIFY2(share < 0.001, qPrintable(QStringLiteral("%1 after the change: %2% of its pixels differ from it opened so")
                                           .arg(what)
                                           .arg(share * 100, 0, 'f', 2)));
}

void ThemeChangeScreenshotTest::showTheme(VeltmarkApp& window, bool dark) {
    ThemeController* theme = ThemeController::instance();
    if (theme->effectiveDark() != dark) {
        window.toggleTheme();
        QVERIFY(theme->animating());
        QTRY_VERIFY(!theme->animating());
    }
    QCOMPARE(theme->effectiveDark(), dark);
}

template <class List, class Detail>
Detail* ThemeChangeScreenshotTest::openDetail(VeltmarkApp& window, int section, const QString& id) {
    const auto shown = [&window]<class Page>(Page*) -> Page* {
        for (Page* page : window.findChildren<Page*>()) {
            if (page->isVisible()) {
                return page;
            }
        }
        return nullptr;
    };
    window.shell()->selectDestination(section);
    List* list = nullptr;
    [&] { QTRY_VERIFY((list = shown(static_cast<List*>(nullptr))) != nullptr); }();
    if (list == nullptr) {
        return nullptr;
    }
    list->context().onView(id);
    Detail* detail = nullptr;
    [&] { QTRY_VERIFY((detail = shown(static_cast<Detail*>(nullptr))) != nullptr); }();
    if (detail == nullptr) {
        return nullptr;
    }
    [&] { QTRY_VERIFY(!detail->loading()); }();
    if (!waitSettled(&window)) {
        return nullptr;
    }
    return detail;
}

documents_ui::ShowDocumentPage* ThemeChangeScreenshotTest::openDocument(VeltmarkApp& window, const QString& id) {
    // From another section, so that the documents page is made anew.
    window.shell()->selectDestination(Sections::kDashboard);
    window.shell()->selectDestination(Sections::kDocuments);
    documents_ui::DocumentsPage* list = nullptr;
    [&] { QTRY_VERIFY((list = window.findChild<documents_ui::DocumentsPage*>()) != nullptr && list->isVisible()); }();
    if (list == nullptr || !list->context().onView) {
        return nullptr;
    }
    list->context().onView(id);
    documents_ui::ShowDocumentPage* detail = nullptr;
    const auto shownDetail = [&window]() -> documents_ui::ShowDocumentPage* {
        for (auto* page : window.findChildren<documents_ui::ShowDocumentPage*>()) {
            if (page->isVisible() && page->document().has_value()) {
                return page;
            }
        }
        return nullptr;
    };
    [&] { QTRY_VERIFY((detail = shownDetail()) != nullptr); }();
    if (detail == nullptr || !waitSettled(&window)) {
        return nullptr;
    }
    return detail;
}

void ThemeChangeScreenshotTest::screenshotsAfterThemeChange() {
    m_owner = m_backend->createMember(QStringLiteral("shop@example.com"), QStringLiteral("Kampala Electronics"));

    const QString charger =
        item(QStringLiteral("USB-C Charger 65W"), QStringLiteral("Accessories"), 24, 85000, QColor(0x3B, 0x82, 0xF6));
    const QString cable =
        item(QStringLiteral("Braided Cable 2m"), QStringLiteral("Accessories"), 60, 15000, QColor(0xF5, 0x9E, 0x0B));
    item(QStringLiteral("Wireless Mouse"), QStringLiteral("Accessories"), 3, 45000, QColor(0x10, 0xB9, 0x81));
    const QString laptop =
        item(QStringLiteral("ThinkPad E14 Laptop"), QStringLiteral("Computers"), 5, 2850000, QColor(0x64, 0x74, 0x8B));
    item(QStringLiteral("27\" Monitor"), QStringLiteral("Computers"), 7, 980000, QColor(0x8B, 0x5C, 0xF6));
    item(QStringLiteral("Mechanical Keyboard"), QStringLiteral("Computers"), 0, 210000, QColor(0xEF, 0x44, 0x44));
    item(QStringLiteral("Bluetooth Speaker"), QStringLiteral("Audio"), 9, 120000, QColor(0xEC, 0x48, 0x99));
    item(QStringLiteral("Earbuds Pro"), QStringLiteral("Audio"), 15, 175000, QColor(0x14, 0xB8, 0xA6));

    ThemeController::instance()->setMode(ThemeMode::light, false);
    AuthBusiness business;
    business.id = m_owner.businessId;
    business.name = QStringLiteral("Kampala Electronics");
    business.role = QStringLiteral("Owner");
    VeltmarkApp window(SavedSession{m_owner.token, business}, AppClients::instance().auth);
    window.move(0, 0);
    window.resize(1366, 768);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(window.shell() != nullptr);
    AppShell* shell = window.shell();
    // The light theme, chosen: "Toggle Theme" then goes to the dark one.
    window.toggleTheme();
    QTRY_VERIFY(!ThemeController::instance()->animating());
    if (ThemeController::instance()->effectiveDark()) {
        window.toggleTheme();
        QTRY_VERIFY(!ThemeController::instance()->animating());
    }

    // The till with three lines, the cart open and an amount typed.
    shell->selectDestination(1);
    till::PosTerminal* terminal = nullptr;
    QTRY_VERIFY((terminal = window.findChild<till::PosTerminal*>()) != nullptr);
    till::TillController* c = terminal->controller();
    QTRY_VERIFY(!c->loadingProducts() && !c->catalogue().loading() && !c->loadingTemplates());
    // Its cart empty first, in the light theme: the search's hint on the
    // till's own input ground.
    QVERIFY(c->cart().isEmpty());
    for (const QLineEdit* field : terminal->findChildren<QLineEdit*>()) {
        if (field->isVisible() && !field->placeholderText().isEmpty()) {
            QCOMPARE(field->palette().color(QPalette::PlaceholderText), AppTheme::light().placeholder());
        }
    }
    save(grabSettled(&window), QStringLiteral("pos/till-light.png"));
    c->addToCart(laptop);
    c->addToCart(cable);
    c->addToCart(cable);
    c->addToCart(charger);
    c->setCartPanelOpen(true);
    terminal->finishAnimations();
    QTRY_VERIFY(terminal->cartPanel()->totals() != nullptr);
    QLineEdit* paid = terminal->cartPanel()->totals()->amountPaidField();
    paid->setFocus();
    QTest::keyClicks(paid, QStringLiteral("3000000"));
    const QString typed = paid->text();
    // The toasts of the picks slide away before the picture.
    const auto toastShown = [&window] {
        const QList<TopToastBanner*> banners = window.findChildren<TopToastBanner*>();
        return std::any_of(banners.cbegin(), banners.cend(), [](const TopToastBanner* b) { return b->isVisible(); });
    };
    QTRY_VERIFY(!toastShown());
    toggleToDark(window);
    QCOMPARE(terminal->cartPanel()->totals()->amountPaidField()->text(), typed);
    save(grabSettled(&window), QStringLiteral("pos/till-after-theme-change.png"));

    // The stock list, after the same change from light to dark.
    window.toggleTheme();
    QTRY_VERIFY(!ThemeController::instance()->animating());
    QVERIFY(!ThemeController::instance()->effectiveDark());
    shell->selectDestination(2);
    StockPage* stock = nullptr;
    QTRY_VERIFY((stock = window.findChild<StockPage*>()) != nullptr);
    QTRY_VERIFY(!stock->loading() && stock->items().size() == 8);
    QVERIFY(waitSettled(&window));
    toggleToDark(window);
    save(grabSettled(&window), QStringLiteral("stock/list-after-theme-change.png"));

    // A supplier's detail, opened in the light theme and changed to the
    // dark one; then opened again in the dark theme.
    const SupplierDraft supplier = sampleSupplier();
    const QString supplierId =
        run(AppClients::instance().suppliers.createSupplier(m_owner.token, m_owner.businessId, supplier)).id;
    showTheme(window, false);
    ShowSupplierPage* supplierPage =
        openDetail<SupplierPage, ShowSupplierPage>(window, Sections::kSuppliers, supplierId);
    QVERIFY(supplierPage != nullptr && supplierPage->supplier().has_value());
    toggleToDark(window);
    const QImage supplierChanged = grabSettled(&window);
    save(supplierChanged, QStringLiteral("suppliers/detail-after-theme-change.png"));
    supplierPage = openDetail<SupplierPage, ShowSupplierPage>(window, Sections::kSuppliers, supplierId);
    QVERIFY(supplierPage != nullptr && supplierPage->supplier().has_value());
    const QImage supplierBuilt = grabSettled(&window);
    save(supplierBuilt, QStringLiteral("suppliers/detail-dark.png"));
    expectAlike(supplierChanged, supplierBuilt, QStringLiteral("the supplier's detail"));

    // A transaction's detail, opened in the dark theme and changed to the
    // light one; then opened again in the light theme.
    const FinanceTransactionDraft income = sampleIncome();
    const QString transactionId =
        run(AppClients::instance().finance.createTransaction(m_owner.token, m_owner.businessId, income)).id;
    ShowTransactionPage* transaction =
        openDetail<FinancePage, ShowTransactionPage>(window, Sections::kFinances, transactionId);
    QVERIFY(transaction != nullptr && transaction->record().has_value());
    showTheme(window, false);
    const QImage transactionChanged = grabSettled(&window);
    save(transactionChanged, QStringLiteral("finance/transaction-after-theme-change.png"));
    transaction = openDetail<FinancePage, ShowTransactionPage>(window, Sections::kFinances, transactionId);
    QVERIFY(transaction != nullptr && transaction->record().has_value());
    const QImage transactionBuilt = grabSettled(&window);
    save(transactionBuilt, QStringLiteral("finance/transaction-light.png"));
    expectAlike(transactionChanged, transactionBuilt, QStringLiteral("the transaction's detail"));

    // An invoice with two lines and a payment, opened in the dark theme and
    // changed to the light one; then opened again in the light theme.
    CustomerDraft customer;
    customer.name = QStringLiteral("Margaret Nakato");
    customer.phone = QStringLiteral("0772 410 118");
    const QString customerId =
        run(AppClients::instance().customers.createCustomer(m_owner.token, m_owner.businessId, customer)).id;
    const QString invoiceId =
        run(AppClients::instance().documents.createDocument(
                m_owner.token, m_owner.businessId,
                sampleDocument(QStringLiteral("invoice"), customerId, customer.name,
                               {{laptop, QStringLiteral("ThinkPad E14 Laptop"), 2, 2850000},
                                {charger, QStringLiteral("USB-C Charger 65W"), 3, 85000}},
                               1500000)))
            .id;
    showTheme(window, true);
    documents_ui::ShowDocumentPage* invoice = openDocument(window, invoiceId);
    QVERIFY(invoice != nullptr);
    QCOMPARE(invoice->document()->items.size(), 2);
    QCOMPARE(invoice->document()->payments.size(), 1);
    showTheme(window, false);
    const QImage invoiceChanged = grabSettled(&window);
    save(invoiceChanged, QStringLiteral("documents/detail-after-theme-change.png"));
    invoice = openDocument(window, invoiceId);
    QVERIFY(invoice != nullptr);
    const QImage invoiceBuilt = grabSettled(&window);
    save(invoiceBuilt, QStringLiteral("documents/detail-light.png"));
    expectAlike(invoiceChanged, invoiceBuilt, QStringLiteral("the invoice's detail"));

    // The stock list in the light theme, the pointer resting on a name
    // its cell shortens: its tooltip, drawn over the window where it shows.
    const QString longName = QStringLiteral("Heavy-duty extension cable with surge protector, 5 metres");
    item(longName, QStringLiteral("Electrical"), 12, 65000, QColor(0xF9, 0x73, 0x16));
    shell->selectDestination(Sections::kDashboard);
    shell->selectDestination(Sections::kStock);
    QTRY_VERIFY((stock = window.findChild<StockPage*>()) != nullptr && stock->isVisible());
    QTRY_VERIFY(!stock->loading() && stock->items().size() == 9);
    QVERIFY(waitSettled(&window));
    ui::ElidedLabel* cell = nullptr;
    for (ui::ElidedLabel* label : stock->findChildren<ui::ElidedLabel*>()) {
        if (label->isVisible() && label->text() == longName) {
            cell = label;
        }
    }
    QVERIFY(cell != nullptr);
    QVERIFY2(cell->elided(), "the long name is shown whole");
    const QPoint at(cell->width() / 2, cell->height() / 2);
    QHelpEvent hover(QEvent::ToolTip, at, cell->mapToGlobal(at));
    QApplication::sendEvent(cell, &hover);
    QWidget* tip = nullptr;
    QTRY_VERIFY((tip = shownTooltip()) != nullptr);
    QVERIFY(waitSettled(tip));
    QImage shot = grabSettled(&window);
    QVERIFY(!shot.isNull());
    {
        QPainter painter(&shot);
        painter.drawPixmap(tip->mapToGlobal(QPoint(0, 0)) - window.mapToGlobal(QPoint(0, 0)), tip->grab());
    }
    save(shot, QStringLiteral("stock/list-tooltip-light.png"));
}

void ThemeChangeScreenshotTest::formsAfterThemeChange() {
    m_owner = m_backend->createMember(QStringLiteral("forms@example.com"), QStringLiteral("Kampala Electronics"));

    StockItemDraft phone;
    phone.name = QStringLiteral("Galaxy A54 5G");
    phone.category = QStringLiteral("Phones");
    phone.brand = QStringLiteral("Samsung");
    phone.trackingType = QStringLiteral("serial");
    phone.serials = {QStringLiteral("R58W31KQ2ZM"), QStringLiteral("R58W31KQ3AP"), QStringLiteral("R58W31KQ4BX"),
                     QStringLiteral("R58W31KQ5CD")};
    phone.quantity = phone.serials.size();
    phone.costPrice = 1150000;
    phone.sellingPrice = 1450000;
    const StockItem phoneItem = run(StockApiClient().createItem(m_owner.token, m_owner.businessId, phone));
    const QString charger =
        item(QStringLiteral("USB-C Charger 65W"), QStringLiteral("Accessories"), 24, 85000, QColor(0x3B, 0x82, 0xF6));
    const QStringList serials =
        run(StockApiClient().listAvailableSerials(m_owner.token, m_owner.businessId, phoneItem.id));
    QCOMPARE(serials.size(), 4);

    CustomerDraft customer;
    customer.name = QStringLiteral("Margaret Nakato");
    customer.phone = QStringLiteral("0772 410 118");
    const QString customerId =
        run(AppClients::instance().customers.createCustomer(m_owner.token, m_owner.businessId, customer)).id;
    const QString invoiceId = run(AppClients::instance().documents.createDocument(
                                      m_owner.token, m_owner.businessId,
                                      sampleDocument(QStringLiteral("invoice"), customerId, customer.name,
                                                     {{phoneItem.id, phone.name, 2, 1450000},
                                                      {charger, QStringLiteral("USB-C Charger 65W"), 3, 85000}},
                                                     1500000)))
                                  .id;

    // A page of the section as the shell shows it, at the window's size,
    // its load come.
    const auto page = [this](PageKind kind, const std::function<void(PageContext&)>& with) {
        return [this, kind, with]() -> QWidget* {
            PageContext ctx;
            ctx.kind = kind;
            ctx.accessToken = m_owner.token;
            ctx.businessId = m_owner.businessId;
            ctx.standalone = false;
            ctx.isOwner = true;
            if (with) {
                with(ctx);
            }
            QWidget* built = PageRegistry::instance().build(ctx);
            built->move(0, 0);
            built->resize(1366, 768);
            built->show();
            if (!QTest::qWaitFor([] { return api::callsInFlight() == 0; }, kEventWaitMs)) {
                delete built;
                return nullptr;
            }
            return built;
        };
    };

    // The serial dialog in the light theme, its search empty: its hint on
    // the till's own input ground.
    ThemeController::instance()->setMode(ThemeMode::light, false);
    {
        till::SerialSelectionDialog dialog(QStringLiteral("Galaxy A54 5G"), serials);
        dialog.open();
        QCOMPARE(dialog.searchField()->palette().color(QPalette::PlaceholderText), AppTheme::light().placeholder());
        save(grabSettled(&dialog), QStringLiteral("pos/serial-dialog-light.png"));
    }
    savePair(
        [&serials]() -> QWidget* {
            auto* dialog = new till::SerialSelectionDialog(QStringLiteral("Galaxy A54 5G"), serials);
            dialog->open();
            return dialog;
        },
        true, QStringLiteral("pos/serial-dialog-after-theme-change.png"), QStringLiteral("pos/serial-dialog-dark.png"));
    savePair(page(PageKind::DocumentsPage, [&](PageContext& ctx) { ctx.editId = invoiceId; }), true,
             QStringLiteral("documents/form-lines-after-theme-change.png"), QStringLiteral("documents/form-lines-dark.png"));
    savePair(
        [&]() -> QWidget* {
            QWidget* built = page(PageKind::NewPurchasePage, {})();
            auto* form = qobject_cast<PurchaseFormPage*>(built);
            while (form != nullptr && form->lines().size() < 2) {
                form->addItem();
            }
            if (form != nullptr) {
                const QStringList names{QStringLiteral("Galaxy A54 5G"), QStringLiteral("USB-C Charger 65W")};
                for (int i = 0; i < 2; ++i) {
                    form->lines()[i]->nameField()->setText(names[i]);
                    // Typed, as the user does: the line's total follows.
                    const std::pair<QLineEdit*, QString> typed[] = {
                        {form->lines()[i]->quantityField(), QString::number(5 * (i + 1))},
                        {form->lines()[i]->costField(), i == 0 ? QStringLiteral("1150000") : QStringLiteral("52000")}};
                    for (const auto& [field, text] : typed) {
                        field->clear();
                        QTest::keyClicks(field, text);
                    }
                }
            }
            return built;
        },
        false, QStringLiteral("purchasing/form-lines-after-theme-change.png"), QStringLiteral("purchasing/form-lines-light.png"));
    savePair(page(PageKind::NewCustomerPage, {}), false, QStringLiteral("customers/new-after-theme-change.png"),
             QStringLiteral("customers/new-light.png"));
    savePair(page(PageKind::SettingsPage, [](PageContext& ctx) { ctx.section = SettingsSection::receiptTemplates; }), true,
             QStringLiteral("settings/receipt-templates-after-theme-change.png"),
             QStringLiteral("settings/receipt-templates-dark.png"));
    ThemeController::instance()->setMode(ThemeMode::light, false);
}

int main(int argc, char* argv[]) {
    return runOnVirtualScreen(argc, argv, [&] {
        AppFonts::load();
        ThemeChangeScreenshotTest test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "theme_change_screenshot_test.moc"
