// The stock screens against the real server on a fresh database, with data
// made through the API: the list's pages, filters, cards, export rows and
// delete; thumbnails fetched once per item and update time; the detail
// page's metrics, newest restock and movement log (with a real sale) and
// restock delete; the new-item, edit, restock and restock-edit forms with
// their summaries and exact bodies; pictures prepared and kept; the import
// end to end.

#include "app/core/backend/backend_process_manager.hpp"
#include "app/pos/api/pos_api_client.hpp"
#include "app/shared/widgets/summary_cards.hpp"
#include "app/shared/widgets/testing/held_toasts.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/stock/api/stock_api_client.hpp"
#include "app/stock/ui/pages/edit_stock_page.hpp"
#include "app/stock/ui/pages/import_stock_page.hpp"
#include "app/stock/ui/pages/new_stock_page.hpp"
#include "app/stock/ui/pages/restock_stock_page.hpp"
#include "app/stock/ui/pages/show_stock_page.hpp"
#include "app/stock/ui/pages/stock_page.hpp"
#include "app/stock/ui/widgets/product_image_input.hpp"
#include "app/stock/ui/widgets/stock_image_thumb.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/shared/widgets/table_cells.hpp"
#include "app/tests/support/figure_cells.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/real_backend.hpp"
#include "app/tests/support/rendered_text.hpp"
#include "app/tests/support/settled_shot.hpp"
#include "app/tests/support/run.hpp"
#include "app/tests/support/settled_shot.hpp"
#include "app/tests/support/stub_server.hpp"
#include "app/tests/support/test_home.hpp"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// Draws a one-colour image into a memory buffer as PNG and returns plain base64 text, without the
// "data:image/png;base64," prefix. A test that wants the full data URL puts the prefix on itself,
// as the edit test does.
QString pngBase64(int w, int h, QColor color) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

// The search starts at the top-level window, so it finds banners wherever in that window they
// hang. Held toasts pile up during a test: the result holds the earlier messages as well as the
// newest, which is why most checks ask whether a text is contained rather than compare the whole
// list.
QStringList toasts(QWidget* page) {
    QStringList out;
    for (const TopToastBanner* t : page->window()->findChildren<TopToastBanner*>()) out.append(t->message());
    return out;
}

// Comparing the body as text checks the order of the keys and the exact form of the numbers too,
// which comparing parsed objects would not.
QString bodyOf(const JsonOut& json) {
    return QString::fromUtf8(json.toJson());
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and they share one back end and
// one owner, so items made by one test are seen by the next. The first list test needs exactly the
// 25 items of initTestCase: a test that adds items to this owner's shop must be declared after it,
// and the thumbnail test counts on the pictured items still being the newest.
class StockPagesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void listPagesFiltersCardsAndExport();
    void listShortensNamesAndKeepsFiguresWhole();
    void thumbnailsFetchOncePerItemAndUpdate();
    void listDeleteTellsTheTill();
    void switchDropsTheOldBusinessesItems();
    void detailShowsMetricsRestocksAndLog();
    void compressesPictures_data();
    void compressesPictures();
    void newItemValuationAndBodies();
    void newItemSavesWithPicture();
    void editKeepsAnUntouchedPicture();
    void restockAndItsCorrection();
    void importEndToEnd();
    void importPreviewAtScaleOneParseAtATime();
    void retriesAfterNoAnswerKeepTheRequestId();

private:
    /// Every toast shown stays until the test ends, however slow the machine.
    HeldToasts m_toasts;
    // Signs the page in as the shared owner. The record id is set only when one is given, so list
    // and new-item pages get a context whose recordId was left alone. Tests for another shop
    // overwrite the token and the business id afterwards, and both must change together.
    PageContext contextFor(PageKind kind, const QString& recordId = {}) const {
        PageContext ctx;
        ctx.kind = kind;
        ctx.accessToken = m_owner.token;
        ctx.businessId = m_owner.businessId;
        ctx.standalone = false;
        if (!recordId.isEmpty()) ctx.recordId = recordId;
        return ctx;
    }
    // Saves through the API, not a form, with fixed brand and threshold: a quantity from above 0
    // up to 5 counts as low stock. With serials the qty argument is ignored and their number is
    // used, so passing 0 with "L-1" and "L-2" makes an item of 2.
    StockItem createItem(const QString& name, const QString& category, double qty, double cost, double price,
                         const QString& image = {}, const QStringList& serials = {}) {
        StockItemDraft draft;
        draft.name = name;
        draft.category = category;
        draft.brand = QStringLiteral("Acme");
        draft.quantity = qty;
        draft.costPrice = cost;
        draft.sellingPrice = price;
        draft.lowStockThreshold = 5;
        draft.imageData = image;
        draft.imageName = image.isEmpty() ? QString() : QStringLiteral("photo.png");
        if (!serials.isEmpty()) {
            draft.trackingType = QStringLiteral("serial");
            draft.serials = serials;
            draft.quantity = serials.size();
        }
        return run(m_stock.createItem(m_owner.token, m_owner.businessId, draft));
    }
    // The page has no parent and is its own window, so toasts() and waitSettled(page->window())
    // work on it directly. A width of 1280 is well above the 800 pixels where the list turns into
    // cards; tests of narrower layouts resize afterwards. The caller owns the page.
    template <class Page>
    std::unique_ptr<Page> show(const PageContext& ctx) {
        auto page = std::make_unique<Page>(ctx);
        page->resize(1280, 800);
        page->show();
        return page;
    }

    // Declared before m_backend because the back end is built on this home. Members are destroyed
    // in reverse order, so the home outlives the back end even if cleanupTestCase did not reset
    // them.
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<RealBackend> m_backend;
    RealBackend::Owner m_owner;
    StockApiClient m_stock;
    QList<StockItem> m_listed;
};

// A skip here skips the whole class, not one test, so a machine that cannot run the real server
// reports a reason instead of failures. In that case both pointers stay null, and resetting them
// in cleanupTestCase does nothing.
void StockPagesTest::initTestCase() {
    if (const QString reason = RealBackend::unavailableReason(); !reason.isEmpty()) {
        QSKIP(qPrintable(reason));
    }
    // The home comes first because the back end is started on it, and the process manager is reset
    // before the start so that no earlier state of it is carried into this run.
    m_home = std::make_unique<TestHome>();
    BackendProcessManager::resetForTesting();
    m_backend = std::make_unique<RealBackend>(*m_home);
    QString error;
    QVERIFY2(m_backend->start(&error), qPrintable(error));
    m_owner = m_backend->createMember(QStringLiteral("stock@example.com"), QStringLiteral("Stock Shop"));
    // 25 items: three categories, five with pictures, two out of stock, three low.
    for (int i = 0; i < 25; ++i) {
        // By remainder of three: 0, 3 ... 24 give 9 Tools, 1, 4 ... 22 give 8 Paint, and the other
        // 8 have no category. The filter and export checks rest on these counts, as does the
        // choice list, which leaves the blank category out.
        const QString category = i % 3 == 0 ? QStringLiteral("Tools") : i % 3 == 1 ? QStringLiteral("Paint") : QString();
        // Items 0 and 1 are out of stock, items 2 to 4 hold 3, which is under the threshold of 5,
        // and the rest hold 25 to 44. Changing these ranges changes the status filters and the
        // cards expected below.
        const double qty = i < 2 ? 0 : i < 5 ? 3 : 20 + i;
        // The last five items, 20 to 24, get pictures. Being the newest, they fall on the first
        // page of the list. The hues run from 280 to 336, inside the 0 to 359 that fromHsv
        // accepts.
        const QString image = i >= 20 ? pngBase64(60, 40, QColor::fromHsv(i * 14, 200, 220)) : QString();
        // Numbers are padded to two digits, "Item 00" to "Item 24", so that a search for "item 1"
        // finds 10 to 19 and not item 01. Prices differ by item, 1500 to 1524.
        createItem(QStringLiteral("Item %1").arg(i, 2, 10, QLatin1Char('0')), category, qty, 1000, 1500 + i, image);
    }
}

