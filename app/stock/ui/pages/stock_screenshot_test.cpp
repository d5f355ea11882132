// The Stock section as a shop sees it, drawn by a real X server (Xvfb) in
// the signed-in window at 1280 x 800, light theme, from real data on the
// real server: stock/list.png (25 items with thumbnails), item-detail.png,
// new-item.png, edit-item.png, restock.png, restock-edit.png, import.png
// (with a file's preview) and import-preview.png (a 10,000-row catalogue
// previewed), in the screenshot folder; wide-1366/stock-list.png shows the
// list at 1366 x 768 with its figures whole.

#include "app/core/backend/backend_process_manager.hpp"
#include "app/pos/api/pos_api_client.hpp"
#include "app/shared/shell/app_shell.hpp"
#include "app/shared/shell/page_registry.hpp"
#include "app/shared/shell/veltmark_app.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/stock/api/stock_api_client.hpp"
#include "app/stock/ui/pages/import_stock_page.hpp"
#include "app/stock/ui/pages/show_stock_page.hpp"
#include "app/stock/ui/pages/stock_page.hpp"
#include "app/stock/ui/stock_pages.hpp"
#include "app/stock/ui/widgets/stock_image_thumb.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/real_backend.hpp"
#include "app/tests/support/run.hpp"
#include "app/tests/support/settled_shot.hpp"
#include "app/tests/support/test_home.hpp"
#include "app/tests/support/virtual_screen.hpp"

#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Gives each index its own flat hue with a block of the opposite hue on top, as PNG bytes in
// base64. Index 10 gives 370 % 360 = 10 for the ground and 550 % 360 = 190 for the block. The
// painter is ended before the image is saved, so the drawing is finished when it is encoded.
QString productPicture(int index) {
    QImage image(120, 120, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((index * 37) % 360, 150, 230));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor::fromHsv((index * 37 + 180) % 360, 200, 150));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(25, 30, 70, 60, 10, 10);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

// Samples every third pixel both ways, so the result is a lower bound on the real number of
// colours. A 1280 x 800 picture costs 427 x 267 lookups instead of a million.
int colourCount(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    }
    return static_cast<int>(colours.size());
}

// Rows are filled by position, so the two prices must stay in the order cost, then price: swapping
// them would still compile.
struct Product {
    const char* name;
    const char* brand;
    const char* category;
    double cost;
    double price;
    double quantity;
};

// The loops below use the literal bounds 24 and 25, so adding or removing a row means changing
// those too. Row 0 doubles as the detail item. No text here holds a comma, which lets the
// catalogue below write names without quotes.
constexpr Product kProducts[] = {
    {"Claw hammer 16 oz", "Stanley", "Hand tools", 32000, 45000, 24},
    {"Diesel generator 7.5 kVA", "Honda", "Power tools", 9800000, 12850000.5, 1250},
    {"Roofing nails (kg)", "Kenwire", "Fasteners", 6500, 8000, 140},
    {"Galvanised sheet 3 m", "Mabati", "Roofing", 41000, 52000, 38},
    {"PVC pipe 1/2 in", "Crestpipes", "Plumbing", 9000, 12500, 0},
    {"Wall paint 4 L white", "Sadolin", "Paint", 52000, 68000, 3},
    {"Paint roller 9 in", "Harris", "Paint", 8000, 12000, 17},
    {"Measuring tape 5 m", "Stanley", "Hand tools", 11000, 15000, 31},
    {"Angle grinder 115 mm", "Makita", "Power tools", 185000, 240000, 4},
    {"Cement 50 kg", "Hima", "Building", 31000, 36000, 220},
    {"Wood screws 4 x 40", "Fischer", "Fasteners", 7000, 9500, 65},
    {"Padlock 50 mm", "Yale", "Security", 23000, 32000, 12},
    {"Extension cable 10 m", "Schneider", "Electrical", 38000, 52000, 9},
    {"LED bulb 9 W", "Philips", "Electrical", 4500, 7000, 160},
    {"Safety gloves", "Ansell", "Safety", 6000, 9000, 48},
    {"Spirit level 60 cm", "Stabila", "Hand tools", 42000, 58000, 2},
    {"Wheelbarrow", "Lasher", "Building", 165000, 210000, 7},
    {"Sandpaper P120", "3M", "Paint", 1500, 2500, 300},
    {"Water tank tap", "Crestpipes", "Plumbing", 12000, 18000, 0},
    {"Door hinge 4 in", "Yale", "Hardware", 5000, 7500, 84},
    {"Circular saw 185 mm", "Makita", "Power tools", 420000, 560000, 3},
    {"Wire brush", "Harris", "Paint", 3500, 5500, 40},
    {"Tile adhesive 20 kg", "Tilemaster", "Building", 38000, 47000, 26},
    {"Socket set 40 pc", "Stanley", "Hand tools", 98000, 135000, 11},
    {"Safety goggles", "3M", "Safety", 9000, 14000, 22},
};

} // namespace

