// Guarantees the till against the real server and PostgreSQL: products
// found by tap, scan and search; stock and serial rules with the serial
// dialog; the customer dialog; checkout paid, on credit and above the total,
// with the shown stock lowered at once; a refusal; a sale whose answer was
// lost sent again under the same request id (one sale, one deduction);
// closing the till mid-checkout; the receipt printed by itself; the
// layouts at 767 and 768 pixels; the grid's scroll bar only while its
// cards run past its view; the defaults without settings; a reload that
// keeps the products on show until its answer.

#include "app/pos/ui/pages/sale/cart_panel.hpp"
#include "app/customers/api/customer_api_client.hpp"
#include "app/pos/ui/pages/sale/custom_order_form.hpp"
#include "app/pos/ui/pages/sale/customer_dialog.hpp"
#include "app/pos/ui/pages/sale/new_sale_page.hpp"
#include "app/pos/ui/pages/sale/pos_terminal.hpp"
#include "app/pos/ui/pages/sale/product_grid.hpp"
#include "app/pos/ui/pages/sale/serial_dialog.hpp"
#include "app/core/backend/backend_process_manager.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/utils/testing/byte_sink.hpp"
#include "app/shared/widgets/testing/held_toasts.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/tests/support/figure_cells.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/real_backend.hpp"
#include "app/tests/support/rendered_text.hpp"
#include "app/tests/support/settled_shot.hpp"
#include "app/tests/support/run.hpp"
#include "app/tests/support/settled_shot.hpp"
#include "app/tests/support/test_home.hpp"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QScopeGuard>
#include <QtTest/QtTest>

#include <memory>
#include <numeric>

using namespace till;

namespace {

/// Forwards every connection to the server; while `dropSales` is set, a
/// sale (POST /api/pos/sales) reaches the server but its answer is thrown
/// away and the connection closed, as when the network fails after sending;
/// `dropListings` does the same to the stock listing (GET /api/stock/items).
class LosingProxy : public QObject {
public:
    // Both flags are read as bytes arrive, so a test can switch them between two requests on a
    // running proxy.
    bool dropSales = false;
    bool dropListings = false;
    // Counts connections cut, not requests. A client that tries again by itself raises it more
    // than once, so tests compare with `>= 1`.
    int dropped = 0;

    // Listens on a port the system picks, which port() reports. Each client connection gets its
    // own socket to the real server, and two handlers copy the bytes across, one for each
    // direction.
    explicit LosingProxy(int upstream) : m_upstream(upstream) {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so the queue is
            // emptied each time.
            while (QTcpSocket* client = m_server.nextPendingConnection()) {
                // The upstream socket is a child of the client's, so deleting the client at its
                // disconnect ends both sides.
                auto* server = new QTcpSocket(client);
                server->connectToHost(QHostAddress::LocalHost, m_upstream);
                // Shared by the two handlers of this one connection and kept alive by them after
                // the loop moves on. Once set it is not cleared, so the rest of that connection's
                // answer is lost as well, while other connections are untouched.
                auto dropping = std::make_shared<bool>(false);
                connect(client, &QTcpSocket::readyRead, client, [this, client, server, dropping] {
                    const QByteArray bytes = client->readAll();
                    if ((dropSales && bytes.contains("POST /api/pos/sales")) ||
                        (dropListings && bytes.contains("GET /api/stock/items"))) {
                        *dropping = true;
                    }
                    // Passed on even when the answer will be dropped: the server has to store the
                    // sale for the test to mean anything. Bytes written before the upstream
                    // connection stands are buffered by the socket.
                    server->write(bytes);
                });
                connect(server, &QTcpSocket::readyRead, client, [this, client, server, dropping] {
                    const QByteArray bytes = server->readAll();
                    if (*dropping) {
                        // The answer can arrive in several pieces. After the first one the client
                        // is no longer connected, so a cut connection counts once.
                        if (client->state() == QAbstractSocket::ConnectedState) {
                            ++dropped;
                            // abort closes at once and sends nothing more, so the client sees a
                            // broken connection and not an empty answer.
                            client->abort();
                        }
                        return;
                    }
                    client->write(bytes);
                });
                connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            }
        });
    }
    int port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
    int m_upstream;
};

// Messages of the toasts under the page's window, found at any depth. Given a dialog, it looks in
// the dialog, which is a window of its own; given the till, in the test's window.
QStringList toastsOf(QWidget* page) {
    QStringList out;
    for (auto* toast : page->window()->findChildren<TopToastBanner*>()) {
        out.append(toast->message());
    }
    return out;
}

// Deletes the toasts so that a later check can't be met by an older message. findChildren returns
// a list of its own, so deleting while walking it does no harm.
void clearToasts(QWidget* page) {
    for (auto* toast : page->window()->findChildren<TopToastBanner*>()) {
        delete toast;
    }
}

// The first visible top-level window of type T, or null. Hidden ones are passed over, because a
// closed dialog can outlive its closing for a while.
template <class T>
T* openDialog() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<T*>(w); dialog != nullptr && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

} // namespace

// One server and one business serve all tests, while each test gets a new window. Sales, stock,
// customers and settings carry over in the order of the slots: defaultsWithoutSettings must run
// before any settings are stored, and it and tapScanAndSearch count on exactly the six items of
// initTestCase, before later tests add more. Tests further on compare with figures read at their
// own start.
class TillTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void defaultsWithoutSettings();
    void tapScanAndSearch();
    void stockRules();
    void serialPicks();
    void customerDialog();
    void customerSuggestionsFitTheirField();
    void checkoutPaidAndAboveTotal();
    void creditNeedsACustomer();
    void refusalKeepsTheSale();
    void lostAnswerIsSentAgainOnce();
    void failedQuietRefreshKeepsTheGrid();
    void closingMidCheckout();
    void customLinesCannotBeCheckedOut();
    void receiptPrintsBySelf();
    void layouts();
    void gridScrollsOnlyPastItsView();
    void longPricesShowWhole();
    void cartNamesGiveWayOnlyWhenTheirRowIsFull();
    void reloadKeepsProducts();
    void tillControlsAreNamedForScreenReaders();

private:
    /// Every toast shown stays until the test ends, however slow the machine.
    HeldToasts m_toasts;
    PosTerminal* makeTill(int width = 1280);
    void waitLoaded(PosTerminal* till);
    QString createItem(const QString& name, const QString& category, double quantity, double price,
                       const QStringList& serials = {});
    QString itemCode(const QString& id);
    int saleCount();
    double stockOf(const QString& id);
    void fillAndComplete(PosTerminal* till, const QString& paid);

    // Declared ahead of the server, which is built on it, so that it is also destroyed after it.
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<RealBackend> m_backend;
    RealBackend::Owner m_owner;
    // Parent of every till made by makeTill; a new one for each test.
    std::unique_ptr<QWidget> m_window;
    // Ids of the six items stored once in initTestCase. Their stock falls as tests sell them, so
    // only the early tests may count on the opening quantities.
    QString m_case;
    QString m_charger;
    QString m_laptop;
    QString m_empty;
    QString m_phone;
    // Priced at 0.1, which a double can't hold exactly, for the check that such sums aren't taken
    // for credit.
    QString m_sticker;
};