// The back end goes first because it was built on the home; removing the home first would take its
// files from under it.
void StockPagesTest::cleanupTestCase() {
    m_backend.reset();
    m_home.reset();
}

// Works through one loaded page without reloading it: filters are set one after another and stay
// set until changed, so each block depends on what the block before it left behind.
void StockPagesTest::listPagesFiltersCardsAndExport() {
    auto page = show<StockPage>(contextFor(PageKind::StockPage));
    QTRY_VERIFY(!page->loading());
    QCOMPARE(page->items().size(), 25);
    m_listed = page->items();

    // Pages of 10, 10 and 5.
    QCOMPARE(page->pageCount(), 3);
    QCOMPARE(page->footerText(), QStringLiteral("Showing 1 to 10 of 25 | Page 1 of 3"));
    page->setCurrentPage(3);
    QCOMPARE(page->footerText(), QStringLiteral("Showing 21 to 25 of 25 | Page 3 of 3"));
    auto* next = page->findChild<QToolButton*>(QStringLiteral("nextPage"));
    QVERIFY(next && !next->isEnabled());
    // On page 3 just the five rows of that page exist as widgets; rows of other pages are not kept
    // hidden.
    QCOMPARE(page->findChildren<QWidget*>(QStringLiteral("stockRow")).size(), 5);

    // Narrowing the search goes back to page 1; the cards still count every item.
    page->setSearchText(QStringLiteral("item 1"));
    // The search was typed on page 3 of 3. Its ten matches, "Item 10" to "Item 19", fill a single
    // page, so staying on page 3 would show an empty list. The lower-case text also shows that the
    // case of letters does not matter.
    QCOMPARE(page->currentPage(), 1);
    QCOMPARE(page->filteredItems().size(), 10);
    page->setSearchText(QStringLiteral("no such item"));
    QCOMPARE(page->filteredItems().size(), 0);
    QVERIFY(page->findChild<QLabel*>(QStringLiteral("emptyText")));
    QCOMPARE(page->footerText(), QString());
    // The displayed id can be searched as well as the name, here again in lower case, and it
    // matches one item.
    page->setSearchText(page->items()[0].displayId().toLower());
    QCOMPARE(page->filteredItems().size(), 1);
    page->setSearchText(QString());

    page->setStatusFilter(QStringLiteral("Out of Stock"));
    QCOMPARE(page->filteredItems().size(), 2);
    page->setStatusFilter(QStringLiteral("Low Stock"));
    // Three, not five: the two items with no stock are below the threshold too, but count as out
    // of stock and not as low.
    QCOMPARE(page->filteredItems().size(), 3);
    page->setStatusFilter(QStringLiteral("All Status"));
    QCOMPARE(page->categoryChoices().size(), 3); // "All Categories", then the two used ones
    QVERIFY(page->categoryChoices().contains(QStringLiteral("Tools")));
    page->setCategoryFilter(QStringLiteral("Tools"));
    QCOMPARE(page->filteredItems().size(), 9);

    // Out-of-stock rows show their stock in red even on the page.
    page->setCategoryFilter(QString());
    page->setStatusFilter(QStringLiteral("Out of Stock"));
    // Items 00 and 01 are the ones out of stock, one in Tools and one in Paint. Finding both shows
    // that the Tools filter set above no longer narrows the list.
    const QList<QLabel*> stockCells = page->findChildren<QLabel*>(QStringLiteral("stockCell"));
    QCOMPARE(stockCells.size(), 2);
    QCOMPARE(stockCells[0]->property("tone").toString(), QStringLiteral("negative"));

    // Export: every filtered row, not only the page shown, with the filters as chosen.
    page->setStatusFilter(QStringLiteral("All Status"));
    page->setCategoryFilter(QStringLiteral("Paint"));
    // Eight Paint items fit on one page, so page 2 lies past the end. The export is built from
    // filteredItems(), which does not depend on the page, and still has all eight.
    page->setCurrentPage(2);
    const QList<ReportRow> rows = StockPage::_exportRows(page->filteredItems());
    QCOMPARE(rows.size(), 8);
    QCOMPARE(page->_exportFilters(),
             ReportFilters({{QStringLiteral("Status"), QStringLiteral("All Status")}, {QStringLiteral("Category"), QStringLiteral("Paint")}}));
    // The price goes out as a number and not as formatted text, so that the report can still
    // calculate with it.
    QCOMPARE(rows[0].value(QStringLiteral("price")).typeId(), QMetaType::Double);
    // run() waits for the export to finish, so the file is there when the folder is listed. The
    // count of one also needs that no test before this one has written a stock report to the same
    // folder.
    run(page->exportExcel());
    const QStringList files = QDir(QDir::home().filePath(QStringLiteral("Downloads")))
                                  .entryList({QStringLiteral("Stock_Report_*.xlsx")}, QDir::Files);
    QCOMPARE(files.size(), 1);

    // Cards: counts over every item; valuation = sum of price x quantity.
    double valuation = 0;
    // The Paint filter is still on, yet the sum runs over items(), not filteredItems(). If the
    // cards followed the filter, the first would show 8 instead of 25.
    for (const StockItem& item : page->items()) valuation += item.sellingPrice * item.quantity;
    QVERIFY(valuation > 0);
    const QList<SummaryCard*> cards = page->findChildren<SummaryCard*>();
    QCOMPARE(cards.size(), 4);
    QCOMPARE(cards[0]->data().value, QStringLiteral("25"));
    QCOMPARE(cards[1]->data().value, QStringLiteral("3"));
    QCOMPARE(cards[2]->data().value, QStringLiteral("2"));
    QCOMPARE(cards[3]->data().value, QStringLiteral("UGX ") + stock_ui::_fmt(valuation));
}

