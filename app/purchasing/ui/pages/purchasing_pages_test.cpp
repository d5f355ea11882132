// The purchasing pages against the real server on a real PostgreSQL, drawn
// offscreen: an order recorded from the form reads back as typed; saved
// unchanged from the edit page it keeps every stored value (also west of
// UTC); receiving with serials changes stock; the list filters, searches,
// pages, deletes, prints to a TCP receipt printer and shares a PDF; and the
// user sees the form checks, refusals and an unreachable server.

#include "app/core/backend/backend_process_manager.hpp"
#include "app/purchasing/ui/pages/purchase_entries.hpp"
#include "app/purchasing/ui/pages/purchase_form_page.hpp"
#include "app/purchasing/ui/pages/purchasing_page.hpp"
#include "app/purchasing/ui/pages/receive_dialog.hpp"
#include "app/purchasing/ui/pages/show_purchase_page.hpp"
#include "app/purchasing/ui/widgets/record_list_panel.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/utils/pdf_invoice_api.hpp"
#include "app/shared/utils/testing/byte_sink.hpp"
#include "app/shared/utils/export_helper.hpp"
#include "app/shared/utils/testing/pdf_tools.hpp"
#include "app/shared/utils/testing/xlsx_reader.hpp"
#include "app/shared/widgets/delete_dialog.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/icon_button.hpp"
#include "app/shared/widgets/page_parts.hpp"
#include "app/shared/widgets/table_cells.hpp"
#include "app/shared/widgets/testing/held_toasts.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/tests/support/figure_cells.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/real_backend.hpp"
#include "app/tests/support/rendered_text.hpp"
#include "app/tests/support/settled_shot.hpp"
#include "app/tests/support/run.hpp"
#include "app/tests/support/test_home.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace purchasing_ui;

namespace {

// Looks at direct children only and takes the last in child order, which is the banner added or
// raised last. No banner gives an empty string, so an empty result also proves that nothing was
// said.
QString lastToast(QWidget* window) {
    const QList<TopToastBanner*> toasts = window->findChildren<TopToastBanner*>(Qt::FindDirectChildrenOnly);
    return toasts.isEmpty() ? QString() : toasts.last()->message();
}

void clearToasts(QWidget* window) {
    // Deletes the banners at once instead of hiding them, so a following lastToast cannot find an
    // old one.
    qDeleteAll(window->findChildren<TopToastBanner*>(Qt::FindDirectChildrenOnly));
}

/// Replaces a field's text as typing would.
void typeInto(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    // Key events, unlike setText, make QLineEdit emit textEdited, which a form may listen to. With
    // an empty text the Backspace alone clears the field.
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

// Brand and category are fixed, so a test names just what it is about. Without a stockId the line
// is a typed one, not linked to a stock item.
PurchaseItemDraft item(const QString& name, double quantity, double cost, const QString& tracking = QStringLiteral("bulk"),
                       const QString& stockId = {}) {
    return {stockId, name, QStringLiteral("Acme"), QStringLiteral("Cables"), tracking, quantity, cost};
}

} // namespace

// Runs the pages against one back end shared by all tests, so orders pile up in the owner's
// business from test to test. A test that counts orders or needs its own stock list therefore
// creates a business for itself, and one that reads stock compares with the value before. The
// window is new for each test.
class PurchasingPagesTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this pair once around the whole run, and init and cleanup around each test.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void formRecordsAnOrder();
    void formChecksInOrder();
    void editUnchangedKeepsEveryValue();
    void editWithoutSupplierOrStockRights();
    void receiveWithSerials();
    void receiveChipsWrap();
    void itemPickerAndPickedFieldsShowNamesFromTheirStart();
    void detailKeepsFiguresWhole();
    void listFiltersSearchPagesAndDeletes();
    void listPrintsAndShares();
    // Tests run in the order declared here, and this one belongs last: a failed check would leave
    // it before it writes the working port back.
    void unreachableServer();

private:
    /// Every toast shown stays until the test ends, however slow the machine.
    HeldToasts m_toasts;
    PageContext context(PageKind kind, OptionalId recordId = std::nullopt) const;
    /// Shows the page in a window 1280 x 800 (or `width` wide).
    template <class Page>
    Page* show(Page* page, int width = 1280);
    // Takes the draft by value because it fills in blank statuses before sending.
    PurchaseOrderRecord createOrder(PurchaseDraft draft) const;
    /// The receive dialog shown over the window, or null.
    ReceiveDialog* shownReceiveDialog() const {
        // A dialog that was closed may still be a child of the window, so being found is not
        // enough; it must be visible.
        ReceiveDialog* shown = nullptr;
        for (ReceiveDialog* d : m_window->findChildren<ReceiveDialog*>()) {
            if (d->isVisible()) {
                shown = d;
            }
        }
        return shown;
    }

    // Members are destroyed in reverse order, so the window goes before the back end and the back
    // end before the home it was built on.
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<RealBackend> m_backend;
    RealBackend::Owner m_owner;
    std::unique_ptr<QWidget> m_window;
    StockItem m_cable;
    StockItem m_phone;
};

// Sets up what the tests share: the owner's business, a cable without serials, a phone tracked by
// serial and one supplier.
void PurchasingPagesTest::initTestCase() {
    if (const QString reason = RealBackend::unavailableReason(); !reason.isEmpty()) {
        // Skipping here skips the whole run; m_backend and m_home are then still null.
        QSKIP(qPrintable(reason));
    }
    AppFonts::load();
    m_home = std::make_unique<TestHome>();
    BackendProcessManager::resetForTesting();
    // Built on the home created above, which therefore has to come first.
    m_backend = std::make_unique<RealBackend>(*m_home);
    QString error;
    QVERIFY2(m_backend->start(&error), qPrintable(error));
    m_owner = m_backend->createMember(QStringLiteral("owner@example.com"), QStringLiteral("Corner Shop"));
    const AppClients& clients = AppClients::instance();
    StockItemDraft cable;
    cable.name = QStringLiteral("HDMI Cable");
    cable.brand = QStringLiteral("Acme");
    cable.category = QStringLiteral("Cables");
    // Returns in formRecordsAnOrder, where picking this item must fill the cost field with
    // "2,500".
    cable.costPrice = 2500;
    cable.sellingPrice = 4000;
    cable.quantity = 4;
    m_cable = run(clients.stock.createItem(m_owner.token, m_owner.businessId, cable));
    StockItemDraft phone;
    phone.name = QStringLiteral("Phone X");
    phone.category = QStringLiteral("Phones");
    // Makes the receive dialog ask for one serial per unit of this item.
    phone.trackingType = QStringLiteral("serial");
    phone.costPrice = 300000;
    phone.sellingPrice = 400000;
    m_phone = run(clients.stock.createItem(m_owner.token, m_owner.businessId, phone));
    SupplierDraft supplier;
    supplier.supplierSince = QDateTime(QDate(2024, 5, 1), QTime(0, 0));
    supplier.name = QStringLiteral("Kampala Traders");
    supplier.phone = QStringLiteral("0700 000 001");
    run(clients.suppliers.createSupplier(m_owner.token, m_owner.businessId, supplier));
}

// Ends the pages before the back end they talk to, and that before its home. After a skipped start
// these pointers are null and the resets do nothing.
void PurchasingPagesTest::cleanupTestCase() {
    m_window.reset();
    m_backend.reset();
    m_home.reset();
}