void TillTest::initTestCase() {
    if (const QString reason = RealBackend::unavailableReason(); !reason.isEmpty()) {
        // A skip in initTestCase skips every test of the class, so none runs without the server.
        QSKIP(qPrintable(reason));
    }
    AppFonts::load();
    m_home = std::make_unique<TestHome>();
    BackendProcessManager::resetForTesting();
    m_backend = std::make_unique<RealBackend>(*m_home);
    QString error;
    QVERIFY2(m_backend->start(&error), qPrintable(error));
    m_owner = m_backend->createMember(QStringLiteral("till@example.com"), QStringLiteral("Till Shop"));
    m_case = createItem(QStringLiteral("Phone Case"), QStringLiteral("Accessories"), 3, 1500);
    m_charger = createItem(QStringLiteral("Phone Charger"), QStringLiteral("Accessories"), 10, 2500);
    m_laptop = createItem(QStringLiteral("Laptop"), QStringLiteral("Computers"), 5, 1200000);
    m_empty = createItem(QStringLiteral("Empty Box"), QStringLiteral("Computers"), 0, 100);
    // The 0 is ignored: three serials make a stock of 3.
    m_phone = createItem(QStringLiteral("Pixel Phone"), QStringLiteral("Phones"), 0, 900000,
                         {QStringLiteral("SN-001"), QStringLiteral("SN-002"), QStringLiteral("SN-003")});
    m_sticker = createItem(QStringLiteral("Sticker"), QStringLiteral("Accessories"), 100, 0.1);
}

// Tears down from the outside in. The tills in the window talk to the server, and the server was
// built on the home folder, so each goes before what it uses.
void TillTest::cleanupTestCase() {
    m_window.reset();
    m_backend.reset();
    m_home.reset();
}

void TillTest::init() {
    m_window = std::make_unique<QWidget>();
    m_window->resize(1280, 800);
    m_window->show();
}

// Deletes the window together with any till still in it, so a test deletes its till only when it
// needs it gone earlier.
void TillTest::cleanup() {
    m_window.reset();
}

// Stores one item and returns its id. With serials the item is tracked by serial and their number
// takes the place of `quantity`.
QString TillTest::createItem(const QString& name, const QString& category, double quantity, double price,
                             const QStringList& serials) {
    StockItemDraft draft;
    draft.name = name;
    draft.category = category;
    draft.trackingType = serials.isEmpty() ? QStringLiteral("bulk") : QStringLiteral("serial");
    draft.quantity = serials.isEmpty() ? quantity : serials.size();
    draft.serials = serials;
    draft.costPrice = price / 2;
    draft.sellingPrice = price;
    return run(StockApiClient().createItem(m_owner.token, m_owner.businessId, draft)).id;
}

// The drafts here set no code, so the one the item ended up with is read from the database.
QString TillTest::itemCode(const QString& id) {
    return m_backend->sql(QStringLiteral("SELECT item_code FROM stock_items WHERE id = '%1'").arg(id)).trimmed();
}

int TillTest::saleCount() {
    return m_backend->sql(QStringLiteral("SELECT count(*) FROM sales WHERE business_id = '%1'").arg(m_owner.businessId))
        .trimmed()
        .toInt();
}

// Reads the quantity from the database and not from the till, so tests can compare what the till
// shows with what was really deducted.
double TillTest::stockOf(const QString& id) {
    return m_backend->sql(QStringLiteral("SELECT quantity FROM stock_items WHERE id = '%1'").arg(id)).trimmed().toDouble();
}

// Opens a till for the shared business and waits until its first loads are over. The window has no
// layout, so window and till are sized by hand; the width decides between the narrow and the
// desktop layout.
PosTerminal* TillTest::makeTill(int width) {
    m_window->resize(width, 800);
    TillInputs inputs;
    inputs.token = m_owner.token;
    inputs.businessId = m_owner.businessId;
    auto* till = new PosTerminal(inputs, m_window.get());
    till->setGeometry(0, 0, width, 800);
    till->show();
    waitLoaded(till);
    return till;
}

void TillTest::waitLoaded(PosTerminal* till) {
    TillController* c = till->controller();
    // Wait for all three: a product is added by id from the loaded list, and templates and
    // settings shape the rest of the till. A timeout fails the test but returns only from this
    // method.
    QTRY_VERIFY(!c->loadingProducts() && !c->catalogue().loading() && !c->loadingTemplates());
}

// Types the amount as a cashier would, separators included, and presses the complete button. It
// doesn't wait for the server: a caller that needs the outcome waits for checkingOut() to end or
// for the cart to empty.
void TillTest::fillAndComplete(PosTerminal* till, const QString& paid) {
    CartTotals* totals = till->cartPanel()->totals();
    QVERIFY(totals != nullptr);
    totals->amountPaidField()->setText(paid);
    QTest::mouseClick(totals->completeButton(), Qt::LeftButton);
}

void TillTest::defaultsWithoutSettings() {
    PosTerminal* till = makeTill();
    TillController* c = till->controller();
    QVERIFY(!c->taxSettings().vatEnabled);
    QCOMPARE(c->taxSettings().vatRate, 18.0);
    QCOMPARE(c->paymentMethods(), (QStringList{"Cash", "Mobile Money", "Card", "Bank"}));
    QCOMPARE(c->visibility(), QStringLiteral("all"));
    QVERIFY(!c->ordersAvailable());
    QCOMPARE(c->catalogue().categories(),
             (QStringList{"All", "Accessories", "Computers", "Phones"}));
    // All six, the empty box among them: the visibility "all" lists items with no stock too.
    QCOMPARE(static_cast<int>(c->products().size()), 6);
    // Without a session: the hint and no call.
    auto* hint = new PosTerminal(TillInputs{}, m_window.get());
    // Neither token nor business id was given, so the body shows the hint in place of a grid.
    QCOMPARE(hint->bodyMessage(), QStringLiteral("Sign in and select a business first."));
}

