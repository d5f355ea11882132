// The Customers and Documents sections drawn by a real X server in the app's
// window, from data made through the real server: the pictures the issue
// names, kept in the screenshot folder (VELTMARK_SCREENSHOT_DIR, else
// docs/screenshots) under customers/ and documents/, and both lists as a
// 1366 x 768 window shows them under wide-1366/. The new customer form's
// date picker is taken from the screen, open over the window, in both themes,
// and in dark with its year editor open; an invoice's detail shows a
// customer's name that wraps to two lines; a new shop's list of one customer
// keeps its row as high as any.

#include "app/customers/ui/customer_pages.hpp"
#include "app/customers/ui/pages/customer.hpp"
#include "app/customers/ui/pages/customer_form.hpp"
#include "app/customers/ui/pages/new_customer.hpp"
#include "app/customers/ui/pages/show_customer.hpp"
#include "app/customers/ui/testing/page_test_support.hpp"
#include "app/documents/ui/document_pages.hpp"
#include "app/documents/ui/pages/document_form.hpp"
#include "app/documents/ui/pages/document_lines.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/documents/ui/pages/documents.hpp"
#include "app/documents/ui/pages/new_document.hpp"
#include "app/documents/ui/pages/show_document.hpp"
#include "app/shared/shell/app_shell.hpp"
#include "app/shared/shell/page_registry.hpp"
#include "app/shared/shell/veltmark_app.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/stock/api/stock_api_client.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/figure_cells.hpp"
#include "app/tests/support/run.hpp"
#include "app/tests/support/settled_shot.hpp"
#include "app/tests/support/virtual_screen.hpp"

#include <QApplication>
#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QCompleter>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Ids of records made by seed() that the test opens later: the customer whose detail and form are
// drawn, and the invoice that is viewed and then edited. Both come from the records createCustomer
// and createDocument return, so they can be matched against the lists.
struct Seeded {
    QString customerId;
    QString invoiceId;
};