void PurchasingPagesTest::init() {
    m_window = std::make_unique<QWidget>();
    // A layout constructed with a widget installs itself on it, so its pointer need not be kept.
    new QVBoxLayout(m_window.get());
    m_window->layout()->setContentsMargins(0, 0, 0, 0);
}

void PurchasingPagesTest::cleanup() {
    // The pages were added to the window's layout and so are its children; they go with it, along
    // with the toasts.
    m_window.reset();
}

// A context signed in as the owner. Tests for another user or business replace the token or the
// business id in the copy they get.
PageContext PurchasingPagesTest::context(PageKind kind, OptionalId recordId) const {
    PageContext ctx;
    ctx.kind = kind;
    ctx.accessToken = m_owner.token;
    ctx.businessId = m_owner.businessId;
    ctx.standalone = false;
    ctx.recordId = std::move(recordId);
    return ctx;
}

// Adding the page to the layout makes the window its owner. The size is set before showing, so the
// page's first layout already has the wanted width.
template <class Page>
Page* PurchasingPagesTest::show(Page* page, int width) {
    m_window->layout()->addWidget(page);
    m_window->resize(width, 800);
    m_window->show();
    return page;
}

PurchaseOrderRecord PurchasingPagesTest::createOrder(PurchaseDraft draft) const {
    // Fills only what the caller left blank, so a test can still ask for "Draft" or "Cancelled".
    if (draft.status.isEmpty()) {
        draft.status = QStringLiteral("Ordered");
    }
    if (draft.paymentStatus.isEmpty()) {
        draft.paymentStatus = QStringLiteral("Unpaid");
    }
    return run(AppClients::instance().purchasing.createPurchase(m_owner.token, m_owner.businessId, draft));
}

// Fills in the form the way a user would, checks the figures as they are typed, saves, and then
// reads the order back through the API, so the form's own memory cannot hide a value that was not
// sent.
void PurchasingPagesTest::formRecordsAnOrder() {
    bool saved = false;
    PageContext ctx = context(PageKind::NewPurchasePage);
    ctx.onSaved = [&] { saved = true; };
    auto* page = show(new NewPurchasePage(ctx));
    // The suggestions come from the server after the page is shown, and the pick below needs this
    // one to be there.
    QTRY_VERIFY(page->stockSuggestions().find(QStringLiteral("HDMI Cable - Acme - Cables")) != nullptr);
    QVERIFY(page->supplierSuggestions().contains(QStringLiteral("Kampala Traders")));

    // A new line: quantity 1, bulk, total 0; a single line cannot be removed.
    PurchaseLineEditor* first = page->lines().at(0);
    QCOMPARE(first->quantityField()->text(), QStringLiteral("1"));
    QCOMPARE(first->trackingField()->currentData().toString(), QStringLiteral("bulk"));
    QCOMPARE(first->totalLabel()->text(), QStringLiteral("UGX 0"));
    QVERIFY(!first->removeButton()->isEnabled());
    QVERIFY(page->noPaymentsNotice()->isVisible());

    typeInto(page->supplierField(), QStringLiteral("Kampala Traders"));
    typeInto(page->referenceField(), QStringLiteral("INV-77"));
    page->expectedDateField()->setDate(QDate(2025, 1, 1));
    QCOMPARE(page->expectedDateField()->text(), QStringLiteral("1st Jan, 2025"));
    page->statusChoice()->button(QStringLiteral("Ordered"))->click();
    page->paymentStatusChoice()->button(QStringLiteral("Partial"))->click();

    // Picking fills the line and the cost; typing in the brand unlinks it, the quantity does not.
    first->pick(QStringLiteral("HDMI Cable - Acme - Cables"));
    QCOMPARE(first->nameField()->text(), QStringLiteral("HDMI Cable"));
    QCOMPARE(first->costField()->text(), QStringLiteral("2,500"));
    // The field drops the letter and keeps the 3.
    typeInto(first->quantityField(), QStringLiteral("3x"));
    QCOMPARE(first->quantityField()->text(), QStringLiteral("3"));
    QCOMPARE(first->stockItemId(), std::optional<QString>(m_cable.id));

    page->addItemButton()->click();
    QCOMPARE(page->lines().size(), 2);
    QVERIFY(first->removeButton()->isEnabled());
    PurchaseLineEditor* typed = page->lines().at(1);
    typeInto(typed->nameField(), QStringLiteral("USB Hub"));
    typeInto(typed->quantityField(), QStringLiteral("2"));
    typeInto(typed->costField(), QStringLiteral("1250.5"));
    QCOMPARE(typed->costField()->text(), QStringLiteral("1,250.5"));
    // 2 x 1,250.5 = 2,501, so the half does not show in the total.
    QCOMPARE(typed->totalLabel()->text(), QStringLiteral("UGX 2,501"));

    page->addPaymentButton()->click();
    QVERIFY(!page->noPaymentsNotice()->isVisible());
    PaymentEditor* payment = page->payments().at(0);
    QCOMPARE(payment->methodField()->currentText(), QStringLiteral("Cash"));
    typeInto(payment->amountField(), QStringLiteral("1500"));
    QCOMPARE(payment->amountField()->text(), QStringLiteral("1,500"));
    payment->setDate(QDate(2025, 1, 2));
    payment->methodField()->setCurrentIndex(1);
    // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex, so
    // the test emits it itself.
    emit payment->methodField()->activated(1);
    typeInto(page->deliveryField(), QStringLiteral("1000"));
    // The blanks at both ends are there on purpose: the saved note is read back without them.
    page->notesField()->setPlainText(QStringLiteral("  Deliver to the back door  "));

    // 3 x 2,500 + 2 x 1,250.5 = 10,001; + 1,000 delivery; 1,500 paid.
    QCOMPARE(page->summaryRow(QStringLiteral("Subtotal"))->value(), QStringLiteral("UGX 10,001"));
    QCOMPARE(page->summaryRow(QStringLiteral("Delivery / Extra Cost"))->value(), QStringLiteral("UGX 1,000"));
    // The units of both lines, 3 + 2.
    QCOMPARE(page->summaryRow(QStringLiteral("Total Units"))->value(), QStringLiteral("5"));
    QCOMPARE(page->summaryRow(QStringLiteral("Purchase Total"))->value(), QStringLiteral("UGX 11,001"));
    QCOMPARE(page->summaryRow(QStringLiteral("Amount Paid"))->value(), QStringLiteral("UGX 1,500"));
    // 11,001 - 1,500 = 9,501.
    QCOMPARE(page->summaryRow(QStringLiteral("Balance Due"))->value(), QStringLiteral("UGX 9,501"));

    page->saveButton()->click();
    // Saving is asynchronous; onSaved sets the flag.
    QTRY_VERIFY(saved);
    QCOMPARE(lastToast(m_window.get()), QStringLiteral("Purchase order saved successfully."));

    const AppClients& clients = AppClients::instance();
    const QList<PurchaseOrderRecord> orders = run(clients.purchasing.listPurchases(m_owner.token, m_owner.businessId));
    // The business is shared with other tests, so the order is found by its reference and not by
    // its place in the list.
    auto found = std::find_if(orders.begin(), orders.end(), [](const auto& o) { return o.reference == "INV-77"; });
    QVERIFY(found != orders.end());
    // Fetched singly by id, as the edit and detail pages would need it, before its lines and
    // payments are checked.
    const PurchaseOrderRecord order = run(clients.purchasing.getPurchase(m_owner.token, m_owner.businessId, found->id));
    QCOMPARE(order.supplierName, QStringLiteral("Kampala Traders"));
    QCOMPARE(order.status, QStringLiteral("Ordered"));
    QCOMPARE(order.paymentStatus, QStringLiteral("Partial"));
    QCOMPARE(order.expectedDate->date(), QDate(2025, 1, 1));
    QCOMPARE(order.deliveryFee, 1000.0);
    QCOMPARE(order.notes, QStringLiteral("Deliver to the back door"));
    QCOMPARE(order.total, 11001.0);
    QCOMPARE(order.items.size(), 2);
    QCOMPARE(order.items[0].stockItemId, m_cable.id);
    QCOMPARE(order.items[0].quantity, 3.0);
    QCOMPARE(order.items[0].unitCost, 2500.0);
    // The typed line was never picked from stock, so it is stored without a stock item.
    QCOMPARE(order.items[1].stockItemId, QString());
    QCOMPARE(order.items[1].itemName, QStringLiteral("USB Hub"));
    QCOMPARE(order.items[1].unitCost, 1250.5);
    QCOMPARE(order.payments.size(), 1);
    // The entry at index 1 that was chosen above.
    QCOMPARE(order.payments[0].method, QStringLiteral("Bank"));
    QCOMPARE(order.payments[0].amount, 1500.0);
    QCOMPARE(order.payments[0].paymentDate->date(), QDate(2025, 1, 2));
}

