// The PDF invoice and the table report read back with a person's tools:
// pdftotext finds the letterhead, the partner card, the items, the payments,
// the totals and "Page n of N" on every page; zbarimg decodes the document
// number's barcode; the rendered pages carry the balance, discount and
// negative-amount colours. File names and the private sharing folder too.

#include "app/shared/utils/pdf_invoice_api.hpp"
#include "app/shared/utils/pdf_report_api.hpp"
#include "app/shared/utils/date_formatter.hpp"
#include "app/shared/utils/testing/pdf_tools.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/run.hpp"
#include "app/tests/support/test_home.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

/// pdftotext's pages with runs of blanks as one space.
QStringList pagesOf(const QString& pdfPath) {
    // Line breaks stay, since several checks look for a text at the start or end of a line.
    static const QRegularExpression kBlanks(QStringLiteral("[ \\t]+"));
    QString text = pdf_tools::text(pdfPath);
    text.replace(kBlanks, QStringLiteral(" "));
    // pdftotext ends a page with a form feed, so the split leaves one empty piece after the last
    // page. Dropping just that piece keeps the list's size equal to the page count, even when the
    // last page itself is blank.
    QStringList pages = text.split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) {
        pages.removeLast();
    }
    return pages;
}

QString pngBase64(int w, int h, const QColor& colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return pdf_tools::pngBase64(image);
}

// The base data that the invoice tests copy and change. Total, due date, status, currency and
// document type keep their defaults, so the texts expected for them show what the generator fills
// in.
PdfInvoiceData saleInvoice() {
    PdfInvoiceData d;
    d.customerAddress = QStringLiteral("Plot 4, Jinja Road");
    d.businessAddress = QStringLiteral("12 Kampala Road");
    d.businessEmail = QStringLiteral("shop@example.com");
    d.businessName = QStringLiteral("Kampala Hardware");
    d.businessPhone = QStringLiteral("+256 700 000000");
    d.businessWebsite = QStringLiteral("www.example.com");
    d.customerName = QStringLiteral("Grace Nakato");
    d.customerPhone = QStringLiteral("+256 701 111111");
    d.documentNumber = QStringLiteral("INV-00001");
    // No total is set, so 100 + 10 - 5 + 18 = 123 is expected as "123.00". The paid amount and the
    // balance do not follow from these figures; they are printed as given.
    d.subtotal = 100;
    d.deliveryFee = 10;
    d.discountAmount = 5;
    d.taxAmount = 18;
    d.amountPaid = 1500;
    d.balanceDue = 0;
    d.issueDate = QDateTime(QDate(2025, 3, 5), QTime(9, 0));
    // Numbers appear both as text and as integers, and the second item has no quantity: "2.50" is
    // expected back as 2.5, "56250" as 56,250.00 and the missing quantity as 1.
    d.items = {{{QStringLiteral("name"), QStringLiteral("Claw hammer")},
                {QStringLiteral("qty"), QStringLiteral("2.50")},
                {QStringLiteral("price"), 22500},
                {QStringLiteral("total"), QStringLiteral("56250")}},
               {{QStringLiteral("name"), QStringLiteral("Nails")}, {QStringLiteral("price"), 5}, {QStringLiteral("total"), 5}}};
    return d;
}

// `money` decides the number format: with it 45000 prints as "45,000.00", without it 12.5 stays
// "12.5".
ReportColumn column(const char* key, const char* label, double flex, ReportColumn::Alignment a, bool money, bool bold) {
    return {QString::fromLatin1(key), QString::fromLatin1(label), flex, a, money, bold};
}

} // namespace

// The tests write their PDFs and pictures under distinct names into one temporary directory, so
// they neither overwrite each other nor depend on their order. A new test needs file names of its
// own.
class PdfDocumentsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void invoiceReadsBack();
    void invoiceColoursAndBarcode();
    void invoiceOverThreePages();
    void purchaseOrderAndOddNumbers();
    void quantityTexts_data();
    void quantityTexts();
    void fileNames_data();
    void fileNames();
    void sharedFileIsPrivateAndOpened();
    void reportReadsBack();
    void reportOverThreePages();
    void reportLogos();