// Creates 7 customers, 3 stock items and 5 documents in the owner's business, in that order,
// because document lines carry the stock items' ids and documents the customers' ids. The test
// waits for exactly 7 and 5 list entries, and later for 8 customers and 4 stock items, so adding
// or removing a record here means changing those counts too.
Seeded seed(const PageTestBackend& env) {
    const QString token = env.owner.token;
    const QString business = env.owner.businessId;
    const CustomerApiClient customers;
    struct C {
        const char* name;
        const char* phone;
        const char* email;
        const char* source;
        const char* status;
        const char* type;
        double credit;
        double opening;
    };
    // The order matters: the documents below pick customers by position, so made[3] is Kato
    // Builders Ltd. That entry's double phone number is the longest value in the Phone column, one
    // of those checked for being cut off at 1366 x 768.
    const QList<C> people{
        {"Amina Nakato", "0772 100200", "amina@nakato.ug", "Referral", "VIP", "Wholesale", 2500000, 450000},
        {"Brian Okello", "0701 334455", "brian.okello@mail.ug", "Walk-in", "Active", "Retail", 0, 0},
        {"Grace Atim", "0782 556677", "", "Instagram", "Active", "Retail", 500000, 0},
        {"Kato Builders Ltd", "+256 414 220 011 / +256 772 220 011", "orders@katobuilders.ug", "Referral", "Active", "Corporate", 10000000, 1200000},
        {"Sarah Namuli", "0757 901234", "sarah.n@mail.ug", "Walk-in", "Inactive", "Retail", 0, 0},
        {"Moses Ssali", "0772 443322", "moses@ssali.co.ug", "Facebook", "Blocked", "Wholesale", 0, 300000},
        {"Joy Akello", "0703 118822", "joy.akello@mail.ug", "Instagram", "Active", "Retail", 0, 0},
    };
    Seeded out;
    QList<CustomerRecord> made;
    for (const C& c : people) {
        CustomerDraft d;
        d.customerSince = QDate(2025, 2, 14).startOfDay();
        d.customerType = QString::fromUtf8(c.type);
        d.name = QString::fromUtf8(c.name);
        d.phone = QString::fromUtf8(c.phone);
        d.email = QString::fromUtf8(c.email);
        d.source = QString::fromUtf8(c.source);
        d.status = QString::fromUtf8(c.status);
        d.creditLimit = c.credit;
        d.openingBalance = c.opening;
        // Only corporate customers get a company, equal to their name; the others keep an empty
        // one.
        d.company = d.customerType == QLatin1String("Corporate") ? d.name : QString();
        d.address = QStringLiteral("Plot 12, Kampala Road");
        d.notes = QStringLiteral("Prefers delivery before noon.");
        // run() hands back each stored record before the next customer is sent, so `made` has the
        // same order as `people`.
        made.append(run(customers.createCustomer(token, business, d)));
    }
    out.customerId = made.first().id;

    const StockApiClient stock;
    QList<StockItem> items;
    for (const auto& [name, price, qty] : QList<std::tuple<QString, double, double>>{
             {QStringLiteral("Cement 50kg"), 38000, 120}, {QStringLiteral("Iron sheet 28G"), 52000, 60},
             {QStringLiteral("Emulsion paint 20L"), 185000, 14}}) {
        StockItemDraft d;
        d.name = name;
        d.brand = QStringLiteral("Hima");
        d.category = QStringLiteral("Building");
        d.sellingPrice = price;
        // The cost is 80% of the selling price: cement sold at 38000 costs 30400.
        d.costPrice = price * 0.8;
        d.quantity = qty;
        items.append(run(stock.createItem(token, business, d)));
    }

    const DocumentsApiClient documents;
    // One document line for stock item `i` (0 cement, 1 iron sheet, 2 paint) at its full selling
    // price. It reads `items` by reference and without a bounds check, so `i` must stay below 3.
    auto line = [&](int i, double qty) {
        DocumentItemDraft l;
        l.stockItemId = items[i].id;
        l.itemName = items[i].name;
        l.quantity = qty;
        l.unitPrice = items[i].sellingPrice;
        return l;
    };
    // Stores one document. The due date is 14 days after issue, so 5 March gives 19 March, and the
    // tax of 18000 and discount of 10000 are the same for every document, whatever its lines come
    // to.
    auto make = [&](const QString& type, const CustomerRecord& c, QList<DocumentItemDraft> lines, double paid,
                    const QString& status, QDate issue) {
        DocumentDraft d;
        d.documentType = type;
        d.customerId = c.id;
        d.customerName = c.name;
        d.customerPhone = c.phone;
        d.issueDate = issue.startOfDay();
        d.dueDate = issue.addDays(14).startOfDay();
        d.status = status;
        d.items = lines;
        d.taxAmount = 18000;
        d.discountAmount = 10000;
        d.notes = QStringLiteral("Delivery to site within 3 days.");
        // With `paid` at 0 the document gets no payment entry at all, rather than one of amount 0.
        if (paid > 0) {
            DocumentPaymentDraft p;
            p.method = QStringLiteral("Mobile Money");
            p.amount = paid;
            p.reference = QStringLiteral("MM-20931");
            p.createdAt = QDateTime(issue, QTime(11, 30));
            d.payments = {p};
        }
        return run(documents.createDocument(token, business, d));
    };
    const QDate day(2025, 3, 5);
    // The invoice shown in the detail and form pictures: 20 x 38000 + 6 x 52000 = 1072000 in
    // lines, with 500000 paid, so its detail has two lines and a payment to draw. It belongs to
    // made[0], the customer whose own detail page is drawn as well.
    out.invoiceId = make(QStringLiteral("invoice"), made[0], {line(0, 20), line(1, 6)}, 500000, QStringLiteral("Sent"), day).id;
    // The largest document: 40 x 52000 + 4 x 185000 = 2820000 in lines, which gives the list's
    // Total column its widest figure.
    make(QStringLiteral("quotation"), made[3], {line(1, 40), line(2, 4)}, 0, QStringLiteral("Draft"), day.addDays(2));
    make(QStringLiteral("invoice"), made[1], {line(0, 2)}, 94000, QStringLiteral("Accepted"), day.addDays(3));
    make(QStringLiteral("quotation"), made[2], {line(2, 1)}, 0, QStringLiteral("Void"), day.addDays(5));
    make(QStringLiteral("invoice"), made[6], {line(0, 10), line(2, 2)}, 0, QStringLiteral("Draft"), day.addDays(6));
    return out;
}

