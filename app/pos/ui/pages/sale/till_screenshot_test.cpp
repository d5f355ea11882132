// Renders the till inside the app's window from real data on the real
// server and writes the pictures of the till, its narrow layout with the
// cart sheet, the serial and customer dialogs, the custom order form, the
// dark theme (the customer dialog also with a long name picked,
// pos/customer-picked.png), and a 1366 x 768 window whose cart is open beside an item
// priced in the billions (pos/till-long-prices.png) to the screenshot folder.

#include "app/pos/ui/pages/sale/cart_panel.hpp"
#include "app/pos/ui/pages/sale/customer_dialog.hpp"
#include "app/pos/ui/pages/sale/new_sale_page.hpp"
#include "app/pos/ui/pages/sale/pos_terminal.hpp"
#include "app/pos/ui/pages/sale/product_grid.hpp"
#include "app/pos/ui/pages/sale/serial_dialog.hpp"
#include "app/core/auth/ui/models/auth_models.hpp"
#include "app/core/backend/backend_process_manager.hpp"
#include "app/customers/api/customer_api_client.hpp"
#include "app/shared/shell/app_shell.hpp"
#include "app/shared/shell/page_registry.hpp"
#include "app/shared/shell/veltmark_app.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/widgets/testing/held_toasts.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/product_picture.hpp"
#include "app/tests/support/real_backend.hpp"
#include "app/tests/support/rendered_text.hpp"
#include "app/tests/support/run.hpp"
#include "app/tests/support/settled_shot.hpp"
#include "app/tests/support/test_home.hpp"
#include "app/tests/support/virtual_screen.hpp"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QtTest/QtTest>

using namespace till;

// Stocks a real server through the API clients, opens the signed-in app window on it and drives
// the till from one state to the next, with a picture kept after each. Every step uses the same
// window and server, so a picture shows what the steps before it left behind and their order is
// part of the result. Data goes in before the window opens, because the till reads it as it loads.
// Pictures with a dialog are read back from the screen, the others from the window itself, and
// both end in one save step that fails the test when the window never came to rest.
class TillScreenshotTest : public QObject {
    Q_OBJECT

private slots:
    void tillScreens();

private:
    // Stores one item through the stock API and returns its id. A list of serials decides the kind
    // of item and replaces `quantity`; an invalid `colour` stands for an item without a picture.
    QString item(const QString& name, const QString& category, double quantity, double price, const QColor& colour,
                 const QStringList& serials = {});
    void save(const QImage& image, const QString& name);
    // Reads the window's rectangle off the screen instead of painting the widget, so a dialog
    // lying over the window as a window of its own is in the picture too. The result is null when
    // the window doesn't settle.
    QImage grabScreen(QWidget* window);

    /// The toasts stay until the test lets them run their course.
    HeldToasts m_toasts;
    // Token and business id that every API call here passes on; filled by createMember before the
    // first item() call.
    RealBackend::Owner m_owner;
    // The folder the pictures go to. It may be the temporary folder that tillScreens holds as a
    // local, so it is good only while that method runs.
    QString m_dir;
};

QString TillScreenshotTest::item(const QString& name, const QString& category, double quantity, double price,
                                 const QColor& colour, const QStringList& serials) {
    StockItemDraft draft;
    draft.name = name;
    draft.category = category;
    draft.trackingType = serials.isEmpty() ? QStringLiteral("bulk") : QStringLiteral("serial");
    // A serial item has exactly as many pieces as serials: the phone below is passed quantity 0
    // with four serials and is stored with 4.
    draft.quantity = serials.isEmpty() ? quantity : serials.size();
    draft.serials = serials;
    draft.costPrice = price * 0.7;
    draft.sellingPrice = price;
    // Name and data are filled or left empty together, so an item never names a picture it doesn't
    // carry. The screen protector is the one item passed an invalid colour.
    draft.imageName = colour.isValid() ? name + QStringLiteral(".png") : QString();
    draft.imageData = colour.isValid() ? productPicture(colour) : QString();
    return run(StockApiClient().createItem(m_owner.token, m_owner.businessId, draft)).id;
}