void TillTest::tapScanAndSearch() {
    PosTerminal* till = makeTill();
    TillController* c = till->controller();
    QLineEdit* search = till->searchField();

    // An exact code from another category, any letter case.
    QTest::mouseClick(till->chip(QStringLiteral("Computers")), Qt::LeftButton);
    QCOMPARE(c->selectedCategory(), QStringLiteral("Computers"));
    // The phone case isn't in the chosen category, so the scan has to look past the filter. Lower
    // case proves that the letter case of a code doesn't matter.
    search->setText(itemCode(m_case).toLower());
    QTest::keyClick(search, Qt::Key_Return);
    QCOMPARE(c->cart().size(), 1);
    QCOMPARE(c->cart()[0].product.id, m_case);
    QCOMPARE(search->text(), QString());
    // After a hit both the text and the category are reset, leaving the till ready for the next
    // scan with every product on show.
    QCOMPARE(c->selectedCategory(), QStringLiteral("All"));
    QVERIFY(c->cartPanelOpen());

    // One partial match adds it; several add nothing and leave the grid filtered.
    QTest::keyClicks(search, QStringLiteral("charg"));
    QTest::keyClick(search, Qt::Key_Return);
    QCOMPARE(c->cart().size(), 2);
    // "phone" is in Phone Case, Phone Charger and Pixel Phone, so three cards remain and none is
    // added; "charg" above was in one name only.
    QTest::keyClicks(search, QStringLiteral("phone"));
    QTest::keyClick(search, Qt::Key_Return);
    QCOMPARE(c->cart().size(), 2);
    QCOMPARE(till->grid()->model()->rowCount(), 3);
    QCOMPARE(search->text(), QStringLiteral("phone"));

    // A tap on a card adds one more to its line.
    search->clear();
    QCOMPARE(till->grid()->model()->rowCount(), 6);
    ProductGrid* grid = till->grid();
    int row = -1;
    for (int i = 0; i < grid->model()->rowCount(); ++i) {
        // The row is looked up by id, so the test doesn't depend on the order in which the grid
        // lists its products.
        if (grid->gridModel()->productAt(i).id == m_charger) {
            row = i;
        }
    }
    QVERIFY(row >= 0);
    // Mouse events of an item view go to its viewport, and visualRect gives the card's place in
    // the same coordinates.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(row, 0)).center());
    // The charger is the second line. It came in with 1 through the search and the tap makes it 2,
    // without a third line.
    QCOMPARE(c->cart()[1].quantity, 2.0);
    QVERIFY(grid->gridModel()->inCart(m_charger));

    // The scan button in custom mode brings the grid back with the text selected.
    search->setText(QStringLiteral("abc"));
    c->setMode(QStringLiteral("custom"));
    till->focusProductScanner();
    QCOMPARE(c->mode(), QStringLiteral("standard"));
    QVERIFY(search->hasFocus());
    QCOMPARE(search->selectedText(), QStringLiteral("abc"));
}

void TillTest::stockRules() {
    PosTerminal* till = makeTill();
    TillController* c = till->controller();
    c->addToCart(m_empty);
    QVERIFY(toastsOf(till).contains(QStringLiteral("Empty Box is out of stock.")));
    // One add more than the three in stock: the fourth leaves the quantity at 3 and opens no
    // second line.
    for (int i = 0; i < 4; ++i) {
        c->addToCart(m_case);
    }
    QCOMPARE(c->cart().size(), 1);
    QCOMPARE(c->cart()[0].quantity, 3.0);

    // The quantity field: 2.5 stands, 10 is capped, letters never enter, 0 removes.
    CartLineTile* tile = till->cartPanel()->tiles().value(0);
    QVERIFY(tile != nullptr);
    // The same tile and field are used through all the edits below, so the panel has to keep a
    // line's tile while its quantity changes. Were the tile made anew at each change, the typed
    // text and the focus would go with it.
    QLineEdit* qty = tile->quantityField();
    qty->setFocus();
    qty->selectAll();
    QTest::keyClicks(qty, QStringLiteral("2.5x"));
    QCOMPARE(qty->text(), QStringLiteral("2.5"));
    QTest::keyClick(qty, Qt::Key_Return);
    QCOMPARE(c->cart()[0].quantity, 2.5);
    qty->selectAll();
    QTest::keyClicks(qty, QStringLiteral("10"));
    QTest::keyClick(qty, Qt::Key_Return);
    QCOMPARE(c->cart()[0].quantity, 3.0);
    // The field is rewritten with the capped figure, so it doesn't go on showing the 10 that was
    // refused.
    QCOMPARE(qty->text(), QStringLiteral("3"));
    QTest::mouseClick(tile->minusButton(), Qt::LeftButton);
    QCOMPARE(c->cart()[0].quantity, 2.0);
    // Plus while a quantity is being typed changes the line but not the
    // typed text; leaving the field then commits what was typed.
    qty->setFocus();
    qty->selectAll();
    QTest::keyClicks(qty, QStringLiteral("1"));
    QTest::mouseClick(tile->plusButton(), Qt::LeftButton);
    // Plus counts from the line's 2 and not from the 1 being typed, so the line has 3 while the
    // field still reads "1".
    QCOMPARE(c->cart()[0].quantity, 3.0);
    QCOMPARE(qty->text(), QStringLiteral("1"));
    QVERIFY(qty->hasFocus());
    // Losing the focus commits the text, which takes the line from 3 down to 1.
    qty->clearFocus();
    QCOMPARE(c->cart()[0].quantity, 1.0);
    QCOMPARE(qty->text(), QStringLiteral("1"));
    qty->setFocus();
    qty->selectAll();
    QTest::keyClicks(qty, QStringLiteral("0"));
    QTest::keyClick(qty, Qt::Key_Return);
    QVERIFY(c->cart().isEmpty());
    // The last line is gone, and an empty cart closes its panel.
    QVERIFY(!c->cartPanelOpen());
}

void TillTest::tillControlsAreNamedForScreenReaders() {
    // A cart line's tile is named by the product its label and tooltip
    // show, and the cart's icon buttons by their tooltips.
    PosTerminal* till = makeTill();
    till->controller()->addToCart(m_case);
    CartLineTile* tile = till->cartPanel()->tiles().value(0);
    QVERIFY(tile != nullptr);
    const auto name = [](QWidget* widget) {
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(widget);
        // A widget without an interface yields a readable text, so the comparison fails with a
        // clear message and no null is followed.
        return reader != nullptr ? reader->text(QAccessible::Name) : QStringLiteral("no interface");
    };
    QCOMPARE(name(tile), QStringLiteral("Phone Case"));
    QCOMPARE(name(tile->removeButton()), QStringLiteral("Remove"));
    QCOMPARE(name(till->cartPanel()->clearButton()), QStringLiteral("Clear all"));
    QCOMPARE(name(till->cartPanel()->customerButton()), QStringLiteral("Customer"));

    // The grid paints its cards: each is a child of the grid's view named by
    // the product it shows, where the card lies, and pressing it adds the
    // product as a tap does.
    ProductGrid* grid = till->grid();
    // Asked of the viewport, not of the grid, since the painted cards are offered as the
    // viewport's children.
    QAccessibleInterface* cards = QAccessible::queryAccessibleInterface(grid->viewport());
    QVERIFY(cards);
    QCOMPARE(cards->role(), QAccessible::List);
    QCOMPARE(cards->childCount(), grid->model()->rowCount());
    QStringList shown;
    QStringList named;
    int phoneCase = -1;
    for (int row = 0; row < grid->model()->rowCount(); ++row) {
        shown << grid->gridModel()->productAt(row).name;
        named << cards->child(row)->text(QAccessible::Name);
        // Keeps the row of the phone case when it comes by and otherwise carries the earlier value
        // on; -1 at the end means it was never listed.
        phoneCase = grid->gridModel()->productAt(row).id == m_case ? row : phoneCase;
    }
    QCOMPARE(named, shown);
    QVERIFY(phoneCase >= 0);
    QAccessibleInterface* card = cards->child(phoneCase);
    QCOMPARE(card->role(), QAccessible::ListItem);
    const QRect lies = grid->visualRect(grid->model()->index(phoneCase, 0));
    // Accessible rectangles are in screen coordinates while visualRect is in the viewport's, so
    // the corner is mapped before the two are compared.
    QCOMPARE(card->rect().topLeft(), grid->viewport()->mapToGlobal(lies.topLeft()));
    // Compares pointers: finding a card by its place must give the same interface object as
    // finding it by its number, so a card keeps one interface between calls.
    QCOMPARE(cards->childAt(card->rect().center().x(), card->rect().center().y()), card);
    QCOMPARE(cards->indexOfChild(card), phoneCase);
    QVERIFY(card->actionInterface() != nullptr);
    card->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(till->controller()->cart().size(), 1);
    // One case was added at the start, so the press makes it 2 on the same line.
    QCOMPARE(till->controller()->cart()[0].quantity, 2.0);
}