private:
    QString savePdf(const QString& name, const QByteArray& bytes) { return pdf_tools::save(m_dir.path(), name, bytes); }
    QTemporaryDir m_dir;
    // Holds the app data folder under which the sharing test expects its file.
    TestHome m_home;
};

void PdfDocumentsTest::invoiceReadsBack() {
    const QString path = savePdf(QStringLiteral("invoice.pdf"), run(PdfInvoiceApi::generateInvoiceBytes(saleInvoice())));
    const QStringList pages = pagesOf(path);
    QCOMPARE(pages.size(), 1);
    const QString& text = pages.first();
    // The data list no single payment, so the paid 1500 is expected as one line of "Cash", today's
    // date and 1,500.00.
    const QString today = DateFormatter::formatWithOrdinal(QDateTime::currentDateTime());
    // Table rows are looked up as whole lines: "Claw hammer 2.5 22,500.00 56,250.00" also fixes
    // the order of the columns and the format of the numbers. This relies on pagesOf having
    // reduced the gaps between columns to one space.
    for (const QString& expected : {
             QStringLiteral("Kampala Hardware"), QStringLiteral("12 Kampala Road"),
             QStringLiteral("+256 700 000000 | shop@example.com"), QStringLiteral("www.example.com"),
             QStringLiteral("Invoice"), QStringLiteral("Doc #: INV-00001"),
             QStringLiteral("Bill To (Business Partner)"), QStringLiteral("Grace Nakato"),
             QStringLiteral("Plot 4, Jinja Road"), QStringLiteral("Tel: +256 701 111111"),
             QStringLiteral("Document Details"), QStringLiteral("Posting Date: 05/03/2025"),
             QStringLiteral("Due Date: Immediate / Cash"), QStringLiteral("Status: PENDING"),
             QStringLiteral("Currency: UGX"), QStringLiteral("Item Description Qty Unit Price Amount"),
             QStringLiteral("Claw hammer 2.5 22,500.00 56,250.00"), QStringLiteral("Nails 1 5.00 5.00"),
             QStringLiteral("Payment & Clearing History"), QStringLiteral("Method Date Amount Paid"),
             QStringLiteral("Cash ") + today + QStringLiteral(" 1,500.00"), QStringLiteral("Terms & Remittance"),
             QStringLiteral("Subtotal: 100.00"), QStringLiteral("Delivery Fee: 10.00"),
             QStringLiteral("Discount: -5.00"), QStringLiteral("VAT / Tax: 18.00"),
             QStringLiteral("Total Amount: 123.00"), QStringLiteral("Amount Paid: 1,500.00"),
             QStringLiteral("BALANCE DUE: 0.00"), QStringLiteral("Page 1 of 1")}) {
        QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral("\n---\n") + text));
    }
    QVERIFY(!text.contains(QStringLiteral("Invoice #INV-00001")));

    // No payments and nothing paid: no history; zero discount and tax: no lines.
    PdfInvoiceData plain = saleInvoice();
    plain.amountPaid = 0;
    plain.discountAmount = -3;
    plain.taxAmount = 0;
    // A given total is printed as it stands: the parts, 100 + 10, would not give 777.
    plain.totalAmount = 777;
    plain.dueDate = QDateTime(QDate(2025, 4, 1), QTime(0, 0));
    const QString second = pagesOf(savePdf(QStringLiteral("plain.pdf"), run(PdfInvoiceApi::generateInvoiceBytes(plain)))).first();
    QVERIFY(!second.contains(QStringLiteral("Payment & Clearing History")));
    QVERIFY(!second.contains(QStringLiteral("Discount:")));
    QVERIFY(!second.contains(QStringLiteral("VAT / Tax:")));
    QVERIFY(second.contains(QStringLiteral("Total Amount: 777.00")));
    QVERIFY(second.contains(QStringLiteral("Due Date: 01/04/2025")));
}

