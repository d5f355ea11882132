// Exports as the list pages run them: the workbook read back cell by cell
// (sheet name, filter rows, headings, number and text cells, no formulas),
// the report with or without the business's letterhead, file names, the
// Downloads folder, and the toast for each outcome.

#include "app/shared/utils/export_helper.hpp"
#include "app/shared/utils/testing/pdf_tools.hpp"
#include "app/shared/utils/testing/xlsx_reader.hpp"
#include "app/shared/widgets/export_toast.hpp"
#include "app/shared/widgets/testing/held_toasts.hpp"
#include "app/tests/support/client_fixture.hpp"
#include "app/tests/support/run.hpp"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

namespace {

using xlsx::Cell;
using xlsx::Workbook;
using xlsx::readWorkbook;

// One window for all the tests, made and shown on the first call. Its toasts are its children,
// which is how lastToast finds them.
QWidget* page() {
    static QWidget* window = [] {
        auto* w = new QWidget;
        w->resize(900, 600);
        w->show();
        return w;
    }();
    return window;
}

// Gives the last banner in the window's child order, taken as that of the latest export, or null
// when there is none. Toasts of earlier exports may still be there, so call it after the export
// under test.
ExportToastBanner* lastToast() {
    const auto banners = page()->findChildren<ExportToastBanner*>();
    return banners.isEmpty() ? nullptr : banners.last();
}

// The order fixes the cell indexes used below: name is 0, qty is 1 and total is 2. Only total is a
// money column, so its fractions round to two decimals and those of qty to three.
const QList<ReportColumn> kColumns = {
    {QStringLiteral("name"), QStringLiteral("Item"), 2, ReportColumn::Alignment::left, false, true},
    {QStringLiteral("qty"), QStringLiteral("Qty"), 1, ReportColumn::Alignment::center, false, false},
    {QStringLiteral("total"), QStringLiteral("Amount"), 1, ReportColumn::Alignment::right, true, true},
};

} // namespace

// Qt Test runs the slots in the order of their declaration on one object, and some depend on it.
// The Excel slot expects its file to be alone in Downloads, so it has to come before the PDF slot,
// which saves there too. The failure slot deletes that folder and comes last.
class ExportHelperTest : public QObject {
    Q_OBJECT

private slots:
    void workbookReadsBack();
    void numbersAreWrittenAsShown_data();
    void numbersAreWrittenAsShown();
    void fileNames();
    void excelExportSavesInDownloads();
    void pdfExportUsesTheBusinessLetterhead();
    void failuresShowTheirToast();

private:
    /// Every toast shown stays until the test ends, however slow the machine.
    HeldToasts m_toasts;
    // Answers the settings requests and records them. It lives as long as the test object and is
    // not reset here, so a request made in an earlier slot would upset the counts in the PDF slot.
    ClientFixture m_fixture;
};