void TillTest::serialPicks() {
    PosTerminal* till = makeTill();
    TillController* c = till->controller();
    c->addToCart(m_phone);
    SerialSelectionDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = openDialog<SerialSelectionDialog>()) != nullptr);
    QCOMPARE(dialog->filteredSerials(), (QStringList{"SN-001", "SN-002", "SN-003"}));
    QVERIFY(!dialog->addButton()->isEnabled());
    QCOMPARE(dialog->addButton()->text(), QStringLiteral("Add Serials"));
    // A scan equal apart from case; a part shared by several selects nothing.
    dialog->searchField()->setText(QStringLiteral("sn-003"));
    QTest::keyClick(dialog->searchField(), Qt::Key_Return);
    QCOMPARE(dialog->selection(), QStringList{"SN-003"});
    QCOMPARE(dialog->searchField()->text(), QString());
    QTest::keyClicks(dialog->searchField(), QStringLiteral("SN-00"));
    QTest::keyClick(dialog->searchField(), Qt::Key_Return);
    // "SN-00" is part of all three serials, so Return picks none. The one still selected is SN-003
    // from the scan before, and the text stays for the user to finish.
    QCOMPARE(dialog->selection().size(), 1);
    QCOMPARE(dialog->searchField()->text(), QStringLiteral("SN-00"));
    dialog->toggleSerial(QStringLiteral("SN-001"));
    QCOMPARE(dialog->addButton()->text(), QStringLiteral("Add 2"));
    QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
    QTRY_COMPARE(c->cart().size(), 1);
    // SN-003 was picked first, yet the line lists SN-001 before it: the serials follow the order
    // of the list and not of the picks.
    QCOMPARE(c->cart()[0].serials, (QStringList{"SN-001", "SN-003"}));
    QCOMPARE(c->cart()[0].quantity, 2.0);
    QVERIFY(toastsOf(till).contains(QStringLiteral("2 serials added to cart.")));

    // The next pick offers only what is left; the serial line has no quantity field.
    c->addToCart(m_phone);
    QTRY_VERIFY((dialog = openDialog<SerialSelectionDialog>()) != nullptr);
    // Serials already in the cart aren't offered again, which keeps one piece from being sold
    // twice in a sale.
    QCOMPARE(dialog->filteredSerials(), QStringList{"SN-002"});
    dialog->reject();
    QTRY_VERIFY(openDialog<SerialSelectionDialog>() == nullptr);
    QCOMPARE(c->cart().size(), 1);
    QVERIFY(till->cartPanel()->tiles().value(0)->quantityField() == nullptr);
    c->setQty(m_phone, 5);
    // A serial line's quantity is its number of serials, so setting 5 is ignored and it stays at
    // 2.
    QCOMPARE(c->cart()[0].quantity, 2.0);

    c->cart();
    QList<CartItem> withAll = c->cart();
    c->addToCart(m_phone);
    QTRY_VERIFY((dialog = openDialog<SerialSelectionDialog>()) != nullptr);
    dialog->toggleSerial(QStringLiteral("SN-002"));
    dialog->accept();
    // A later pick of the same product makes a line of its own and leaves the earlier one's
    // serials as they were.
    QTRY_COMPARE(c->cart().size(), 2);
    clearToasts(till);
    c->addToCart(m_phone);
    // All three serials are now spread over two lines, so there is nothing to choose and a toast
    // takes the dialog's place.
    QTRY_VERIFY(toastsOf(till).contains(QStringLiteral("No available serials for Pixel Phone.")));
    QVERIFY(openDialog<SerialSelectionDialog>() == nullptr);

    // Removing a serial line frees its serials for the next pick.
    QTest::mouseClick(till->cartPanel()->tiles().value(0)->removeButton(), Qt::LeftButton);
    QCOMPARE(c->cart().size(), 1);
    c->addToCart(m_phone);
    QTRY_VERIFY((dialog = openDialog<SerialSelectionDialog>()) != nullptr);
    // The removed first line held SN-001 and SN-003. SN-002 is still in the cart on the other line
    // and so stays out of the list.
    QCOMPARE(dialog->filteredSerials(), (QStringList{"SN-001", "SN-003"}));
    dialog->reject();
}

void TillTest::customerDialog() {
    // Nine customers, one more than the list offers, so the limit of eight shows.
    for (int i = 0; i < 9; ++i) {
        CustomerDraft draft;
        draft.customerSince = QDateTime(QDate(2025, 1, 1), QTime(0, 0));
        draft.name = QStringLiteral("Regular %1").arg(i);
        draft.phone = QStringLiteral("0755 00000%1").arg(i);
        draft.status = QStringLiteral("Active");
        run(CustomerApiClient().createCustomer(m_owner.token, m_owner.businessId, draft));
    }
    PosTerminal* till = makeTill();
    TillController* c = till->controller();
    c->addToCart(m_case);
    CustomerDialog::show(c, till);
    CustomerDialog::show(c, till); // a second tap opens no second dialog
    CustomerDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = openDialog<CustomerDialog>()) != nullptr);
    QTRY_VERIFY(!c->loadingCustomers());
    // With an empty name the first eight saved customers are offered at once.
    QVERIFY(dialog->suggestionList()->isVisible());
    QCOMPARE(dialog->suggestionList()->count(), 8);
    int open = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Counted over all top-level windows, because openDialog stops at the first and would miss
        // a second one.
        open += qobject_cast<CustomerDialog*>(w) != nullptr && w->isVisible() ? 1 : 0;
    }
    QCOMPARE(open, 1);

    // Blanks alone count as no name. The dialog says so in its own window and stays open with what
    // was typed.
    dialog->nameField()->setText(QStringLiteral("   "));
    dialog->phoneField()->setText(QStringLiteral("0700"));
    run(dialog->save());
    QVERIFY(toastsOf(dialog).contains(QStringLiteral("Customer name and phone are required.")));
    QVERIFY(dialog->isVisible());

    dialog->nameField()->setText(QStringLiteral("Amina Okello"));
    dialog->phoneField()->setText(QStringLiteral("0772 100200"));
    dialog->sourceField()->setText(QStringLiteral("Walk-in"));
    run(dialog->save());
    QTRY_VERIFY(openDialog<CustomerDialog>() == nullptr);
    QVERIFY(c->customer().has_value());
    const QString id = c->customer()->id;
    // An id proves that the customer was stored on the server and not just kept for this sale. The
    // query below shows that type and status, which were never entered, became Retail and Active.
    QVERIFY(!id.isEmpty());
    QCOMPARE(m_backend->sql(QStringLiteral("SELECT customer_type || '/' || status FROM customers WHERE id = '%1'").arg(id))
                 .trimmed(),
             QStringLiteral("Retail/Active"));

    // Picking that customer from the suggestions by part of the phone, saved
    // unchanged, sends nothing and keeps its id.
    const int customers = m_backend->sql(QStringLiteral("SELECT count(*) FROM customers")).trimmed().toInt();
    CustomerDialog::show(c, till);
    QTRY_VERIFY((dialog = openDialog<CustomerDialog>()) != nullptr);
    QTRY_VERIFY(!c->loadingCustomers());
    // Part of the phone typed into the name field still finds the customer. The nine others have
    // numbers like 0755 000001, so only one matches.
    dialog->nameField()->setText(QStringLiteral("100200"));
    QCOMPARE(dialog->suggestions().size(), 1);
    dialog->choose(dialog->suggestions().front());
    QCOMPARE(dialog->phoneField()->text(), QStringLiteral("0772 100200"));
    run(dialog->save());
    QTRY_VERIFY(openDialog<CustomerDialog>() == nullptr);
    QCOMPARE(c->customer()->id, id);
    // The count is the one taken before the pick: saving an unchanged customer must not store a
    // copy.
    QCOMPARE(m_backend->sql(QStringLiteral("SELECT count(*) FROM customers")).trimmed().toInt(), customers);
}