// A save shows the message of the first check that fails, so the test mends one fault at a time to
// reach the next: supplier, then item name, then quantity.
void PurchasingPagesTest::formChecksInOrder() {
    auto* page = show(new NewPurchasePage(context(PageKind::NewPurchasePage)));
    QWidget* window = m_window.get();
    // Each check stops the save with its own message, in the form's order.
    page->saveButton()->click();
    QCOMPARE(lastToast(window), QStringLiteral("Supplier is required."));
    // Blanks alone count as no supplier.
    typeInto(page->supplierField(), QStringLiteral("   "));
    page->saveButton()->click();
    QCOMPARE(lastToast(window), QStringLiteral("Supplier is required."));
    typeInto(page->supplierField(), QStringLiteral("Nile Supplies"));
    page->saveButton()->click();
    QCOMPARE(lastToast(window), QStringLiteral("Each line needs an item name."));
    typeInto(page->lines().at(0)->nameField(), QStringLiteral("Tape"));
    // The name is now valid, so a quantity of zero is what stops the save.
    typeInto(page->lines().at(0)->quantityField(), QStringLiteral("0"));
    page->saveButton()->click();
    QCOMPARE(lastToast(window), QStringLiteral("Each line needs quantity greater than zero."));
    // Removing the only line is refused.
    page->removeItem(page->lines().at(0));
    // The remove button of a single line is disabled, so the method is called directly to reach
    // this refusal.
    QCOMPARE(lastToast(window), QStringLiteral("At least one item is required."));
    QCOMPARE(page->lines().size(), 1);

    // Without a business nothing is sent.
    PageContext signedOut = context(PageKind::NewPurchasePage);
    signedOut.businessId.clear();
    // Joins the first page in the same window, where lastToast looks for its message.
    auto* orphan = new NewPurchasePage(signedOut);
    m_window->layout()->addWidget(orphan);
    orphan->show();
    // Supplier and item are filled in so that no form check stops the save before the missing
    // business does.
    typeInto(orphan->supplierField(), QStringLiteral("Nile Supplies"));
    typeInto(orphan->lines().at(0)->nameField(), QStringLiteral("Tape"));
    orphan->saveButton()->click();
    QCOMPARE(lastToast(window), QStringLiteral("Sign in and select a business first."));
}

// Sends an order through the edit page's text fields and back. Every value has to survive being
// formatted for the field and parsed again, so the figures are picked to suffer from lost decimals
// or misread separators.
void PurchasingPagesTest::editUnchangedKeepsEveryValue() {
    PurchaseDraft draft;
    draft.supplierName = QStringLiteral("Lake Wholesale");
    draft.reference = QStringLiteral("LW-1");
    draft.expectedDate = QDateTime(QDate(2025, 3, 5), QTime(0, 0));
    // Shown as "1,234.56", so the thousands separator must be taken out again on saving.
    draft.deliveryFee = 1234.56;
    draft.notes = QStringLiteral("Two boxes");
    draft.status = QStringLiteral("Draft");
    draft.paymentStatus = QStringLiteral("Paid");
    // 0.333 x 1234.57 = 411.11181, a product with more than two decimals; a quantity or cost
    // rounded by the form would show in the comparison below.
    draft.items = {item(QStringLiteral("HDMI Cable"), 0.333, 1234.57, QStringLiteral("bulk"), m_cable.id),
                   item(QStringLiteral("Adapter"), 2.5, 0.5)};
    // One payment with every field and one without date and reference: the missing date must stay
    // missing.
    draft.payments = {{QDateTime(QDate(2025, 3, 1), QTime(0, 0)), QStringLiteral("Cheque"), QStringLiteral("CHQ 9"), 999.99},
                      {std::nullopt, QStringLiteral("Card"), QString(), 10}};
    const PurchaseOrderRecord before = createOrder(draft);

    bool saved = false;
    PageContext ctx = context(PageKind::EditPurchasePage, before.id);
    ctx.onSaved = [&] { saved = true; };
    auto* page = show(new EditPurchasePage(ctx));
    QTRY_VERIFY(!page->loading());
    QCOMPARE(page->loadErrorText(), QString());
    QCOMPARE(page->expectedDateField()->text(), QStringLiteral("5th Mar, 2025"));
    QCOMPARE(page->deliveryField()->text(), QStringLiteral("1,234.56"));
    QCOMPARE(page->lines().at(0)->quantityField()->text(), QStringLiteral("0.333"));
    QCOMPARE(page->lines().at(1)->costField()->text(), QStringLiteral("0.5"));
    QCOMPARE(page->payments().at(0)->methodField()->currentText(), QStringLiteral("Cheque"));
    // A payment without a date shows an empty field, not today's date.
    QCOMPARE(page->payments().at(1)->dateField()->text(), QString());
    QCOMPARE(page->statusChoice()->value(), QStringLiteral("Draft"));
    page->saveButton()->click();
    QTRY_VERIFY(saved);
    QCOMPARE(lastToast(m_window.get()), QStringLiteral("Purchase order updated successfully."));

    const PurchaseOrderRecord after =
        run(AppClients::instance().purchasing.getPurchase(m_owner.token, m_owner.businessId, before.id));
    // Compared mostly with what the server returned when the order was created, not with the
    // draft, so a rounding on the server's side is not blamed on the form.
    QCOMPARE(after.supplierName, before.supplierName);
    QCOMPARE(after.reference, before.reference);
    QCOMPARE(after.expectedDate->date(), QDate(2025, 3, 5));
    QCOMPARE(after.deliveryFee, before.deliveryFee);
    QCOMPARE(after.notes, before.notes);
    QCOMPARE(after.status, before.status);
    QCOMPARE(after.paymentStatus, before.paymentStatus);
    QCOMPARE(after.total, before.total);
    // Checked before the loop, which indexes both lists by the same i; a mismatch ends the test
    // here.
    QCOMPARE(after.items.size(), before.items.size());
    for (int i = 0; i < after.items.size(); ++i) {
        QCOMPARE(after.items[i].stockItemId, before.items[i].stockItemId);
        QCOMPARE(after.items[i].itemName, before.items[i].itemName);
        QCOMPARE(after.items[i].brand, before.items[i].brand);
        QCOMPARE(after.items[i].category, before.items[i].category);
        QCOMPARE(after.items[i].trackingType, before.items[i].trackingType);
        QCOMPARE(after.items[i].quantity, before.items[i].quantity);
        QCOMPARE(after.items[i].unitCost, before.items[i].unitCost);
    }
    QCOMPARE(after.payments.size(), 2);
    QCOMPARE(after.payments[0].paymentDate->date(), QDate(2025, 3, 1));
    QCOMPARE(after.payments[0].method, QStringLiteral("Cheque"));
    QCOMPARE(after.payments[0].reference, QStringLiteral("CHQ 9"));
    QCOMPARE(after.payments[0].amount, 999.99);
    QVERIFY(!after.payments[1].paymentDate);
    QCOMPARE(after.payments[1].method, QStringLiteral("Card"));

    // A received order never shows the form.
    const QString received = createOrder({{}, {}, QStringLiteral("R"), {}, {}, 0, {}, {}, {}, {item("Box", 1, 1)}, {}}).id;
    // Received through the API without any serials, which works because its line is tracked in
    // bulk.
    run(AppClients::instance().purchasing.receivePurchase(m_owner.token, m_owner.businessId, {}, received));
    auto* refused = new EditPurchasePage(context(PageKind::EditPurchasePage, received));
    m_window->layout()->addWidget(refused);
    refused->show();
    // The refusal shows in the page as a load error, so it is waited for there and not as a toast.
    QTRY_COMPARE(refused->loadErrorText(), QStringLiteral("Received purchases cannot be edited."));
}