// The reader numbers rows from 1, as the sheet does, and cells from 0. With two filters the layout
// is: row 1 the filters, row 2 the blank cell, row 3 the headings, rows 4 and 5 the data.
void ExportHelperTest::workbookReadsBack() {
    // The second row has no "total" on purpose, to show what an absent value becomes. Its name is
    // the text "3", which must not turn into a number.
    const QList<ReportRow> rows = {
        {{QStringLiteral("name"), QStringLiteral("=HYPERLINK(\"http://x\")")},
         {QStringLiteral("qty"), 3},
         {QStringLiteral("total"), 2.5}},
        {{QStringLiteral("name"), QStringLiteral("3")}, {QStringLiteral("qty"), 3.0}},
    };
    const ReportFilters filters = {{QStringLiteral("Status"), QStringLiteral("Paid")},
                                   {QStringLiteral("Method"), QStringLiteral("Cash")}};
    const QString path = pdf_tools::save(QDir::tempPath(), QStringLiteral("veltmark-export-test.xlsx"),
                                         ExportHelper::workbookBytes(filters, rows, kColumns));
    const Workbook book = readWorkbook(path);
    QFile::remove(path);
    QCOMPARE(book.sheetName, QStringLiteral("Sheet1"));
    QCOMPARE(book.rows.at(1).size(), size_t(2));
    QCOMPARE(book.rows.at(1).at(0).value, QStringLiteral("Status: Paid"));
    QCOMPARE(book.rows.at(1).at(1).value, QStringLiteral("Method: Cash"));
    QCOMPARE(book.rows.at(2).size(), size_t(1));
    // The empty text: a blank cell in the text format.
    const int textStyle = book.rows.at(2).at(0).style;
    QCOMPARE(book.rows.at(2).at(0).kind, QStringLiteral("blank"));
    QVERIFY(textStyle != 0);
    for (int c = 0; c < 3; ++c) {
        QCOMPARE(book.rows.at(3).at(c).value, kColumns[c].label);
    }
    // A text that looks like a formula stays text.
    const Cell& formulaLike = book.rows.at(4).at(0);
    QCOMPARE(formulaLike.kind, QStringLiteral("s"));
    QVERIFY(!formulaLike.formula);
    QCOMPARE(formulaLike.value, QStringLiteral("=HYPERLINK(\"http://x\")"));
    // 3 an integer cell, 2.5 and 3.0 decimal cells, the text 3 a text cell,
    // an absent value an empty text cell.
    QCOMPARE(book.rows.at(4).at(1).kind, QStringLiteral("n"));
    QCOMPARE(book.rows.at(4).at(1).value, QStringLiteral("3"));
    // Style 0 is the workbook's default, which a whole number gets because writeNumber is called
    // without a format.
    QCOMPARE(book.rows.at(4).at(1).style, 0);
    QCOMPARE(book.rows.at(4).at(2).value, QStringLiteral("2.5"));
    QCOMPARE(book.rows.at(4).at(2).format, QStringLiteral("#,##0.00"));
    QVERIFY(book.rows.at(4).at(2).style != textStyle);
    QCOMPARE(book.rows.at(5).at(0).kind, QStringLiteral("s"));
    QCOMPARE(book.rows.at(5).at(0).value, QStringLiteral("3"));
    QCOMPARE(book.rows.at(5).at(1).kind, QStringLiteral("n"));
    QCOMPARE(book.rows.at(5).at(1).value, QStringLiteral("3"));
    // The real 3.0 goes through the decimal format rather than the default: it is printed as
    // "3.000" and stripped to "3".
    QCOMPARE(book.rows.at(5).at(1).format, QStringLiteral("General"));
    QCOMPARE(book.rows.at(5).at(2).kind, QStringLiteral("blank"));
    QCOMPARE(book.rows.at(5).at(2).style, textStyle);

    // No filters: the headings come first; no rows still makes a workbook.
    const QString empty = pdf_tools::save(QDir::tempPath(), QStringLiteral("veltmark-export-empty.xlsx"),
                                          ExportHelper::workbookBytes({}, {}, kColumns));
    const Workbook headings = readWorkbook(empty);
    QFile::remove(empty);
    // Only the heading row is left: without filters neither the filter row nor the blank row below
    // it is written.
    QCOMPARE(headings.rows.size(), size_t(1));
    QCOMPARE(headings.rows.at(1).at(0).value, QStringLiteral("Item"));
}

// Each row gives the column key, the value put in, the exact text expected in the sheet's XML and
// the number format. The values are chosen so that rounding, stripping zeros or the choice of
// format would show a mistake.
void ExportHelperTest::numbersAreWrittenAsShown_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("format");
    const QString money = QStringLiteral("total");
    const QString quantity = QStringLiteral("qty");
    const QString amount = QStringLiteral("#,##0.00");
    // Shown as stored: "2.346", and a whole quantity "4", never "4.0".
    const QString upToThree = QStringLiteral("General");
    QTest::newRow("price") << money << QVariant(89.9) << "89.9" << amount;
    // The sum is 0.30000000000000004 as a double; with two decimals it prints as "0.30", which is
    // stripped to "0.3".
    QTest::newRow("sum with float noise") << money << QVariant(0.1 + 0.2) << "0.3" << amount;
    QTest::newRow("billions with cents") << money << QVariant(2450000000.5) << "2450000000.5" << amount;
    // Rounded, not cut off: the third and fourth decimals lift 1234.56 to 1234.57.
    QTest::newRow("past the cents") << money << QVariant(1234.5678) << "1234.57" << amount;
    QTest::newRow("negative") << money << QVariant(-89.9) << "-89.9" << amount;
    QTest::newRow("whole amount as a real") << money << QVariant(5000.0) << "5000" << amount;
    // Rounds to "-0.00"; the expected "0" shows that the sign is dropped along with the zeros.
    QTest::newRow("below a cent") << money << QVariant(-0.001) << "0" << amount;
    // 2450000000 does not fit a 32-bit int, so this takes the LongLong branch. The format is the
    // general one although the column is money, since whole numbers are written without a format.
    QTest::newRow("whole amount") << money << QVariant(qint64(2450000000)) << "2450000000" << "General";
    QTest::newRow("quantity") << quantity << QVariant(2.3456) << "2.346" << upToThree;
    // 1.1 * 3 is 3.3000000000000003 as a double; three decimals give "3.300", stripped to "3.3".
    QTest::newRow("quantity with float noise") << quantity << QVariant(1.1 * 3) << "3.3" << upToThree;
    QTest::newRow("whole quantity") << quantity << QVariant(12) << "12" << "General";
    // The same general format as for the integer 12, but reached through the Double branch, where
    // "4.000" loses its zeros and its point.
    QTest::newRow("whole quantity as a real") << quantity << QVariant(4.0) << "4" << "General";
    QTest::newRow("quantity of one decimal") << quantity << QVariant(0.5) << "0.5" << "General";
}