// Repeats the check on a new page for each screen size, since what has to be shortened depends on
// the width. The item lives in a shop of its own, so the shared owner's list keeps its 25 items
// for the tests that follow.
void StockPagesTest::listShortensNamesAndKeepsFiguresWhole() {
    // On the common shop screens, beside the folded sidebar: a long name,
    // category and brand show their start and "…", each whole in its
    // tooltip; the id, price and stock stay whole; nothing is drawn cut.
    const RealBackend::Owner shop =
        m_backend->createMember(QStringLiteral("long-names@example.com"), QStringLiteral("Long Names"));
    StockItemDraft draft;
    draft.name = QStringLiteral("Hikvision 8-Channel Network Video Recorder with 2TB Surveillance Drive");
    draft.category = QStringLiteral("Security and Surveillance Equipment");
    draft.brand = QStringLiteral("Hangzhou Hikvision Digital Technology");
    // The figures are picked to be wide: a quantity with three decimals and a price of ten digits
    // plus a decimal. They compete with the long texts for room, and the texts must give way.
    draft.quantity = 12.125;
    draft.costPrice = 1500000;
    draft.sellingPrice = 2450000000.5;
    draft.lowStockThreshold = 5;
    const StockItem item = run(m_stock.createItem(shop.token, shop.businessId, draft));
    PageContext ctx = contextFor(PageKind::StockPage);
    // Token and business are replaced as a pair; the shared owner's token belongs to the other
    // shop.
    ctx.accessToken = shop.token;
    ctx.businessId = shop.businessId;
    for (const QSize screen : kShopScreens) {
        auto page = show<StockPage>(ctx);
        page->resize(pageAreaOf(screen));
        StockPage* shown = page.get();
        // The end of loading is not enough: the row must exist and the layout must have come to
        // rest, or the texts would be measured at widths that are about to change. The raw pointer
        // is there for the lambda to capture, while the unique_ptr keeps ownership.
        QVERIFY(waitSettled(shown, [shown] {
            return !shown->loading() && shown->findChild<QWidget*>(QStringLiteral("stockRow")) != nullptr;
        }));
        QWidget* row = page->findChild<QWidget*>(QStringLiteral("stockRow"));
        QVERIFY(drawsWhole(row, item.displayId()));
        QVERIFY(drawsWhole(row, ui::_fmtQty(draft.quantity)));
        for (const QString& name : {draft.name, draft.category, draft.brand}) {
            // An empty result means the name was not drawn in shortened form. The failure message
            // then lists the texts the row did draw, which shows whether the name was whole or
            // missing.
            QVERIFY2(!drawnShortened(row, name).isEmpty(), qPrintable(name + QStringLiteral(": ") +
                                                                      renderedTexts(row).join(QStringLiteral(" | "))));
            bool tipped = false;
            // The label's text() stays the full name while its drawing is short, so one label must
            // carry the name both as text and as tooltip. A tooltip on some other widget does not
            // count.
            for (const ui::ElidedLabel* label : row->findChildren<ui::ElidedLabel*>()) {
                tipped = tipped || (label->text() == name && label->toolTip() == name);
            }
            QVERIFY2(tipped, qPrintable(name));
        }
        // Looks at the whole row, so it also covers the price, which has no check of its own
        // above. Text shortened with "…" is expected here; text clipped at an edge is not.
        const QStringList cut = cutTextsIn(row);
        QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(screen.width()).arg(cut.join(QStringLiteral(", ")))));
    }
}

// The picture cache and the fetch counter are static and outlive a page. The test measures them
// first on one page that rebuilds its rows, then across a second page created after an update.
void StockPagesTest::thumbnailsFetchOncePerItemAndUpdate() {
    // Earlier tests have already shown these items, so their pictures may be cached. Without
    // clearing both the cache and the counter, the counts below would depend on which tests ran
    // before.
    StockImageThumb::_forgetAll();
    StockImageThumb::fetchesStarted() = 0;
    auto page = show<StockPage>(contextFor(PageKind::StockPage));
    QTRY_VERIFY(!page->loading());
    // Items 20 to 24 have pictures and are the newest: all on page 1.
    QTRY_COMPARE(StockImageThumb::_imageCache().size(), 5);
    QTRY_VERIFY(!page->findChildren<StockImageThumb*>().isEmpty());
    int shown = 0;
    // Adds 1 for each thumb that shows a picture. Page 1 has ten rows, so the total of 5 also says
    // that the five items without a picture show none.
    for (const StockImageThumb* thumb : page->findChildren<StockImageThumb*>()) shown += thumb->showsPicture();
    QCOMPARE(shown, 5);

    // Pages 1 and 2 seen, every answer in.
    page->setCurrentPage(2);
    // Paging does not wait for the thumbnails. The baseline is taken once no request is
    // outstanding for page 1 or page 2; taken earlier, a fetch still to come would look like a
    // repeated one.
    QTRY_VERIFY(!StockImageThumb::_awaiting());
    page->setCurrentPage(1);
    QTRY_VERIFY(!StockImageThumb::_awaiting());
    const int seen = StockImageThumb::fetchesStarted();
    // Paging, typing and resizing rebuild the rows: nothing known is asked for
    // again, the items without a picture included.
    page->setCurrentPage(2);
    page->setCurrentPage(1);
    // Each of these beginnings matches the items' names, so rows are rebuilt after every keystroke
    // instead of vanishing. Settling in between gives a repeated fetch the time to start and be
    // counted.
    for (const QString& typed : {QStringLiteral("I"), QStringLiteral("It"), QStringLiteral("Ite"), QStringLiteral("Item")}) {
        page->setSearchText(typed);
        QVERIFY(waitSettled(page->window()));
    }
    // 40 pixels less than 1280 is still the wide table, so this is a plain resize and not the
    // change to cards.
    page->resize(page->width() - 40, page->height());
    QVERIFY(waitSettled(page->window()));
    page->setSearchText(QString());
    QVERIFY(waitSettled(page->window()));
    QCOMPARE(StockImageThumb::fetchesStarted(), seen);

    // A new update time is a new key: the new picture is fetched.
    const StockItem pictured = page->items()[0];
    StockItemUpdate update;
    update.name = pictured.name;
    update.imageName = QStringLiteral("new.png");
    update.imageData = pngBase64(30, 30, Qt::red);
    // The update goes straight to the API, so the open page does not know of it. That is why a new
    // page is made: it loads the list again and sees the new update time.
    run(m_stock.updateItem(m_owner.token, m_owner.businessId, pictured.id, update));
    page.reset();
    page = show<StockPage>(contextFor(PageKind::StockPage));
    QTRY_VERIFY(!page->loading());
    // Six, not five: the cache outlived the first page, and the new picture is stored next to the
    // old one, because the update time is part of the key and the old entry is not replaced.
    QTRY_COMPARE(StockImageThumb::_imageCache().size(), 6);
    QVERIFY(StockImageThumb::_imageCache().contains(StockImageThumb::_cacheKey(page->items()[0])));
}

// Runs the same delete twice, once with an existing id and once with an id that no item has, and
// compares how often the till was told.
void StockPagesTest::listDeleteTellsTheTill() {
    PageContext ctx = contextFor(PageKind::StockPage);
    int changed = 0;
    ctx.onStockChanged = [&changed] { ++changed; };
    auto page = show<StockPage>(ctx);
    QTRY_VERIFY(!page->loading());
    const int before = static_cast<int>(page->items().size());
    // Takes a copy of the id, because the successful delete reloads the list and replaces the item
    // it was read from. The last item is the oldest, so the pictured ones at the front stay.
    const QString id = page->items().last().id;
    run(page->_deleteItem(id));
    QCOMPARE(changed, 1);
    // Checked without waiting, since the delete's task ends after the reload and not before it.
    QCOMPARE(page->items().size(), before - 1);
    QVERIFY(toasts(page.get()).contains(QStringLiteral("Item deleted successfully")));

    // A failed archive: the failure's text, no reload, no call.
    const QString unknown = QStringLiteral("00000000-0000-0000-0000-000000000000");
    run(page->_deleteItem(unknown));
    QCOMPARE(changed, 1);
    // The success message is still held, so two means that the failed delete added exactly one
    // message of its own.
    QCOMPARE(toasts(page.get()).size(), 2);
}