void PdfDocumentsTest::invoiceColoursAndBarcode() {
    PdfInvoiceData settled = saleInvoice();
    settled.balanceDue = -20;
    const QString path = savePdf(QStringLiteral("settled.pdf"), run(PdfInvoiceApi::generateInvoiceBytes(settled)));
    QVERIFY(pagesOf(path).first().contains(QStringLiteral("BALANCE DUE: -20.00")));
    // This picture is used twice, in memory for counting pixels and as settled.png for the barcode
    // reader below, so it has to be rendered first.
    const QImage page = pdf_tools::renderPage(path, 1, 300, m_dir.filePath(QStringLiteral("settled.png")));
    QVERIFY(!page.isNull());
    // These are kSettled and kNegative of the canvas written out, so a change of the constants
    // makes the test fail. Asking for more than 20 pixels keeps a few stray ones from counting as
    // coloured text.
    QVERIFY(pdf_tools::pixelsNear(page, QColor(0x15, 0x80, 0x3d)) > 20);
    QVERIFY(pdf_tools::pixelsNear(page, QColor(0xb9, 0x1c, 0x1c)) > 20);
    QCOMPARE(pdf_tools::barcodes(m_dir.filePath(QStringLiteral("settled.png"))), QStringList{QStringLiteral("INV-00001")});

    PdfInvoiceData owing = saleInvoice();
    // A positive balance and no discount leave nothing to paint in either colour, so both counts
    // must be exactly 0.
    owing.balanceDue = 250;
    owing.discountAmount = 0;
    const QString owingPath = savePdf(QStringLiteral("owing.pdf"), run(PdfInvoiceApi::generateInvoiceBytes(owing)));
    const QImage owingPage = pdf_tools::renderPage(owingPath, 1, 150, m_dir.filePath(QStringLiteral("owing.png")));
    QCOMPARE(pdf_tools::pixelsNear(owingPage, QColor(0x15, 0x80, 0x3d)), 0);
    QCOMPARE(pdf_tools::pixelsNear(owingPage, QColor(0xb9, 0x1c, 0x1c)), 0);
}

void PdfDocumentsTest::invoiceOverThreePages() {
    PdfInvoiceData d = saleInvoice();
    d.items.clear();
    // Fifty rows fill three pages at the present row height and paddings; a change of these can
    // alter the page count and with it the "of 3" texts below.
    for (int i = 1; i <= 50; ++i) {
        d.items.append({{QStringLiteral("name"), QStringLiteral("Item number %1").arg(i)},
                        {QStringLiteral("qty"), 1},
                        {QStringLiteral("price"), 10},
                        {QStringLiteral("total"), 10}});
    }
    const QString path = savePdf(QStringLiteral("long.pdf"), run(PdfInvoiceApi::generateInvoiceBytes(d)));
    const QStringList pages = pagesOf(path);
    QCOMPARE(pages.size(), 3);
    QVERIFY(pages[0].contains(QStringLiteral("Doc #: INV-00001")));
    QVERIFY(pages[0].contains(QStringLiteral("Page 1 of 3")));
    QVERIFY(!pages[1].contains(QStringLiteral("Doc #:")));
    QVERIFY(pages[1].contains(QStringLiteral("Invoice #INV-00001")));
    // Found twice on a later page, once in the running header and once in the footer; page 1 has
    // it in the footer alone.
    QCOMPARE(pages[1].count(QStringLiteral("Page 2 of 3")), 2);
    QCOMPARE(pages[2].count(QStringLiteral("Page 3 of 3")), 2);
    QVERIFY(pages[2].contains(QStringLiteral("BALANCE DUE:")));
    const QString all = pdf_tools::text(path);
    for (int i = 1; i <= 50; ++i) {
        // The blank after the number keeps "Item number 1" from also matching "Item number 10".
        // Exactly one match shows that the row was neither lost nor repeated at a page break.
        QCOMPARE(all.count(QRegularExpression(QStringLiteral("Item number %1\\s").arg(i))), 1);
    }
}