void TillTest::customerSuggestionsFitTheirField() {
    // The suggestions under the name field are as wide as the field; a long
    // name shows its start and "…" with the whole in its tooltip, the phone
    // whole under it, and nothing scrolls sideways.
    const QString name = QStringLiteral("Nakawa Wholesale Hardware and Building Supplies Cooperative Society Limited");
    CustomerDraft draft;
    draft.customerSince = QDateTime(QDate(2025, 1, 1), QTime(0, 0));
    draft.name = name;
    draft.phone = QStringLiteral("0772 555 019");
    draft.status = QStringLiteral("Active");
    run(CustomerApiClient().createCustomer(m_owner.token, m_owner.businessId, draft));
    for (const QSize screen : kShopScreens) {
        PosTerminal* till = makeTill(screen.width());
        // makeTill sets a fixed height of 800, so the window gets the real screen height
        // afterwards.
        m_window->resize(screen);
        TillController* c = till->controller();
        CustomerDialog::show(c, till);
        CustomerDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog<CustomerDialog>()) != nullptr);
        QTRY_VERIFY(!c->loadingCustomers());
        QTest::keyClicks(dialog->nameField(), QStringLiteral("Nakawa Wholesale"));
        QListWidget* list = dialog->suggestionList();
        // Waits for the one match as well as for a still picture, since the list follows the
        // typing.
        QVERIFY(waitSettled(dialog, [list] { return list->isVisible() && list->count() == 1; }));
        QCOMPARE(list->width(), dialog->nameField()->width());
        QVERIFY(!list->horizontalScrollBar()->isVisible());
        QVERIFY(drawsWhole(list, draft.phone));
        // The long name must be drawn shortened, and a name that vanished or was merely clipped
        // doesn't pass. The check of cut texts below covers everything else in the list.
        QVERIFY2(!drawnShortened(list, name).isEmpty(), qPrintable(renderedTexts(list).join(QStringLiteral(" | "))));
        QVERIFY(list->item(0)->toolTip().contains(name));
        const QStringList cut = cutTextsIn(list);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(", "))));
        dialog->reject();
        QTRY_VERIFY(openDialog<CustomerDialog>() == nullptr);
        // The next round opens its own till in the same window, so this one has to go first.
        delete till;
    }
}

void TillTest::checkoutPaidAndAboveTotal() {
    PosTerminal* till = makeTill();
    TillController* c = till->controller();
    const double before = stockOf(m_laptop);
    const int sales = saleCount();
    c->addToCart(m_laptop);
    c->addToCart(m_laptop);
    CartTotals* totals = till->cartPanel()->totals();
    totals->selectMethod(QStringLiteral("Card"));
    // Two laptops cost 2,400,000, so the payment is 600,000 above the total. The amount recorded
    // with the sale is the full 3,000,000 received.
    fillAndComplete(till, QStringLiteral("3,000,000"));
    // The answer isn't in yet when the click returns, so the busy state can be seen here. With the
    // button off during that time, a second press can't send the sale twice.
    QVERIFY(c->checkingOut());
    QVERIFY(!till->cartPanel()->totals()->completeButton()->isEnabled());
    QTRY_VERIFY(!c->checkingOut());
    QVERIFY(c->cart().isEmpty());
    QCOMPARE(saleCount(), sales + 1);
    QCOMPARE(stockOf(m_laptop), before - 2);
    // The listed stock is lowered at once, before the quiet reload.
    QCOMPARE(c->product(m_laptop)->stock, before - 2);
    const QString sale = m_backend->sql(QStringLiteral(
        "SELECT s.receipt_number || '|' || s.amount_paid || '|' || p.method || '|' || p.amount FROM sales s "
        "JOIN sale_payments p ON p.sale_id = s.id WHERE s.business_id = '%1' ORDER BY s.created_at DESC LIMIT 1")
                                            .arg(m_owner.businessId))
                             .trimmed();
    // The fields come back in the order of the SELECT: receipt number, amount paid, method and
    // amount of the payment.
    const QStringList parts = sale.split(QLatin1Char('|'));
    QCOMPARE(parts.value(2), QStringLiteral("Card"));
    QCOMPARE(parts.value(1).toDouble(), 3000000.0);
    QVERIFY(toastsOf(till).contains(QStringLiteral("Sale ") + parts.value(0) + QStringLiteral(" completed.")));
}

void TillTest::creditNeedsACustomer() {
    PosTerminal* till = makeTill();
    TillController* c = till->controller();
    const int sales = saleCount();
    c->addToCart(m_charger);
    // 1,000 towards 2,500 leaves a debt, and a debt needs a name. The till refuses before a sale
    // is stored and keeps the cart.
    fillAndComplete(till, QStringLiteral("1,000"));
    QVERIFY(toastsOf(till).contains(QStringLiteral("Select a customer for credit sales.")));
    QCOMPARE(c->cart().size(), 1);
    QCOMPARE(saleCount(), sales);

    // Three stickers at 0.10 paid with 0.30 are not a credit sale.
    c->clearCart();
    // Added as doubles, 0.1 three times gives slightly more than 0.3. Compared as they are, the
    // sale would look short by a trace and be refused for want of a customer.
    for (int i = 0; i < 3; ++i) {
        c->addToCart(m_sticker);
    }
    fillAndComplete(till, QStringLiteral("0.30"));
    QTRY_VERIFY(c->cart().isEmpty());
    QCOMPARE(saleCount(), sales + 1);

    // The empty id marks a customer who isn't stored on the server; name and phone are enough for
    // credit.
    c->setCustomer({QString(), QStringLiteral("Walk-in Credit"), QStringLiteral("0700"), {}, {}, {}});
    c->addToCart(m_charger);
    // An empty field counts as nothing paid, so the sale is stored as Unpaid.
    fillAndComplete(till, QString());
    QTRY_VERIFY(c->cart().isEmpty());
    QCOMPARE(saleCount(), sales + 2);
    QCOMPARE(m_backend->sql(QStringLiteral("SELECT payment_status || '/' || customer_name FROM sales WHERE business_id = "
                                           "'%1' ORDER BY created_at DESC LIMIT 1")
                                .arg(m_owner.businessId))
                 .trimmed(),
             QStringLiteral("Unpaid/Walk-in Credit"));
    // The customer stays for the next sale.
    QVERIFY(c->customer().has_value());
}