// The edit page also asks for suppliers and stock to make its suggestions; being refused those
// must not keep the order itself from opening.
void PurchasingPagesTest::editWithoutSupplierOrStockRights() {
    // A clerk who may view and edit orders but not suppliers or stock still gets the form.
    const RealBackend::Owner clerk = m_backend->createMember(
        QStringLiteral("clerk@example.com"), QStringLiteral("Corner Shop"), QStringLiteral("staff"),
        {QStringLiteral("purchasing.view"), QStringLiteral("purchasing.edit")});
    // The clerk joins the owner's business.
    QString error;
    // Written straight into the database. The two-argument arg() call fills each place where %1
    // and %2 stand, so both ids are given once.
    m_backend->sql(QStringLiteral("INSERT INTO business_memberships (user_id, business_id, role) VALUES ('%1', '%2', 'staff');"
                                  "INSERT INTO business_membership_permissions (user_id, business_id, module, action) "
                                  "VALUES ('%1', '%2', 'purchasing', 'view'), ('%1', '%2', 'purchasing', 'edit')")
                       .arg(clerk.userId, m_owner.businessId),
                   &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const PurchaseOrderRecord order =
        createOrder({{}, {}, QStringLiteral("Clerk Supplies"), {}, {}, 0, {}, {}, {}, {item("Tape", 2, 100)}, {}});
    PageContext ctx = context(PageKind::EditPurchasePage, order.id);
    // Only the token changes; the business stays the owner's, which the clerk has just joined.
    ctx.accessToken = clerk.token;
    auto* page = show(new EditPurchasePage(ctx));
    QTRY_VERIFY(!page->loading());
    // An empty text here shows that no refusal was turned into a load error.
    QCOMPARE(page->loadErrorText(), QString());
    QCOMPARE(page->supplierField()->text(), QStringLiteral("Clerk Supplies"));

    // Deleting needs the delete right: the refusal reaches the user.
    PageContext listCtx = context(PageKind::PurchasingPage);
    listCtx.accessToken = clerk.token;
    auto* list = new PurchasingPage(listCtx);
    m_window->layout()->addWidget(list);
    list->show();
    // Goes past the confirmation dialog. run waits for the task to end, so the toast can be read
    // straight after.
    run(list->deletePurchase(order.id));
    QCOMPARE(lastToast(m_window.get()), QStringLiteral("You do not have permission to perform this action."));
}

// Follows receiving from the detail page: serials are collected per line, their number is checked
// in the dialog, and a refusal by the server leaves the dialog open to be mended.
void PurchasingPagesTest::receiveWithSerials() {
    // Measured first because the phone is shared with other tests; the check later is for a rise
    // of two.
    const double phonesBefore =
        run(AppClients::instance().stock.getItem(m_owner.token, m_owner.businessId, m_phone.id)).quantity;
    // One line with serials and one in bulk, so the dialog opens for the phones although the other
    // line needs none.
    const PurchaseOrderRecord order = createOrder(
        {{}, {}, QStringLiteral("Phone World"), {}, {}, 0, {}, {}, {},
         {item(QStringLiteral("Phone X"), 2, 300000, QStringLiteral("serial"), m_phone.id), item(QStringLiteral("Case"), 3, 50)},
         {}});
    auto* page = show(new ShowPurchasePage(context(PageKind::ShowPurchasePage, order.id)));
    QTRY_VERIFY(page->order().has_value() && !page->loading());
    QVERIFY(page->receiveButton()->isEnabled());

    page->receiveButton()->click();
    // No dialog was opened in this window before, so the first one found is the right one.
    auto* dialog = m_window->findChild<ReceiveDialog*>();
    QVERIFY(dialog != nullptr && dialog->serialMode());
    const QString lineId = order.items[0].id;
    QCOMPARE(dialog->counterText(lineId), QStringLiteral("0/2 Added"));
    // Comma and semicolon both separate. "sn-1" repeats "SN-1" in another case and is dropped, so
    // three entries leave two serials in their first spelling.
    dialog->input(lineId)->setText(QStringLiteral("SN-1, sn-1; SN-2"));
    dialog->addSerials(lineId);
    QCOMPARE(dialog->added(lineId), QStringList({QStringLiteral("SN-1"), QStringLiteral("SN-2")}));
    QCOMPARE(dialog->counterText(lineId), QStringLiteral("2/2 Added"));
    QCOMPARE(dialog->input(lineId)->text(), QString());
    // Text typed but not added counts: three serials for two units.
    dialog->input(lineId)->setText(QStringLiteral("SN-3"));
    dialog->confirm();
    QCOMPARE(dialog->errorText(), QStringLiteral("Phone X needs exactly 2 serials."));
    dialog->input(lineId)->clear();
    dialog->confirm();
    QTRY_COMPARE(lastToast(m_window.get()), QStringLiteral("Purchase received successfully."));
    // The page loads the order again after receiving, so the new status arrives some time after
    // the toast.
    QTRY_VERIFY(!page->loading() && page->order()->status == QLatin1String("Received"));
    QVERIFY(!page->receiveButton()->isEnabled());
    // isHidden asks about the button itself; isVisible would also be false because of a hidden
    // parent.
    QVERIFY(page->editButton()->isHidden());
    const StockItem phones = run(AppClients::instance().stock.getItem(m_owner.token, m_owner.businessId, m_phone.id));
    // Two phones came in. The bulk line was not linked to a stock item and plays no part here.
    QCOMPARE(phones.quantity, phonesBefore + 2);

    // A second order bringing a serial already in stock is refused by the
    // back end: the dialog stays open with every serial typed, marks the
    // refused one (a chip, or the text still in its field) and says why in
    // the app's words. Mended, the same dialog receives.
    clearToasts(m_window.get());
    const PurchaseOrderRecord again = createOrder(
        {{}, {}, QStringLiteral("Phone World"), {}, {}, 0, {}, {}, {},
         {item(QStringLiteral("Phone X"), 2, 300000, QStringLiteral("serial"), m_phone.id)}, {}});
    auto* second = new ShowPurchasePage(context(PageKind::ShowPurchasePage, again.id));
    // The first page stays in the window with its own dialog, which is why the lookups from here
    // on ask for the visible one.
    m_window->layout()->addWidget(second);
    second->show();
    QTRY_VERIFY(second->order().has_value() && !second->loading());
    const QString againLine = again.items[0].id;
    // Both places a refused serial can be in, an added chip and text still in the field. Each is
    // spelled in another case than the "SN-1" and "SN-2" received above, so the refusal must
    // ignore case; "SN-9" and "SN-8" are not in stock.
    const struct {
        const char* name;
        QString chip;
        QString typed;
        bool chipRefused;
    } refusals[] = {{"a chip already in stock", QStringLiteral("sn-2"), QStringLiteral("SN-9"), true},
                    {"typed text already in stock", QStringLiteral("SN-8"), QStringLiteral("Sn-1"), false}};
    for (const auto& c : refusals) {
        second->receiveButton()->click();
        // The dialog may delete itself when it closes; the QPointer then turns null, and the
        // checks below can report that instead of crashing.
        QPointer<ReceiveDialog> dialog2 = shownReceiveDialog();
        QVERIFY2(dialog2 != nullptr, c.name);
        dialog2->input(againLine)->setText(c.chip);
        dialog2->addSerials(againLine);
        // One chip and one typed serial make the two the line needs, so the dialog's own count
        // check passes and the server has to decide.
        dialog2->input(againLine)->setText(c.typed);
        dialog2->confirm();
        // The wait ends when the dialog is gone, hidden or no longer busy; the next check tells
        // which of these it was.
        QTRY_VERIFY2(!dialog2 || !dialog2->isVisible() || !dialog2->busy(), c.name);
        QVERIFY2(dialog2 && shownReceiveDialog() == dialog2.data(),
                 qPrintable(QStringLiteral("%1: the dialog closed; said: %2").arg(c.name, lastToast(m_window.get()))));
        QCOMPARE(dialog2->added(againLine), QStringList{c.chip});
        QCOMPARE(dialog2->input(againLine)->text(), c.typed);
        const QString refused = c.chipRefused ? c.chip : c.typed;
        // Compared without case, because the server may name the serial in a spelling other than
        // the typed one.
        QVERIFY2(dialog2->refusedSerial().compare(refused, Qt::CaseInsensitive) == 0, qPrintable(dialog2->refusedSerial()));
        QCOMPARE(dialog2->chipMarked(againLine, c.chip), c.chipRefused);
        QCOMPARE(dialog2->inputMarked(againLine), !c.chipRefused);
        const QString said = dialog2->errorText();
        QVERIFY2(said.startsWith(QStringLiteral("Serial ") + dialog2->refusedSerial() + QStringLiteral(" is already in stock.")),
                 qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("invalid")), qPrintable(said));
        // The toasts were cleared before, so this shows that the refusal appears in the dialog
        // alone.
        QVERIFY(lastToast(m_window.get()).isEmpty());
        // A refused receipt leaves the order as it was.
        QCOMPARE(second->order()->status, QStringLiteral("Ordered"));
        dialog2->cancel();
        // The next round opens a dialog of its own and must not find this one still visible.
        QTRY_VERIFY(shownReceiveDialog() == nullptr);
    }
    second->receiveButton()->click();
    ReceiveDialog* mended = shownReceiveDialog();
    QVERIFY(mended != nullptr);
    // Left in the field without being added: confirming must take typed serials too, here two for
    // two units.
    mended->input(againLine)->setText(QStringLiteral("SN-5, SN-6"));
    mended->confirm();
    QTRY_COMPARE(lastToast(m_window.get()), QStringLiteral("Purchase received successfully."));
    QTRY_VERIFY(shownReceiveDialog() == nullptr);
    QTRY_VERIFY(!second->loading() && second->order()->status == QLatin1String("Received"));
}