/// The session of the business's owner, as the app keeps it.
SavedSession ownersSession(const QString& token, const QString& businessId, const QString& name) {
    // Builds the session by hand, so a window starts signed in and the test can use its shell
    // without going through a sign-in form.
    AuthBusiness business;
    business.id = businessId;
    business.name = name;
    business.role = QStringLiteral("Owner");
    return SavedSession{token, business};
}

/// The page of the shell's `section`, opened; null when it is no `Page`.
template <typename Page>
Page* openSection(AppShell* shell, int section) {
    // The page is read only after rebuildNow(), so that it is the one of the section just
    // selected. A page of another class makes the cast null, which is why callers check the result
    // before using it.
    shell->selectDestination(section);
    shell->rebuildNow();
    return qobject_cast<Page*>(shell->currentPage());
}

/// The long names a new invoice picks: a customer and a stock item.
void seedLongNames(const PageTestBackend& env) {
    // Called only after the customer list has been counted and drawn, since it adds an eighth
    // customer and a fourth stock item. The names are long enough that a field has to choose which
    // part to show.
    CustomerDraft customer;
    customer.customerSince = QDate(2025, 2, 14).startOfDay();
    customer.customerType = QStringLiteral("Corporate");
    customer.name = QStringLiteral("Margaret Nakato-Ssemwogerere Trading Company");
    customer.company = customer.name;
    customer.phone = QStringLiteral("0772 908 441");
    customer.source = QStringLiteral("Referral");
    customer.status = QStringLiteral("Active");
    // The temporary client lives until the end of this full expression, and run() has returned the
    // result by then, so the client outlasts the request it started.
    run(CustomerApiClient().createCustomer(env.owner.token, env.owner.businessId, customer));
    StockItemDraft item;
    item.name = QStringLiteral("Heavy-duty extension cable with surge protector, 5 metres");
    item.brand = QStringLiteral("Philips");
    item.category = QStringLiteral("Electrical");
    item.sellingPrice = 65000;
    item.costPrice = 48000;
    item.quantity = 25;
    run(StockApiClient().createItem(env.owner.token, env.owner.businessId, item));
}

} // namespace

class ScreensScreenshotTest : public QObject {
    Q_OBJECT

private slots:
    // One slot holds all the pictures because the steps build on each other: they share the
    // server's data, the window and the theme, and later counts include records made earlier.
    void customersAndDocumentsScreenshots();

private:
    /// The settled window's picture, once `ready` (when given) holds.
    void save(QWidget* window, const QString& name, const std::function<bool()>& ready = {});
    /// The settled window as the screen shows it, with the dialogs open over it.
    void saveScreen(QWidget* window, const QString& name);
    /// At 1366 x 768, the most common shop screen, the list of `page` keeps
    /// the figures of the columns `figures` whole: wide-1366/`name`.
    void checkShopScreen(QWidget* window, QWidget* page, const QStringList& figures, const QString& name);
    // Folder that the picture names are relative to. The test slot sets it before the first
    // picture is saved.
    QString m_dir;
};

// Draws the window alone; a dialog is a window of its own and does not appear here, which is what
// saveScreen() is for. A failed check returns from this helper only: the test is marked as failed,
// but the calling slot goes on to its next step.
void ScreensScreenshotTest::save(QWidget* window, const QString& name, const std::function<bool()>& ready) {
    const QString path = QDir(m_dir).filePath(name);
    // The names carry subfolders such as customers/, and QImage::save() does not create missing
    // folders.
    QDir().mkpath(QFileInfo(path).path());
    const QImage picture = grabSettled(window, ready);
    QVERIFY2(!picture.isNull(), qPrintable(name + QStringLiteral(" never settled")));
    QVERIFY2(picture.save(path), qPrintable(path));
}

