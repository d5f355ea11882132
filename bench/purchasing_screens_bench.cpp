// The purchasing screens under a large business, drawn offscreen: the
// purchase order list holding 20,000 orders (time per search keystroke, the
// filtering and the page rebuild included) and the order form with 20,000
// stock items and 20 lines (time per keystroke in a quantity field, the
// totals included). The pages load through the real clients from a local
// HTTP stand-in that answers with the lists, so only the screens are timed.
// Prints the figures; asserts nothing about time.

#include "app/purchasing/ui/pages/purchase_form_page.hpp"
#include "app/purchasing/ui/pages/purchasing_page.hpp"
#include "app/purchasing/ui/widgets/record_list_panel.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/tests/support/stub_server.hpp"
#include "app/tests/support/test_home.hpp"
#include "bench/bench_support.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <fmt/core.h>

#include <functional>
#include <vector>

namespace {

using veltmark::bench::envInt;
using veltmark::bench::percentile;

// Builds the list answer with values that depend only on i, so every run gets the same data. For i
// = 31 the id starts 0000001f, the number is PO-00032 and the total is 32,000. Suppliers repeat
// every 5 orders and statuses every 4, so their pairs repeat every 20.
QByteArray ordersJson(int count) {
    static const char* kSuppliers[] = {"Kampala Traders", "Nile Hardware", "Lake Foods", "Mbale Paper", "Jinja Steel"};
    static const char* kStatus[] = {"Draft", "Ordered", "Received", "Cancelled"};
    QJsonArray list;
    for (int i = 0; i < count; ++i) {
        const double total = 1000.0 * (i % 97 + 1);
        list.append(QJsonObject{{"id", QStringLiteral("%1-0000-4000-8000-000000000000").arg(i, 8, 16, QLatin1Char('0'))},
                                {"order_number", QStringLiteral("PO-%1").arg(i + 1, 5, 10, QLatin1Char('0'))},
                                {"supplier_name", kSuppliers[i % 5]},
                                {"status", kStatus[i % 4]},
                                {"payment_status", "Unpaid"},
                                {"item_count", 3},
                                {"subtotal", total},
                                {"total", total},
                                {"balance_due", total},
                                {"created_at", "2026-12-01T10:00:00Z"}});
    }
    return QJsonDocument(QJsonObject{{"purchases", list}}).toJson(QJsonDocument::Compact);
}

// Names start again every 5,000 items, so 20,000 items use each name four times. The brand repeats
// with the name, as 5,000 is a multiple of 40, but category and cost do not: items 7 and 5007 are
// both Item 7 of Brand 7, in categories 7 and 3, costing 107 and 607.
QByteArray itemsJson(int count) {
    QJsonArray list;
    for (int i = 0; i < count; ++i) {
        list.append(QJsonObject{{"id", QStringLiteral("item-%1").arg(i)},
                                {"item_code", QStringLiteral("ITM-%1").arg(i)},
                                {"name", QStringLiteral("Item %1").arg(i % 5000)},
                                {"brand", QStringLiteral("Brand %1").arg(i % 40)},
                                {"category", QStringLiteral("Category %1").arg(i % 12)},
                                {"cost_price", 100 + i % 900},
                                {"tracking_type", "bulk"}});
    }
    return QJsonDocument(QJsonObject{{"items", list}}).toJson(QJsonDocument::Compact);
}

/// Milliseconds of each keystroke, events processed.
std::vector<double> timeKeys(QWidget* field, const QList<Qt::Key>& keys) {
    std::vector<double> ms;
    for (Qt::Key key : keys) {
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(field, key);
        // Runs the events the key has queued, such as repaints, before the clock is read; without
        // it that work would fall into the next key's time or into none.
        QCoreApplication::processEvents();
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    return ms;
}

// Needs at least one time, because max_element of an empty vector gives end(), which must not be
// dereferenced.
void report(const char* what, const std::vector<double>& ms) {
    fmt::print("{}: {} keystrokes, p50 {:.2f} ms, p95 {:.2f} ms, max {:.2f} ms\n", what, ms.size(), percentile(ms, 0.5),
               percentile(ms, 0.95), *std::max_element(ms.begin(), ms.end()));
}

// Runs the event loop while it waits, since the replies and the page updates they cause arrive as
// events on this thread. Returns false when the time runs out; the condition is asked once more at
// the end, so a change made by the last pass still counts.
bool waitUntil(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

} // namespace

// Returns 1 when a page has not loaded within waitUntil's 60 seconds, otherwise 0, whatever the
// times are.
int main(int argc, char* argv[]) {
    // Must come before QApplication, which picks its platform plugin while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppFonts::load();
    TestHome home;
    StubServer stub;
    // Done before any page exists, so the clients find the stub's port from their first request.
    home.writeActivePort(stub.port());
    const int orders = envInt("VELTMARK_BENCH_ORDERS", 20000);
    const int items = envInt("VELTMARK_BENCH_ITEMS", 20000);
    const int lines = envInt("VELTMARK_BENCH_LINES", 20);

    // Both pages are built from this one context; only kind changes, and it must be set before the
    // page that takes it is constructed.
    PageContext ctx;
    ctx.accessToken = QStringLiteral("token");
    ctx.businessId = QStringLiteral("business");
    ctx.standalone = false;

    // The list.
    stub.reply(200, ordersJson(orders));
    {
        // The layout makes the page a child of window, so the end of this block destroys both and
        // the list is gone before the form is timed.
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        ctx.kind = PageKind::PurchasingPage;
        auto* page = new PurchasingPage(ctx);
        layout->addWidget(page);
        window.resize(1280, 800);
        window.show();
        // Started after the page is built and shown, so the figure leaves out the construction and
        // covers the wait for the orders.
        QElapsedTimer load;
        load.start();
        if (!waitUntil([&] { return page->orders().size() == orders; })) {
            fmt::print(stderr, "the list did not load\n");
            return 1;
        }
        fmt::print("list: {} orders loaded and shown in {} ms\n", orders, load.elapsed());
        QLineEdit* search = page->panel()->searchField();
        search->setFocus();
        // Typing "po-1" narrows step by step; the backspaces widen it again.
        const QList<Qt::Key> typing = {Qt::Key_P, Qt::Key_O, Qt::Key_Minus, Qt::Key_1, Qt::Key_2,
                                       Qt::Key_Backspace, Qt::Key_Backspace, Qt::Key_Backspace, Qt::Key_Backspace,
                                       Qt::Key_Backspace, Qt::Key_N, Qt::Key_I, Qt::Key_L, Qt::Key_E,
                                       Qt::Key_Backspace, Qt::Key_Backspace, Qt::Key_Backspace, Qt::Key_Backspace};
        std::vector<double> all;
        // Each round types 5 keys and deletes 5, then types 4 and deletes 4, so it ends on the
        // text it began with and the rounds are comparable. Three rounds of 18 keys give 54 times.
        for (int round = 0; round < 3; ++round) {
            const std::vector<double> ms = timeKeys(search, typing);
            all.insert(all.end(), ms.begin(), ms.end());
        }
        report("list search keystroke", all);
    }

    // The form.
    stub.reply(200, R"({"suppliers":[{"id":"s1","name":"Kampala Traders"}]})");
    stub.reply(200, itemsJson(items));
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        ctx.kind = PageKind::NewPurchasePage;
        auto* page = new NewPurchasePage(ctx);
        layout->addWidget(page);
        window.resize(1280, 800);
        window.show();
        // Waits for some labels rather than for one per item, as names repeat among the items and
        // the two counts need not agree. Both are printed below.
        if (!waitUntil([&] { return page->stockSuggestions().labels().size() > 0; })) {
            fmt::print(stderr, "the stock items did not load\n");
            return 1;
        }
        QElapsedTimer adding;
        adding.start();
        // Counts the lines on the page instead of the calls, so lines the form already has are
        // included in the total.
        while (page->lines().size() < lines) {
            page->addItem();
        }
        QCoreApplication::processEvents();
        fmt::print("form: {} stock items ({} labels), {} lines added in {} ms\n", items,
                   page->stockSuggestions().labels().size(), lines, adding.elapsed());
        // Each line offers the stock labels once it is focused, as a user reaches it.
        for (auto* line : page->lines()) {
            // Visiting every line before the timing keeps this first-focus work out of the
            // keystroke figures.
            line->nameField()->setFocus();
            QCoreApplication::processEvents();
        }
        // A line from the middle of the form: with 20 lines, index 10.
        QLineEdit* quantity = page->lines().at(lines / 2)->quantityField();
        quantity->setFocus();
        // Selects what the field holds, so the first key typed replaces it.
        quantity->selectAll();
        // The first round goes 1, 12, 12., 12.5, back to empty, then 3. That 3 stays, so the next
        // round types behind it. Five rounds of 9 keys give 45 times.
        const QList<Qt::Key> typing = {Qt::Key_1, Qt::Key_2, Qt::Key_Period, Qt::Key_5, Qt::Key_Backspace,
                                       Qt::Key_Backspace, Qt::Key_Backspace, Qt::Key_Backspace, Qt::Key_3};
        std::vector<double> all;
        for (int round = 0; round < 5; ++round) {
            const std::vector<double> ms = timeKeys(quantity, typing);
            all.insert(all.end(), ms.begin(), ms.end());
        }
        report("form quantity keystroke", all);
    }
    return 0;
}
