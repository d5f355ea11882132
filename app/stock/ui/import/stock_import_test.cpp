// The stock import's reading and checking, file to preview rows: CSV
// splitting, header normalisation, the eleven row checks in their order,
// serials across rows, the preview texts; .xlsx (libxlsxwriter, also with
// inline strings and without styles), .xls (python3-xlwt), files renamed to
// another type, a ZIP bomb and files past the column and row limits; the
// template read back and the instructions PDF's headings.

#include "app/shared/utils/testing/pdf_tools.hpp"
#include "app/stock/ui/import/import_template.hpp"
#include "app/stock/ui/import/stock_import_reader.hpp"
#include "app/tests/support/event_wait.hpp"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <xlsxwriter.h>

using namespace stock_import;

namespace {

// Writes a test's input file and returns its path. A failed or short write aborts the whole run,
// since the checks that follow would be judging the wrong bytes.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
    return path;
}

/// Runs a short python3 script with the arguments; false when python3 or
/// the module is missing.
bool runPython(const QString& script, const QStringList& args, QString* error) {
    QProcess python;
    // Debian's python3, which has the packages that scripts/setup installs.
    const QString program = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                               : QStringLiteral("python3");
    // The script text follows "-c", so the entries of `args` reach it as sys.argv[1] onwards.
    python.start(program, QStringList{QStringLiteral("-c"), script} + args);
    // A program that does not start, a timeout and a non-zero exit code all count as failure. A
    // script can therefore answer a yes-or-no question through its exit code.
    if (!python.waitForFinished(kEventWaitMs) || python.exitCode() != 0) {
        *error = QString::fromUtf8(python.readAllStandardError());
        return false;
    }
    return true;
}

// Returns the message of the ImportFileError, or "(read)" when the file was read after all, so a
// missing refusal shows up in QCOMPARE as an ordinary mismatch.
QString readError(const QString& path) {
    try {
        _readFile(path);
    } catch (const ImportFileError& e) {
        return e.message();
    }
    return QStringLiteral("(read)");
}