void TillTest::refusalKeepsTheSale() {
    PosTerminal* till = makeTill();
    TillController* c = till->controller();
    const QString item = createItem(QStringLiteral("Refused Lamp"), QStringLiteral("Lights"), 2, 5000);
    // The lamp was stored after the till had loaded, so the list is fetched again before it can be
    // added.
    c->loadProducts();
    waitLoaded(till);
    c->setCustomer({QString(), QStringLiteral("Kato"), QStringLiteral("0701"), {}, {}, {}});
    c->addToCart(item);
    c->setDiscountText(QStringLiteral("10"));
    // The stock goes behind the till's back.
    m_backend->sql(QStringLiteral("UPDATE stock_items SET quantity = 0 WHERE id = '%1'").arg(item));
    const int sales = saleCount();
    // 5,000 less 10 percent is 4,500, so the payment is exact. The till still believes there are
    // two lamps, sends the sale, and the refusal comes from the server.
    fillAndComplete(till, QStringLiteral("4,500"));
    QTRY_VERIFY(!c->checkingOut());
    QCOMPARE(saleCount(), sales);
    QCOMPARE(c->cart().size(), 1);
    QCOMPARE(c->discountText(), QStringLiteral("10"));
    QCOMPARE(c->customer()->name, QStringLiteral("Kato"));
    // After a refusal the cashier must be able to correct the sale and press again, so cart,
    // discount, customer and the typed payment all have to survive.
    QCOMPARE(till->cartPanel()->totals()->amountPaidField()->text(), QStringLiteral("4,500"));
    QVERIFY(!toastsOf(till).isEmpty());
}

void TillTest::lostAnswerIsSentAgainOnce() {
    PosTerminal* till = makeTill();
    TillController* c = till->controller();
    const double before = stockOf(m_charger);
    const int sales = saleCount();
    LosingProxy proxy(m_backend->port());
    // The clients find the server through this port, so the open till now talks to the proxy
    // without being restarted.
    m_home->writeActivePort(proxy.port());
    // Puts the real port back even when a check fails and the test returns early; the tests after
    // it would otherwise call a proxy that is gone. Being declared after the proxy, it runs before
    // the proxy is destroyed.
    const auto restore = qScopeGuard([this] { m_home->writeActivePort(m_backend->port()); });
    proxy.dropSales = true;
    c->addToCart(m_charger);
    fillAndComplete(till, QStringLiteral("2,500"));
    QTRY_VERIFY(!c->checkingOut());
    QVERIFY(proxy.dropped >= 1); // the client may try once more itself, under the same id
    QVERIFY(toastsOf(till).contains(QStringLiteral("Cannot reach the Veltmark server.")));
    QCOMPARE(c->cart().size(), 1);
    // Waits, because the client's connection can be cut before the server's stored sale is visible
    // to the query.
    QTRY_COMPARE(saleCount(), sales + 1);

    // Pressed again on the unchanged sale: the stored sale comes back.
    proxy.dropSales = false;
    QTest::mouseClick(till->cartPanel()->totals()->completeButton(), Qt::LeftButton);
    QTRY_VERIFY(c->cart().isEmpty());
    m_home->writeActivePort(m_backend->port());
    // Still one sale and one charger deducted, although the request reached the server more than
    // once: the repeated request id leads it to the stored sale.
    QCOMPARE(saleCount(), sales + 1);
    QCOMPARE(stockOf(m_charger), before - 1);

    // A changed sale after a lost answer is a new sale.
    proxy.dropSales = true;
    m_home->writeActivePort(proxy.port());
    c->addToCart(m_charger);
    // This sale of one charger is stored and its answer lost again, so the cart is kept and can be
    // changed.
    fillAndComplete(till, QStringLiteral("2,500"));
    QTRY_VERIFY(!c->checkingOut());
    proxy.dropSales = false;
    c->addToCart(m_charger);
    fillAndComplete(till, QStringLiteral("5,000"));
    QTRY_VERIFY(c->cart().isEmpty());
    m_home->writeActivePort(m_backend->port());
    // Three sales in all: the first with its repeat, the lost one, and the changed cart of two
    // chargers sent under a new id. Stock falls by 1 + 1 + 2 = 4.
    QCOMPARE(saleCount(), sales + 3);
    QCOMPARE(stockOf(m_charger), before - 4);
}

void TillTest::failedQuietRefreshKeepsTheGrid() {
    PosTerminal* till = makeTill();
    TillController* c = till->controller();
    QWidget* grid = till->body()->currentWidget();
    const int shown = till->grid()->model()->rowCount();
    LosingProxy proxy(m_backend->port());
    m_home->writeActivePort(proxy.port());
    const auto restore = qScopeGuard([this] { m_home->writeActivePort(m_backend->port()); });
    // Only the listing loses its answer. The sale itself still goes through, so the failure falls
    // on the reload that follows it.
    proxy.dropListings = true;
    const int sales = saleCount();
    c->addToCart(m_charger);
    fillAndComplete(till, QStringLiteral("2,500"));
    QTRY_VERIFY(c->cart().isEmpty());
    QCOMPARE(saleCount(), sales + 1);
    // The refresh after the sale fails; the grid stays as it was, with no error.
    QTRY_VERIFY(proxy.dropped >= 1 && !c->catalogue().loading());
    QCOMPARE(c->productsError(), QString());
    // The same page of the body is still in front, so no error or loading page took the grid's
    // place.
    QCOMPARE(till->body()->currentWidget(), grid);
    QCOMPARE(till->grid()->model()->rowCount(), shown);
}

void TillTest::closingMidCheckout() {
    PosTerminal* till = makeTill();
    TillController* c = till->controller();
    const int sales = saleCount();
    c->addToCart(m_case);
    fillAndComplete(till, QStringLiteral("1,500"));
    QVERIFY(c->checkingOut());
    // The till goes while its request is under way. The sale must still be stored, and the answer
    // must not reach for the deleted till.
    delete till;
    QTRY_COMPARE(saleCount(), sales + 1);
    // Lets the event loop run once more, so whatever was still queued from the checkout is handled
    // inside this test.
    QTest::qWait(0);
}

