// The purchasing and supplier pages as the shop sees them, drawn from real
// data on the real server in the light theme at 1280 x 800:
// purchasing/list.png, purchasing/form.png, purchasing/detail.png,
// purchasing/detail-1280.png (an order's long item name beside an empty
// category, in the page area of a 1280 x 720 window),
// purchasing/receive-serials.png (twelve serials entered, the chips wrapped),
// suppliers/list.png, suppliers/form.png and suppliers/detail.png in
// VELTMARK_SCREENSHOT_DIR (docs/screenshots of the source tree by default);
// both lists again under wide-1366/ as a 1366 x 768 window shows them, and
// suppliers/after-switch.png: the list of a 1366 x 768 window just after a
// switch to a business whose user has no supplier rights.

#include "app/core/backend/backend_process_manager.hpp"
#include "app/purchasing/ui/pages/purchase_form_page.hpp"
#include "app/purchasing/ui/pages/purchasing_page.hpp"
#include "app/purchasing/ui/pages/receive_dialog.hpp"
#include "app/purchasing/ui/pages/show_purchase_page.hpp"
#include "app/purchasing/ui/widgets/record_list_panel.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/widgets/page_parts.hpp"
#include "app/suppliers/ui/pages/show_supplier_page.hpp"
#include "app/suppliers/ui/pages/supplier_form_page.hpp"
#include "app/suppliers/ui/pages/supplier_page.hpp"
#include "app/tests/support/figure_cells.hpp"
#include "app/tests/support/real_backend.hpp"
#include "app/tests/support/rendered_text.hpp"
#include "app/tests/support/run.hpp"
#include "app/tests/support/settled_shot.hpp"
#include "app/tests/support/test_home.hpp"
#include "app/tests/support/virtual_screen.hpp"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <set>

namespace {

// Looks at each seventh pixel in both directions and counts the distinct colours met, so a 1280 x
// 800 picture costs 183 x 115 = 21045 lookups instead of a million. Details that fall between the
// sampled points are missed, which does no harm to its one use: a flat fill gives 1, while a drawn
// page gives many.
int colourCount(const QImage& image) {
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7) {
            colours.insert(image.pixel(x, y));
        }
    }
    return static_cast<int>(colours.size());
}

/// The window behind a page, painted in the theme's background as the shell's page area is.
class Backdrop : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), AppTheme::colors().background);
    }
};

} // namespace

// The class lives in a .cpp file, so the moc output has to be included at the end of this file for
// Q_OBJECT to link.
class PurchasingScreenshotTest : public QObject {
    Q_OBJECT

private slots:
    // A single slot takes all the pictures, because they share one server, one business and the
    // records made on the way. The order inside it matters: several captures wait for an exact
    // number of rows.
    void pages();

private:
    /// With `figures`, the page is drawn in the page area of a 1366 x 768
    /// window (the most common shop screen) beside the folded sidebar, and
    /// its list must keep the figures of those columns whole.
    /// With `wide`, the page is drawn in that window without a figures check.
    /// With `area`, the page is drawn in a page area of that size, and the
    /// texts `whole` must be drawn whole there.
    void capture(const QString& name, QWidget* page, const std::function<bool()>& ready, const QStringList& figures = {},
                 bool wide = false, QSize area = {}, const QStringList& whole = {});

    // Root folder of the pictures. pages() sets it before the first capture, and capture() joins
    // each relative name to it.
    QString m_out;
};