// Uses a business of its own, so the stock list holds just the two items with long names.
void PurchasingPagesTest::itemPickerAndPickedFieldsShowNamesFromTheirStart() {
    // On the common shop screens: the item picker's list is as wide as its
    // entries need while the window has room, so an entry is drawn whole;
    // and once an item is picked, its name, brand and category fields show
    // the start of their texts, which are longer than the fields.
    const RealBackend::Owner shop =
        m_backend->createMember(QStringLiteral("picker@example.com"), QStringLiteral("Long Item Names"));
    const AppClients& clients = AppClients::instance();
    StockItemDraft hammer;
    hammer.name = QStringLiteral("Claw Hammer 16oz Fibreglass Handle");
    hammer.brand = QStringLiteral("Stanley");
    hammer.category = QStringLiteral("Hand Tools");
    hammer.costPrice = 25000;
    hammer.sellingPrice = 32000;
    run(clients.stock.createItem(shop.token, shop.businessId, hammer));
    StockItemDraft camera;
    camera.name = QStringLiteral("Quantum Matrix Technology Pro Dome Camera 8MP");
    camera.brand = QStringLiteral("Hikvision Digital Technology East Africa Ltd");
    camera.category = QStringLiteral("Security Cameras and Surveillance Equipment");
    camera.costPrice = 450000;
    camera.sellingPrice = 520000;
    run(clients.stock.createItem(shop.token, shop.businessId, camera));
    // Built the way the page labels its suggestions, name, brand and category joined by " - ",
    // because the lookup and the pick go by this text.
    const QString hammerLabel = hammer.name + QStringLiteral(" - Stanley - Hand Tools");
    const QString cameraLabel = camera.name + QStringLiteral(" - ") + camera.brand + QStringLiteral(" - ") + camera.category;
    PageContext ctx = context(PageKind::NewPurchasePage);
    ctx.accessToken = shop.token;
    ctx.businessId = shop.businessId;
    // Each screen size gets a new page, deleted at the end of the round, so no size inherits a
    // layout or an open list from the one before.
    for (const QSize screen : kShopScreens) {
        const QString at = QString::number(screen.width());
        auto* page = show(new NewPurchasePage(ctx), pageAreaOf(screen).width());
        // show sets a height of 800, so the screen's own height has to be set afterwards.
        m_window->resize(pageAreaOf(screen));
        QTRY_VERIFY(page->stockSuggestions().find(cameraLabel) != nullptr);
        QVERIFY(waitSettled(m_window.get()));
        PurchaseLineEditor* line = page->lines().at(0);
        m_window->activateWindow();
        // Keyboard focus, and with it the picker's list, needs an active window, which an
        // offscreen run does not give by itself.
        QApplication::setActiveWindow(m_window.get());
        line->nameField()->setFocus(Qt::MouseFocusReason);
        // The completer belongs to the name field, but its popup is a window of its own, so it is
        // waited for and settled separately.
        QAbstractItemView* list = line->nameField()->findChild<QCompleter*>()->popup();
        QTRY_VERIFY2(list->isVisible(), qPrintable(at));
        QVERIFY(waitSettled(list));
        // Just the shorter label is asked to be whole. On failure the message lists what was drawn
        // instead.
        QVERIFY2(drawsWhole(list, hammerLabel), qPrintable(at + QStringLiteral(": ") + renderedTexts(list).join(QStringLiteral(" | "))));
        // Growing to fit the entries must stop at the window's width, even with the much longer
        // camera label in the list.
        QVERIFY2(list->width() <= m_window->width(), qPrintable(at));
        // Closed before the pick, so the list is not in the way when the fields are looked at.
        list->hide();

        line->pick(cameraLabel);
        QVERIFY(waitSettled(m_window.get()));
        for (QLineEdit* field : {static_cast<QLineEdit*>(line->nameField()), line->brandField(), line->categoryField()}) {
            const QString text = field->text();
            // Makes sure the case is a real one: if the text fitted its field, its start would
            // show anyway and the check below would prove nothing.
            QVERIFY2(field->fontMetrics().horizontalAdvance(text) > field->contentsRect().width(), qPrintable(text));
            // The run drawn for the text begins at the field's left, not left of it.
            bool startShown = false;
            for (const DrawnText& piece : drawnTexts(field)) {
                // A field scrolled to the end of its text draws the run from a negative left edge.
                // The first eight characters are enough to know the run, as it may be drawn in
                // pieces.
                if (!piece.text.isEmpty() && text.startsWith(piece.text.left(8)) && piece.box.left() >= 0) {
                    startShown = true;
                }
            }
            QVERIFY2(startShown, qPrintable(at + QStringLiteral(": ") + text));
        }
        // Deleting the page also takes it out of the window's layout, which makes room for the
        // next one.
        delete page;
    }
}