void StockPagesTest::detailShowsMetricsRestocksAndLog() {
    // The stock runs 10, then 15 and 18 after the two restocks, then 16 after a sale of 2. The
    // movements are made one by one, each finished before the next, because the log's order is
    // checked below.
    const StockItem item = createItem(QStringLiteral("Claw hammer"), QStringLiteral("Tools"), 10, 800, 1000);
    StockRestockDraft restock;
    restock.quantity = 5;
    restock.costPrice = 900;
    restock.sellingPrice = 1200;
    run(m_stock.restockItem(m_owner.token, m_owner.businessId, restock, item.id));
    restock.quantity = 3;
    run(m_stock.restockItem(m_owner.token, m_owner.businessId, restock, item.id));
    PosSaleDraft sale;
    // Two units at 1200, the price set by the restocks and not the 1000 the item began with. The
    // payment covers the whole sum.
    sale.amountPaid = 2400;
    sale.items = {{item.id, item.name, 2, 1200, {}}};
    sale.payments = {{QString(), QString(), QStringLiteral("Cash"), 2400, QString()}};
    run(PosApiClient().createSale(m_owner.token, m_owner.businessId, sale));

    auto page = show<ShowStockPage>(contextFor(PageKind::ShowStockPage, item.id));
    QTRY_VERIFY(!page->loading());
    QVERIFY(!page->errorText());
    QCOMPARE(page->item()->quantity, 16.0);
    QTRY_VERIFY(rendersText(page.get(), QStringLiteral("16 Units")));

    // Only the newest restock is shown; the log lists everything, newest first.
    QCOMPARE(page->latestRestock()->quantityDelta, 3.0);
    QStringList labels;
    for (const QLabel* l : page->findChildren<QLabel*>(QStringLiteral("movementLabel"))) labels.append(l->text());
    QCOMPARE(labels, QStringList({"Sale", "Restock", "Restock", "Initial Intake"}));
    QStringList deltas;
    for (const QLabel* l : page->findChildren<QLabel*>(QStringLiteral("movementDelta"))) deltas.append(l->text());
    QCOMPARE(deltas, QStringList({"-2", "+3", "+5", "+10"}));

    // Value summary: 16 units at 1200 and (after the restocks) cost 900.
    const auto* summary = page->findChild<stock_ui::SummaryBox*>(QStringLiteral("valueSummary"));
    const StockItem& shown = *page->item();
    // The expected texts come from the item the page loaded, so these lines check that the summary
    // agrees with that item and with the 16 units, without repeating the server's price rules
    // here.
    QCOMPARE(summary->value(QStringLiteral("totalRetail")), QStringLiteral("UGX ") + stock_ui::_fmt(shown.sellingPrice * 16));
    QCOMPARE(summary->value(QStringLiteral("margin")), QString::number(shown.estimatedMargin(), 'f', 1) + QLatin1Char('%'));

    // Deleting the shown restock brings the one before it.
    run(page->_deleteRestock(page->latestRestock()->id));
    QVERIFY(toasts(page.get()).contains(QStringLiteral("Restock record deleted.")));
    QTRY_VERIFY(!page->loading());
    QCOMPARE(page->latestRestock()->quantityDelta, 5.0);
    QCOMPARE(page->item()->quantity, 13.0);

    // An item whose only movement is its intake.
    const StockItem fresh = createItem(QStringLiteral("Tape"), QString(), 4, 10, 20);
    auto freshPage = show<ShowStockPage>(contextFor(PageKind::ShowStockPage, fresh.id));
    QTRY_VERIFY(!freshPage->loading());
    QVERIFY(freshPage->findChild<QLabel*>(QStringLiteral("noRestocks")));

    // Without a business: the hint, nothing requested.
    PageContext none = contextFor(PageKind::ShowStockPage, item.id);
    // The item id is still set; the missing business alone is enough to bring up the hint.
    none.businessId.clear();
    auto hint = show<ShowStockPage>(none);
    QTRY_COMPARE(hint->errorText().value_or(QString()), QStringLiteral("Select a stock item first."));
}

// The longer side is brought down to 800 and the other follows in proportion: 4000 x 3000 shrinks
// to a fifth, 800 x 600. A picture whose sides are both 800 or less keeps its size and is not
// enlarged.
void StockPagesTest::compressesPictures_data() {
    QTest::addColumn<QSize>("from");
    QTest::addColumn<QSize>("to");
    QTest::newRow("landscape photo") << QSize(4000, 3000) << QSize(800, 600);
    QTest::newRow("portrait photo") << QSize(3000, 4000) << QSize(600, 800);
    QTest::newRow("square") << QSize(1000, 1000) << QSize(800, 800);
    QTest::newRow("small kept") << QSize(640, 480) << QSize(640, 480);
    // 10 x 800 / 801 is about 9.99. Cutting off the fraction would give 9, so this row holds the
    // rounding to the nearest pixel.
    QTest::newRow("thin") << QSize(801, 10) << QSize(800, 10);
    QTest::newRow("limit") << QSize(800, 800) << QSize(800, 800);
}

void StockPagesTest::compressesPictures() {
    QFETCH(QSize, from);
    QFETCH(QSize, to);
    QImage image(from, QImage::Format_ARGB32);
    // Half transparent on purpose: JPEG has no transparency, so this takes the preparation through
    // a source format that it cannot simply carry over.
    image.fill(QColor(10, 120, 200, 128));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const QByteArray out = product_image::_compressProductImage(png);
    QVERIFY(out.startsWith("\xFF\xD8")); // always JPEG
    QImage back;
    QVERIFY(back.loadFromData(out));
    QCOMPARE(back.size(), to);
    // Bytes that are no picture are kept as read.
    QCOMPARE(product_image::_compressProductImage("not a picture"), QByteArray("not a picture"));
}