void PdfDocumentsTest::purchaseOrderAndOddNumbers() {
    PdfInvoiceData po = saleInvoice();
    po.documentType = QStringLiteral("Purchase Order");
    po.documentNumber = QStringLiteral("PO-12");
    po.customerName.clear();
    po.customerAddress = QStringLiteral("Ref: SUP-9");
    const QString text = pagesOf(savePdf(QStringLiteral("po.pdf"), run(PdfInvoiceApi::generateInvoiceBytes(po)))).first();
    QVERIFY(text.contains(QStringLiteral("Vendor / Supplier Details")));
    QVERIFY(text.contains(QStringLiteral("\nSupplier ")) || text.contains(QStringLiteral(" Supplier ")));
    QVERIFY(text.contains(QStringLiteral("Ref: SUP-9")));

    // A number CODE128 cannot carry: no barcode, the document still made.
    PdfInvoiceData odd = saleInvoice();
    // code128Bars is expected to give no bars here, so Canvas::barcode paints nothing and returns
    // false, and the page is completed without it.
    odd.documentNumber = QStringLiteral("\u767a\u7968-1");
    const QString oddPath = savePdf(QStringLiteral("odd.pdf"), run(PdfInvoiceApi::generateInvoiceBytes(odd)));
    QCOMPARE(pdf_tools::pageCount(oddPath), 1);
    pdf_tools::renderPage(oddPath, 1, 300, m_dir.filePath(QStringLiteral("odd.png")));
    QCOMPARE(pdf_tools::barcodes(m_dir.filePath(QStringLiteral("odd.png"))), QStringList());
}

// An invalid QVariant is an item without a quantity and counts as 1. Numeric text is read as a
// number, so "2.50" loses its zero; 1.23456 is rounded to three decimals, 1.235; text that is no
// number passes through unchanged.
void PdfDocumentsTest::quantityTexts_data() {
    QTest::addColumn<QVariant>("qty");
    QTest::addColumn<QString>("text");
    QTest::newRow("absent") << QVariant() << "1";
    QTest::newRow("whole") << QVariant(3.0) << "3";
    QTest::newRow("numeric text") << QVariant(QStringLiteral("2.50")) << "2.5";
    QTest::newRow("three decimals") << QVariant(1.23456) << "1.235";
    QTest::newRow("other text") << QVariant(QStringLiteral("abc")) << "abc";
}

void PdfDocumentsTest::quantityTexts() {
    QFETCH(QVariant, qty);
    QFETCH(QString, text);
    QCOMPARE(PdfInvoiceApi::quantityText(qty), text);
}

// Characters that do not suit a file name become "_": the slash and the blank of "INV/24 01" give
// "INV_24_01", while the hyphen of "PO-12" stays. In the last row "../" shrinks to a single "_",
// and the line break becomes "_" as well.
void PdfDocumentsTest::fileNames_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");
    QTest::newRow("purchase order") << "Purchase Order" << "PO-12" << "Purchase_Order_PO-12.pdf";
    QTest::newRow("slash and spaces") << "Invoice" << "INV/24 01" << "Invoice_INV_24_01.pdf";
    QTest::newRow("type cannot leave the folder") << "../Sale\nReceipt" << "R1" << "_Sale_Receipt_R1.pdf";
}

void PdfDocumentsTest::fileNames() {
    QFETCH(QString, type);
    QFETCH(QString, number);
    QFETCH(QString, name);
    QCOMPARE(PdfInvoiceApi::fileName(type, number), name);
}