void PurchasingPagesTest::detailKeepsFiguresWhole() {
    // On the common shop screens, beside the folded sidebar: the quantities,
    // tracking types, unit costs, totals, dates and amounts of the lines and
    // the payments stay whole with amounts in the billions; the long item name and
    // category are whole where the page has room, else show their start and
    // "…", with the whole in their tooltips;
    // nothing on the card is drawn cut.
    PurchaseItemDraft line = item(QStringLiteral("Hikvision 8-Channel Network Video Recorder with 2TB Surveillance Drive"),
                                  2.5, 2450000000.5);
    line.category = QStringLiteral("Security and Surveillance Equipment");
    // The empty braces leave fields unset; createOrder then fills in the two statuses.
    PurchaseDraft draft{{}, {}, QStringLiteral("Kampala Traders"), QStringLiteral("INV-2400"), {}, 0, {}, {}, {},
                        {line, item(QStringLiteral("Tecno Spark 20"), 3, 410000, QStringLiteral("serial"))}, {}};
    const PurchasePaymentDraft payment{QDateTime(QDate(2026, 12, 10), QTime(0, 0)), QStringLiteral("Bank"),
                                       QStringLiteral("TRX-88120"), 1837500000.75};
    draft.payments = {payment, payment};
    const PurchaseOrderRecord order = createOrder(draft);
    for (const QSize screen : kShopScreens) {
        auto* page = show(new ShowPurchasePage(context(PageKind::ShowPurchasePage, order.id)), pageAreaOf(screen).width());
        // Replaces the height of 800 that show gave the window by that of the screen at hand.
        m_window->resize(pageAreaOf(screen));
        // A page can be still before its data has come, so the wait also asks for the loaded
        // order.
        QVERIFY(waitSettled(m_window.get(), [page] { return page->order().has_value() && !page->loading(); }, kEventWaitMs));
        auto* scroll = page->findChild<QScrollArea*>();
        QVERIFY(scroll != nullptr && scroll->widget() != nullptr);
        QWidget* card = scroll->widget();
        // Figures are read from the order the page loaded, since the line total is not in the
        // draft: 2.5 x 2,450,000,000.5 is 6,125,000,001.25 before any rounding.
        const PurchaseItemRecord& stored = page->order()->items.first();
        // Money and quantity go through the page's own formatting helpers, so a failure here
        // speaks of cutting and not of a different format.
        for (const QString& figure : {ui::_fmtQty(stored.quantity), ui::_currencyText(stored.unitCost),
                                      ui::_currencyText(stored.lineTotal), ui::_currencyText(payment.amount),
                                      QStringLiteral("10 Dec 2026"), QStringLiteral("Serial")}) {
            QVERIFY2(drawsWhole(card, figure),
                         qPrintable(figure + QStringLiteral(": ") + renderedTexts(card).join(QStringLiteral(" | "))));
        }
        // Whole where the card can grow beside the page to hold them; else shortened.
        for (const QString& name : {line.itemName, line.category}) {
            // Either form will do here: the full name, or a shortened one that drawnShortened can
            // still match to it.
            QVERIFY2(drawsWhole(card, name) || !drawnShortened(card, name).isEmpty(), qPrintable(name));
            bool tipped = false;
            for (const ui::ElidedLabel* label : card->findChildren<ui::ElidedLabel*>()) {
                // The label keeps the full text however it is drawn, so the tooltip can be held
                // against it.
                tipped = tipped || (label->text() == name && label->toolTip() == name);
            }
            QVERIFY2(tipped, qPrintable(name));
        }
        const QStringList cut = cutTextsIn(scroll->widget());
        QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(screen.width()).arg(cut.join(QStringLiteral(", ")))));
        // Removes the page from the layout before the next screen size gets its own.
        delete page;
    }
}