void StockPagesTest::newItemValuationAndBodies() {
    auto page = show<NewStockPage>(contextFor(PageKind::NewStockPage));
    QCOMPARE(page->quantityField()->text(), QStringLiteral("1"));
    QCOMPARE(page->summaryText(QStringLiteral("cost")), QStringLiteral("UGX 0"));
    // With no prices the retail value is zero, and the margin must come out as 0.0% instead of a
    // division by zero.
    QCOMPARE(page->summaryText(QStringLiteral("margin")), QStringLiteral("0.0%"));
    QCOMPARE(page->thresholdLine(), QStringLiteral("Low stock at or below 0 units."));

    page->nameField()->setText(QStringLiteral("  Bolt  "));
    // Typed key by key, not with setText, because the thousands separators are put in while
    // typing: "1000" becomes "1,000" and must still count as 1000.
    QTest::keyClicks(page->costField(), QStringLiteral("800"));
    QTest::keyClicks(page->sellingField(), QStringLiteral("1000"));
    QCOMPARE(page->sellingField()->text(), QStringLiteral("1,000"));
    // The field starts with "1"; without clearing it, typing 3 would give 13.
    page->quantityField()->clear();
    QTest::keyClicks(page->quantityField(), QStringLiteral("3"));
    // 3 x 800 = 2400 and 3 x 1000 = 3000 are shortened to thousands, while the profit of 600 is
    // written out. The margin is profit over retail: 600 / 3000 = 20.0%.
    QCOMPARE(page->summaryText(QStringLiteral("cost")), QStringLiteral("UGX 2.4K"));
    QCOMPARE(page->summaryText(QStringLiteral("retail")), QStringLiteral("UGX 3.0K"));
    QCOMPARE(page->summaryText(QStringLiteral("profit")), QStringLiteral("UGX 600"));
    QCOMPARE(page->summaryText(QStringLiteral("margin")), QStringLiteral("20.0%"));
    page->quantityField()->setText(QStringLiteral("2500000"));
    // A quantity above the limit counts as 999999; the entry is not refused.
    QCOMPARE(page->_quantity(), 999999.0);
    page->quantityField()->clear();
    // This typed 2.5 is used twice: in the bulk body that follows, and again after serial mode to
    // show that it was remembered.
    QTest::keyClicks(page->quantityField(), QStringLiteral("2.5"));
    QCOMPARE(page->_quantity(), 2.5);

    // Bulk body: exact keys and values, unrounded.
    QCOMPARE(bodyOf(page->draft().toJson()),
             QStringLiteral(R"({"request_id":"","device_id":"","name":"Bolt","brand":"","category":"","tracking_type":"bulk",)"
                            R"("cost_price":800,"selling_price":1000,"quantity":2.5,"low_stock_threshold":0,"image_name":"",)"
                            R"("image_data":"","notes":"","serials":[]})"));

    // Serial mode: chips make the quantity; a repeat is refused and stays typed.
    page->setTrackingMode(QStringLiteral("Serial"));
    // The spaces around the serial are dropped when Return adds it, as the list below shows.
    // Return with a serial that is already there adds nothing and leaves the text for correction.
    QTest::keyClicks(page->serialInput()->entry(), QStringLiteral(" SN-001 "));
    QTest::keyClick(page->serialInput()->entry(), Qt::Key_Return);
    QTest::keyClicks(page->serialInput()->entry(), QStringLiteral("SN-001"));
    QTest::keyClick(page->serialInput()->entry(), Qt::Key_Return);
    QCOMPARE(page->serialInput()->entry()->text(), QStringLiteral("SN-001"));
    // Serials are compared with their case, so "sn-001" is accepted next to "SN-001". "A1,A2"
    // stays one serial: this input does not split at commas.
    page->serialInput()->entry()->setText(QStringLiteral("sn-001"));
    page->_addSerial();
    page->serialInput()->entry()->setText(QStringLiteral("A1,A2"));
    page->_addSerial();
    QCOMPARE(page->serials(), QStringList({"SN-001", "sn-001", "A1,A2"}));
    page->_removeSerial(QStringLiteral("sn-001"));
    QCOMPARE(page->serialInput()->findChild<QLabel*>(QStringLiteral("serialCount"))->text(), QStringLiteral("2 Added"));
    // Counts the two serials left and ignores the 2.5 still held for bulk mode.
    QCOMPARE(page->_quantity(), 2.0);
    QCOMPARE(page->draft().trackingType, QStringLiteral("serial"));
    QCOMPARE(page->draft().serials, QStringList({"SN-001", "A1,A2"}));

    // Switched back to bulk: the typed quantity, and no serials.
    page->setTrackingMode(QStringLiteral("Bulk"));
    QCOMPARE(page->draft().quantity, 2.5);
    QCOMPARE(page->draft().serials, QStringList());

    // Pasted text keeps its leading number only.
    for (const auto& [pasted, kept] : {std::pair{"1.2.3", "1.2"}, std::pair{"12a3", "12"}, std::pair{"-5", ""}}) {
        page->quantityField()->clear();
        QGuiApplication::clipboard()->setText(QString::fromLatin1(pasted));
        // Goes through the clipboard and the paste key because setText would not pass through the
        // field's own handling of a paste.
        QTest::keyClick(page->quantityField(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(page->quantityField()->text(), QString::fromLatin1(kept));
    }
}

void StockPagesTest::newItemSavesWithPicture() {
    QTemporaryDir dir;
    QImage photo(4000, 3000, QImage::Format_RGB32);
    photo.fill(QColor(200, 80, 40));
    const QString path = dir.filePath(QStringLiteral("photo.png"));
    QVERIFY(photo.save(path));
    // Answers the file choice with this path, so no dialog opens and waits for a person. The
    // setting belongs to the namespace and not to the page, so it is cleared once the item is
    // saved, or later pages would get this path too.
    product_image::setDialogForTesting([path] { return path; });

    PageContext ctx = contextFor(PageKind::NewStockPage);
    int saved = 0;
    ctx.onSaved = [&saved] { ++saved; };
    auto page = show<NewStockPage>(ctx);
    // Saving without a name must stop at the message. The count of one after the second save shows
    // that this first attempt did not call onSaved.
    run(page->_saveProduct());
    QVERIFY(toasts(page.get()).contains(QStringLiteral("Product name is required.")));
    page->nameField()->setText(QStringLiteral("Drill"));
    page->brandField()->setText(QStringLiteral("Bosch"));
    run(page->_pickProductImage());
    QImage prepared;
    QVERIFY(prepared.loadFromData(*page->imageBytes()));
    // The page holds the prepared picture before anything is saved: 4000 x 3000 has become 800 x
    // 600, while the name shown is still that of the chosen file.
    QCOMPARE(prepared.size(), QSize(800, 600));
    QCOMPARE(page->imageInput()->nameLabel(), QStringLiteral("photo.png"));
    run(page->_saveProduct());
    QCOMPARE(saved, 1);
    QVERIFY(toasts(page.get()).contains(QStringLiteral("Product saved successfully.")));
    product_image::setDialogForTesting({});

    const QList<StockItem> items = run(m_stock.listItems(m_owner.token, m_owner.businessId));
    // The form does not hand back the new item's id, so it is looked up by name in the list and
    // the item is then read by that id. The name must therefore be one that no other test uses.
    const auto it = std::find_if(items.begin(), items.end(), [](const StockItem& i) { return i.name == QLatin1String("Drill"); });
    QVERIFY(it != items.end());
    const StockItem stored = run(m_stock.getItem(m_owner.token, m_owner.businessId, it->id));
    QCOMPARE(stored.imageName, QStringLiteral("photo.png"));
    QCOMPARE(stored.brand, QStringLiteral("Bosch"));
    // The quantity was not touched, so the form's starting value of 1 is what was stored.
    QCOMPARE(stored.quantity, 1.0);
}

// The edit form must send a picture each time it saves, since an empty text means removal. The
// test covers three cases: a picture left alone, a stored text that cannot be decoded, and a
// removed picture.
void StockPagesTest::editKeepsAnUntouchedPicture() {
    const QString dataUrl = QStringLiteral("data:image/png;base64,") + pngBase64(20, 20, Qt::green);
    const StockItem pictured = createItem(QStringLiteral("Paint tin"), QStringLiteral("Paint"), 12, 10, 20, dataUrl);
    const StockItem broken = createItem(QStringLiteral("Brush"), QStringLiteral("Paint"), 2.5, 10, 20,
                                        QStringLiteral("!!not base64!!"));

    PageContext ctx = contextFor(PageKind::EditStockPage, pictured.id);
    int saved = 0;
    ctx.onSaved = [&saved] { ++saved; };
    auto page = show<EditStockPage>(ctx);
    QTRY_VERIFY(!page->loading());
    QCOMPARE(page->nameField()->text(), QStringLiteral("Paint tin"));
    QCOMPARE(page->lowStockField()->text(), QStringLiteral("5"));
    QCOMPARE(page->findChild<QLabel*>(QStringLiteral("Current Stock"))->text(), QStringLiteral("12 Units"));
    QCOMPARE(page->imageInput()->nameLabel(), QStringLiteral("photo.png"));
    // Untouched, the picture goes back exactly as read.
    QCOMPARE(page->update().imageData, dataUrl);
    QCOMPARE(page->update().imageName, QStringLiteral("photo.png"));
    page->nameField()->setText(QStringLiteral("Paint tin 4L"));
    run(page->_save());
    QCOMPARE(saved, 1);
    const StockItem stored = run(m_stock.getItem(m_owner.token, m_owner.businessId, pictured.id));
    QCOMPARE(stored.name, QStringLiteral("Paint tin 4L"));
    // The name was changed and saved, and the picture is still there and can be decoded: the save
    // did not wipe it.
    QVERIFY(stock_ui::_decodeImageData(stored.imageData).has_value());

    // A stored text that does not decode is kept too; removing sends "".
    auto second = show<EditStockPage>(contextFor(PageKind::EditStockPage, broken.id));
    QTRY_VERIFY(!second->loading());
    QCOMPARE(second->findChild<QLabel*>(QStringLiteral("Current Stock"))->text(), QStringLiteral("2.5 Units"));
    // With nothing to show, the picture's name stays blank although the item was created with
    // "photo.png". The next line shows that the stored text is still sent back, so saving another
    // field does not lose it.
    QCOMPARE(second->imageInput()->nameLabel(), QString());
    QCOMPARE(second->update().imageData, QStringLiteral("!!not base64!!"));
    second->removePicture();
    QCOMPARE(second->update().imageData, QString());
    QCOMPARE(second->update().imageName, QString());
    // The body has no quantity, prices or tracking type, so an edit cannot change them; stock
    // moves through restocks and sales. The request id is empty because update() only describes
    // the form.
    QCOMPARE(bodyOf(second->update().toJson()),
             QStringLiteral(R"({"request_id":"","device_id":"","name":"Brush","brand":"Acme","category":"Paint",)"
                            R"("low_stock_threshold":5,"image_name":"","image_data":"","notes":""})"));
}

// Follows the stock of one item: 10 at the start, 13 after the form's restock of 3, 25 after a
// record of 12 added through the API, and 23 once that record is corrected to 10.
void StockPagesTest::restockAndItsCorrection() {
    const StockItem bulk = createItem(QStringLiteral("Nails"), QStringLiteral("Tools"), 10, 1500, 2000.5);
    PageContext ctx = contextFor(PageKind::RestockStockPage, bulk.id);
    int saved = 0;
    ctx.onSaved = [&saved] { ++saved; };
    auto page = show<RestockStockPage>(ctx);
    QTRY_VERIFY(!page->loading());
    QCOMPARE(page->entryType(), QStringLiteral("Bulk"));
    // Both prices are filled in from the item, grouped in thousands and with no more decimals than
    // they need.
    QCOMPARE(page->costField()->text(), QStringLiteral("1,500"));
    QCOMPARE(page->sellingField()->text(), QStringLiteral("2,000.5"));
    // The quantity field starts empty, so this save is refused. saved must still be 0 afterwards,
    // or the count of one below would not hold.
    run(page->_save());
    QVERIFY(toasts(page.get()).contains(QStringLiteral("Quantity added must be greater than zero.")));
    page->costField()->setText(QStringLiteral("800"));
    page->sellingField()->setText(QStringLiteral("1,000"));
    QTest::keyClicks(page->quantityField(), QStringLiteral("3"));
    QCOMPARE(page->summaryText(QStringLiteral("cost")), QStringLiteral("UGX 2.4K"));
    QCOMPARE(page->summaryText(QStringLiteral("retail")), QStringLiteral("UGX 3.0K"));
    QCOMPARE(page->summaryText(QStringLiteral("profit")), QStringLiteral("UGX 600"));
    QCOMPARE(page->summaryText(QStringLiteral("margin")), QStringLiteral("20.0%"));
    // Serials typed in serial entry are not sent once the entry is back to bulk.
    page->setEntryType(QStringLiteral("Serial"));
    page->serialInput()->entry()->setText(QStringLiteral("X1"));
    page->_addSerial();
    // In serial entry the one serial makes the quantity 1. Back in bulk the typed 3 returns, and
    // the body carries an empty serial list, so the two ways of counting are not mixed in one
    // request.
    QCOMPARE(page->_quantity(), 1.0);
    page->setEntryType(QStringLiteral("Bulk"));
    QCOMPARE(bodyOf(page->draft().toJson()),
             QStringLiteral(R"({"request_id":"","device_id":"","quantity":3,"cost_price":800,"selling_price":1000,)"
                            R"("notes":"","serials":[]})"));
    run(page->_save());
    QCOMPARE(saved, 1);
    QVERIFY(toasts(page.get()).contains(QStringLiteral("Stock added successfully.")));
    QCOMPARE(run(m_stock.getItem(m_owner.token, m_owner.businessId, bulk.id)).quantity, 13.0);

    // The correction: a record of 12 at 1500 / 2000.5.
    StockRestockDraft record;
    record.quantity = 12;
    record.costPrice = 1500;
    record.sellingPrice = 2000.5;
    run(m_stock.restockItem(m_owner.token, m_owner.businessId, record, bulk.id));
    const QList<StockMovement> movements = run(m_stock.listMovements(m_owner.token, m_owner.businessId, bulk.id));
    // Movements come newest first, so this is the restock of 12 made just above and not the one
    // saved by the form.
    const StockMovement newest = movements.first();
    PageContext editCtx = contextFor(PageKind::EditRestockStockPage, bulk.id);
    // The correction needs two ids: the item as the page's record, and the restock to be changed.
    editCtx.restockId = newest.id;
    int corrected = 0;
    editCtx.onSaved = [&corrected] { ++corrected; };
    auto edit = show<EditRestockStockPage>(editCtx);
    QTRY_VERIFY(!edit->loading());
    QCOMPARE(edit->quantityField()->text(), QStringLiteral("12"));
    QCOMPARE(edit->costField()->text(), QStringLiteral("1,500"));
    QCOMPARE(edit->sellingField()->text(), QStringLiteral("2,000.5"));
    QCOMPARE(edit->findChild<QLabel*>(QStringLiteral("unitsFigure"))->text(), QStringLiteral("12 Units"));
    // 12 x 1500, written in full. This form's summary does not shorten to thousands as the restock
    // form does.
    QCOMPARE(edit->summaryText(QStringLiteral("cost")), QStringLiteral("UGX 18,000"));
    edit->quantityField()->setText(QStringLiteral("10"));
    // The units figure keeps showing the recorded 12 while the summary follows what is typed: 10 x
    // 2000.5 = 20,005.
    QCOMPARE(edit->findChild<QLabel*>(QStringLiteral("unitsFigure"))->text(), QStringLiteral("12 Units"));
    QCOMPARE(edit->summaryText(QStringLiteral("retail")), QStringLiteral("UGX 20,005"));
    edit->quantityField()->clear();
    run(edit->_save());
    QVERIFY(toasts(edit.get()).contains(QStringLiteral("Quantity must be greater than zero.")));
    edit->quantityField()->setText(QStringLiteral("10"));
    run(edit->_save());
    QCOMPARE(corrected, 1);
    // The correction replaces the recorded amount and does not add to it: 25 - 12 + 10 = 23.
    QCOMPARE(run(m_stock.getItem(m_owner.token, m_owner.businessId, bulk.id)).quantity, 23.0);

    // A serial item opens in serial entry with an empty list.
    const StockItem serial = createItem(QStringLiteral("Laptop"), QString(), 0, 100, 200, {}, {"L-1", "L-2"});
    auto serialPage = show<RestockStockPage>(contextFor(PageKind::RestockStockPage, serial.id));
    QTRY_VERIFY(!serialPage->loading());
    QCOMPARE(serialPage->entryType(), QStringLiteral("Serial"));
    // A serial item is refused for its empty serial list, with a message of its own and not the
    // one about quantity.
    run(serialPage->_save());
    QVERIFY(toasts(serialPage.get()).contains(QStringLiteral("Add at least one serial before restocking.")));
}

void StockPagesTest::importEndToEnd() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("items.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Three rows are valid. The phone has no addedStock and gets its quantity from the two serials
    // separated by a semicolon; the nut's cost is quoted because it contains a comma. The fourth
    // row fails on the type "Bulk", which the import does not accept, and the fifth has no name
    // and adds no stock.
    file.write("trackingType,name,brand,category,costPrice,sellingPrice,addedStock,serials\n"
               "Batch,Import bolt,Acme,Tools,100,150,40,\n"
               "Serialized,Import phone,Nokia,Phones,500,700,,IMP-1;IMP-2\n"
               "Batch,Import nut,,Tools,\"1,250.50\",2000,5,\n"
               "Bulk,Wrong type,,,1,2,3,\n"
               "Batch,,,,1,2,0,\n");
    // Closing writes the buffered text to disk; the page opens the file by its path and could
    // otherwise read it incomplete.
    file.close();

    PageContext ctx = contextFor(PageKind::ImportStockPage);
    int imported = 0;
    ctx.onImported = [&imported] { ++imported; };
    auto page = show<ImportStockPage>(ctx);
    run(page->_parseFile());
    QVERIFY(toasts(page.get()).contains(QStringLiteral("Enter a CSV or Excel file path.")));
    // Paths are put in quotes, as they are when copied from a file manager. The existing file is
    // found below in the same form, so the quotes are taken off before the lookup.
    page->pathField()->setText(QLatin1Char('"') + dir.filePath(QStringLiteral("missing.csv")) + QLatin1Char('"'));
    run(page->_parseFile());
    QVERIFY(toasts(page.get()).contains(QStringLiteral("File not found.")));
    page->pathField()->setText(QLatin1Char('"') + path + QLatin1Char('"'));
    run(page->_parseFile());
    QVERIFY(toasts(page.get()).contains(QStringLiteral("Parsed 5 rows.")));
    QCOMPARE(page->subtitle(), QStringLiteral("5 rows found - 3 Valid"));
    QCOMPARE(page->footerNotice(), QStringLiteral("2 rows with errors will be skipped."));
    QCOMPARE(page->importButtonText(), QStringLiteral("Import 3 Products"));
    QCOMPARE(*page->fileName(), QStringLiteral("items.csv"));
    run(page->_importRows());
    // The two rows with errors were skipped before sending, so they do not count as failed.
    QVERIFY(toasts(page.get()).contains(QStringLiteral("Imported 3 rows. 0 failed.")));
    QCOMPARE(imported, 1);
    const QList<StockItem> items = run(m_stock.listItems(m_owner.token, m_owner.businessId));
    int found = 0;
    for (const StockItem& item : items) {
        if (item.name == QLatin1String("Import phone")) {
            QCOMPARE(item.quantity, 2.0);
            ++found;
        }
        if (item.name == QLatin1String("Import nut")) {
            QCOMPARE(item.costPrice, 1250.5);
            ++found;
        }
    }
    // The comparisons in the loop run only if the names turn up. This count makes the test fail
    // when an imported item is missing from the list.
    QCOMPARE(found, 2);

    // A later failed parse keeps the rows; the template and the PDF land in Downloads.
    page->pathField()->setText(dir.filePath(QStringLiteral("items.txt")));
    // Creates an empty file, so that the type is what gets refused; for a path that does not exist
    // the answer would be "File not found."
    QFile(dir.filePath(QStringLiteral("items.txt"))).open(QIODevice::WriteOnly);
    run(page->_parseFile());
    QVERIFY(toasts(page.get()).contains(QStringLiteral("Unsupported file type. Use .csv or .xlsx.")));
    QCOMPARE(page->rows().size(), 5);
    run(page->_downloadTemplate());
    run(page->_downloadInstructionsPdf());
    QVERIFY(toasts(page.get()).contains(QStringLiteral("Template saved to Downloads.")));
    QVERIFY(toasts(page.get()).contains(QStringLiteral("Instructions PDF saved to Downloads.")));
    const QDir downloads(QDir::home().filePath(QStringLiteral("Downloads")));
    QCOMPARE(downloads.entryList({QStringLiteral("inventory-import-template-*.xlsx")}, QDir::Files).size(), 1);
    QCOMPARE(downloads.entryList({QStringLiteral("stock-import-instructions-*.pdf")}, QDir::Files).size(), 1);
}

void StockPagesTest::importPreviewAtScaleOneParseAtATime() {
    // 10,000 rows previewed through a model (no widget per row); a second
    // Enter, a click on "Load path" or another parse while a file is parsed
    // start nothing; a width change lays the same widgets out again.
    QTemporaryDir dir;
    QByteArray big = "trackingType,name,costPrice,sellingPrice,addedStock\n";
    // Every fifth row adds 0 stock and is not valid: 2,000 of 10,000, which leaves the 8,000
    // expected below.
    for (int i = 1; i <= 10000; ++i) {
        big += "Batch,Bolt " + QByteArray::number(i) + ",1,2," + QByteArray::number(i % 5) + "\n";
    }
    const QString bigPath = dir.filePath(QStringLiteral("big.csv"));
    const QString smallPath = dir.filePath(QStringLiteral("small.csv"));
    for (const auto& [path, bytes] : {std::pair{bigPath, big}, std::pair{smallPath, QByteArray("name\nNut\n")}}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    auto page = show<ImportStockPage>(contextFor(PageKind::ImportStockPage));
    // Counted before the first parse, so that the difference later is what the preview itself
    // adds.
    const qsizetype emptyWidgets = page->findChildren<QWidget*>().size();
    page->pathField()->setText(bigPath);
    QTest::keyClick(page->pathField(), Qt::Key_Return);
    // Parsing is reported as soon as Return has been handled, before the event loop runs again.
    // That is what lets the page turn away the three attempts that follow.
    QVERIFY(page->parsing());
    page->pathField()->setText(smallPath);
    QTest::keyClick(page->pathField(), Qt::Key_Return);
    page->findChild<QPushButton*>(QStringLiteral("loadPath"))->click();
    // Returns while the big file is still being parsed, as the next line shows: a refused parse
    // ends at once and does not wait in a queue.
    run(page->_parsePath(smallPath));
    QVERIFY(page->parsing());
    QTRY_VERIFY(!page->parsing());
    QCOMPARE(page->rows().size(), 10000);
    QCOMPARE(*page->fileName(), QStringLiteral("big.csv"));
    // The field held the small file's path in the meantime. When the parse ends it shows the path
    // of the file whose rows are on screen.
    QCOMPARE(page->pathField()->text(), bigPath);
    // Compares the whole list of messages: the ignored attempts must not have left one either.
    QCOMPARE(toasts(page.get()), QStringList{QStringLiteral("Parsed 10000 rows.")});
    QCOMPARE(page->subtitle(), QStringLiteral("10000 rows found - 8000 Valid"));
    QCOMPARE(page->importButtonText(), QStringLiteral("Import 8000 Products"));

    // The rows cost a view, not widgets; each line spans the view.
    QListView* lines = page->previewView();
    QVERIFY(!page->previewCards());
    QCOMPARE(lines->model()->rowCount(), 10000);
    QCOMPARE(lines->visualRect(lines->model()->index(0, 0)).width(), lines->viewport()->width());
    const qsizetype shownWidgets = page->findChildren<QWidget*>().size();
    QVERIFY2(shownWidgets - emptyWidgets < 20, qPrintable(QString::number(shownWidgets - emptyWidgets)));
    auto* title = page->findChild<QLabel*>(QStringLiteral("previewTitle"));
    page->resize(700, 800);
    QTRY_VERIFY(page->previewCards());
    // The card layout has a view of its own on the same model, so the rows are not copied. The
    // equal widget count below shows that the change of width neither creates nor removes widgets.
    QVERIFY(page->previewView() != lines);
    QCOMPARE(page->previewView()->model(), lines->model());
    QCOMPARE(page->findChild<QLabel*>(QStringLiteral("previewTitle")), title);
    QCOMPARE(page->findChildren<QWidget*>().size(), shownWidgets);
    page->resize(1280, 800);
    QTRY_VERIFY(!page->previewCards());

    // A later file replaces the rows.
    run(page->_parsePath(smallPath));
    QCOMPARE(page->rows().size(), 1);
    // The small file has just a name column, so its row is read but is not valid. The text also
    // uses the singular for one row.
    QCOMPARE(page->subtitle(), QStringLiteral("1 row found - 0 Valid"));
}

// A request id lets the server recognise a repeated write. The page must keep it while the outcome
// is unknown, or a retry could store the item twice, and must take a new one after a real answer
// or a changed form.
void StockPagesTest::retriesAfterNoAnswerKeepTheRequestId() {
    // A stand-in back end answers what the real one answers a write still in progress.
    StubServer stub;
    // Clients find the back end through the port written in the home, so from here on they talk to
    // the StubServer. The real port is written back at the end.
    m_home->writeActivePort(stub.port());
    const QByteArray inProgress =
        R"({"error":{"code":"request_in_progress","message":"This request is still being processed."}})";
    const QByteArray refused = R"({"error":{"code":"invalid_input","message":"name is too long"}})";
    auto requestIdOf = [&stub] { return stub.last().json().value(QStringLiteral("request_id")).toString(); };

    // The form's suggestion loads go first.
    stub.reply(200, R"({"brands":[]})");
    stub.reply(200, R"({"categories":[]})");
    auto page = show<NewStockPage>(contextFor(PageKind::NewStockPage));
    QTRY_COMPARE(stub.requests().size(), 2);
    page->nameField()->setText(QStringLiteral("Retry bolt"));
    stub.reply(409, inProgress);
    run(page->_saveProduct());
    const QString first = requestIdOf();
    QVERIFY(first.startsWith(QStringLiteral("req-")));
    stub.reply(400, refused);
    run(page->_saveProduct());
    // The 409 said that the write was still in progress, so its outcome was open and the same id
    // went out again. The 400 answering this second save settles it, and the third save starts
    // afresh.
    QCOMPARE(requestIdOf(), first); // unchanged form, no answer before: the same write
    stub.reply(409, inProgress);
    run(page->_saveProduct());
    QVERIFY(requestIdOf() != first); // the refusal was an answer: a new write
    const QString third = requestIdOf();
    // The third save is still open, but the changed name makes it different data. Sent under the
    // old id, it could be taken for a repeat of the first name.
    page->nameField()->setText(QStringLiteral("Retry bolt 2"));
    stub.reply(409, inProgress);
    run(page->_saveProduct());
    QVERIFY(requestIdOf() != third); // a changed form is a new write

    // The import reuses its id the same way.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("retry.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("trackingType,name,costPrice,sellingPrice,addedStock\nBatch,Retry nut,1,2,3\n");
    file.close();
    auto import = show<ImportStockPage>(contextFor(PageKind::ImportStockPage));
    run(import->_parsePath(path));
    stub.reply(409, inProgress);
    run(import->_importRows());
    const QString importId = requestIdOf();
    stub.reply(409, inProgress);
    run(import->_importRows());
    // The rows are the same and the first attempt had no final answer, so the id is the same. The
    // server's own message is shown to the user.
    QCOMPARE(requestIdOf(), importId);
    QVERIFY(toasts(import.get()).contains(QStringLiteral("This request is still being processed.")));
    m_home->writeActivePort(m_backend->port());
}

// Changes the business on an open page, to one whose list is refused. No new items arrive to cover
// the old ones, so anything left from the first shop would stay in view.
void StockPagesTest::switchDropsTheOldBusinessesItems() {
    // A cashier of another shop, who may not see the stock list.
    const RealBackend::Owner till = m_backend->createMember(QStringLiteral("till@stock-switch.test"),
                                                            QStringLiteral("Till Shop"), QStringLiteral("staff"),
                                                            {QStringLiteral("pos.view")});
    auto page = show<StockPage>(contextFor(PageKind::StockPage));
    QTRY_VERIFY(!page->loading() && !page->items().isEmpty());
    // The pointer is used again after the change of business, so the page has to keep this widget
    // and update it; a rebuilt one would leave the pointer dangling.
    auto* cards = page->findChild<SummaryCards*>();
    // Makes sure the card is not zero to begin with; otherwise the zeros checked later would prove
    // nothing.
    QVERIFY(cards->cardWidgets()[0]->data().value != QLatin1String("0"));
    // A failed check in here leaves the lambda and not the test, which records the failure and
    // carries on with the lines after the call.
    const auto showsNothingOfTheFirst = [&] {
        QVERIFY(page->items().isEmpty());
        QVERIFY(page->findChildren<QWidget*>(QStringLiteral("stockRow")).isEmpty());
        QCOMPARE(cards->cardWidgets()[0]->data().value, QStringLiteral("0"));
        // Takes the part after the space, so "UGX 0" is compared as "0" whatever the currency
        // before it.
        QCOMPARE(cards->cardWidgets()[3]->data().value.section(QLatin1Char(' '), 1), QStringLiteral("0"));
        QVERIFY2(!page->footerText().contains(QLatin1String("of ")), qPrintable(page->footerText()));
    };
    PageContext other = contextFor(PageKind::StockPage);
    other.accessToken = till.token;
    other.businessId = till.businessId;
    // The first check follows directly, without running the event loop, so it sees the page before
    // an answer can arrive: the old items must go at once and not when the new list comes.
    page->setContext(other);
    // While the new business's list loads, then next to its refusal.
    showsNothingOfTheFirst();
    QTRY_VERIFY(!page->loading());
    QVERIFY(page->errorText().has_value());
    showsNothingOfTheFirst();
}

// The class is declared in a source file, so its generated meta-object code has to be included
// below; without it the Q_OBJECT class would not link.
QTEST_MAIN(StockPagesTest)
#include "stock_pages_test.moc"