void TillTest::customLinesCannotBeCheckedOut() {
    run(SettingsApiClient().createPOSTemplate(m_owner.token, m_owner.businessId,
                                              {{}, {}, QStringLiteral("Printing"), QStringLiteral("shoppingCart"),
                                               {{QStringLiteral("Size"), QStringLiteral("number")}},
                                               QStringLiteral("Active")}));
    PosTerminal* till = makeTill();
    TillController* c = till->controller();
    QCOMPARE(c->templates().size(), 1);
    c->selectTemplate(c->templates().front());
    QCOMPARE(till->body()->currentWidget(), till->customForm());
    CustomOrderForm* form = till->customForm();
    // The price field is still empty here, which is refused with a toast and adds no line.
    form->addToCart();
    QVERIFY(toastsOf(till).contains(QStringLiteral("Please enter a valid price.")));
    form->priceField()->setText(QStringLiteral("12,000"));
    form->quantityField()->clear();
    form->addToCart();
    QCOMPARE(c->cart().size(), 1);
    // An emptied quantity field counts as 1.
    QCOMPARE(c->cart()[0].quantity, 1.0);
    QVERIFY(toastsOf(till).contains(QStringLiteral("Printing added to cart.")));
    QCOMPARE(form->priceField()->text(), QString());
    form->priceField()->setText(QStringLiteral("1,000"));
    form->addToCart();
    QCOMPARE(c->cart().size(), 2);
    // Each custom order gets an id of its own, so two orders from one template stay two lines and
    // are not merged into a quantity of 2.
    QVERIFY(c->cart()[0].product.id != c->cart()[1].product.id);
    const int sales = saleCount();
    // 12,000 + 1,000 is paid exactly, so the refusal can only come from the custom lines and not
    // from a missing credit customer.
    fillAndComplete(till, QStringLiteral("13,000"));
    QVERIFY(toastsOf(till).contains(QStringLiteral("Custom order checkout is not available yet.")));
    QCOMPARE(saleCount(), sales);
    // Templates stay on the shared server, so this one is taken away before the next tests open
    // their tills.
    run(SettingsApiClient().deletePOSTemplate(m_owner.token, m_owner.businessId, c->templates().front().id));
}

void TillTest::receiptPrintsBySelf() {
    // Stands in for the printer on a local port and keeps the bytes it is sent.
    ByteSink sink;
    BusinessSettingsUpdate update;
    update.autoPrintReceipts = true;
    update.receiptPrinterUrl = QStringLiteral("tcp://127.0.0.1:%1").arg(sink.port());
    update.vatEnabled = true;
    update.vatRate = 18;
    run(SettingsApiClient().updateSettings(m_owner.token, m_owner.businessId, update));
    PosTerminal* till = makeTill();
    TillController* c = till->controller();
    QVERIFY(c->autoPrintReceipts());
    c->addToCart(m_charger);
    // VAT comes on top here: 18 percent of 2,500 is 450, so the exact payment is 2,950.
    QCOMPARE(c->tax(), 450.0);
    fillAndComplete(till, QStringLiteral("2,950"));
    QTRY_VERIFY(c->cart().isEmpty());
    QVERIFY(sink.waitForConnections(1));
    const QString receipt = m_backend->sql(QStringLiteral("SELECT receipt_number FROM sales WHERE business_id = '%1' "
                                                          "ORDER BY created_at DESC LIMIT 1")
                                               .arg(m_owner.businessId))
                                .trimmed();
    QVERIFY(sink.received().value(0).contains(receipt.toUtf8()));

    // An unreachable printer: the sale stands, the toast says so.
    update.receiptPrinterUrl = QStringLiteral("tcp://127.0.0.1:%1").arg(closedLoopbackPort());
    update.vatEnabled = false;
    run(SettingsApiClient().updateSettings(m_owner.token, m_owner.businessId, update));
    // Reloading the templates brings in the changed settings too. Without it the till would go on
    // with the working printer and the VAT of before.
    c->loadTemplates();
    QTRY_VERIFY(!c->loadingTemplates());
    c->addToCart(m_charger);
    fillAndComplete(till, QStringLiteral("2,500"));
    QTRY_VERIFY(toastsOf(till).contains(QStringLiteral("Sale saved. Receipt printer unavailable.")));
    update.autoPrintReceipts = false;
    // Settings outlive this test, so automatic printing is turned off again; later sales would
    // otherwise try the closed port.
    run(SettingsApiClient().updateSettings(m_owner.token, m_owner.businessId, update));
}

void TillTest::layouts() {
    // The two widths on either side of the limit: 768 is the first with the desktop layout.
    for (const int width : {767, 768}) {
        PosTerminal* till = makeTill(width);
        TillController* c = till->controller();
        QCOMPARE(till->desktopLayout(), width == 768);
        c->addToCart(m_charger);
        // updateQty adds to the quantity where setQty replaces it: 1 + 0.5 gives the 1.5 expected
        // on the cart button.
        c->updateQty(m_charger, 0.5);
        if (till->desktopLayout()) {
            QVERIFY(c->cartPanelOpen());
            // The desktop cart button stands for a closed panel, so the panel is closed before the
            // button is looked for.
            c->setCartPanelOpen(false);
            QVERIFY(till->cartButton()->isVisible());
            QCOMPARE(till->cartButton()->text(), QStringLiteral("1.5"));
            QVERIFY(!till->cartBar()->isVisible());
        } else {
            QVERIFY(till->cartBar()->isVisible());
            QVERIFY(!till->cartButton()->isVisible());
            till->showCartSheet();
            QVERIFY(till->cartSheetOpen());
            QVERIFY(till->sheetPanel() != nullptr);
            QCOMPARE(till->sheetPanel()->tiles().size(), 1);
            QTest::mouseClick(till->sheetPanel()->tiles().value(0)->removeButton(), Qt::LeftButton);
            // Removing the last line leaves nothing to show, so the sheet closes itself and the
            // bar that opens it goes as well.
            QVERIFY(!till->cartSheetOpen());
            QVERIFY(!till->cartBar()->isVisible());
        }
        delete till;
    }
}

void TillTest::gridScrollsOnlyPastItsView() {
    // The till with its cart empty and its few products shows no scroll bar
    // beside the grid.
    PosTerminal* till = makeTill(1366);
    QVERIFY(till->grid()->model()->rowCount() > 0);
    QVERIFY(waitSettled(m_window.get()));
    QVERIFY(!till->grid()->verticalScrollBar()->isVisible());
    delete till;

    // A grid 1,200 px wide (six columns) scrolls only as far as its rows of
    // cards, less the gap after the last, run past its height.
    std::vector<Product> products;
    // Forty products fill seven rows of six columns; the smaller cases use the first ones only.
    for (int i = 0; i < 40; ++i) {
        Product p;
        p.id = QStringLiteral("item-%1").arg(i);
        p.name = QStringLiteral("Item %1").arg(i);
        products.push_back(p);
    }
    const int rowHeight = ProductGrid::kCardHeight + ProductGrid::kGap;
    // Number of cards, height of the grid and the expected scroll range. Eight cards need two
    // rows, which are 2 x rowHeight less one gap high: at exactly that height nothing scrolls, one
    // pixel less gives a range of 1. Forty cards need seven rows, since six rows hold 36.
    const struct {
        int count;
        int height;
        int reach;
    } cases[] = {
        {0, 300, 0},
        {8, 560, 0},
        {8, 2 * rowHeight - ProductGrid::kGap, 0},
        {8, 2 * rowHeight - ProductGrid::kGap - 1, 1},
        {40, 560, 7 * rowHeight - ProductGrid::kGap - 560},
    };
    for (const auto& [count, height, reach] : cases) {
        const QString what = QStringLiteral("%1 cards, %2 px high").arg(count).arg(height);
        ProductGrid grid;
        grid.resize(1200, height);
        std::vector<int> rows(count);
        std::iota(rows.begin(), rows.end(), 0);
        // The rows are indexes into `products`, here 0 to count - 1. The list is passed by
        // address, so it has to stay as it is for as long as the grid shows it.
        grid.gridModel()->setRows(&products, rows);
        grid.show();
        QVERIFY(waitSettled(&grid));
        QVERIFY2(grid.verticalScrollBar()->isVisible() == (reach > 0), qPrintable(what));
        // The bar's maximum is the height hidden below the view. A gap counted after the last row
        // would make it too large and give a bar with no card left to show.
        QCOMPARE(grid.verticalScrollBar()->maximum(), reach);
    }
}

