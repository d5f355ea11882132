// The till with 100,000 stock items on the real server: time to the first
// page of products on screen and to the whole catalogue, and the time one
// keystroke in the search box takes on the UI thread (filter, grid model
// and page refresh) as p50 and p99. Prints figures; asserts nothing.
//
// Run with bench/till_bench.sh (VELTMARK_TILL_BENCH_ITEMS changes the count).

#include "app/pos/ui/pages/sale/pos_terminal.hpp"
#include "app/pos/ui/pages/sale/product_grid.hpp"
#include "app/core/backend/backend_process_manager.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/tests/support/real_backend.hpp"
#include "app/tests/support/test_home.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Seeds a backend's database with SQL, opens the sale screen against it and times loading, then
// keystrokes, then the bare filter. Everything in main shares the UI thread: waitUntil runs the
// event loop so that loading can advance, while keystrokes are timed around direct controller
// calls. Seeding must finish before the terminal is created, and the catalogue must be whole
// before typing starts. Exit code 2 means the setup failed, 1 that loading ran out of time.
double percentile(std::vector<double> values, double q) {
    // Sorts its own copy, so the caller's samples keep their order.
    std::sort(values.begin(), values.end());
    // Rounds to the nearest rank: for five values the median index is 0.5 * 4 + 0.5 = 2.5, cut to
    // 2, the middle one. The list must not be empty, since size() - 1 would wrap around.
    const auto index = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

bool waitUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so work that completes during the last pass still
    // counts as done even if the limit has gone by.
    while (!done()) {
        if (timer.elapsed() > limitMs) {
            return false;
        }
        // Without this the wait would block the very thread that has to handle the replies. It
        // returns early when no events are pending, so the loop polls rather than sleeps.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    // Has to be set before QApplication is constructed, because that is when Qt loads its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppFonts::load();
    // An unset or non-numeric variable reads as 0, so it falls back to 100,000, as does a negative
    // number.
    const int count = qEnvironmentVariableIntValue("VELTMARK_TILL_BENCH_ITEMS") > 0
                          ? qEnvironmentVariableIntValue("VELTMARK_TILL_BENCH_ITEMS")
                          : 100000;
    if (const QString reason = RealBackend::unavailableReason(); !reason.isEmpty()) {
        std::fprintf(stderr, "till_bench: %s\n", qPrintable(reason));
        return 2;
    }
    // Declared before the backend that takes it, so it is destroyed after it.
    TestHome home;
    BackendProcessManager::resetForTesting();
    RealBackend backend(home);
    QString error;
    if (!backend.start(&error)) {
        std::fprintf(stderr, "till_bench: %s\n", qPrintable(error));
        return 2;
    }
    const RealBackend::Owner owner = backend.createMember(QStringLiteral("bench@example.com"), QStringLiteral("Bench"));
    QElapsedTimer seeding;
    seeding.start();
    // Values are put in as text by arg, so the modulo signs need their space: %8 would read as a
    // place marker. PostgreSQL arrays start at 1, hence 1 + i % 8. Codes have six digits and stay
    // distinct up to 999,999 items.
    backend.sql(QStringLiteral(
                    "INSERT INTO stock_items (business_id, item_code, name, brand, category, cost_price, "
                    "selling_price, quantity, low_stock_threshold, created_at, updated_at) "
                    "SELECT '%1', 'ITM-' || lpad(i::text, 6, '0'), "
                    "(ARRAY['Phone','Cable','Charger','Laptop','Mouse','Speaker','Case','Screen'])[1 + i % 8] || ' ' || "
                    "md5(i::text), 'Brand ' || (i % 50), 'Category ' || (i % 40), 1000, 1500 + i % 1000, 1 + i % 30, 2, "
                    "now() - i * interval '1 second', now() - i * interval '1 second' "
                    "FROM generate_series(1, %2) AS i")
                    .arg(owner.businessId)
                    .arg(count),
                &error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "till_bench: seeding failed: %s\n", qPrintable(error));
        return 2;
    }
    backend.sql(QStringLiteral("ANALYZE stock_items"));
    std::printf("seeded %d items in %.1f s\n", count, seeding.elapsed() / 1000.0);

    QWidget window;
    window.resize(1280, 800);
    window.show();
    till::TillInputs inputs;
    inputs.token = owner.token;
    inputs.businessId = owner.businessId;
    // Started before the terminal is built, so both load times include its construction.
    QElapsedTimer loading;
    loading.start();
    auto* terminal = new till::PosTerminal(inputs, &window);
    terminal->setGeometry(window.rect());
    terminal->show();
    till::TillController* c = terminal->controller();
    if (!waitUntil([&] { return !c->products().empty(); }, 120000)) {
        std::fprintf(stderr, "till_bench: no products arrived\n");
        return 1;
    }
    const double firstPage = loading.elapsed();
    // The ten-minute limit counts from this call, not from the start of loading.
    if (!waitUntil([&] { return !c->catalogue().loading(); }, 600000)) {
        std::fprintf(stderr, "till_bench: the catalogue did not finish\n");
        return 1;
    }
    // Same timer as the first page, so this figure includes that time.
    const double whole = loading.elapsed();
    std::printf("products: %zu, categories: %lld\n", c->products().size(),
                static_cast<long long>(c->catalogue().categories().size()));
    std::printf("first page on screen: %.0f ms\nwhole catalogue: %.0f ms\n", firstPage, whole);

    // Keystrokes: typing words letter by letter and deleting them again, in
    // the "All" chip and in one category.
    const QStringList words{QStringLiteral("phone a1"), QStringLiteral("itm-0421"), QStringLiteral("charger"),
                            QStringLiteral("zzz"), QStringLiteral("5f")};
    std::vector<double> times;
    for (int round = 0; round < 4; ++round) {
        // Even rounds search everything, odd rounds one category in forty, 2,500 of 100,000 items.
        // The switch itself is not timed.
        c->setCategory(round % 2 == 0 ? till::kAll : QStringLiteral("Category 7"));
        for (const QString& word : words) {
            for (int n = 1; n <= word.size(); ++n) {
                QElapsedTimer key;
                key.start();
                c->setSearchText(word.left(n));
                times.push_back(key.nsecsElapsed() / 1e6);
            }
            // Goes down to 0, so the box is empty again before the next word.
            for (int n = word.size() - 1; n >= 0; --n) {
                QElapsedTimer key;
                key.start();
                c->setSearchText(word.left(n));
                times.push_back(key.nsecsElapsed() / 1e6);
            }
        }
    }
    // The words have 28 letters, each typed and deleted once per round: 28 * 2 * 4 = 224 samples.
    // The p99 index is then 221, the third slowest.
    std::printf("keystrokes: %zu, p50 %.2f ms, p99 %.2f ms, max %.2f ms (goal: p99 under 16 ms)\n", times.size(),
                percentile(times, 0.5), percentile(times, 0.99), *std::max_element(times.begin(), times.end()));
    // The filter alone (a full scan of every product, as after a change of
    // category), as a share of the keystroke.
    std::vector<double> filters;
    for (const QString& word : words) {
        for (int n = 0; n <= word.size(); ++n) {
            QElapsedTimer key;
            key.start();
            // Calls the index directly, past the controller and the grid. The time includes
            // building the query key. Starting at n = 0 adds the empty query for each word, 33
            // samples in all, so p99 here is the slowest one.
            const std::vector<int> rows =
                c->catalogue().index().filter(c->products(), till::kAll, till::queryKey(word.left(n)));
            filters.push_back(key.nsecsElapsed() / 1e6);
        }
    }
    std::printf("filter alone: p50 %.2f ms, p99 %.2f ms\n", percentile(filters, 0.5), percentile(filters, 0.99));
    std::printf("load average: %s", qPrintable(QString::fromLatin1([] {
                    // Where this file cannot be opened, a question mark is printed instead.
                    QFile f(QStringLiteral("/proc/loadavg"));
                    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?\n");
                }())));
    // Deleted while the backend is still alive. Qt removes a deleted child from its parent, so the
    // window does not delete it again.
    delete terminal;
    return 0;
}