void PdfDocumentsTest::sharedFileIsPrivateAndOpened() {
    // The desktop's file opener stands in as a script that records its arguments.
    const QString bin = m_dir.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    const QString record = m_dir.filePath(QStringLiteral("opened.txt"));
    // Named like the system's opener and placed first in PATH, so a lookup by name finds this
    // script before the real one.
    QFile script(QDir(bin).filePath(QStringLiteral("xdg-open")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // printf writes one argument per line, and the quoted "$@" keeps a path with blanks whole. An
    // extra argument would add a line and break the comparison below.
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n").arg(record).toUtf8());
    // Closed before use, so that the text is written out and the file is no longer open for
    // writing when it is executed.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.toUtf8() + ':' + oldPath);

    const SharedPdf shared = run(PdfInvoiceApi::generateAndShareInvoice(saleInvoice()));
    // Restored before the first check, because a failing QVERIFY returns from the function at once
    // and would leave the changed PATH to later tests.
    qputenv("PATH", oldPath);
    QVERIFY(shared.opened);

    const QString folder = PdfInvoiceApi::sharedFolder();
    // Keeps just the listed group and other bits; the result must be empty, so one of them being
    // set fails the test.
    QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther | QFile::WriteOther),
             QFileDevice::Permissions());
    QVERIFY(folder.startsWith(m_home.appData()));
    const QString path = QDir(folder).filePath(QStringLiteral("Invoice_INV-00001.pdf"));
    QVERIFY(QFile::exists(path));
    QVERIFY(pagesOf(path).first().contains(QStringLiteral("Doc #: INV-00001")));
    const auto opened = [&] {
        QFile file(record);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    };
    // The opener runs as a process of its own and may finish after the call has returned, so the
    // record is polled for; until it exists the lambda gives an empty text.
    QTRY_COMPARE(opened(), path);
    QCOMPARE(shared.path, path);
}

void PdfDocumentsTest::reportReadsBack() {
    TableReportData data;
    data.letterhead = {QStringLiteral("Kampala Hardware"), QStringLiteral("12 Kampala Road"), QString(),
                       QStringLiteral("shop@example.com"), QString(), QString()};
    data.title = QStringLiteral("Sales Report");
    data.columns = defaultReportColumns();
    data.columns.append(column("rate", "Rate", 0.8, ReportColumn::Alignment::right, false, false));
    data.filters = {{QStringLiteral("Status"), QStringLiteral("Paid")}, {QStringLiteral("Method"), QStringLiteral("Cash")}};
    data.printedAt = QDateTime(QDate(2025, 3, 5), QTime(14, 7));
    // The same amount comes once as a number and once as text: -1234.5 is expected as "-1,234.50"
    // in kNegative, the text "-1234.5" unchanged and without that colour. Keys left out give empty
    // cells, which vanish from the text read back.
    data.rows = {{{QStringLiteral("receiptNo"), QStringLiteral("RCP-1")},
                  {QStringLiteral("customer"), QStringLiteral("Grace")},
                  {QStringLiteral("items"), 3},
                  {QStringLiteral("total"), -1234.5},
                  {QStringLiteral("rate"), 12.5}},
                 {{QStringLiteral("receiptNo"), QStringLiteral("RCP-2")},
                  {QStringLiteral("total"), QStringLiteral("-1234.5")}}};
    const QString path = savePdf(QStringLiteral("report.pdf"), run(PdfReportApi::generateTableReportBytes(data)));
    const QStringList pages = pagesOf(path);
    QCOMPARE(pages.size(), 1);
    for (const QString& expected :
         {QStringLiteral("Kampala Hardware"), QStringLiteral("Sales Report"), QStringLiteral("12 Kampala Road"),
          QStringLiteral("Date: 05/03/2025 14:07"), QStringLiteral("Status: Paid Method: Cash"),
          QStringLiteral("Document Post. Date BP Details Qty Method Status Amount Rate"),
          QStringLiteral("RCP-1 Grace 3 -1,234.50 12.5"), QStringLiteral("RCP-2 -1234.5"), QStringLiteral("Page 1 of 1")}) {
        QVERIFY2(pages[0].contains(expected), qPrintable(expected + QStringLiteral("\n---\n") + pages[0]));
    }
    // The e-mail alone, without separators; no running header on page 1.
    QVERIFY(pages[0].contains(QStringLiteral("\nshop@example.com")) || pages[0].contains(QStringLiteral(" shop@example.com\n")));
    QVERIFY(!pages[0].contains(QStringLiteral("|")));
    QVERIFY(!pages[0].contains(QStringLiteral("Kampala Hardware - Sales Report")));
    const QImage page = pdf_tools::renderPage(path, 1, 150, m_dir.filePath(QStringLiteral("report.png")));
    QVERIFY(pdf_tools::pixelsNear(page, QColor(0xb9, 0x1c, 0x1c)) > 10);

    // Only the text form in the money column: no red.
    data.rows.removeFirst();
    data.filters.clear();
    const QString plain = savePdf(QStringLiteral("report-plain.pdf"), run(PdfReportApi::generateTableReportBytes(data)));
    QCOMPARE(pdf_tools::pixelsNear(pdf_tools::renderPage(plain, 1, 150, m_dir.filePath(QStringLiteral("plain.png"))),
                        QColor(0xb9, 0x1c, 0x1c)),
             0);
    // The colon marks a filter; the column heading reads "Status" without one and is still on the
    // page.
    QVERIFY(!pagesOf(plain).first().contains(QStringLiteral("Status:")));
}