class StockScreenshotTest : public QObject {
    Q_OBJECT

private slots:
    void stockSection();
};

// One long slot, because each step starts from what the one before left behind: the server's data
// first, then the window, then page after page. A skip or a failed check made directly in this
// body ends it there.
void StockScreenshotTest::stockSection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        QSKIP("Xvfb is not available here");
    }
    if (const QString reason = RealBackend::unavailableReason(); !reason.isEmpty()) {
        QSKIP(qPrintable(reason));
    }
    // Declared before the backend that is built on it, so on the way out the backend is destroyed
    // first and the home after it.
    TestHome home;
    BackendProcessManager::resetForTesting();
    RealBackend backend(home);
    QString error;
    QVERIFY2(backend.start(&error), qPrintable(error));
    const RealBackend::Owner owner = backend.createMember(QStringLiteral("owner@kampalahardware.example"),
                                                          QStringLiteral("Kampala Hardware"));
    const StockApiClient stock;
    QString detailId;
    for (int i = 0; i < 25; ++i) {
        // Walks the table backwards: i = 0 creates row 24 and i = 24 creates row 0, so the claw
        // hammer is the last item created.
        const Product& p = kProducts[24 - i];
        StockItemDraft draft;
        draft.name = QString::fromUtf8(p.name);
        draft.brand = QString::fromUtf8(p.brand);
        draft.category = QString::fromUtf8(p.category);
        draft.costPrice = p.cost;
        draft.sellingPrice = p.price;
        draft.quantity = p.quantity;
        // With 5 for every item, the six rows with quantities 0, 2, 3 and 4 fall below the
        // threshold and the others start at 7 or more.
        draft.lowStockThreshold = 5;
        // Leaves out the picture for i = 1, 4, 7 and so on up to 22, so 8 items have none and 17
        // have one. The detail item, at i = 24, has one.
        if (i % 3 != 1) {
            draft.imageName = QStringLiteral("product.png");
            draft.imageData = productPicture(i);
        }
        const StockItem created = run(stock.createItem(owner.token, owner.businessId, draft));
        if (i == 24) detailId = created.id;
    }
    // The detail item: two restocks and a sale.
    StockRestockDraft restock;
    restock.quantity = 12;
    restock.costPrice = 31500;
    restock.sellingPrice = 45000;
    restock.notes = QStringLiteral("Supplier delivery");
    run(stock.restockItem(owner.token, owner.businessId, restock, detailId));
    // The same draft is sent again with only the quantity changed, so both deliveries share prices
    // and notes.
    restock.quantity = 6;
    run(stock.restockItem(owner.token, owner.businessId, restock, detailId));
    PosSaleDraft sale;
    sale.amountPaid = 90000;
    // Two at 45000 make 90000, which must match both amountPaid and the single cash payment.
    sale.items = {{detailId, QString::fromUtf8(kProducts[0].name), 2, 45000, {}}};
    sale.payments = {{QString(), QString(), QStringLiteral("Cash"), 90000, QString()}};
    run(PosApiClient().createSale(owner.token, owner.businessId, sale));
    // Needs at least two movements, and the second must be a restock, since this id is what opens
    // the restock edit page later. Recording another movement above may shift which one sits at
    // index 1.
    const QString restockId = run(stock.listMovements(owner.token, owner.businessId, detailId))[1].id;

    registerStockPages(PageRegistry::instance());
    ThemeController::instance()->setMode(ThemeMode::light, false);
    // Built by hand to stand for a session already signed in. The id has to be the business the
    // items were created under, with the token of its owner.
    AuthBusiness business;
    business.id = owner.businessId;
    business.name = QStringLiteral("Kampala Hardware");
    business.role = QStringLiteral("Owner");
    VeltmarkApp window(SavedSession{owner.token, business}, AppClients::instance().auth);
    window.resize(1280, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The shell pointer can still be null once the window is exposed, so this keeps the event loop
    // turning until it exists.
    QTRY_VERIFY(window.shell() != nullptr);
    AppShell* shell = window.shell();

    QString outDir = VirtualScreen::screenshotDir();
    QTemporaryDir temp;
    // Without a screenshot folder the pictures go to a temporary one, deleted when the test ends,
    // so every check on them still runs.
    if (outDir.isEmpty()) outDir = temp.path();
    outDir = QDir(outDir).filePath(QStringLiteral("stock"));
    QDir().mkpath(outDir);
    // Pictures wait for the thumbnails asked for to come in, and for the page to settle.
    auto shoot = [&](const QString& name) {
        // Removes passing messages that would otherwise cover part of the page. findChildren
        // returns its own list, so deleting the widgets while walking it is fine.
        for (TopToastBanner* toast : window.findChildren<TopToastBanner*>()) delete toast;
        const QImage picture = grabSettled(&window, [] { return !StockImageThumb::_awaiting(); });
        // A null picture means the page was still changing when the wait ran out. A failed check
        // in here returns from the lambda only: the test is marked as failed, but the steps after
        // the call still run.
        QVERIFY2(!picture.isNull(), qPrintable(name + QStringLiteral(" never settled")));
        QVERIFY(picture.save(QDir(outDir).filePath(name)));
        // A page that drew nothing but its background would give only a handful of sampled
        // colours.
        QVERIFY2(colourCount(picture) > 20, qPrintable(name + QStringLiteral(" is blank")));
    };
    // Asked afresh on every call, because each navigation can put another widget in its place. The
    // test drives pages through the callbacks in page()->context() instead of clicking buttons.
    auto current = [&]() -> QWidget* { return shell->currentPage(); };
    auto page = [&]() { return qobject_cast<SectionPage*>(current()); };

    shell->selectDestination(Sections::kStock);
    QTRY_VERIFY(qobject_cast<StockPage*>(current()) != nullptr);
    // Kept only for the checks while the list is on show; after onView below, current() is used
    // instead.
    auto* list = qobject_cast<StockPage*>(current());
    QTRY_VERIFY(!list->loading());
    QCOMPARE(list->items().size(), 25);
    // Fewer than the 17 pictures uploaded, so not all are held at this point. The figure hangs on
    // which items were given one in the loop above.
    QTRY_COMPARE(StockImageThumb::_imageCache().size(), 7);
    shoot(QStringLiteral("list.png"));

    // At 1366 x 768, the most common shop screen, the ids, prices and stock
    // figures stay whole; the names give way.
    window.resize(1366, 768);
    // A resize under X is carried out by the server later, so the new size is awaited, and then
    // the layout, before any width is measured.
    QTRY_COMPARE(window.size(), QSize(1366, 768));
    QVERIFY(waitSettled(&window));
    QStringList cut;
    for (const QWidget* row : list->findChildren<QWidget*>(QStringLiteral("stockRow"))) {
        for (const QLabel* text : row->findChildren<QLabel*>()) {
            // Picks out the labels that must never be shortened: stock cells, prices and item ids.
            // Names match none of these tests and may be cut.
            const bool figure = text->objectName() == QLatin1String("stockCell") ||
                                text->text().startsWith(QLatin1String("UGX ")) ||
                                text->text().startsWith(QLatin1String("ITM-"));
            // Compares the width the full text needs with the room inside the label: text needing
            // 80 pixels in a 70 pixel label is reported.
            if (figure && text->fontMetrics().horizontalAdvance(text->text()) > text->contentsRect().width()) {
                cut << text->text();
            }
        }
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(", "))));
    // With no rows at all the loop above would find nothing cut and pass, so the rows must be
    // shown to exist.
    QVERIFY(!list->findChildren<QWidget*>(QStringLiteral("stockRow")).isEmpty());
    // The headings keep every letter, here and in the 1280 x 800 window.
    const auto cutHeadings = [list] {
        QStringList cut;
        for (const QWidget* header : list->findChildren<QWidget*>(QStringLiteral("stockTableHeader"))) {
            for (const QLabel* text : header->findChildren<QLabel*>()) {
                // Headings without text have nothing to lose and are passed over.
                if (!text->text().isEmpty() &&
                    text->fontMetrics().horizontalAdvance(text->text()) > text->contentsRect().width()) {
                    cut << text->text();
                }
            }
        }
        return cut;
    };
    QVERIFY2(cutHeadings().isEmpty(), qPrintable(cutHeadings().join(QStringLiteral(", "))));
    // outDir already ends in "stock", so this makes a sibling folder, still inside the temporary
    // one when that is in use. It must exist first, as saving an image does not create folders.
    QDir().mkpath(QDir(outDir).filePath(QStringLiteral("../wide-1366")));
    shoot(QStringLiteral("../wide-1366/stock-list.png"));
    window.resize(1280, 800);
    QTRY_COMPARE(window.size(), QSize(1280, 800));
    QVERIFY(waitSettled(&window));
    QVERIFY2(cutHeadings().isEmpty(), qPrintable(cutHeadings().join(QStringLiteral(", "))));

    page()->context().onView(detailId);
    QTRY_VERIFY(qobject_cast<ShowStockPage*>(current()) != nullptr);
    QTRY_VERIFY(!qobject_cast<ShowStockPage*>(current())->loading());
    shoot(QStringLiteral("item-detail.png"));

    page()->context().onEditRestock(restockId);
    QTRY_VERIFY(current()->objectName() == QLatin1String("EditRestockStockPage"));
    // The page can be current before its content is built, so the summary is awaited as the sign
    // that there is something to draw.
    QTRY_VERIFY(current()->findChild<QWidget*>(QStringLiteral("restockSummary")) != nullptr);
    shoot(QStringLiteral("restock-edit.png"));
    page()->context().onCancel();

    // Cancelling leads back to the list, and this wait makes sure the next page() call reaches the
    // list's callbacks and not those of the page being left.
    QTRY_VERIFY(qobject_cast<StockPage*>(current()) != nullptr);
    page()->context().onRestock(detailId);
    QTRY_VERIFY(current()->objectName() == QLatin1String("RestockStockPage"));
    QTRY_VERIFY(current()->findChild<QWidget*>(QStringLiteral("restockSummary")) != nullptr);
    if (auto* quantity = current()->findChild<QLineEdit*>(QStringLiteral("quantityField"))) {
        QTest::keyClicks(quantity, QStringLiteral("10"));
    }
    // The live summary under the form is what this page is about.
    if (auto* frame = current()->findChild<QScrollArea*>(QStringLiteral("stockPageFrame"))) {
        // The scroll range follows from the layout, so the maximum is only right once the typed
        // quantity has been laid out.
        QVERIFY(waitSettled(&window));
        frame->verticalScrollBar()->setValue(frame->verticalScrollBar()->maximum());
    }
    shoot(QStringLiteral("restock.png"));
    page()->context().onCancel();

    QTRY_VERIFY(qobject_cast<StockPage*>(current()) != nullptr);
    page()->context().onEdit(detailId);
    QTRY_VERIFY(current()->objectName() == QLatin1String("EditStockPage"));
    QTRY_VERIFY(current()->findChild<QWidget*>(QStringLiteral("nameField")) != nullptr);
    shoot(QStringLiteral("edit-item.png"));
    page()->context().onCancel();

    QTRY_VERIFY(qobject_cast<StockPage*>(current()) != nullptr);
    page()->context().onCreate();
    QTRY_VERIFY(current()->objectName() == QLatin1String("NewStockPage"));
    QTest::keyClicks(current()->findChild<QLineEdit*>(QStringLiteral("nameField")), QStringLiteral("Pipe wrench 14 in"));
    QTest::keyClicks(current()->findChild<QLineEdit*>(QStringLiteral("costField")), QStringLiteral("28000"));
    QTest::keyClicks(current()->findChild<QLineEdit*>(QStringLiteral("sellingField")), QStringLiteral("39500"));
    // Replaces whatever the field holds, where key clicks would insert into the existing text.
    current()->findChild<QLineEdit*>(QStringLiteral("quantityField"))->setText(QStringLiteral("15"));
    shoot(QStringLiteral("new-item.png"));
    page()->context().onCancel();

    QTRY_VERIFY(qobject_cast<StockPage*>(current()) != nullptr);
    page()->context().onImport();
    QTRY_VERIFY(qobject_cast<ImportStockPage*>(current()) != nullptr);
    auto* import = qobject_cast<ImportStockPage*>(current());
    QTemporaryDir files;
    const QString csv = files.filePath(QStringLiteral("hardware-delivery.csv"));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Each row is a different case: a name already in stock, a quoted price with a comma inside,
    // two serials in place of a quantity, a zero quantity with no brand, and two serials that
    // differ only in letter case.
    file.write("trackingType,name,brand,category,costPrice (UGX),sellingPrice (UGX),addedStock,serials,notes\n"
               "Batch,Claw hammer 16 oz,Stanley,Hand tools,32000,45000,12,,Second delivery\n"
               "Batch,Bolt cutter 24 in,Stanley,Hand tools,\"54,000\",72000,5,,\n"
               "Serialized,Generator 2.5 kVA,Honda,Power tools,1850000,2300000,,GEN-1001;GEN-1002,\n"
               "Batch,Hose pipe 30 m,,Plumbing,45000,60000,0,,\n"
               "Serialized,Chainsaw 45 cc,Stihl,Power tools,980000,1250000,,CS-01;cs-01,\n");
    // Flushes the buffered text to disk before the page opens the file by its path.
    file.close();
    run(import->_parsePath(csv));
    // The header is not counted, and all five data rows are kept, the odd ones included.
    QCOMPARE(import->rows().size(), 5);
    shoot(QStringLiteral("import.png"));

    // A whole catalogue of 10,000 rows, the preview scrolled into sight.
    const QString catalogue = files.filePath(QStringLiteral("catalogue.csv"));
    QFile big(catalogue);
    QVERIFY(big.open(QIODevice::WriteOnly));
    big.write("trackingType,name,brand,category,costPrice,sellingPrice,addedStock,serials,notes\n");
    for (int i = 1; i <= 10000; ++i) {
        // The table repeats every 25 rows, and the number added to each name keeps all 10,000
        // names distinct.
        const Product& p = kProducts[i % 25];
        const QByteArray n = QByteArray::number(i);
        // Every ninth row is serialized, with an empty quantity and two serials, such as
        // SN-9-A;SN-9-B. The rest are batches of 1 to 40, or 0 at multiples of 17, with a shelf
        // note at other multiples of 5. Row 10 reads "Batch,Wood screws 4 x 40
        // #10,Fischer,Fasteners,7000,9500,11,,Shelf B10". Both forms must fill the same nine
        // columns.
        big.write(i % 9 == 0 ? "Serialized," + QByteArray(p.name) + " #" + n + "," + p.brand + "," + p.category + "," +
                                   QByteArray::number(p.cost) + "," + QByteArray::number(p.price) + ",,SN-" + n +
                                   "-A;SN-" + n + "-B,\n"
                             : "Batch," + QByteArray(p.name) + " #" + n + "," + p.brand + "," + p.category + "," +
                                   QByteArray::number(p.cost) + "," + QByteArray::number(p.price) + "," +
                                   QByteArray::number(i % 17 == 0 ? 0 : 1 + i % 40) + ",," +
                                   (i % 17 != 0 && i % 5 == 0 ? "Shelf B" + QByteArray::number(i % 12) : QByteArray()) + "\n");
    }
    big.close();
    run(import->_parsePath(catalogue));
    // Exactly 10,000 and not 10,005: the second file replaces the five rows of the first.
    QCOMPARE(import->rows().size(), 10000);
    if (auto* frame = import->findChild<QScrollArea*>(QStringLiteral("stockPageFrame"))) {
        QVERIFY(waitSettled(&window));
        auto* preview = import->findChild<QWidget*>(QStringLiteral("previewSection"));
        // Maps the section's top into the scrolled content and stops 120 pixels short, so some of
        // what lies above stays visible. A section at 900 scrolls to 780.
        frame->verticalScrollBar()->setValue(preview->mapTo(frame->widget(), QPoint(0, 0)).y() - 120);
    }
    shoot(QStringLiteral("import-preview.png"));
}

int main(int argc, char* argv[]) {
    return runOnVirtualScreen(argc, argv, [&] {
        // Loaded before any widget exists, since the width checks depend on the fonts the labels
        // are drawn with.
        AppFonts::load();
        StockScreenshotTest test;
        return QTest::qExec(&test, argc, argv);
    });
}
#include "stock_screenshot_test.moc"