// Twelve serials for one line are enough to fill several rows of chips, where a dialog that does
// not wrap would push its counter out of view or scroll sideways.
void PurchasingPagesTest::receiveChipsWrap() {
    const PurchaseOrderRecord order = createOrder({{}, {}, QStringLiteral("Phone World"), {}, {}, 0, {}, {}, {},
                                                   {item(QStringLiteral("Phone X"), 12, 300000, QStringLiteral("serial"), m_phone.id)},
                                                   {}});
    auto* page = show(new ShowPurchasePage(context(PageKind::ShowPurchasePage, order.id)));
    QTRY_VERIFY(page->order().has_value() && !page->loading());
    page->receiveButton()->click();
    ReceiveDialog* dialog = shownReceiveDialog();
    QVERIFY(dialog != nullptr);
    const QString lineId = order.items[0].id;
    QStringList serials;
    for (int i = 1; i <= 12; ++i) {
        // Pads the number to ten digits with zeros: 1 gives "IMEI-350000000001" and 12 gives
        // "IMEI-350000000012", so all are distinct and equally long.
        serials << QStringLiteral("IMEI-35%1").arg(i, 10, 10, QLatin1Char('0'));
    }
    dialog->input(lineId)->setText(serials.join(QLatin1Char(',')));
    dialog->addSerials(lineId);
    QCOMPARE(dialog->counterText(lineId), QStringLiteral("12/12 Added"));
    // Lets the pending layout events run, as positions read before them would be the old ones.
    QCoreApplication::processEvents();

    // The chips wrap onto several lines and nothing scrolls sideways.
    auto* card = dialog->findChild<QWidget*>(QStringLiteral("receiveCard"));
    auto* scroll = dialog->findChild<QScrollArea*>();
    QVERIFY(card != nullptr && scroll != nullptr);
    // A maximum of 0 means the content is no wider than the view.
    QTRY_COMPARE(scroll->horizontalScrollBar()->maximum(), 0);
    QSet<int> lines;
    for (QWidget* chip : dialog->findChildren<QWidget*>(QStringLiteral("serialChip"))) {
        // Chips in one row share their y, so the number of different values is the number of rows.
        lines.insert(chip->y());
        // The chip's right edge, taken in the card's coordinates, because a chip's own position is
        // relative to its parent.
        QVERIFY(chip->mapTo(card, QPoint(chip->width(), 0)).x() <= card->width());
    }
    QVERIFY2(lines.size() >= 3, qPrintable(QString::number(lines.size())));
    // The counter stays in view at the card's right.
    auto* counter = dialog->findChild<QLabel*>(QStringLiteral("serialCounter"));
    QVERIFY(counter != nullptr);
    QVERIFY(counter->mapTo(card, QPoint(counter->width(), 0)).x() <= card->width());
    // A widget cut off entirely by its parents has an empty visible region, although isVisible
    // would still be true.
    QVERIFY(!counter->visibleRegion().isEmpty());
    dialog->cancel();
}

void PurchasingPagesTest::listFiltersSearchPagesAndDeletes() {
    // A business of its own, so the counts are the test's.
    const RealBackend::Owner shop = m_backend->createMember(QStringLiteral("lists@example.com"), QStringLiteral("List Shop"));
    const AppClients& clients = AppClients::instance();
    QStringList ids;
    // The mix behind the counts below: order 0 is "Cancelled", 1 to 4 are "Draft" and 5 to 11
    // "Ordered"; 0 to 7 come from the first supplier and 8 to 11 from the second.
    for (int i = 0; i < 12; ++i) {
        PurchaseDraft draft;
        draft.supplierName = i < 8 ? QStringLiteral("Alpha Traders") : QStringLiteral("Beta Imports");
        draft.status = i == 0 ? QStringLiteral("Cancelled") : (i < 5 ? QStringLiteral("Draft") : QStringLiteral("Ordered"));
        draft.paymentStatus = QStringLiteral("Unpaid");
        // One unit at 1,000 each, so twelve orders sum up to 12,000.
        draft.items = {item(QStringLiteral("Line %1").arg(i), 1, 1000)};
        ids.append(run(clients.purchasing.createPurchase(shop.token, shop.businessId, draft)).id);
    }
    PageContext ctx = context(PageKind::PurchasingPage);
    ctx.accessToken = shop.token;
    ctx.businessId = shop.businessId;
    QString viewed;
    ctx.onView = [&](const QString& id) { viewed = id; };
    auto* page = show(new PurchasingPage(ctx));
    RecordListPanel* panel = page->panel();
    QTRY_COMPARE(page->orders().size(), 12);
    // All twelve, as neither "Received" nor "Deleted" occurs and the cancelled one counts as
    // active.
    QCOMPARE(page->cards()[0].value, QStringLiteral("12"));
    QCOMPARE(page->cards()[1].value, QStringLiteral("4"));
    QCOMPARE(page->cards()[3].value, QStringLiteral("UGX 12,000"));
    // Choices follow the first appearance in the list, which has the newest orders first, so the
    // supplier used last leads.
    QCOMPARE(page->supplierChoices(), QStringList({QStringLiteral("All Suppliers"), QStringLiteral("Beta Imports"),
                                                   QStringLiteral("Alpha Traders")}));
    QVERIFY(panel->showsTable());
    QCOMPARE(panel->footer()->summaryText(), QStringLiteral("Showing 10 of 12 purchase orders"));
    QCOMPARE(panel->footer()->pageText(), QStringLiteral("1 / 2"));
    panel->footer()->nextButton()->click();
    // The second page holds what ten on the first leave over: 12 - 10 = 2.
    QCOMPARE(panel->footer()->summaryText(), QStringLiteral("Showing 2 of 12 purchase orders"));
    QVERIFY(!panel->footer()->nextButton()->isEnabled());

    // A filter returns to page 1; statuses compare with their case; "Partial" finds none.
    panel->chooseSecond(QStringLiteral("Draft"));
    // The list was on page 2, which four remaining orders would not fill.
    QCOMPARE(panel->page(), 1);
    QCOMPARE(page->filteredOrders().size(), 4);
    panel->chooseSecond(QStringLiteral("Partial"));
    QCOMPARE(panel->bodyText(), QStringLiteral("No purchase orders found."));
    // The message has the height its lines need: nothing cut at the top or bottom.
    const auto* message = panel->findChild<QLabel*>(QStringLiteral("centeredMessage"));
    QVERIFY(message != nullptr && message->isVisible());
    QTRY_VERIFY2(message->height() >= message->heightForWidth(message->width()),
                 qPrintable(QStringLiteral("%1 px high, %2 needed at %3 px")
                                .arg(message->height()).arg(message->heightForWidth(message->width())).arg(message->width())));
    // The status filter goes back first, because both filters apply together and "Partial" would
    // leave no order for any supplier.
    panel->chooseSecond(QStringLiteral("All Status"));
    panel->chooseFirst(QStringLiteral("Beta Imports"));
    QCOMPARE(page->filteredOrders().size(), 4);
    panel->chooseFirst(QStringLiteral("All Suppliers"));

    // The search finds the display id in any case, and the supplier.
    const QString number = page->orders().last().displayId();
    // The id is typed in lower case, so a match shows that case does not matter.
    typeInto(panel->searchField(), number.toLower());
    QCOMPARE(page->filteredOrders().size(), 1);
    // Matches through the supplier's name, which four orders carry.
    typeInto(panel->searchField(), QStringLiteral("beta"));
    QCOMPARE(page->filteredOrders().size(), 4);
    QCOMPARE(page->exportFilters(), ReportFilters({{QStringLiteral("Status"), QStringLiteral("All Status")},
                                                   {QStringLiteral("Supplier"), QStringLiteral("All Suppliers")}}));
    // The Excel export holds every filtered order, read back from the workbook.
    const QDir downloads(ExportHelper::downloadsFolder());
    page->exportExcel();
    // The workbook is written after the call returns, so the file is waited for.
    QTRY_VERIFY(!downloads.entryList({QStringLiteral("Purchasing_Report_*.xlsx")}).isEmpty());
    const xlsx::Workbook book =
        xlsx::readWorkbook(downloads.filePath(downloads.entryList({QStringLiteral("Purchasing_Report_*.xlsx")}).first()));
    int betaRows = 0;
    bool statusLine = false;
    for (const auto& [row, cells] : book.rows) {
        // A row holds only cells that have content, so a missing column reads as an empty text.
        // Columns count from 0.
        const auto text = [&](int col) { return cells.count(col) ? cells.at(col).value : QString(); };
        statusLine = statusLine || text(0) == QLatin1String("Status: All Status");
        // Columns 1 and 4 are supplier and amount, in the order exportColumns gives them.
        if (text(1) == QLatin1String("Beta Imports")) {
            ++betaRows;
            // The kind "n" marks a numeric cell: the amount must arrive as a number that a sheet
            // can add up, not as formatted text.
            QCOMPARE(cells.at(4).kind, QStringLiteral("n"));
            QCOMPARE(cells.at(4).value.toDouble(), 1000.0);
        }
    }
    QVERIFY(statusLine);
    // The search for "beta" is still set during the export, so four of the twelve orders go out.
    QCOMPARE(betaRows, 4);
    // Clears the search, so the checks that follow see all orders again.
    typeInto(panel->searchField(), QString());

    // A narrow window shows the stacked list with the same footer.
    m_window->resize(700, 800);
    QTRY_VERIFY(!panel->showsTable());
    // The stacked list is paged by ten like the table.
    QCOMPARE(panel->rowWidgets().size(), 10);
    m_window->resize(1280, 800);

    // Row actions: a cancelled order can still be edited and deleted; delete reloads.
    auto* actions = panel->findChildren<ui::RowActionsButton*>().first();
    // Emitted directly, without opening the menu. The first button belongs to the first order of
    // the list.
    emit actions->chosen(QStringLiteral("view"));
    QCOMPARE(viewed, page->filteredOrders().first().id);
    // Kept before deleting, because the reload changes which order comes first.
    const QString doomed = page->filteredOrders().first().id;
    run(page->deletePurchase(doomed));
    QCOMPARE(lastToast(m_window.get()), QStringLiteral("Purchase deleted successfully"));
    // No waiting is needed: deletePurchase awaits its reload, and run returns once that is over.
    // The ten rows per page stay, out of 11 now.
    QCOMPARE(page->orders().size(), 11);
    QCOMPARE(panel->footer()->summaryText(), QStringLiteral("Showing 10 of 11 purchase orders"));
}