// The last cell under the header wins. An absent cell and an empty one both give an empty string,
// so tests that care about the difference compare the whole row.
QString valueOf(const RawRow& row, const QString& header) {
    QString value;
    for (const auto& [h, v] : row) {
        if (h == header) value = v;
    }
    return value;
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// and "_data", where there is one. The tests share no state: those that need files make their own
// temporary directory.
class StockImportTest : public QObject {
    Q_OBJECT

private slots:
    void splitsCsvLines_data();
    void splitsCsvLines();
    void readsCsvText();
    void checksRows_data();
    void checksRows();
    void flagsSerialsAcrossRows();
    void previewTexts();
    void readsFilesByNameAndContent();
    void readsXlsxWorkbooks();
    void readsXlsWorkbooks();
    void readsWorkbooksWithoutOptionalParts();
    void refusesZipBombs();
    void refusesFilesPastTheLimits();
    void templateReadsBackValid();
    void instructionsPdfHeadings();
};

void StockImportTest::splitsCsvLines_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("quoted comma") << R"("Smith, John",5)" << QStringList{"Smith, John", "5"};
    // Inside the quotes each doubled pair yields one quote. Of the three quotes before the comma,
    // two make the closing quote of "hi" and the third ends the quoted part.
    QTest::newRow("doubled quote") << R"("say ""hi""",x)" << QStringList{R"(say "hi")", "x"};
    // "ab" is taken as it is, the quote opens, "c,d" is copied with its comma, the quote closes
    // and "e" follows: one field, not two.
    QTest::newRow("quotes mid-field") << R"(ab"c,d"e)" << QStringList{"abc,de"};
    // Even an empty line has one field, which is empty.
    QTest::newRow("empty line") << "" << QStringList{""};
    QTest::newRow("trailing comma") << "a," << QStringList{"a", ""};
    // Only commas separate fields; a semicolon or a tab is ordinary text.
    QTest::newRow("semicolons stay") << "a;b\tc" << QStringList{"a;b\tc"};
}

void StockImportTest::splitsCsvLines() {
    QFETCH(QString, line);
    QFETCH(QStringList, fields);
    QCOMPARE(_splitCsvLine(line), fields);
}

void StockImportTest::readsCsvText() {
    // A byte-order mark, CR, CRLF and LF breaks, blank and comma-only lines,
    // short and long lines, a repeated header whose later column stands.
    const QString text = QStringLiteral("\uFEFFname,costPrice,name\r\nA,1,B\r\n\r\n,,\n C ,2\rD,3,E,extra\n");
    // A row keeps only the cells it has under the columns read.
    const QList<RawRow> rows = _readCsv(text);
    // Of the five lines after the header, the empty one and the one with commas only are dropped.
    QCOMPARE(rows.size(), 3);
    // The surviving name is the one in the third column, so it comes after costPrice: cells follow
    // the order of the columns.
    QCOMPARE(rows[0], RawRow({{"costPrice", "1"}, {"name", "B"}}));
    // " C " stands under the first name column, which the later one replaced, and the line ends
    // before the third column. The row therefore has no name cell at all.
    QCOMPARE(rows[1], RawRow({{"costPrice", "2"}}));
    // The fourth field of this line lies beyond the header and is not split off.
    QCOMPARE(valueOf(rows[2], "costPrice"), QStringLiteral("3"));
    QCOMPARE(valueOf(rows[2], "name"), QStringLiteral("E"));
    // A line with a value under an unread column only is a row all the same.
    QCOMPARE(_readCsv(QStringLiteral("name,other\n,x\n")), QList<RawRow>({RawRow({{"name", ""}})}));
    // A header without data lines gives no rows and no error, and so does empty text.
    QVERIFY(_readCsv(QStringLiteral("name,costPrice\n")).isEmpty());
    QVERIFY(_readCsv(QString()).isEmpty());
    // A line break inside quotes ends the record.
    QCOMPARE(_readCsv(QStringLiteral("name,notes\nA,\"two\nlines\"\n")).size(), 2);

    // Blank lines do not count: the line after them keeps the next number.
    const auto parsed = _parseRows(_readCsv(QStringLiteral("name\nA\n\n,\nB\n")));
    QCOMPARE(parsed.size(), 2);
    QCOMPARE(parsed[1].rowNumber, 2);
}

void StockImportTest::checksRows_data() {
    QTest::addColumn<QString>("csv");
    QTest::addColumn<QString>("type");
    QTest::addColumn<double>("quantity");
    QTest::addColumn<QStringList>("errors");
    // The header itself tests the normalisation: "costPrice (UGX)" loses its bracket and
    // "SELLINGPRICE" its capitals. The commas in the lines below follow this column order.
    const QString head = QStringLiteral("trackingType,name,costPrice (UGX),SELLINGPRICE,addedStock,quantity,serials,lowStockThreshold\n");
    // Joins the shared header to one data line, so that each case is a complete CSV text with a
    // single row.
    auto row = [&](const char* name, const QString& line, const QString& type, double qty, QStringList errors) {
        QTest::newRow(name) << head + line << type << qty << errors;
    };
    // The quotes keep the comma of "1,250.50" from splitting the field; the parser then removes it
    // and reads 1250.5.
    row("valid batch", "Batch,Bolt,\"1,250.50\",2000,5,,,", "Batch", 5, {});
    // The addedStock cell is empty, so the 5 comes from the quantity column. The type shows that
    // the prefix "batch" is enough.
    row("quantity column", "batch-tracked,Bolt,1,2,,5,,", "Batch", 5, {});
    // Zero is not negative, so the number check passes and only the rule for batch stock
    // complains.
    row("zero stock", "Batch,Bolt,1,2,0,,,", "Batch", 0, {"addedStock is required for new Batch products"});
    // The negative number stays in the quantity and breaks two rules, which report in the order of
    // the checks.
    row("negative stock", "Batch,Bolt,1,2,-3,,,", "Batch", -3,
        {"addedStock must be a non-negative number", "addedStock is required for new Batch products"});
    // Commas and semicolons both separate serials, and the space before SN2 is trimmed. The quotes
    // keep the CSV splitter away from the comma.
    row("serials split", "SERIALIZED,Laptop,1,2,,,\"SN1, SN2;SN3\",", "Serialized", 3, {});
    row("serial number word", "serial number,Laptop,1,2,,,A,", "Serialized", 1, {});
    // The 4 stands in the quantity column, yet the message speaks of addedStock, since both
    // columns feed one stock text. The quantity is 1, the number of serials.
    row("serialized with stock", "Serialized,Laptop,1,2,,4,A,", "Serialized", 1,
        {"addedStock must be empty for Serialized products"});
    // The four entries are counted as they stand. The row's own check lists the spellings a1 and
    // A1, then the pass across rows adds one message for each repeat, naming the same row.
    row("duplicates in row", "Serialized,Laptop,1,2,,,A1;a1;B2;A1,", "Serialized", 4,
        {"Duplicate serials: a1, A1", "Serial \"a1\" already used in row 1", "Serial \"A1\" already used in row 1"});
    // The type is unknown, so the rules for batch and serialized rows stay silent and S1 draws no
    // message. What remains are the checks that hold for any type, here all failing at once.
    row("every message", "Bulk,,x,,abc,,S1,t", "Bulk", 0,
        {"trackingType must be Batch or Serialized", "name is required", "costPrice must be a number",
         "sellingPrice must be a number", "addedStock must be a non-negative number",
         "lowStockThreshold must be a number"});
    row("batch with serials", "Batch,Bolt,1,2,2,,S1,", "Batch", 2, {"serials must be empty for Batch products"});
    row("serialized without serials", "Serialized,Laptop,1,2,,,,", "Serialized", 0,
        {"serials is required for new Serialized products"});
    // The words fail the number grammar, while 1e999 fits it and is refused for overflowing. The
    // unreadable stock counts as 0, which brings in the batch message too.
    row("nan and inf are words", "Batch,Bolt,nan,inf,1e999,,,-Infinity", "Batch", 0,
        {"costPrice must be a number", "sellingPrice must be a number", "addedStock must be a non-negative number",
         "lowStockThreshold must be a number", "addedStock is required for new Batch products"});
    // Digits on one side of the point are enough, and a plus sign and an exponent are allowed. The
    // negative threshold passes because only its being a number is checked.
    row("literals", "Batch,Bolt,.5,5.,+1e2,,,-2", "Batch", 100, {});
}

void StockImportTest::checksRows() {
    QFETCH(QString, csv);
    QFETCH(QString, type);
    QFETCH(double, quantity);
    QFETCH(QStringList, errors);
    const auto rows = _parseRows(_readCsv(csv));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].trackingType, type);
    QCOMPARE(rows[0].quantity, quantity);
    // Comparing the lists whole fixes the order of the messages as well as their wording.
    QCOMPARE(rows[0].errors, errors);
}

void StockImportTest::flagsSerialsAcrossRows() {
    const auto rows = _parseRows(_readCsv(QStringLiteral(
        "trackingType,name,costPrice,sellingPrice,serials\n"
        "Serialized,A,1,2,sn-1\n"
        "Batch,B,1,2,SN-1\n"
        "Serialized,C,1,2,SN-1;X\n")));
    // The first row to use a serial keeps a clean record; only later uses are flagged.
    QCOMPARE(rows[0].errors, QStringList());
    // The batch row neither enters nor checks serials.
    QCOMPARE(rows[1].errors, QStringList({"serials must be empty for Batch products",
                                          "addedStock is required for new Batch products"}));
    // "SN-1" matches "sn-1" in spite of the capitals, and the message quotes the spelling of the
    // later row. X is new and draws nothing.
    QCOMPARE(rows[2].errors, QStringList({"Serial \"SN-1\" already used in row 1"}));
}

void StockImportTest::previewTexts() {
    const auto rows = _parseRows(_readCsv(QStringLiteral(
        "trackingType,name,costPrice,sellingPrice,addedStock,serials,notes,lowStockThreshold\n"
        "Batch,Bolt,1,2,2.5,,,\n"
        "Serialized,Laptop,1,2,,S1,From Dubai,\n"
        "Batch,Nut,1,2,0,,,\n")));
    QCOMPARE(rows[0].quantityLabel(), QStringLiteral("2.5"));
    QCOMPARE(rows[0].previewMessage(), QStringLiteral("Ready to import"));
    // The label is the count followed by a fixed word, so a single serial also reads "serials".
    QCOMPARE(rows[1].quantityLabel(), QStringLiteral("1 serials"));
    QCOMPARE(rows[1].previewMessage(), QStringLiteral("From Dubai"));
    // A batch row without stock shows a dash instead of a zero.
    QCOMPARE(rows[2].quantityLabel(), QStringLiteral("-"));
    QCOMPARE(rows[2].previewMessage(), QStringLiteral("addedStock is required for new Batch products"));

    const StockImportRow request = rows[1].toImportRow();
    // The index is the row number counted from 1 over the data rows, so the second row gives 2.
    QCOMPARE(request.index, 2);
    QCOMPARE(request.trackingType, QStringLiteral("serial"));
    QCOMPARE(request.quantity, 1.0);
    QCOMPARE(request.serials, QStringList{"S1"});
    // An empty threshold is no error and is sent as 0.
    QCOMPARE(request.lowStockThreshold, 0.0);
    QCOMPARE(rows[0].toImportRow().trackingType, QStringLiteral("bulk"));
}

void StockImportTest::readsFilesByNameAndContent() {
    QTemporaryDir dir;
    const QByteArray csv = "trackingType,name,costPrice,sellingPrice,addedStock\nBatch,Bolt,1,2,3\n";
    // The ending is compared in lower case, so ".CSV" is accepted.
    QCOMPARE(_readFile(writeFile(dir, "items.CSV", csv)).size(), 1);
    // The same bytes are refused here, because the name is checked before the file is opened.
    QCOMPARE(readError(writeFile(dir, "items.txt", csv)), kUnsupportedType);
    // CSV text under a workbook name is not read as CSV: without a ZIP or OLE2 signature such a
    // name is an error.
    QCOMPARE(readError(writeFile(dir, "renamed.xlsx", csv)), kNotAWorkbook);
    QCOMPARE(readError(writeFile(dir, "renamed.xls", csv)), kNotAWorkbook);
    // The byte E9 would have to be followed by continuation bytes in UTF-8; the line feed after it
    // makes the text invalid, and the file is refused whole.
    QCOMPARE(readError(writeFile(dir, "latin1.csv", "name\nCaf\xe9\n")), kNotUtf8);
    // A workbook named .csv is read as the workbook it is.
    const QString book = dir.filePath("book.xlsx");
    lxw_workbook* wb = workbook_new(book.toLocal8Bit().constData());
    lxw_worksheet* sheet = workbook_add_worksheet(wb, "Sheet1");
    worksheet_write_string(sheet, 0, 0, "name", nullptr);
    worksheet_write_string(sheet, 1, 0, "Bolt", nullptr);
    // The workbook is written to disk and released by the close, so the file can be copied or read
    // only after this line.
    QCOMPARE(workbook_close(wb), LXW_NO_ERROR);
    QVERIFY(QFile::copy(book, dir.filePath("book.csv")));
    const QList<RawRow> rows = _readFile(dir.filePath("book.csv"));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(valueOf(rows[0], "name"), QStringLiteral("Bolt"));
    // Damaged workbooks fail with a message.
    QCOMPARE(readError(writeFile(dir, "empty.xlsx", QByteArray())), kNotAWorkbook);
    QFile whole(book);
    QVERIFY(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    // Half the file still begins with the ZIP signature, so it does get to the .xlsx reader. The
    // ZIP directory, which stands at the end of the archive, is gone.
    QCOMPARE(readError(writeFile(dir, "truncated.xlsx", bytes.left(bytes.size() / 2))), kNotAWorkbook);
    // The right OLE2 signature followed by filler gets past the signature test, so the refusal has
    // to come from the .xls reader.
    QCOMPARE(readError(writeFile(dir, "ole.xls", QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(600, 'x'))),
             kNotAWorkbook);
}

void StockImportTest::readsXlsxWorkbooks() {
    QTemporaryDir dir;
    const QString path = dir.filePath("items.xlsx");
    lxw_workbook* wb = workbook_new(path.toLocal8Bit().constData());
    // This sheet comes first and has a name column of its own, so a reader that took the first
    // sheet would return "Wrong sheet". The sheet wanted is spelled "Products", which also tests
    // the match without regard to case.
    lxw_worksheet* summary = workbook_add_worksheet(wb, "Summary");
    worksheet_write_string(summary, 0, 0, "name", nullptr);
    worksheet_write_string(summary, 1, 0, "Wrong sheet", nullptr);
    lxw_worksheet* products = workbook_add_worksheet(wb, "Products");
    lxw_format* dateFormat = workbook_add_format(wb);
    format_set_num_format(dateFormat, "yyyy-mm-dd");
    // The seventh header is empty. Workbook readers skip such a column, so the text written under
    // it must not turn up in the row.
    const char* headers[] = {"trackingType", "name", "costPrice", "sellingPrice", "addedStock", "notes", "", "brand"};
    for (int c = 0; c < 8; ++c) worksheet_write_string(products, 0, c, headers[c], nullptr);
    worksheet_write_string(products, 1, 0, "Batch", nullptr);
    worksheet_write_string(products, 1, 1, "Bolt", nullptr);
    worksheet_write_number(products, 1, 2, 15000, nullptr);
    worksheet_write_number(products, 1, 3, 12.5, nullptr);
    // The last argument is the result stored beside the formula, and the cell is expected to read
    // as that value.
    worksheet_write_formula_num(products, 1, 4, "=2+3", nullptr, 5);
    lxw_datetime day = {2025, 3, 5, 0, 0, 0};
    // A date cell holds a number, and its format is what marks it as a date; the expected text is
    // 2025-03-05.
    worksheet_write_datetime(products, 1, 5, &day, dateFormat);
    worksheet_write_string(products, 1, 6, "under no header", nullptr);
    worksheet_write_boolean(products, 1, 7, 1, nullptr);
    // Row 3 is blank and dropped; row 4 is read.
    worksheet_write_string(products, 3, 1, "Nut", nullptr);
    QCOMPARE(workbook_close(wb), LXW_NO_ERROR);

    const QList<RawRow> rows = _readFile(path);
    QCOMPARE(rows.size(), 2);
    // Eight cells were written, and the one under the empty header is left out.
    QCOMPARE(rows[0].size(), 7);
    QCOMPARE(valueOf(rows[0], "name"), QStringLiteral("Bolt"));
    QCOMPARE(valueOf(rows[0], "costPrice"), QStringLiteral("15000"));
    QCOMPARE(valueOf(rows[0], "sellingPrice"), QStringLiteral("12.5"));
    QCOMPARE(valueOf(rows[0], "addedStock"), QStringLiteral("5"));
    QCOMPARE(valueOf(rows[0], "notes"), QStringLiteral("2025-03-05"));
    QCOMPARE(valueOf(rows[0], "brand"), QStringLiteral("true"));
    QCOMPARE(valueOf(rows[1], "name"), QStringLiteral("Nut"));
    // The texts made from number, formula and date cells also have to pass the row checks.
    QCOMPARE(_parseRows(rows)[0].errors, QStringList());

    // An empty first row gives no rows, whatever follows.
    const QString empty = dir.filePath("empty-head.xlsx");
    wb = workbook_new(empty.toLocal8Bit().constData());
    lxw_worksheet* sheet = workbook_add_worksheet(wb, "Sheet1");
    // Row 0 stays empty and the would-be header stands in row 1; it must not move up to become the
    // header. CSV text differs here, as its leading blank lines are skipped.
    worksheet_write_string(sheet, 1, 0, "name", nullptr);
    worksheet_write_string(sheet, 2, 0, "Bolt", nullptr);
    QCOMPARE(workbook_close(wb), LXW_NO_ERROR);
    QVERIFY(_readFile(empty).isEmpty());
}

void StockImportTest::readsXlsWorkbooks() {
    QTemporaryDir dir;
    const QString path = dir.filePath("legacy.xls");
    QString error;
    // As in the .xlsx test, the wanted sheet is second and spelled in other capitals, while the
    // first sheet holds a row that would give a wrong name.
    const QString script = QStringLiteral(
        "import sys, xlwt\n"
        "book = xlwt.Workbook()\n"
        "other = book.add_sheet('Notes'); other.write(0, 0, 'name'); other.write(1, 0, 'Wrong')\n"
        "s = book.add_sheet('PRODUCTS')\n"
        "for c, h in enumerate(['trackingType', 'name', 'costPrice', 'sellingPrice', 'serials']): s.write(0, c, h)\n"
        "s.write(1, 0, 'Serialized'); s.write(1, 1, 'Laptop'); s.write(1, 2, 1200000); s.write(1, 3, 1500000.5)\n"
        "s.write(1, 4, 'SN001;SN002')\n"
        "book.save(sys.argv[1])\n");
    // The .xls format needs a Python package that may not be installed, so a failing script skips
    // the test instead of failing it.
    if (!runPython(script, {path}, &error)) {
        QSKIP(qPrintable(QStringLiteral("python3-xlwt is missing: ") + error));
    }
    const auto rows = _parseRows(_readFile(path));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].name, QStringLiteral("Laptop"));
    // Number cells pass through text on their way to the parser; seven digits and a fraction must
    // come back unchanged.
    QCOMPARE(rows[0].costPrice, 1200000.0);
    QCOMPARE(rows[0].sellingPrice, 1500000.5);
    QCOMPARE(rows[0].serials, QStringList({"SN001", "SN002"}));
    QCOMPARE(rows[0].errors, QStringList());
}

void StockImportTest::readsWorkbooksWithoutOptionalParts() {
    QTemporaryDir dir;
    // A constant-memory writer puts every text inline and writes no shared strings.
    const QString inlinePath = dir.filePath("inline.xlsx");
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(inlinePath.toLocal8Bit().constData(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(wb, "Stock");
    const char* headers[] = {"trackingType", "name", "costPrice", "sellingPrice", "addedStock", "serials"};
    // In constant-memory mode cells must be written row by row, since a finished row is flushed
    // once a later one begins.
    for (int c = 0; c < 6; ++c) worksheet_write_string(sheet, 0, c, headers[c], nullptr);
    worksheet_write_string(sheet, 1, 0, "Batch", nullptr);
    worksheet_write_string(sheet, 1, 1, "Bolt", nullptr);
    worksheet_write_number(sheet, 1, 2, 1500, nullptr);
    worksheet_write_number(sheet, 1, 3, 2250.5, nullptr);
    worksheet_write_number(sheet, 1, 4, 40, nullptr);
    worksheet_write_string(sheet, 2, 0, "Serialized", nullptr);
    worksheet_write_string(sheet, 2, 1, "Laptop", nullptr);
    worksheet_write_number(sheet, 2, 2, 900000, nullptr);
    worksheet_write_number(sheet, 2, 3, 1100000, nullptr);
    worksheet_write_string(sheet, 2, 5, "L-1;L-2", nullptr);
    QCOMPARE(workbook_close(wb), LXW_NO_ERROR);
    QString error;
    // sys.exit(True) ends with code 1, so runPython succeeds only when the shared strings part is
    // absent. This confirms that the file really exercises inline texts.
    QVERIFY2(runPython(QStringLiteral("import sys, zipfile\n"
                                      "sys.exit('xl/sharedStrings.xml' in zipfile.ZipFile(sys.argv[1]).namelist())\n"),
                       {inlinePath}, &error),
             "the constant-memory workbook has shared strings");

    // Shared strings but no styles: a number cell naming a style that is not there.
    const QString noStyles = dir.filePath("no-styles.xlsx");
    // Builds a minimal package by hand. Cells of type "s" hold an index into the shared strings,
    // so index 2 is "Nut", and the price cell refers to style 3 although the package has no styles
    // part.
    const QString script = QStringLiteral(
        "import sys, zipfile\n"
        "r = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'\n"
        "m = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr('xl/workbook.xml', '<workbook xmlns=\"%s\" xmlns:r=\"%s\"><sheets>"
        "<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>' % (m, r))\n"
        "    z.writestr('xl/_rels/workbook.xml.rels', '<Relationships><Relationship Id=\"rId1\" "
        "Target=\"worksheets/sheet1.xml\"/></Relationships>')\n"
        "    z.writestr('xl/sharedStrings.xml', '<sst xmlns=\"%s\"><si><t>name</t></si><si><t>costPrice</t></si>"
        "<si><t>Nut</t></si></sst>' % m)\n"
        "    z.writestr('xl/worksheets/sheet1.xml', '<worksheet xmlns=\"%s\"><sheetData>"
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>2</v></c><c r=\"B2\" s=\"3\"><v>12.5</v></c></row>"
        "</sheetData></worksheet>' % m)\n");
    // Only Python's standard library is needed here, so a failure fails the test, unlike the .xls
    // case, which skips.
    QVERIFY2(runPython(script, {noStyles}, &error), qPrintable(error));

    const auto rows = _parseRows(_readFile(inlinePath));
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].name, QStringLiteral("Bolt"));
    QCOMPARE(rows[0].costPrice, 1500.0);
    QCOMPARE(rows[0].sellingPrice, 2250.5);
    QCOMPARE(rows[0].quantity, 40.0);
    QCOMPARE(rows[0].errors, QStringList());
    QCOMPARE(rows[1].serials, QStringList({"L-1", "L-2"}));
    QCOMPARE(rows[1].errors, QStringList());
    const QList<RawRow> plain = _readFile(noStyles);
    // The missing style must not cost the cell its value: 12.5 is read as a plain number.
    QCOMPARE(plain, QList<RawRow>({RawRow({{"name", "Nut"}, {"costPrice", "12.5"}})}));
}

void StockImportTest::refusesFilesPastTheLimits() {
    QTemporaryDir dir;
    // 20,000 headers over 500 one-cell rows: refused at the header.
    QByteArray wide = "name";
    // Together with "name" this makes 20,000 header cells, twenty times the limit.
    for (int i = 1; i < 20000; ++i) wide += ",extra" + QByteArray::number(i);
    wide += '\n';
    for (int i = 0; i < 500; ++i) wide += "Bolt\n";
    QCOMPARE(readError(writeFile(dir, "wide.csv", wide)), kTooManyColumns);

    // 1,000 headers are read; each row keeps the cells it has.
    QByteArray edge = "trackingType,name";
    // Two named headers and the numbers 2 to 999 make exactly 1,000 cells, the widest header that
    // is accepted.
    for (int i = 2; i < kMaxColumns; ++i) edge += ",extra" + QByteArray::number(i);
    edge += "\nBatch\n,Bolt,,x\n";
    const QList<RawRow> rows = _readFile(writeFile(dir, "edge.csv", edge));
    // The first line ends after one cell, so its row has no name. The second begins with a comma,
    // so it has a trackingType cell that is empty. The x stands under an unread column and is
    // dropped.
    QCOMPARE(rows, QList<RawRow>({RawRow({{"trackingType", "Batch"}}), RawRow({{"trackingType", ""}, {"name", "Bolt"}})}));
    // replace() changes `edge` in place, adding header number 1,001, so this check has to come
    // after the one that reads the unchanged text.
    QCOMPARE(readError(writeFile(dir, "edge-plus-one.csv", edge.replace("\nBatch", ",one more\nBatch"))), kTooManyColumns);

    // A workbook with 16,384 header cells and 500 one-cell rows.
    const QString book = dir.filePath("wide.xlsx");
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(book.toLocal8Bit().constData(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(wb, "Sheet1");
    worksheet_write_string(sheet, 0, 0, "name", nullptr);
    // The extra headers are numbers, which shows that header cells count towards the limit
    // whatever their type.
    for (int c = 1; c < 16384; ++c) worksheet_write_number(sheet, 0, c, c, nullptr);
    for (int r = 1; r <= 500; ++r) worksheet_write_string(sheet, r, 0, "Bolt", nullptr);
    QCOMPARE(workbook_close(wb), LXW_NO_ERROR);
    QCOMPARE(readError(book), kTooManyColumns);

    // Rows past the limit, however small, are refused; the limit itself is read.
    QByteArray tall = "name\n";
    for (qsizetype i = 0; i < kMaxRows; ++i) tall += "x\n";
    // Exactly kMaxRows rows are accepted; the next line adds one more and expects the refusal, so
    // the two checks pin the limit from both sides.
    QCOMPARE(_readFile(writeFile(dir, "limit.csv", tall)).size(), kMaxRows);
    QCOMPARE(readError(writeFile(dir, "tall.csv", tall + "x\n")), kTooManyRows);
}

void StockImportTest::refusesZipBombs() {
    // 160 KB on disk, 150 MB of sheet once inflated: refused before it is read whole.
    QTemporaryDir dir;
    const QString path = dir.filePath("bomb.xlsx");
    QString error;
    const QString script = QStringLiteral(
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr('xl/workbook.xml', '<workbook><sheets><sheet name=\"Sheet1\" r:id=\"rId1\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"/></sheets></workbook>')\n"
        "    z.writestr('xl/_rels/workbook.xml.rels', '<Relationships><Relationship Id=\"rId1\" "
        "Target=\"worksheets/sheet1.xml\"/></Relationships>')\n"
        "    with z.open('xl/worksheets/sheet1.xml', 'w', force_zip64=True) as f:\n"
        "        chunk = b' ' * (1 << 20)\n"
        "        for _ in range(150): f.write(chunk)\n");
    QVERIFY2(runPython(script, {path}, &error), qPrintable(error));
    // The message has to be the one about size: the sheet inflates to 150 MB against a limit of
    // 100 MB, although the file on disk is far below it.
    QCOMPARE(readError(path), kPartTooLarge);

    // An entity declaration is never expanded.
    const QString entities = dir.filePath("entities.xlsx");
    const QString script2 = QStringLiteral(
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    z.writestr('xl/workbook.xml', '<!DOCTYPE w [<!ENTITY a \"aaaaaaaa\">]><workbook><sheets>"
        "<sheet name=\"&a;\" id=\"rId1\"/></sheets></workbook>')\n");
    QVERIFY2(runPython(script2, {entities}, &error), qPrintable(error));
    QCOMPARE(readError(entities), kNotAWorkbook);
}

void StockImportTest::templateReadsBackValid() {
    QTemporaryDir dir;
    const QByteArray bytes = templateWorkbook();
    QVERIFY(!bytes.isEmpty());
    // Takes the template through the same path as a user's file, from bytes on disk to checked
    // rows, so a change to the columns or the checks that the template does not follow fails here.
    const auto rows = _parseRows(_readFile(writeFile(dir, "inventory-import-template.xlsx", bytes)));
    QCOMPARE(rows.size(), 3);
    for (const auto& row : rows) {
        QVERIFY2(row.valid(), qPrintable(row.errors.join("; ")));
    }
    QCOMPARE(rows[0].trackingType, QStringLiteral("Batch"));
    QCOMPARE(rows[0].quantity, 1.0);
    // A cost of 0 is a valid price: only a missing or unreadable one is an error, and the loop
    // above has ruled that out.
    QCOMPARE(rows[0].costPrice, 0.0);
    QCOMPARE(rows[0].sellingPrice, 1000000.0);
    QCOMPARE(rows[2].trackingType, QStringLiteral("Serialized"));
    QCOMPARE(rows[2].serials, QStringList({"SN001", "SN002"}));
    // The quantity follows from the two serials, as a serialized row must leave its stock cell
    // empty.
    QCOMPARE(rows[2].quantity, 2.0);
}

void StockImportTest::instructionsPdfHeadings() {
    QTemporaryDir dir;
    const QString path = writeFile(dir, "instructions.pdf", instructionsPdf());
    const QString text = pdf_tools::text(path);
    qsizetype at = text.indexOf(QStringLiteral("Stock Import Instructions"));
    QVERIFY(at >= 0);
    for (const char* heading : {"Required columns", "Optional columns", "Batch example", "Serialized example", "Rules"}) {
        const qsizetype next = text.indexOf(QString::fromLatin1(heading), at);
        // Each search starts at the heading before it, so the headings must appear in this order.
        // A heading that is missing gives -1, which fails the same comparison.
        QVERIFY2(next > at, heading);
        at = next;
    }
    QVERIFY(text.contains(QStringLiteral("Phone Case")));
    QVERIFY(text.contains(QStringLiteral("SN001;SN002")));
}

// Supplies main() and runs the slots in the order of their declaration. The include after it
// brings in the meta-object code, which a Q_OBJECT class declared in a .cpp file needs in that
// same file.
QTEST_MAIN(StockImportTest)
#include "stock_import_test.moc"