// Runs once for each row of the data function, with a workbook of one data row and no filters.
void ExportHelperTest::numbersAreWrittenAsShown() {
    // Money rounded to its two decimals and quantities to their three, each
    // stored as the number itself (never 89.90000000000001) in its format.
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QString, stored);
    QFETCH(QString, format);
    const QList<ReportRow> rows = {{{QStringLiteral("name"), QStringLiteral("Hammer")}, {key, value}}};
    const QString path = pdf_tools::save(QDir::tempPath(), QStringLiteral("veltmark-export-numbers.xlsx"),
                                         ExportHelper::workbookBytes({}, rows, kColumns));
    const Workbook book = readWorkbook(path);
    QFile::remove(path);
    // Follows the order of kColumns; a key other than these two would need its own index here.
    const int column = key == QLatin1String("qty") ? 1 : 2;
    // Row 2, because without filters the headings take row 1.
    const Cell& cell = book.rows.at(2).at(column);
    QCOMPARE(cell.kind, QStringLiteral("n"));
    QCOMPARE(cell.value, stored);
    QCOMPARE(cell.format, format);
    // The other cells are untouched.
    QCOMPARE(book.rows.at(1).at(2).value, QStringLiteral("Amount"));
    QCOMPARE(book.rows.at(2).at(0).value, QStringLiteral("Hammer"));
}

// The patterns are anchored at both ends, so a stray character anywhere in the name fails.
// Milliseconds since 1970 have thirteen digits on any present-day clock.
void ExportHelperTest::fileNames() {
    static const QRegularExpression kStock(QStringLiteral("^Stock_Report_\\d{13}\\.pdf$"));
    QVERIFY(kStock.match(ExportHelper::timestampedFileName(QStringLiteral("Stock Report"), QStringLiteral("pdf"))).hasMatch());
    // Four characters are replaced, one underscore for each: both slashes, the accented letter and
    // the space. The last two stand side by side, hence the double underscore; the hyphen stays.
    static const QRegularExpression kOdd(QStringLiteral("^_etc_Caf__Report-1_\\d{13}\\.xlsx$"));
    const QString odd = ExportHelper::timestampedFileName(QStringLiteral("/etc/Caf\u00e9 Report-1"), QStringLiteral("xlsx"));
    QVERIFY2(kOdd.match(odd).hasMatch(), qPrintable(odd));
}

// Goes the whole way from the call to the file on disk, and takes the file's path from the toast,
// as the timestamp cannot be known beforehand.
void ExportHelperTest::excelExportSavesInDownloads() {
    run(ExportHelper::runExcelExport(page(), {{QStringLiteral("Status"), QStringLiteral("Paid")}},
                                     {{{QStringLiteral("name"), QStringLiteral("Hammer")}}}, kColumns,
                                     QStringLiteral("Stock Report")));
    ExportToastBanner* toast = lastToast();
    QVERIFY(toast != nullptr);
    QCOMPARE(toast->state(), ExportToastBanner::State::done);
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    QVERIFY(toast->path().startsWith(downloads + QLatin1Char('/') + QStringLiteral("Stock_Report_")));
    QVERIFY(toast->path().endsWith(QStringLiteral(".xlsx")));
    // One filter puts the data in row 4, after the filter row, the blank row and the headings.
    QCOMPARE(readWorkbook(toast->path()).rows.at(4).at(0).value, QStringLiteral("Hammer"));
    // Nothing half-written is left beside it.
    QCOMPARE(QDir(downloads).entryList(QDir::Files).size(), 1);
}