// Prints and shares the same order and looks for its total in both results: 4 x 2,500 + 500
// delivery = 10,500.
void PurchasingPagesTest::listPrintsAndShares() {
    const PurchaseOrderRecord order = createOrder(
        {{}, {}, QStringLiteral("Print Partners"), QStringLiteral("PP-9"), {}, 500, {}, {}, {},
         {item(QStringLiteral("Receipt Roll"), 4, 2500)}, {}});
    auto* page = show(new PurchasingPage(context(PageKind::PurchasingPage)));
    QTRY_VERIFY(!page->orders().isEmpty());

    // No printer set up yet.
    run(page->printPurchaseThermal(order.id));
    QCOMPARE(lastToast(m_window.get()), QStringLiteral("Select a receipt printer in Settings before printing."));

    // Stands in for the printer: it listens on a local port and keeps the bytes it is sent.
    ByteSink printer;
    BusinessSettingsUpdate settings;
    settings.receiptPrinterUrl = QStringLiteral("tcp://127.0.0.1:%1").arg(printer.port());
    settings.receiptPrinterName = QStringLiteral("Counter");
    run(AppClients::instance().settings.updateSettings(m_owner.token, m_owner.businessId, settings));
    // The page is not reloaded in between; printing reads the settings anew each time, so the
    // printer just saved is used.
    run(page->printPurchaseThermal(order.id));
    QCOMPARE(lastToast(m_window.get()), QStringLiteral("Purchase order sent to thermal printer."));
    QVERIFY(printer.waitForConnections(1));
    // Text is looked for in the raw bytes, between whatever control codes the printer is sent.
    const QByteArray bytes = printer.received().first();
    QVERIFY(bytes.contains(order.displayId().toUtf8()));
    QVERIFY(bytes.contains("Print Partners"));
    QVERIFY(bytes.contains("10,500"));

    // The share sheet stands in as a script that records the file it is given.
    const QString bin = QDir(m_home->path()).filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    const QString record = QDir(m_home->path()).filePath(QStringLiteral("shared.txt"));
    QFile script(QDir(bin).filePath(QStringLiteral("xdg-open")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The script writes each argument on a line of its own to the record file, which is how the
    // test learns what was opened.
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n").arg(record).toUtf8());
    script.close();
    // Without the execute right the script would be passed over in the search along PATH.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    // Put in front, so the script is found before a real xdg-open; the old entries stay for the
    // shell and other tools.
    qputenv("PATH", bin.toUtf8() + ':' + oldPath);
    run(page->sharePurchasePdf(order.id));
    // Put back before the next check, since a failing check leaves the test at once and the
    // changed PATH would reach the tests after it.
    qputenv("PATH", oldPath);
    QCOMPARE(lastToast(m_window.get()), QStringLiteral("Purchase Order ready to share."));
    const QString path = QDir(PdfInvoiceApi::sharedFolder()).filePath(PdfInvoiceApi::fileName("Purchase Order", order.displayId()));
    // The script is a process of its own and may finish after the toast, so the file is read again
    // until it holds the path; until it exists the result is an empty string.
    QTRY_COMPARE(
        [&] {
            QFile file(record);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
        }(),
        path);
    const QString text = pdf_tools::text(path);
    QVERIFY2(text.contains(order.displayId()), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Print Partners")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Ref: PP-9")), qPrintable(text));
    // The document shows amounts with two decimals, unlike the receipt's "10,500".
    QVERIFY2(text.contains(QStringLiteral("10,500.00")), qPrintable(text));
}

// Each page has to report the lost server in its own place: the list in its body, the detail page
// in its message and the form in a toast.
void PurchasingPagesTest::unreachableServer() {
    // The app finds no back end on the port it knows.
    m_home->writeActivePort(closedLoopbackPort());
    auto* list = show(new PurchasingPage(context(PageKind::PurchasingPage)));
    QTRY_COMPARE(list->panel()->bodyText(), QStringLiteral("Cannot reach the Veltmark server."));
    // The id need not exist, as no request gets as far as looking it up.
    auto* detail = new ShowPurchasePage(context(PageKind::ShowPurchasePage, QStringLiteral("missing")));
    m_window->layout()->addWidget(detail);
    detail->show();
    QTRY_COMPARE(detail->messageText(), QStringLiteral("Cannot reach the Veltmark server."));
    auto* form = new NewPurchasePage(context(PageKind::NewPurchasePage));
    m_window->layout()->addWidget(form);
    form->show();
    // The form must pass its own checks first, or the save would stop before trying the server.
    typeInto(form->supplierField(), QStringLiteral("Offline Ltd"));
    typeInto(form->lines().at(0)->nameField(), QStringLiteral("Bolt"));
    form->saveButton()->click();
    QTRY_COMPARE(lastToast(m_window.get()), QStringLiteral("Cannot reach the Veltmark server."));
    // A failed save must end the saving state, or the user could not try again.
    QTRY_VERIFY(!form->saving());
    // Leads back to the back end that is still running, so what follows finds it again.
    m_home->writeActivePort(m_backend->port());
}

// Supplies main with an application object for the widgets. The moc file is included because a
// class with Q_OBJECT defined in a source file needs its generated code in the same unit.
QTEST_MAIN(PurchasingPagesTest)
#include "purchasing_pages_test.moc"