// Puts the page in a window of its own, waits until it is ready and still, then draws it to a file
// and checks the result. The layout makes the page a child of the local window, so the page is
// destroyed on return and the caller's pointer must not be used afterwards. QVERIFY leaves this
// function only, so after a failed picture pages() goes on to the next.
void PurchasingScreenshotTest::capture(const QString& name, QWidget* page, const std::function<bool()>& ready,
                                       const QStringList& figures, bool wide, QSize area, const QStringList& whole) {
    Backdrop window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    // A valid area wins; the default QSize is invalid and falls through. Without figures and
    // without wide the window is 1280 x 800, otherwise it is 1294 x 720, which is 1366 x 768 less
    // 72 for the folded sidebar and 48 for the top bar.
    window.resize(area.isValid() ? area : figures.isEmpty() && !wide ? QSize(1280, 800) : QSize(1366 - 72, 768 - 48));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QString unsettled;
    // A ready condition may act on the page and return false to be asked again; the two captures
    // with several steps rely on that. On failure, what had not settled follows the picture's name
    // in the message.
    QVERIFY2(waitSettled(&window, ready, kEventWaitMs, &unsettled), qPrintable(name + QStringLiteral(": ") + unsettled));
    // Headings are whole on every page and at every size drawn.
    const QStringList cut = (figures.isEmpty() ? QStringList{} : cutFiguresIn(page, figures)) + cutHeadingsIn(page);
    QVERIFY2(cut.isEmpty(), qPrintable(name + QStringLiteral(": ") + cut.join(QStringLiteral(", "))));
    // Drawn over the page area's background colour, as the shell shows the page.
    QImage picture(window.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it has to be filled before anything is rendered
    // onto it.
    picture.fill(AppTheme::colors().background);
    window.render(&picture);
    const QString path = QDir(m_out).filePath(name);
    // Names carry a folder, such as purchasing/list.png, and saving an image does not create
    // missing folders.
    QDir().mkpath(QFileInfo(path).path());
    QVERIFY(picture.save(path));
    // Checked after saving, so a picture that fails here or in the loop below is still on disk to
    // look at.
    QVERIFY2(colourCount(picture) > 12, qPrintable(name + QStringLiteral(" is blank")));
    for (const QString& text : whole) {
        // On failure the message lists the texts the page did draw, which shows how the wanted one
        // was shortened.
        QVERIFY2(drawsWhole(page, text), qPrintable(name + QStringLiteral(": ") + renderedTexts(page).join(QStringLiteral(", "))));
    }
}

void PurchasingScreenshotTest::pages() {
    // Without a usable server the test is skipped with the reason and does not count as failed.
    if (const QString reason = RealBackend::unavailableReason(); !reason.isEmpty()) {
        QSKIP(qPrintable(reason));
    }
    ThemeController::instance()->setMode(ThemeMode::light, false);
    // Declared before the backend that uses it, so that it outlives the backend: locals are
    // destroyed in reverse order.
    TestHome home;
    BackendProcessManager::resetForTesting();
    RealBackend backend(home);
    QString error;
    QVERIFY2(backend.start(&error), qPrintable(error));
    // This member's token and business id go with the requests that create the records below and
    // with the pages that show them.
    const RealBackend::Owner owner = backend.createMember(QStringLiteral("owner@example.com"), QStringLiteral("Kampala Hardware"));
    const AppClients& clients = AppClients::instance();
    // Stands in when no screenshot folder is given. The pictures are then still drawn and checked,
    // but vanish with this object at the end of the test.
    QTemporaryDir temp;
    m_out = VirtualScreen::screenshotDir();
    if (m_out.isEmpty()) {
        m_out = temp.path();
    }

    // Suppliers.
    struct S {
        const char* name;
        const char* contact;
        const char* phone;
        const char* email;
        const char* category;
        const char* status;
        double balance;
    };
    // Six suppliers: the supplier captures wait for exactly six rows, so a row added here means
    // changing those conditions too. The two numbers in the first phone entry make it the longest,
    // and the wide list must show the Phone column uncut. The orders below name their suppliers
    // with the same texts.
    const S suppliers[] = {
        {"Kampala Traders", "Grace Nansubuga", "+256 772 410 118 / +256 414 410 118", "orders@kampalatraders.ug", "Electronics", "Preferred", 1850000},
        {"Nile Hardware", "Peter Okello", "0701 223 554", "sales@nilehardware.ug", "Hardware", "Active", 0},
        {"Lake Victoria Foods", "Aisha Nakato", "0755 908 112", "", "Food", "Active", 420000},
        {"Mbale Paper Co.", "John Wafula", "0782 330 671", "hello@mbalepaper.ug", "Stationery", "Inactive", 0},
        {"Jinja Steel Works", "Sarah Auma", "0703 771 905", "accounts@jinjasteel.ug", "Hardware", "Blocked", 75000},
        {"Entebbe Imports", "David Ssemakula", "0776 145 320", "imports@entebbe.ug", "Electronics", "Active", 0},
    };
    QString firstSupplier;
    for (const S& s : suppliers) {
        SupplierDraft draft;
        draft.supplierSince = QDateTime(QDate(2024, 3, 14), QTime(0, 0));
        draft.supplierType = QStringLiteral("Local");
        draft.name = QString::fromUtf8(s.name);
        draft.contactPerson = QString::fromUtf8(s.contact);
        draft.phone = QString::fromUtf8(s.phone);
        draft.email = QString::fromUtf8(s.email);
        draft.category = QString::fromUtf8(s.category);
        draft.status = QString::fromUtf8(s.status);
        draft.openingBalance = s.balance;
        draft.paymentTerms = QStringLiteral("Net 30");
        draft.address = QStringLiteral("Plot 12, Industrial Area, Kampala");
        draft.taxId = QStringLiteral("1000234567");
        draft.notes = QStringLiteral("Delivers on Tuesdays and Fridays.");
        const SupplierRecord record = run(clients.suppliers.createSupplier(owner.token, owner.businessId, draft));
        // Keeps the id of the first supplier created, Kampala Traders, which the supplier form and
        // detail pages open.
        if (firstSupplier.isEmpty()) {
            firstSupplier = record.id;
        }
    }

    // Purchase orders.
    const auto line = [](const char* name, const char* brand, const char* category, double qty, double cost,
                         const char* tracking = "bulk") {
        // The fields are filled by position, and tracking comes before quantity and cost here
        // although it is the last parameter of the lambda. It defaults to bulk; lines that need
        // serials on receiving pass "serial".
        return PurchaseItemDraft{QString(), QString::fromUtf8(name), QString::fromUtf8(brand), QString::fromUtf8(category),
                                 QString::fromUtf8(tracking), qty, cost};
    };
    // Id of the first order created, the one with three lines. The purchase detail and form pages
    // open it.
    QString detailId;
    struct O {
        const char* supplier;
        const char* status;
        const char* payment;
        QList<PurchaseItemDraft> items;
        double paid;
        double fee;
    };
    // Six orders that mix statuses and payment states. In the first, the lines come to 25 x 520000
    // + 10 x 35000 + 20 x 4500 = 13440000, so with 1500000 paid it is a partial payment.
    const QList<O> orders = {
        {"Kampala Traders", "Ordered", "Partial",
         {line("Samsung Galaxy A15", "Samsung", "Phones", 25, 520000, "serial"), line("USB-C Charger", "Anker", "Accessories", 10, 35000),
          line("Screen Protector", "Generic", "Accessories", 20, 4500)},
         1500000, 25000},
        {"Nile Hardware", "Draft", "Unpaid", {line("Claw Hammer", "Stanley", "Tools", 6, 28000)}, 0, 0},
        {"Lake Victoria Foods", "Ordered", "Paid", {line("Rice 25kg", "Tilda", "Food", 8, 95000)}, 760000, 15000},
        {"Mbale Paper Co.", "Cancelled", "Unpaid", {line("A4 Paper Ream", "Double A", "Stationery", 40, 21000)}, 0, 0},
        {"Entebbe Imports", "Draft", "Unpaid", {line("HDMI Cable 2m", "Belkin", "Cables", 15, 18000)}, 0, 5000},
        {"Jinja Steel Works", "Ordered", "Partial", {line("Steel Bar 12mm", "Roofings", "Steel", 30, 42000)}, 500000, 60000},
    };
    for (const O& o : orders) {
        PurchaseDraft draft;
        draft.supplierName = QString::fromUtf8(o.supplier);
        draft.reference = QStringLiteral("INV-%1").arg(2400 + detailId.size());
        draft.expectedDate = QDateTime(QDate(2026, 12, 22), QTime(0, 0));
        draft.deliveryFee = o.fee;
        draft.status = QString::fromUtf8(o.status);
        draft.paymentStatus = QString::fromUtf8(o.payment);
        draft.items = o.items;
        // Orders with nothing paid go out with no payment entry at all, not with one of zero.
        if (o.paid > 0) {
            draft.payments = {{QDateTime(QDate(2026, 12, 10), QTime(0, 0)), QStringLiteral("Bank"), QStringLiteral("TRX-88120"), o.paid}};
        }
        draft.notes = QStringLiteral("Deliver to the main shop before noon.");
        const PurchaseOrderRecord record = run(clients.purchasing.createPurchase(owner.token, owner.businessId, draft));
        if (detailId.isEmpty()) {
            detailId = record.id;
        }
    }
    // One order received into stock.
    PurchaseDraft received;
    // The seventh order. Its payment covers the line exactly: 12 x 15000 = 180000.
    received.supplierName = QStringLiteral("Nile Hardware");
    received.status = QStringLiteral("Ordered");
    received.paymentStatus = QStringLiteral("Paid");
    received.items = {line("Padlock 50mm", "Solex", "Hardware", 12, 15000)};
    received.payments = {{QDateTime(QDate(2026, 12, 1), QTime(0, 0)), QStringLiteral("Cash"), QString(), 180000}};
    const PurchaseOrderRecord toReceive = run(clients.purchasing.createPurchase(owner.token, owner.businessId, received));
    // The padlock line is tracked in bulk, so no serials are listed for the receipt.
    run(clients.purchasing.receivePurchase(owner.token, owner.businessId, {}, toReceive.id));

    // Builds a fresh context for the owner's business on each call. List pages leave the id out;
    // detail and form pages pass the record they open.
    const auto context = [&](PageKind kind, OptionalId id = std::nullopt) {
        PageContext ctx;
        ctx.kind = kind;
        ctx.accessToken = owner.token;
        ctx.businessId = owner.businessId;
        ctx.standalone = false;
        ctx.recordId = std::move(id);
        return ctx;
    };

    auto* list = new PurchasingPage(context(PageKind::PurchasingPage));
    // Six orders from the table and the received one make seven. Waiting for the full count keeps
    // a half-loaded list out of the picture.
    capture(QStringLiteral("purchasing/list.png"), list, [list] { return list->orders().size() == 7; });
    auto* wideList = new PurchasingPage(context(PageKind::PurchasingPage));
    // Naming figure columns also selects the 1366 x 768 window, so wide need not be passed.
    capture(QStringLiteral("wide-1366/purchasing-list.png"), wideList, [wideList] { return wideList->orders().size() == 7; },
            {QStringLiteral("PO ID"), QStringLiteral("Date"), QStringLiteral("Items"), QStringLiteral("Amount")});
    auto* detail = new ShowPurchasePage(context(PageKind::ShowPurchasePage, detailId));
    // Both parts are needed: a page that has stopped loading but holds no order would be drawn
    // without its record.
    capture(QStringLiteral("purchasing/detail.png"), detail, [detail] { return !detail->loading() && detail->order(); });
    // At 1280 x 720 (the page area beside the folded sidebar and under the
    // top bar), a long name beside an empty category is drawn whole.
    const QString longName = QStringLiteral("Smartphone X200 Dual SIM 128GB Midnight Blue");
    // Created only after both purchase lists are captured, as it would be an eighth order and
    // their conditions ask for seven. The item name repeats longName, and the two must stay the
    // same for the check of the whole text to find it.
    PurchaseDraft smartphones;
    smartphones.supplierName = QStringLiteral("Entebbe Imports");
    smartphones.reference = QStringLiteral("INV-2417");
    smartphones.status = QStringLiteral("Ordered");
    smartphones.paymentStatus = QStringLiteral("Unpaid");
    smartphones.items = {line("Smartphone X200 Dual SIM 128GB Midnight Blue", "X-Mobile", "", 4, 1250000, "serial")};
    const PurchaseOrderRecord smartphoneOrder =
        run(clients.purchasing.createPurchase(owner.token, owner.businessId, smartphones));
    auto* detail1280 = new ShowPurchasePage(context(PageKind::ShowPurchasePage, smartphoneOrder.id));
    // The empty figures and the false only fill the places before the area, which is 1208 x 672
    // here.
    capture(QStringLiteral("purchasing/detail-1280.png"), detail1280,
            [detail1280] { return !detail1280->loading() && detail1280->order(); }, {}, false, QSize(1280 - 72, 720 - 48),
            {longName});
    auto* form = new EditPurchasePage(context(PageKind::EditPurchasePage, detailId));
    capture(QStringLiteral("purchasing/form.png"), form, [form] { return !form->loading(); });
    auto* supplierList = new SupplierPage(context(PageKind::SupplierPage));
    capture(QStringLiteral("suppliers/list.png"), supplierList, [supplierList] { return supplierList->suppliers().size() == 6; });
    auto* wideSuppliers = new SupplierPage(context(PageKind::SupplierPage));
    capture(QStringLiteral("wide-1366/suppliers-list.png"), wideSuppliers,
            [wideSuppliers] { return wideSuppliers->suppliers().size() == 6; },
            {QStringLiteral("ID"), QStringLiteral("Phone"), QStringLiteral("Balance"), QStringLiteral("Last Supply")});
    // Switched to a business whose user has no supplier rights: its refusal, no row or total of the first.
    const RealBackend::Owner till = backend.createMember(QStringLiteral("till@example.com"), QStringLiteral("Till Shop"),
                                                         QStringLiteral("staff"), {QStringLiteral("pos.view")});
    auto* switched = new SupplierPage(context(PageKind::SupplierPage));
    // Remembers across calls of the condition that the switch was made, so it happens once.
    bool didSwitch = false;
    // The condition works in steps. It waits for the owner's six suppliers, so that there is
    // something to clear, then switches the same page to the other business and returns false so
    // that the new state gets waited for. It holds once the panel shows a text and both the
    // supplier records and the row widgets are gone.
    capture(QStringLiteral("suppliers/after-switch.png"), switched, [&, switched] {
        if (!didSwitch) {
            if (switched->suppliers().size() != 6) {
                return false;
            }
            // Starts from the owner's context and replaces the token and the business together,
            // since the new token belongs to the new business.
            PageContext other = context(PageKind::SupplierPage);
            other.accessToken = till.token;
            other.businessId = till.businessId;
            switched->setContext(other);
            didSwitch = true;
            return false;
        }
        return !switched->panel()->bodyText().isEmpty() && switched->suppliers().isEmpty() &&
               switched->panel()->rowWidgets().isEmpty();
    }, {}, true);
    auto* supplierForm = new EditSupplierPage(context(PageKind::EditSupplierPage, firstSupplier));
    capture(QStringLiteral("suppliers/form.png"), supplierForm, [supplierForm] { return !supplierForm->loading(); });
    auto* supplierDetail = new ShowSupplierPage(context(PageKind::ShowSupplierPage, firstSupplier));
    capture(QStringLiteral("suppliers/detail.png"), supplierDetail,
            [supplierDetail] { return !supplierDetail->loading() && supplierDetail->supplier(); });

    // Twelve serials entered on receiving: the chips wrap inside the card.
    PurchaseDraft phones;
    phones.supplierName = QStringLiteral("Kampala Traders");
    phones.status = QStringLiteral("Ordered");
    phones.paymentStatus = QStringLiteral("Unpaid");
    // The serial tracking is what makes the dialog ask for serials, and the quantity of 12 sets
    // how many it wants.
    phones.items = {line("Tecno Spark 20", "Tecno", "Phones", 12, 410000, "serial")};
    const PurchaseOrderRecord serialOrder = run(clients.purchasing.createPurchase(owner.token, owner.businessId, phones));
    // The server assigns line ids, so the id is read from the created order. value(0) gives an
    // empty record if there are no items, where indexing would be out of range.
    const QString lineId = serialOrder.items.value(0).id;
    QStringList serials;
    for (int i = 1; i <= 12; ++i) {
        // The number is padded to 13 digits behind "35", giving 15 characters. For i = 1 it is
        // 480210007919, hence 350480210007919; for i = 12 it ends in 095028. The step keeps all
        // twelve different, as a repeated serial would not be added.
        serials << QStringLiteral("35%1").arg(480210000000 + i * 7919, 13, 10, QLatin1Char('0'));
    }
    auto* receiving = new ShowPurchasePage(context(PageKind::ShowPurchasePage, serialOrder.id));
    // Works in steps like the supplier switch: wait for the order, click the receive button, fill
    // in the serials, then wait for the counter. The dialog lies over the page inside the same
    // window, so rendering the window includes it.
    capture(QStringLiteral("purchasing/receive-serials.png"), receiving, [receiving, lineId, serials] {
        if (receiving->loading() || !receiving->order()) {
            return false;
        }
        // Searched from the window because ReceiveDialog::open makes the dialog a child of the
        // window, not of the page.
        auto* dialog = receiving->window()->findChild<purchasing_ui::ReceiveDialog*>();
        if (dialog == nullptr) {
            receiving->receiveButton()->click();
            return false;
        }
        // The line has no chips on the first pass only, so the serials are entered once. They are
        // joined with newlines, one of the separators parseSerials splits at.
        if (dialog->added(lineId).isEmpty()) {
            dialog->input(lineId)->setText(serials.join(QLatin1Char('\n')));
            dialog->addSerials(lineId);
        }
        // The counter is built from the accepted serials, so this text also proves that none of
        // the twelve was dropped.
        return dialog->counterText(lineId) == QLatin1String("12/12 Added");
    });
}

int main(int argc, char* argv[]) {
    return runOnVirtualScreen(argc, argv, [&] {
        // Fonts are loaded before any page exists, since the pages measure and shorten their texts
        // with them.
        AppFonts::load();
        PurchasingScreenshotTest test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "purchasing_screenshot_test.moc"
