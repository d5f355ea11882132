// The first pages of a sale's PDF invoice and of a table report as a
// person sees them (pdftoppm): output/invoice.png and output/report.png in
// VELTMARK_SCREENSHOT_DIR (docs/screenshots of the source tree by default).
// Each picture holds its text, its accent bar and no blank page.

#include "app/shared/utils/pdf_invoice_api.hpp"
#include "app/shared/utils/pdf_report_api.hpp"
#include "app/shared/utils/testing/pdf_tools.hpp"
#include "app/tests/support/run.hpp"

#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Picks the folder the pictures are written to and creates it. The screenshot variable wins;
// without it the folder lies under the source tree named by VELTMARK_SOURCE_DIR.
QString outputDir() {
    QString base = qEnvironmentVariable("VELTMARK_SCREENSHOT_DIR");
    // An unset variable and one set to nothing both read as an empty string, so both take the
    // default.
    if (base.isEmpty()) {
        base = QDir(qEnvironmentVariable("VELTMARK_SOURCE_DIR")).filePath(QStringLiteral("docs/screenshots"));
    }
    const QString dir = QDir(base).filePath(QStringLiteral("output"));
    // mkpath also creates missing parents and accepts a folder that is already there, so repeated
    // runs reuse it.
    QDir().mkpath(dir);
    return dir;
}

/// A small round logo in the accent colour, as a business would upload.
QString logo() {
    QImage image(96, 96, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it must be filled before drawing; the transparent
    // fill also keeps the corners around the circle clear.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x0e, 0xa5, 0xe9));
    p.setPen(Qt::NoPen);
    // The circle leaves a margin of 4 pixels on each side: 4 + 88 + 4 = 96. It is drawn without an
    // outline, and the white pen is set only afterwards, for the letters.
    p.drawEllipse(4, 4, 88, 88);
    p.setPen(Qt::white);
    QFont f;
    f.setPixelSize(44);
    f.setBold(true);
    p.setFont(f);
    p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("KH"));
    // The painter has to be finished before the image is encoded, because it is still active on
    // the image until then.
    p.end();
    return QStringLiteral("data:image/png;base64,") + pdf_tools::pngBase64(image);
}

} // namespace

class OutputScreenshotTest : public QObject {
    Q_OBJECT

private slots:
    void invoiceAndReportPages();
};

