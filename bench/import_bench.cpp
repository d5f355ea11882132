// The stock import page at catalogue scale, drawn offscreen: a generated
// catalogue CSV (VELTMARK_BENCH_ROWS rows, 10,000 by default) or the file
// given as the first argument is loaded through the real page as "Load
// path" does, and the figures are printed: the rows, the milliseconds from
// the click until the preview is shown and painted, the median of 21 width
// changes (table and cards, each laid out and painted; p95 and max printed
// above) and the peak resident memory. Prints the
// figures; asserts nothing about time. The last line is
// `rows=N shown_ms=T resize_ms=R peak_rss_mb=M`, or
// `refused="<message>" peak_rss_mb=M` when the page refuses the file.

#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/stock/ui/pages/import_stock_page.hpp"
#include "bench/bench_support.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <fmt/core.h>

#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using veltmark::bench::envInt;

/// A catalogue as a shop keeps it: batch and serial rows, a few with errors.
QString writeCatalogue(const QString& dir, int rows) {
    static const char* kBrands[] = {"Stanley", "Bosch", "Makita", "Philips", "Yale", "3M", "Honda", ""};
    static const char* kCategories[] = {"Hand tools", "Power tools", "Electrical", "Paint", "Plumbing", "Safety"};
    const QString path = dir + QStringLiteral("/catalogue.csv");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    QByteArray out = "trackingType,name,brand,category,costPrice,sellingPrice,addedStock,serials,lowStockThreshold,notes\n";
    for (int i = 1; i <= rows; ++i) {
        const bool serial = i % 10 == 0;
        const QString line =
            serial ? QStringLiteral("Serialized,Generator %1,%2,%3,%4,%5,,SN-%1-A;SN-%1-B,1,\n")
                         .arg(i)
                         .arg(QString::fromLatin1(kBrands[i % 8]), QString::fromLatin1(kCategories[i % 6]))
                         .arg(100000 + i)
                         .arg(130000 + i)
                   : QStringLiteral("Batch,Item %1,%2,%3,%4,%5,%6,,5,%7\n")
                         .arg(i)
                         .arg(QString::fromLatin1(kBrands[i % 8]), QString::fromLatin1(kCategories[i % 6]))
                         .arg(1000 + i % 900)
                         .arg(1500 + i % 900)
                         .arg(i % 97 == 0 ? 0 : 1 + i % 40)
                         .arg(i % 13 == 0 ? QStringLiteral("Shelf B%1").arg(i % 30) : QString());
        out += line.toUtf8();
        if (out.size() > (1 << 20)) {
            file.write(out);
            out.clear();
        }
    }
    file.write(out);
    return path;
}

bool waitUntil(const std::function<bool()>& done, int ms = 600000) {
    QElapsedTimer timer;
    timer.start();
    // Sleeps between events: a spinning wait would take a core from the parse.
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return done();
}

long peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

QString lastToast() {
    QString text;
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* toast = qobject_cast<TopToastBanner*>(widget)) text = toast->message();
    }
    return text;
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppFonts::load();
    QTemporaryDir dir;
    QString path;
    if (argc > 1) {
        path = QString::fromLocal8Bit(argv[1]);
    } else {
        const int rows = envInt("VELTMARK_BENCH_ROWS", 10000);
        path = writeCatalogue(dir.path(), rows);
        fmt::print("generated {} rows: {} ({} KB)\n", rows, path.toStdString(), QFile(path).size() / 1024);
    }

    {
        // The reader and the row checks alone, for comparison.
        QElapsedTimer parse;
        parse.start();
        try {
            const auto parsed = stock_import::parseFile(path);
            fmt::print("read and checked alone: {} rows in {} ms\n", parsed.size(), parse.elapsed());
        } catch (const stock_import::ImportFileError& error) {
            fmt::print("read alone: refused in {} ms\n", parse.elapsed());
        }
    }

    PageContext ctx;
    ctx.kind = PageKind::ImportStockPage;
    ctx.standalone = false;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new ImportStockPage(ctx);
    layout->addWidget(page);
    window.resize(1280, 800);
    window.show();
    QCoreApplication::processEvents();
    fmt::print("before the file: peak resident {} MB\n", peakRssMb());

    page->pathField()->setText(path);
    QElapsedTimer shown;
    shown.start();
    page->_parseFile();
    if (!waitUntil([&] { return !page->parsing(); })) {
        fmt::print(stderr, "the file was not parsed in time\n");
        return 1;
    }
    const qint64 parsedMs = shown.elapsed();
    const qsizetype rows = page->rows().size();
    if (rows == 0) {
        const QString message = lastToast();
        fmt::print("refused=\"{}\" peak_rss_mb={}\n", message.toStdString(), peakRssMb());
        return 0;
    }
    window.repaint();
    QCoreApplication::processEvents();
    const qint64 shownMs = shown.elapsed();
    fmt::print("{}: read and checked {} ms after the click, shown and painted at {} ms\n", page->subtitle().toStdString(),
               parsedMs, shownMs);

    // Widths across the table's and the cards' layouts, and back, three times;
    // each change is laid out and the whole window painted.
    std::vector<double> resizes;
    for (int round = 0; round < 3; ++round) {
        for (const int width : {1100, 900, 1280, 700, 640, 1000, 1280}) {
            QElapsedTimer timer;
            timer.start();
            window.resize(width, 800);
            QCoreApplication::processEvents();
            window.repaint();
            QCoreApplication::processEvents();
            resizes.push_back(timer.nsecsElapsed() / 1e6);
            if (round == 0) {
                fmt::print("width {}: {:.1f} ms ({})\n", width, resizes.back(), page->previewCards() ? "cards" : "table");
            }
        }
    }
    fmt::print("width changes: {}, p50 {:.1f} ms, p95 {:.1f} ms, max {:.1f} ms\n", resizes.size(),
               veltmark::bench::percentile(resizes, 0.5), veltmark::bench::percentile(resizes, 0.95),
               *std::max_element(resizes.begin(), resizes.end()));
    // Scrolling to the last row paints only the rows in sight.
    QElapsedTimer scroll;
    scroll.start();
    page->previewView()->scrollToBottom();
    window.repaint();
    QCoreApplication::processEvents();
    fmt::print("scroll to the last row: {} ms\n", scroll.elapsed());
    const double resizeMs = veltmark::bench::percentile(resizes, 0.5);
    fmt::print("rows={} shown_ms={} resize_ms={:.0f} peak_rss_mb={}\n", rows, shownMs, resizeMs, peakRssMb());
    return 0;
}