void PdfDocumentsTest::reportOverThreePages() {
    TableReportData data;
    data.letterhead.name = QStringLiteral("Kampala Hardware");
    data.title = QStringLiteral("Stock Report");
    data.columns = {column("name", "Item", 3, ReportColumn::Alignment::left, false, true),
                    column("value", "Value", 1, ReportColumn::Alignment::right, true, false)};
    for (int i = 1; i <= 45; ++i) {
        data.rows.append({{QStringLiteral("name"), QStringLiteral("Row %1").arg(i)}, {QStringLiteral("value"), i * 1000}});
    }
    const QString path = savePdf(QStringLiteral("long-report.pdf"), run(PdfReportApi::generateTableReportBytes(data)));
    const QStringList pages = pagesOf(path);
    QCOMPARE(pages.size(), 3);
    QVERIFY(pages[0].contains(QStringLiteral("Page 1 of 3")));
    QVERIFY(pages[1].contains(QStringLiteral("Kampala Hardware - Stock Report")));
    QCOMPARE(pages[1].count(QStringLiteral("Page 2 of 3")), 2);
    // appendTable ties the column heads to the first row, so they are not repeated on later pages.
    QVERIFY(!pages[1].contains(QStringLiteral("Item Value")));
    QVERIFY(pages[2].contains(QStringLiteral("Row 45 45,000.00")));
}

void PdfDocumentsTest::reportLogos() {
    TableReportData data;
    data.letterhead.name = QStringLiteral("Kampala Hardware");
    data.title = QStringLiteral("Sales Report");
    data.columns = defaultReportColumns();
    // The prefix up to the comma has to be cut off by decodeLogoData. The colour is not among
    // those of the canvas, so pixels near it come from the logo.
    data.letterhead.logo = QStringLiteral("data:image/png;base64,") + pngBase64(40, 40, QColor(0x12, 0x34, 0x56));
    const QString withLogo = savePdf(QStringLiteral("logo.pdf"), run(PdfReportApi::generateTableReportBytes(data)));
    QVERIFY(pdf_tools::pixelsNear(pdf_tools::renderPage(withLogo, 1, 72, m_dir.filePath(QStringLiteral("logo.png"))),
                       QColor(0x12, 0x34, 0x56), 4) > 100);
    // The blanks and the "!" make strict decoding fail, which counts as having no logo: the report
    // is still made.
    data.letterhead.logo = QStringLiteral("not base64 at all!");
    QVERIFY(!run(PdfReportApi::generateTableReportBytes(data)).isEmpty());
    // Valid Base64 but no image: the bytes decode, QImage cannot read them, and the strict check
    // in letterhead() ends the report with an exception.
    data.letterhead.logo = QString::fromLatin1(QByteArray("no picture here").toBase64());
    QVERIFY(failureOf(PdfReportApi::generateTableReportBytes(data)) != nullptr);
}

QTEST_MAIN(PdfDocumentsTest)
#include "pdf_documents_test.moc"