void TillScreenshotTest::save(const QImage& image, const QString& name) {
    // A null image is how grabScreen reports a window that kept changing. A failed check leaves
    // only this method, so the failure is recorded while the caller goes on to its next step.
    QVERIFY2(!image.isNull(), qPrintable(name + QStringLiteral(" never settled")));
    const QString path = QDir(m_dir).filePath(name);
    // The names carry a subfolder, as in "pos/till.png", and QImage::save creates no folders, so
    // it has to exist first.
    QDir().mkpath(QFileInfo(path).path());
    QVERIFY(image.save(path));
}

QImage TillScreenshotTest::grabScreen(QWidget* window) {
    if (!waitSettled(window)) {
        return {};
    }
    // What the settled window painted reaches the screen before it is read back.
    window->repaint();
    QCoreApplication::processEvents();
    // A top-level window's geometry is in screen coordinates and leaves out any frame, which is
    // the rectangle grabWindow(0, ...) cuts from the whole screen. It works because the window is
    // moved to 0, 0 and so lies on the screen.
    const QRect frame = window->geometry();
    return QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
}

void TillScreenshotTest::tillScreens() {
    // Reading the screen back needs an X display, so any other platform skips the test before a
    // server is started.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        QSKIP("Xvfb is not available here");
    }
    if (const QString reason = RealBackend::unavailableReason(); !reason.isEmpty()) {
        QSKIP(qPrintable(reason));
    }
    TestHome home;
    BackendProcessManager::resetForTesting();
    RealBackend backend(home);
    QString error;
    QVERIFY2(backend.start(&error), qPrintable(error));
    m_owner = backend.createMember(QStringLiteral("shop@example.com"), QStringLiteral("Kampala Electronics"));
    QTemporaryDir temp;
    // Without a set folder the pictures still get drawn, checked and written, then go away with
    // `temp` at the end of the test.
    m_dir = VirtualScreen::screenshotDir().isEmpty() ? temp.path() : VirtualScreen::screenshotDir();

    item(QStringLiteral("USB-C Charger 65W"), QStringLiteral("Accessories"), 24, 85000, QColor(0x3B, 0x82, 0xF6));
    const QString cable =
        item(QStringLiteral("Braided Cable 2m"), QStringLiteral("Accessories"), 60, 15000, QColor(0xF5, 0x9E, 0x0B));
    item(QStringLiteral("Wireless Mouse"), QStringLiteral("Accessories"), 12, 45000, QColor(0x10, 0xB9, 0x81));
    const QString laptop =
        item(QStringLiteral("ThinkPad E14 Laptop"), QStringLiteral("Computers"), 5, 2850000, QColor(0x64, 0x74, 0x8B));
    item(QStringLiteral("27\" Monitor"), QStringLiteral("Computers"), 7, 980000, QColor(0x8B, 0x5C, 0xF6));
    // Nothing in stock, so the grid also has a card for an item that can't be sold.
    item(QStringLiteral("Mechanical Keyboard"), QStringLiteral("Computers"), 0, 210000, QColor(0xEF, 0x44, 0x44));
    const QString phone = item(QStringLiteral("Galaxy A54 Phone"), QStringLiteral("Phones"), 0, 1450000,
                               QColor(0x0E, 0xA5, 0xE9),
                               {QStringLiteral("IMEI-3569-0101"), QStringLiteral("IMEI-3569-0102"),
                                QStringLiteral("IMEI-3569-0103"), QStringLiteral("IMEI-3569-0110")});
    item(QStringLiteral("Screen Protector"), QStringLiteral("Phones"), 80, 10000, QColor());
    item(QStringLiteral("Bluetooth Speaker"), QStringLiteral("Audio"), 9, 120000, QColor(0xEC, 0x48, 0x99));
    item(QStringLiteral("Earbuds Pro"), QStringLiteral("Audio"), 15, 175000, QColor(0x14, 0xB8, 0xA6));
    // One field of each of five kinds, so the form picture has all of them. The template must be
    // stored before the till loads, since the custom order step takes the first one in the list.
    run(SettingsApiClient().createPOSTemplate(
        m_owner.token, m_owner.businessId,
        {{}, {}, QStringLiteral("Phone Repair"), QStringLiteral("layoutTemplate"),
         {{QStringLiteral("Device Model"), QStringLiteral("text")},
          {QStringLiteral("Fault"), QStringLiteral("select")},
          {QStringLiteral("Drop-off Date"), QStringLiteral("date")},
          {QStringLiteral("Photo"), QStringLiteral("image")},
          {QStringLiteral("Notes"), QStringLiteral("notes")}},
         QStringLiteral("Active")}));
    // Her name and address are long on purpose: the picked-customer step checks that such text is
    // shown from its start. Of the customers saved here she is the only one, so typing part of her
    // name must leave one suggestion.
    CustomerDraft margaret;
    margaret.customerSince = QDate(2025, 2, 14).startOfDay();
    margaret.customerType = QStringLiteral("Corporate");
    margaret.name = QStringLiteral("Margaret Nakato-Ssemwogerere Trading Company");
    margaret.company = margaret.name;
    margaret.phone = QStringLiteral("0772 908 441");
    margaret.email = QStringLiteral("accounts@nakato-ssemwogerere-trading.co.ug");
    margaret.address = QStringLiteral("Plot 114, Nkrumah Road, Kampala Central Division");
    margaret.source = QStringLiteral("Referral");
    margaret.status = QStringLiteral("Active");
    run(CustomerApiClient().createCustomer(m_owner.token, m_owner.businessId, margaret));
    BusinessSettingsUpdate vat;
    vat.vatEnabled = true;
    vat.vatRate = 18;
    vat.pricesIncludeTax = true;
    run(SettingsApiClient().updateSettings(m_owner.token, m_owner.businessId, vat));

    // The registry is one shared instance. Emptying it first leaves just the pages registered on
    // the next line.
    PageRegistry::instance().clear();
    registerSalePages(PageRegistry::instance());
    AuthBusiness business;
    business.id = m_owner.businessId;
    business.name = QStringLiteral("Kampala Electronics");
    business.role = QStringLiteral("Owner");
    // The window is handed a session, so it gets to its shell without anyone filling in a sign-in
    // form. The shell isn't there at once, which is why the lines below wait for it.
    VeltmarkApp window(SavedSession{m_owner.token, business}, AppClients::instance().auth);
    window.move(0, 0);
    window.resize(1280, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(window.shell() != nullptr);
    AppShell* shell = window.shell();
    shell->selectDestination(1);
    PosTerminal* till = nullptr;
    // The assignment sits inside the condition, so every retry looks again and `till` is set once
    // the page exists.
    QTRY_VERIFY((till = window.findChild<PosTerminal*>()) != nullptr);
    TillController* c = till->controller();
    // Three loads run separately. Adding by id before the products are in would find nothing to
    // add.
    QTRY_VERIFY(!c->loadingProducts() && !c->catalogue().loading() && !c->loadingTemplates());

    // The till: three lines, one of them a serial line.
    c->addToCart(laptop);
    c->addToCart(cable);
    c->addToCart(cable);
    c->addToCart(phone);
    SerialSelectionDialog* serials = nullptr;
    QTRY_VERIFY((serials = window.findChild<SerialSelectionDialog*>()) != nullptr && serials->isVisible());
    serials->toggleSerial(QStringLiteral("IMEI-3569-0101"));
    serials->toggleSerial(QStringLiteral("IMEI-3569-0110"));
    // setText emits no textEdited, which is reserved for the user's own edits. The key pressed and
    // taken back leave "01" in the field and send that signal.
    serials->searchField()->setText(QStringLiteral("01"));
    QTest::keyClick(serials->searchField(), Qt::Key_A); // refreshes the filter as typing does
    QTest::keyClick(serials->searchField(), Qt::Key_Backspace);
    save(grabScreen(&window), QStringLiteral("pos/serial-dialog.png"));
    serials->accept();
    // Four picks make three lines: the second cable raises the first one's quantity, and the two
    // serials share one line.
    QTRY_COMPARE(c->cart().size(), 3);
    c->setCustomer({QString(), QStringLiteral("Amina Okello"), QStringLiteral("0772 100200"), {}, {}, {}});
    till->finishAnimations();
    CartTotals* totals = till->cartPanel()->totals();
    QVERIFY(totals != nullptr);
    // The lines come to 2,850,000 + 2 x 15,000 + 2 x 1,450,000 = 5,780,000 before the discount, so
    // the 6,000,000 typed below is above the total and the picture shows a payment with money to
    // give back.
    c->setDiscountText(QStringLiteral("5"));
    totals->selectMethod(QStringLiteral("Mobile Money"));
    totals->amountPaidField()->setText(QStringLiteral("6,000,000"));
    m_toasts.runOut(); // the toasts of the picks slide away
    save(grabSettled(&window), QStringLiteral("pos/till.png"));

    // The customer dialog.
    CustomerDialog::show(c, till);
    CustomerDialog* customer = nullptr;
    QTRY_VERIFY((customer = window.findChild<CustomerDialog*>()) != nullptr && customer->isVisible());
    QTRY_VERIFY(!c->loadingCustomers());
    customer->emailField()->setText(QStringLiteral("amina@example.com"));
    customer->addressField()->setText(QStringLiteral("Plot 12, Kampala Road"));
    customer->sourceField()->setText(QStringLiteral("Walk-in"));
    save(grabScreen(&window), QStringLiteral("pos/customer-dialog.png"));

    // A long name picked from the suggestions: each field shows its start.
    customer->nameField()->clear();
    customer->nameField()->setFocus();
    QTest::keyClicks(customer->nameField(), QStringLiteral("Ssemwogerere"));
    QTRY_VERIFY(customer->suggestionList()->isVisible() && customer->suggestionList()->count() == 1);
    QListWidget* suggestions = customer->suggestionList();
    // Item views take their mouse events on the viewport, and visualItemRect is in the viewport's
    // coordinates, so the click has to go there and not to the list.
    QTest::mouseClick(suggestions->viewport(), Qt::LeftButton, {},
                      suggestions->visualItemRect(suggestions->item(0)).center());
    QCOMPARE(customer->nameField()->text(), QStringLiteral("Margaret Nakato-Ssemwogerere Trading Company"));
    // The list gone, the focus moves on to the next field, which selects its
    // text as the keyboard's focus does; the others show their start (or
    // all of a text that fits).
    for (QLineEdit* field : {customer->nameField(), customer->phoneField(), customer->emailField(),
                             customer->addressField(), customer->sourceField()}) {
        QVERIFY2(field->cursorPosition() == 0 || drawsWhole(field, field->text()) ||
                     (field->hasFocus() && field->selectedText() == field->text()),
                 qPrintable(field->text()));
    }
    // Stricter than the loop above: name and address are the long texts, so for them neither a
    // selection nor another cursor position will do.
    QCOMPARE(customer->nameField()->cursorPosition(), 0);
    QCOMPARE(customer->addressField()->cursorPosition(), 0);
    QVERIFY(!customer->nameField()->hasFocus() && !customer->addressField()->hasFocus());
    save(grabScreen(&window), QStringLiteral("pos/customer-picked.png"));
    customer->reject();
    // A closed dialog may be deleted or only hidden, and both count as gone.
    QTRY_VERIFY(window.findChild<CustomerDialog*>() == nullptr || !window.findChild<CustomerDialog*>()->isVisible());

    // The dark theme.
    ThemeController::instance()->setMode(ThemeMode::dark, false);
    shell->rebuildNow();
    QVERIFY(waitSettled(&window));
    // Rebuilding the shell may put a new till in place of the old one, so the pointer is looked up
    // again. The same goes for the controller, which is fetched anew after the switch back to
    // light.
    till = window.findChild<PosTerminal*>();
    QVERIFY(till != nullptr);
    save(grabSettled(&window), QStringLiteral("pos/till-dark.png"));
    ThemeController::instance()->setMode(ThemeMode::light, false);
    shell->rebuildNow();
    QVERIFY(waitSettled(&window));
    till = window.findChild<PosTerminal*>();
    c = till->controller();

    // The custom order form.
    QTRY_VERIFY(!c->loadingTemplates());
    c->selectTemplate(c->templates().front());
    save(grabSettled(&window), QStringLiteral("pos/custom-order.png"));
    // Back to the product grid, or the narrow and wide pictures below would show the form.
    c->setMode(QStringLiteral("standard"));

    // Narrow: 700 wide with the cart sheet open.
    window.resize(700, 800);
    QTRY_COMPARE(window.size(), QSize(700, 800));
    QVERIFY(waitSettled(&window));
    till->showCartSheet();
    save(grabSettled(&window), QStringLiteral("pos/till-narrow.png"));

    // 1366 x 768 with the cart open and an item priced 2,450,000,000.50: its price whole on its card.
    const QString generator = item(QStringLiteral("Diesel Generator 500kVA"), QStringLiteral("Power"), 2, 2450000000.5,
                                   QColor(0xF9, 0x73, 0x16));
    window.resize(1366, 768);
    QTRY_COMPARE(window.size(), QSize(1366, 768));
    QVERIFY(waitSettled(&window));
    // The generator was stored through the API while the till was open, so its list doesn't hold
    // it yet and the add below would miss it.
    c->loadProducts();
    QTRY_VERIFY(!c->catalogue().loading());
    c->addToCart(generator);
    c->setCartPanelOpen(true);
    till->finishAnimations();
    m_toasts.runOut(); // the toast of the pick slides away
    QVERIFY(waitSettled(&window));
    const QString price = ProductCardDelegate::priceText(2450000000.5);
    // The measure uses the same width and font functions the card's delegate offers: the font is
    // chosen for the room, then the price set in it must fit that room.
    const double room = ProductCardDelegate::contentWidth(till->grid()->cardSize().width());
    QVERIFY2(QFontMetricsF(ProductCardDelegate::priceFont(price, room)).horizontalAdvance(price) <= room,
             qPrintable(QStringLiteral("%1 in %2 px").arg(price).arg(room)));
    // Its card draws the price whole.
    QVERIFY2(rendersText(till->grid()->viewport(), price),
             qPrintable(renderedTexts(till->grid()->viewport()).filter(QStringLiteral("UGX 2,4")).join(QStringLiteral(", "))));
    // Its cart line in view, with the amount whole.
    CartLineTile* line = till->cartPanel()->tiles().last();
    QCOMPARE(line->line().product.id, generator);
    // The panel scrolls and the new line is its last. Out of view, the label's visible region
    // would be empty and the width check below would fail for the wrong reason.
    till->cartPanel()->findChild<QScrollArea*>()->ensureWidgetVisible(line);
    QVERIFY(waitSettled(&window));
    const QLabel* amount = line->amountLabel();
    QCOMPARE(amount->text(), price);
    // visibleRegion leaves out what the parents clip, so an amount cut off by the panel's edge
    // fails here even if the label itself is wide enough.
    QVERIFY2(amount->visibleRegion().boundingRect().width() >= amount->fontMetrics().horizontalAdvance(price),
             qPrintable(QStringLiteral("cart line: %1 px shown").arg(amount->visibleRegion().boundingRect().width())));
    save(grabSettled(&window), QStringLiteral("pos/till-long-prices.png"));
}

int main(int argc, char* argv[]) {
    return runOnVirtualScreen(argc, argv, [&] {
        // Fonts can only be registered once the application object exists, so they load inside the
        // callback, before any widget measures text.
        AppFonts::load();
        TillScreenshotTest test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "till_screenshot_test.moc"