// Covers three cases in turn: no request at all, a request that is answered, and one that fails.
// All three must end in the done state.
void ExportHelperTest::pdfExportUsesTheBusinessLetterhead() {
    // Without a token: the report is made with "Veltmark" and the default title.
    run(ExportHelper::runPdfExport(page(), QString(), QStringLiteral("biz"), {}, {}));
    ExportToastBanner* toast = lastToast();
    QCOMPARE(toast->state(), ExportToastBanner::State::done);
    QVERIFY(QFileInfo(toast->path()).fileName().startsWith(QStringLiteral("Sales_Report_")));
    QString text = pdf_tools::text(toast->path());
    QVERIFY(text.contains(QStringLiteral("Veltmark")));
    QVERIFY(text.contains(QStringLiteral("Sales Report")));
    QVERIFY(text.contains(QStringLiteral("Post. Date")));
    // Proves that the missing token kept the request from being sent, not merely that its answer
    // went unused.
    QVERIFY(m_fixture.stub.requests().isEmpty());

    // With a token and a business: the settings give the letterhead.
    m_fixture.stub.reply(200, R"({"business_name":"Kampala Hardware","phone":"+256 700 123456",)"
                              R"("email":"shop@example.com","address":"12 Kampala Road","website":"","logo_data":""})");
    // The spaces around the token are trimmed by exportToPdf; a token of spaces alone would count
    // as missing.
    run(ExportHelper::runPdfExport(page(), QStringLiteral(" token "), QStringLiteral("biz-1"), {}, {}, kColumns,
                                   QStringLiteral("Stock"), QStringLiteral("Stock Report")));
    QCOMPARE(m_fixture.stub.requests().size(), 1);
    QCOMPARE(m_fixture.stub.last().target, QByteArray("/api/settings"));
    toast = lastToast();
    QCOMPARE(toast->state(), ExportToastBanner::State::done);
    text = pdf_tools::text(toast->path());
    QVERIFY2(text.contains(QStringLiteral("Kampala Hardware")), qPrintable(text));
    // Phone and email share one line with a bar between them. The pattern allows any run of white
    // space around it, so the exact spacing in the extracted text does not matter.
    QVERIFY(text.contains(QRegularExpression(QStringLiteral("\\+256 700 123456\\s+\\|\\s+shop@example\\.com"))));
    QVERIFY(text.contains(QStringLiteral("Stock Report")));

    // The settings cannot be read: still a report, without the letterhead.
    m_fixture.stub.reply(500, R"({"error":{"message":"boom"}})");
    run(ExportHelper::runPdfExport(page(), QStringLiteral("token"), QStringLiteral("biz-1"), {}, {}));
    // The failed request must not reach the toast: exportToPdf catches it and goes on with the
    // default name.
    QCOMPARE(lastToast()->state(), ExportToastBanner::State::done);
    QVERIFY(pdf_tools::text(lastToast()->path()).contains(QStringLiteral("Veltmark")));
}

// Both exports get as far as having their bytes and fail on saving. That is an exception, so the
// messages are the "Failed to export" ones and not "Could not create", which stands for empty
// bytes.
void ExportHelperTest::failuresShowTheirToast() {
    // A file where the Downloads folder should be: nothing can be saved.
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Deletes the whole folder with the files the earlier slots saved, which frees its path for
    // the file below.
    QDir(downloads).removeRecursively();
    QFile blocker(downloads);
    // Opening for writing creates the empty file; mkpath cannot make a folder where a file has the
    // same path.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    run(ExportHelper::runExcelExport(page(), {}, {}));
    QCOMPARE(lastToast()->state(), ExportToastBanner::State::failed);
    QCOMPARE(lastToast()->errorMessage(), QStringLiteral("Failed to export Excel"));
    // The empty token and business keep this export away from the settings request, so saving is
    // the step that fails.
    run(ExportHelper::runPdfExport(page(), {}, {}, {}, {}));
    QCOMPARE(lastToast()->state(), ExportToastBanner::State::failed);
    QCOMPARE(lastToast()->errorMessage(), QStringLiteral("Failed to export PDF"));
    // Takes the blocking file away again, so that a later export can create the folder.
    QFile::remove(downloads);
}

// Provides main() with the application object that the widgets need. The .moc file is included
// below it because the Q_OBJECT class is declared in this .cpp and not in a header.
QTEST_MAIN(ExportHelperTest)
#include "export_helper_test.moc"