// Both halves take the same path: fill the data, generate the PDF bytes, save them to a file,
// render page 1 to a PNG, then check the picture and the PDF's text.
void OutputScreenshotTest::invoiceAndReportPages() {
    // The PDFs live here and go away with this object at the end of the slot; the PNGs go to the
    // output folder and stay.
    QTemporaryDir work;
    const QString out = outputDir();

    PdfInvoiceData sale;
    sale.customerAddress = QStringLiteral("Plot 4, Jinja Road, Kampala");
    sale.businessAddress = QStringLiteral("12 Kampala Road, Kampala");
    sale.businessEmail = QStringLiteral("sales@kampalahardware.example");
    sale.businessLogo = logo();
    sale.businessName = QStringLiteral("Kampala Hardware");
    sale.businessPhone = QStringLiteral("+256 700 123456");
    sale.businessWebsite = QStringLiteral("www.kampalahardware.example");
    sale.customerName = QStringLiteral("Grace Nakato");
    sale.customerPhone = QStringLiteral("+256 701 555010");
    sale.documentNumber = QStringLiteral("INV-00001");
    sale.status = QStringLiteral("Partial");
    sale.issueDate = QDateTime(QDate(2025, 3, 5), QTime(9, 30));
    sale.dueDate = QDateTime(QDate(2025, 4, 4), QTime(0, 0));
    sale.items = {
        {{QStringLiteral("name"), QStringLiteral("Claw hammer, 16 oz, fibreglass handle")},
         {QStringLiteral("qty"), 2}, {QStringLiteral("price"), 45000}, {QStringLiteral("total"), 90000}},
        {{QStringLiteral("name"), QStringLiteral("Roofing nails (kg)")},
         {QStringLiteral("qty"), 2.5}, {QStringLiteral("price"), 8000}, {QStringLiteral("total"), 20000}},
        {{QStringLiteral("name"), QStringLiteral("Galvanised iron sheet, 3 m")},
         {QStringLiteral("qty"), 12}, {QStringLiteral("price"), 52000}, {QStringLiteral("total"), 624000}},
    };
    // The figures agree with each other, so keep them in step when changing an item. The lines add
    // up to 90000 + 20000 + 624000 = 734000; with delivery 15000, less discount 20000, plus tax
    // 132120 the total is 861120, and 500000 paid leaves 361120. The two payments below add up to
    // the amount paid.
    sale.subtotal = 734000;
    sale.deliveryFee = 15000;
    sale.discountAmount = 20000;
    sale.taxAmount = 132120;
    sale.amountPaid = 500000;
    sale.balanceDue = 361120;
    sale.payments = {{{QStringLiteral("method"), QStringLiteral("Mobile Money")},
                      {QStringLiteral("date"), QStringLiteral("5th Mar, 2025")},
                      {QStringLiteral("amount"), 300000}},
                     {{QStringLiteral("method"), QStringLiteral("Cash")},
                      {QStringLiteral("date"), QStringLiteral("6th Mar, 2025")},
                      {QStringLiteral("amount"), 200000}}};
    const QString invoicePdf = pdf_tools::save(work.path(), QStringLiteral("invoice.pdf"),
                                               run(PdfInvoiceApi::generateInvoiceBytes(sale)));
    const QImage invoice = pdf_tools::renderPage(invoicePdf, 1, 110, QDir(out).filePath(QStringLiteral("invoice.png")));
    QVERIFY(!invoice.isNull());
    QVERIFY(pdf_tools::pixelsNear(invoice, QColor(0x0e, 0xa5, 0xe9), 0) > 100);
    // The label is looked for in the PDF's own text, not in the picture.
    QVERIFY(pdf_tools::text(invoicePdf).contains(QStringLiteral("BALANCE DUE:")));

    TableReportData report;
    report.letterhead = {QStringLiteral("Kampala Hardware"), QStringLiteral("12 Kampala Road, Kampala"),
                         QStringLiteral("+256 700 123456"), QStringLiteral("sales@kampalahardware.example"),
                         QStringLiteral("www.kampalahardware.example"), logo()};
    report.title = QStringLiteral("Sales Report");
    // A fixed time keeps the picture the same from run to run.
    report.printedAt = QDateTime(QDate(2025, 3, 12), QTime(17, 45));
    report.columns = defaultReportColumns();
    report.filters = {{QStringLiteral("Status"), QStringLiteral("All")}, {QStringLiteral("Period"), QStringLiteral("This month")}};
    const QStringList customers = {QStringLiteral("Grace Nakato"), QStringLiteral("Walk-in"), QStringLiteral("Peter Okello"),
                                   QStringLiteral("Amina Hassan")};
    const QStringList methods = {QStringLiteral("Cash"), QStringLiteral("Mobile Money"), QStringLiteral("Card")};
    // Twelve rows, RCP-1040 to RCP-1051, dated 01/03 to 12/03. Four customers and three methods
    // cycle at different lengths, so no pair of them repeats within the table.
    for (int i = 0; i < 12; ++i) {
        report.rows.append({{QStringLiteral("receiptNo"), QStringLiteral("RCP-%1").arg(1040 + i)},
                            {QStringLiteral("date"), QStringLiteral("%1/03/2025").arg(i + 1, 2, 10, QLatin1Char('0'))},
                            {QStringLiteral("customer"), customers[i % customers.size()]},
                            {QStringLiteral("items"), 1 + i % 4},
                            {QStringLiteral("method"), methods[i % methods.size()]},
                            {QStringLiteral("status"), i == 5 ? QStringLiteral("Refunded") : QStringLiteral("Paid")},
                            {QStringLiteral("total"), i == 5 ? -45000.0 : 25000.0 + i * 12500.5}});
    }
    const QString reportPdf = pdf_tools::save(work.path(), QStringLiteral("report.pdf"),
                                              run(PdfReportApi::generateTableReportBytes(report)));
    const QImage page = pdf_tools::renderPage(reportPdf, 1, 110, QDir(out).filePath(QStringLiteral("report.png")));
    QVERIFY(!page.isNull());
    // The report page is expected in landscape.
    QVERIFY(page.width() > page.height());
    QVERIFY(pdf_tools::pixelsNear(page, QColor(0x0e, 0xa5, 0xe9), 0) > 100);
    // This is the refund of row 5, which shows that the minus sign, the grouping and two decimals
    // reach the page.
    QVERIFY(pdf_tools::text(reportPdf).contains(QStringLiteral("-45,000.00")));
}

// Drawing the logo's letters needs fonts and so a GUI application object, which a guiless main
// would not create.
QTEST_MAIN(OutputScreenshotTest)
#include "output_screenshot_test.moc"