void ScreensScreenshotTest::saveScreen(QWidget* window, const QString& name) {
    QVERIFY2(waitSettled(window), qPrintable(name + QStringLiteral(" never settled")));
    // What the settled windows painted reaches the screen before it is read back.
    for (QWidget* shown : QApplication::topLevelWidgets()) {
        // Hidden top-level widgets are left out, as they have nothing on the screen to refresh.
        if (shown->isVisible()) {
            shown->repaint();
        }
    }
    QCoreApplication::processEvents();
    // geometry() leaves out the window frame and, for a top-level window, is in screen
    // coordinates, so it can serve as the area to grab. Window id 0 stands for the whole screen,
    // which is how a dialog lying over the window gets into the picture; whatever reaches past the
    // window's edges is cut off.
    const QRect frame = window->geometry();
    const QImage picture =
        QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
    const QString path = QDir(m_dir).filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QVERIFY2(!picture.isNull(), qPrintable(name));
    QVERIFY2(picture.save(path), qPrintable(path));
}

void ScreensScreenshotTest::checkShopScreen(QWidget* window, QWidget* page, const QStringList& figures,
                                            const QString& name) {
    // The size must have arrived and the layout settled before anything is measured, else the
    // check would judge the columns of the earlier width.
    window->resize(1366, 768);
    QTRY_COMPARE(window->size(), QSize(1366, 768));
    QVERIFY(waitSettled(window));
    // Gathers the cut figures of the named columns and the cut headings of the whole page, so that
    // one failure message lists them all.
    const QStringList cut = cutFiguresIn(page, figures) + cutHeadingsIn(page);
    QVERIFY2(cut.isEmpty(), qPrintable(name + QStringLiteral(": ") + cut.join(QStringLiteral(", "))));
    save(window, QStringLiteral("wide-1366/") + name);
    // Goes back to the size the other pictures use, since the caller carries on with the same
    // window. Here only the headings are checked; whole figures are asked for at 1366 alone.
    window->resize(1280, 800);
    QTRY_COMPARE(window->size(), QSize(1280, 800));
    QVERIFY(waitSettled(window));
    // The window of the other screenshots: its headings whole too.
    const QStringList cutAt1280 = cutHeadingsIn(page);
    QVERIFY2(cutAt1280.isEmpty(), qPrintable(name + QStringLiteral(" at 1280: ") + cutAt1280.join(QStringLiteral(", "))));
}