void TillTest::longPricesShowWhole() {
    // A card beside the open cart of a 1366 x 768 window (the page area beside the folded
    // sidebar, and the whole width) shows 2,450,000,000.50 with every figure, and so does its
    // cart line, beside a long name and the quantity controls.
    const QString price = ProductCardDelegate::priceText(2450000000.5);
    QCOMPARE(price, QStringLiteral("UGX 2,450,000,000.5"));
    // Stored before the tills open, so each of them has the card in its grid from the first load.
    createItem(QStringLiteral("Diesel Generator 500kVA"), QStringLiteral("Power"), 2, 2450000000.5);
    for (const int width : {1366 - 72, 1366}) {
        PosTerminal* till = makeTill(width);
        till->controller()->addToCart(m_charger);
        QVERIFY(till->controller()->cartPanelOpen());
        // A custom line takes any name and price, so the cart gets a longer name than the stored
        // item has without another product in the grid.
        CartItem generator;
        generator.product.name = QStringLiteral("Diesel Generator 500kVA Three Phase Silent");
        generator.product.unitPrice = 2450000000.5;
        generator.product.trackingType = QStringLiteral("custom");
        generator.product.custom = true;
        till->controller()->addCustomLine(generator);
        till->finishAnimations();
        QVERIFY(waitSettled(till->window()));
        QCOMPARE(till->cartPanel()->tiles().size(), 2);
        // Index 1 is the custom line: tiles follow the order of adding, and the charger came
        // first.
        const QLabel* amount = till->cartPanel()->tiles().at(1)->amountLabel();
        QCOMPARE(amount->text(), price);
        const int needed = amount->fontMetrics().horizontalAdvance(amount->text());
        // Neither the label nor the panel around it cuts the text.
        const int shown = std::min(amount->contentsRect().width(), amount->visibleRegion().boundingRect().width());
        QVERIFY2(amount->isVisible() && shown >= needed,
                 qPrintable(QStringLiteral("cart line at %1: %2 of %3 px").arg(width).arg(shown).arg(needed)));
        const double room = ProductCardDelegate::contentWidth(till->grid()->cardSize().width());
        const QFont font = ProductCardDelegate::priceFont(price, room);
        QVERIFY2(QFontMetricsF(font).horizontalAdvance(price) <= room,
                 qPrintable(QStringLiteral("%1 px of %2 px at %3 px").arg(QFontMetricsF(font).horizontalAdvance(price))
                                .arg(room).arg(font.pixelSize())));
        // The font may shrink to make the price fit, but not below 9 pixels, where fitting would
        // cost legibility.
        QVERIFY(font.pixelSize() >= 9);
        // And the card draws it so.
        QVERIFY2(rendersText(till->grid()->viewport(), price),
                 qPrintable(renderedTexts(till->grid()->viewport()).filter(QStringLiteral("UGX 2,4")).join(QStringLiteral(", "))));
        delete till;
    }
}

void TillTest::cartNamesGiveWayOnlyWhenTheirRowIsFull() {
    // On the common shop screens, beside the folded sidebar: a cart line's
    // name longer than the room beside its quantity controls takes the
    // tile's whole width above them and is drawn whole; one longer than
    // that too shows its start and "…". Nothing in the cart is drawn cut,
    // and the amount stays whole.
    const QString hammer = QStringLiteral("Claw Hammer 16oz Fibreglass");
    const QString generator =
        QStringLiteral("Diesel Generator 500kVA Three Phase Silent Canopy with Automatic Transfer Switch");
    for (const QSize screen : kShopScreens) {
        // The till is only part of a real window, so it gets the width left for the page on that
        // screen, not the screen's full width.
        PosTerminal* till = makeTill(pageAreaOf(screen).width());
        till->controller()->addToCart(m_charger);
        for (const QString& name : {hammer, generator}) {
            CartItem line;
            line.product.name = name;
            line.product.unitPrice = 25000;
            line.product.trackingType = QStringLiteral("custom");
            line.product.custom = true;
            till->controller()->addCustomLine(line);
        }
        till->finishAnimations();
        QVERIFY(waitSettled(till->window()));
        const QList<CartLineTile*> tiles = till->cartPanel()->tiles();
        // The order is charger, hammer, generator: a short name, one that needs the tile's full
        // width, and one longer than that. The checks below rely on it.
        QCOMPARE(tiles.size(), 3);
        // Put in front of the failure messages, so they tell which screen width went wrong.
        const QString at = QString::number(screen.width()) + QStringLiteral(": ");
        QVERIFY2(drawsWhole(tiles.at(0), QStringLiteral("Phone Charger")), qPrintable(at + renderedTexts(tiles.at(0)).join(" | ")));
        QVERIFY2(drawsWhole(tiles.at(1), hammer), qPrintable(at + renderedTexts(tiles.at(1)).join(" | ")));
        QVERIFY2(!drawnShortened(tiles.at(2), generator).isEmpty(), qPrintable(at + renderedTexts(tiles.at(2)).join(" | ")));
        for (CartLineTile* tile : tiles) {
            QVERIFY2(drawsWhole(tile, tile->amountLabel()->text()), qPrintable(at + tile->amountLabel()->text()));
        }
        // Searches the whole panel, so the totals and the header are covered as well as the tiles.
        const QStringList cut = cutTextsIn(till->cartPanel());
        QVERIFY2(cut.isEmpty(), qPrintable(at + cut.join(QStringLiteral(", "))));
        delete till;
    }
}

void TillTest::reloadKeepsProducts() {
    PosTerminal* till = makeTill();
    TillController* c = till->controller();
    const int held = static_cast<int>(c->products().size());
    QVERIFY(held > 0);
    // A plain reload keeps the grid on show until its answer replaces it.
    int fewest = held;
    // Notes the smallest number of products at each change. Looking only before and after would
    // miss a list that is emptied for a moment and then filled again.
    const auto watch = connect(c, &TillController::productsChanged, this, [&] {
        fewest = std::min(fewest, static_cast<int>(c->products().size()));
    });
    c->loadProducts();
    QVERIFY(c->catalogue().loading());
    QCOMPARE(static_cast<int>(c->products().size()), held);
    QVERIFY(till->grid()->isVisible());
    QTRY_VERIFY(!c->catalogue().loading());
    // The handler writes to a local of this test, so it is taken off once the reload is over.
    disconnect(watch);
    // The number never fell below the starting one, so the new list replaced the old in one step.
    QCOMPARE(fewest, held);
    QCOMPARE(static_cast<int>(c->products().size()), held);
    QVERIFY(till->grid()->isVisible());
}

// Creates the application the widgets need and runs the test slots in the order they are declared,
// which the state carried between them depends on.
QTEST_MAIN(TillTest)
#include "till_test.moc"