void ScreensScreenshotTest::customersAndDocumentsScreenshots() {
    // saveScreen() reads pixels back from the screen, so the test needs the X11 platform; on
    // others it is reported as skipped, not failed.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        QSKIP("Xvfb is not available here");
    }
    PageTestBackend env;
    // start() returns a text saying what went wrong, or an empty one on success. A backend that
    // cannot start skips the test and gives that text as the reason.
    if (const QString problem = env.start(QStringLiteral("owner@screens.test"), QStringLiteral("Kampala Hardware"));
        !problem.isEmpty()) {
        QSKIP(qPrintable(problem));
    }
    // Fallback for when no screenshot folder is given: the pictures are still made and checked,
    // then deleted with this object at the end of the slot. It must therefore be declared out here
    // and not inside the `if`.
    QTemporaryDir temp;
    m_dir = VirtualScreen::screenshotDir();
    if (m_dir.isEmpty()) {
        m_dir = temp.path();
    }
    // Both sections are registered before the first window exists, so that openSection() finds
    // their pages.
    registerCustomerPages(PageRegistry::instance());
    registerDocumentPages(PageRegistry::instance());
    // The theme belongs to a controller shared by the whole process. Each dark part below sets it
    // back to light when done, so later pictures do not depend on what came before.
    ThemeController::instance()->setMode(ThemeMode::light, false);

    // A new shop's first customer: the list's one row as high as any, the
    // card under it.
    {
        // This shop is a business of its own, so its customer does not count among the 7 expected
        // in the seeded one. The enclosing block also destroys its window before the main window
        // is made.
        const RealBackend::Owner shop = env.backend->createMember(QStringLiteral("first@screens.test"),
                                                                  QStringLiteral("Jinja Corner Shop"));
        CustomerDraft first;
        first.customerSince = QDate(2025, 3, 3).startOfDay();
        first.customerType = QStringLiteral("Retail");
        first.name = QStringLiteral("Esther Nambi");
        first.phone = QStringLiteral("0788 654321");
        first.email = QStringLiteral("esther.nambi@mail.ug");
        first.source = QStringLiteral("Walk-in");
        first.status = QStringLiteral("Active");
        run(CustomerApiClient().createCustomer(shop.token, shop.businessId, first));
        VeltmarkApp window(ownersSession(shop.token, shop.businessId, QStringLiteral("Jinja Corner Shop")),
                           AppClients::instance().auth);
        window.resize(1280, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        AppShell* shell = window.shell();
        QVERIFY(shell);
        auto* list = openSection<CustomerPage>(shell, Sections::kCustomers);
        QVERIFY(list);
        QTRY_COMPARE(list->customers().size(), 1);
        save(&window, QStringLiteral("customers/one-customer-light.png"));
        QVERIFY(list->table() && list->table()->cell(0, 0));
        // The height every row should have: with only one row, a table that stretched its rows to
        // fill the space would show a larger value.
        QCOMPARE(list->table()->cell(0, 0)->height(), 52);
    }

    const Seeded data = seed(env);

    VeltmarkApp window(ownersSession(env.owner.token, env.owner.businessId, QStringLiteral("Kampala Hardware")),
                       AppClients::instance().auth);
    window.resize(1280, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    AppShell* shell = window.shell();
    QVERIFY(shell);

    // Customers: list, detail, form.
    auto* list = openSection<CustomerPage>(shell, Sections::kCustomers);
    QVERIFY(list);
    // The page fills its list asynchronously, so the macro keeps processing events until the count
    // fits or its timeout runs out.
    QTRY_COMPARE(list->customers().size(), 7);
    save(&window, QStringLiteral("customers/list.png"));
    checkShopScreen(&window, list,
                    {QStringLiteral("ID"), QStringLiteral("Phone"), QStringLiteral("Spend"), QStringLiteral("Last Purchase")},
                    QStringLiteral("customers-list.png"));
    // In the customers section a detail or form takes the list's place as the shell's current
    // page, so each step reads currentPage() again. Documents differ: their detail and form are
    // sub-pages of a DocumentsPage that stays current.
    list->runAction(data.customerId, QStringLiteral("view"));
    shell->rebuildNow();
    auto* detail = qobject_cast<ShowCustomerPage*>(shell->currentPage());
    QVERIFY(detail);
    QTRY_VERIFY(detail->customer().has_value());
    save(&window, QStringLiteral("customers/detail.png"));
    detail->editCustomer();
    shell->rebuildNow();
    QVERIFY(shell->currentPage());
    // The form filled with the customer.
    save(&window, QStringLiteral("customers/form.png"), [shell] {
        auto* form = qobject_cast<CustomerFormPage*>(shell->currentPage());
        return form != nullptr && form->form() != nullptr && !form->form()->nameField()->text().isEmpty();
    });

    // The new customer form with its "Customer Since" picker open, in light,
    // then in dark after a change of theme made while it is open.
    list = openSection<CustomerPage>(shell, Sections::kCustomers);
    QVERIFY(list);
    list->context().onCreate();
    shell->rebuildNow();
    auto* newCustomer = qobject_cast<NewCustomerPage*>(shell->currentPage());
    QVERIFY(newCustomer);
    QTRY_VERIFY(newCustomer->form() != nullptr && newCustomer->form()->isVisible());
    ui::DateField* since = newCustomer->form()->sinceField();
    // A fixed date is set before the picker opens, so the calendar shows February 2025 and not the
    // current month, and the pictures stay the same from day to day.
    since->setDate(QDate(2025, 2, 14));
    since->openPicker();
    QTRY_VERIFY(since->picker() != nullptr && since->picker()->isVisible());
    QTRY_VERIFY(since->picker()->findChild<QCalendarWidget*>() != nullptr);
    QCOMPARE(since->picker()->findChild<QCalendarWidget*>()->selectedDate(), QDate(2025, 2, 14));
    saveScreen(&window, QStringLiteral("customers/date-picker-light.png"));
    ThemeController::instance()->setMode(ThemeMode::dark, false);
    // The open picker has to survive the change of theme; if it closed, the next picture would
    // show the bare form.
    QVERIFY(since->picker() != nullptr && since->picker()->isVisible());
    saveScreen(&window, QStringLiteral("customers/date-picker-dark.png"));
    // The same picker with its year editor open, as a click on the year opens it.
    auto* calendar = since->picker()->findChild<QCalendarWidget*>();
    // These are object names Qt uses inside QCalendarWidget, not part of its public interface. The
    // check below turns a changed name into a clear failure instead of a null pointer passed to
    // mouseClick().
    auto* yearButton = calendar->findChild<QWidget*>(QStringLiteral("qt_calendar_yearbutton"));
    auto* yearEditor = calendar->findChild<QSpinBox*>(QStringLiteral("qt_calendar_yearedit"));
    QVERIFY(yearButton && yearEditor);
    QTest::mouseClick(yearButton, Qt::LeftButton);
    QTRY_VERIFY(yearEditor->isVisible() && yearEditor->hasFocus());
    saveScreen(&window, QStringLiteral("customers/date-picker-year-dark.png"));
    // Closes the picker without accepting a date, so that it no longer lies over the window when
    // the documents are drawn.
    since->picker()->reject();
    ThemeController::instance()->setMode(ThemeMode::light, false);

    // Documents: list, detail, form (light and dark).
    auto* documents = openSection<documents_ui::DocumentsPage>(shell, Sections::kDocuments);
    QVERIFY(documents);
    // Counts only the documents of seed(); the invoice with the long customer name must therefore
    // be created after this point.
    QTRY_COMPARE(documents->documents().size(), 5);
    save(&window, QStringLiteral("documents/list.png"));
    checkShopScreen(&window, documents, {QStringLiteral("Document"), QStringLiteral("Issue Date"), QStringLiteral("Total")},
                    QStringLiteral("documents-list.png"));
    // A copy, not a pointer into the list, because it is used again for the edit action after
    // other pages have been opened.
    DocumentRecord invoice;
    for (const DocumentRecord& d : documents->documents()) {
        if (d.id == data.invoiceId) {
            invoice = d;
        }
    }
    documents->runAction(invoice, QStringLiteral("view"));
    shell->rebuildNow();
    auto* show = qobject_cast<documents_ui::ShowDocumentPage*>(documents->subPage());
    QVERIFY(show);
    QTRY_VERIFY(show->document().has_value());
    save(&window, QStringLiteral("documents/detail.png"));

    // An invoice whose customer's name wraps to two lines: the captions of
    // the customer's details stay in line above their values.
    DocumentDraft wrapping;
    // The customer is given by name and phone only, with no customer id, and adds nothing to the
    // customer list: the later wait for 8 customers counts on that. Its one line comes to 12 x
    // 52000 = 624000.
    wrapping.documentType = QStringLiteral("invoice");
    wrapping.customerName = QStringLiteral("Margaret Nakato-Ssemwogerere Trading Company, Nakawa Industrial Area");
    wrapping.customerPhone = QStringLiteral("0772 908 441");
    wrapping.issueDate = QDate(2025, 3, 12).startOfDay();
    wrapping.dueDate = QDate(2025, 3, 26).startOfDay();
    wrapping.status = QStringLiteral("Sent");
    wrapping.items = {{QString(), QStringLiteral("Iron sheet 28G"), 12, 52000}};
    const DocumentRecord longCustomer = run(DocumentsApiClient().createDocument(env.owner.token, env.owner.businessId, wrapping));
    documents->runAction(longCustomer, QStringLiteral("view"));
    shell->rebuildNow();
    show = qobject_cast<documents_ui::ShowDocumentPage*>(documents->subPage());
    QVERIFY(show);
    // The id is compared as well, because having some document is not enough: a page still showing
    // the invoice viewed before would pass that test.
    QTRY_VERIFY(show->document().has_value() && show->document()->id == longCustomer.id);
    save(&window, QStringLiteral("documents/invoice-long-customer.png"));
    documents->runAction(invoice, QStringLiteral("edit"));
    shell->rebuildNow();
    auto* edit = qobject_cast<documents_ui::EditDocumentPage*>(documents->subPage());
    QVERIFY(edit);
    // The form can exist before its document has loaded, so this wait alone would allow a picture
    // of empty fields; documentShown covers the rest.
    QTRY_VERIFY(edit->form() != nullptr);
    // The form filled with the document (the page may be rebuilt by a theme change).
    const auto documentShown = [shell] {
        // Looks up both levels afresh at each call, the list page and then its sub-page. A null at
        // either level means "not ready yet", so a page in the middle of being rebuilt only
        // prolongs the wait.
        auto* list = qobject_cast<documents_ui::DocumentsPage*>(shell->currentPage());
        auto* form = list != nullptr ? qobject_cast<documents_ui::EditDocumentPage*>(list->subPage()) : nullptr;
        return form != nullptr && form->document().has_value();
    };
    save(&window, QStringLiteral("documents/form.png"), documentShown);
    ThemeController::instance()->setMode(ThemeMode::dark, false);
    shell->rebuildNow();
    save(&window, QStringLiteral("documents/form-dark.png"), documentShown);
    ThemeController::instance()->setMode(ThemeMode::light, false);

    // A new invoice with a long customer name and a long item picked: both
    // fields show the start of what was picked.
    seedLongNames(env);
    documents->context().onCreate();
    shell->rebuildNow();
    // The shell is asked again for the page, as the rebuilds since the last lookup may have put
    // another in its place.
    documents = qobject_cast<documents_ui::DocumentsPage*>(shell->currentPage());
    QVERIFY(documents);
    // A QPointer turns null when its page is destroyed. The lambda for the last picture holds a
    // copy and tests it first, so a page that has gone makes it return false instead of reading
    // freed memory.
    QPointer<documents_ui::NewDocumentPage> created = qobject_cast<documents_ui::NewDocumentPage*>(documents->subPage());
    QVERIFY(created);
    // Suggestions can come only from loaded data, so typing has to wait for both lists: 3 + 1
    // stock items and 7 + 1 customers, the extra one of each being from seedLongNames().
    QTRY_VERIFY(created->form() != nullptr && created->form()->stockItems().size() == 4 &&
                created->form()->customers().size() == 8);
    documents_ui::DocumentForm* form = created->form();
    form->typeChoice()->button(QStringLiteral("invoice"))->click();
    // Picks a suggestion as a user would: focus, type, then Return in the popup. A widget gets
    // keyboard focus only in the active window, hence the activation first. The cursor must end at
    // position 0, because a line edit scrolls to keep its cursor in view, and at the end of a long
    // name it would hide the start.
    const auto pick = [&](ui::SuggestionInput* field, const QString& typed, const QString& picked) {
        QApplication::setActiveWindow(&window);
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, typed);
        QTRY_VERIFY(field->popupVisible());
        QTest::keyClick(field->completer()->popup(), Qt::Key_Return);
        QCOMPARE(field->text(), picked);
        QCOMPARE(field->cursorPosition(), 0);
    };
    // The typed word stands in the middle of the name, so this also needs suggestions that match
    // inside a name and not just at its beginning.
    pick(form->customerField(), QStringLiteral("Ssemwogerere"), QStringLiteral("Margaret Nakato-Ssemwogerere Trading Company"));
    // Relies on a new form already having one line. value(0) gives a null pointer for an empty
    // list where operator[] would read out of bounds.
    pick(form->lines().value(0)->nameField(), QStringLiteral("surge"),
         QStringLiteral("Heavy-duty extension cable with surge protector, 5 metres"));
    QTRY_VERIFY(!form->lines().value(0)->nameField()->popupVisible());
    // The popup is tested again while the window settles, since one that opened anew would mean
    // the pick is not finished.
    save(&window, QStringLiteral("documents/form-picked-line.png"), [created] {
        return created && !created->form()->lines().value(0)->nameField()->popupVisible();
    });
}

int main(int argc, char* argv[]) {
    // The fonts are loaded before the test makes any window, because row heights, wrapping and the
    // checks for cut text all depend on them. The result of qExec(), 0 when nothing failed, is
    // handed back through runOnVirtualScreen().
    return runOnVirtualScreen(argc, argv, [&] {
        AppFonts::load();
        ScreensScreenshotTest test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "screens_screenshot_test.moc"
