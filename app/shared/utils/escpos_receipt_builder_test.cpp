// The ESC/POS streams byte for byte: paper widths, text clean-up and
// encoding, column fitting and wrapping, two-column lines, amounts, the
// barcode and logo commands, the three record receipts, the test page, and
// the messages when no printer is set.

#include "app/shared/utils/escpos_receipt_builder.hpp"
#include "app/shared/utils/date_formatter.hpp"
#include "app/shared/utils/testing/pdf_tools.hpp"
#include "app/shared/utils/thermal_receipt_printer.hpp"
#include "app/tests/support/run.hpp"

#include <QImage>
#include <QTest>

namespace {

// Takes ints so that lengths and command bytes can be listed alike; each is cut to one byte.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) {
        out.append(static_cast<char>(v));
    }
    return out;
}

// Works out the padding apart from EscPosWriter::pair, so the expected rows do not lean on the
// code under test. Label and value together must be shorter than the width.
QString pairLine(const QString& label, const QString& value, int width) {
    return label + QString(width - label.size() - value.size(), QLatin1Char(' ')) + value;
}

// Sets no logo and no contact details, so the letterhead is the name alone; the tests that compare
// the start of a receipt rely on that.
BusinessSettingsRecord shop(int paper = 80) {
    BusinessSettingsRecord s;
    s.businessName = QStringLiteral("Kampala Hardware");
    s.receiptPaperWidthMm = paper;
    s.receiptPrinterUrl = QStringLiteral("tcp://127.0.0.1:1");
    return s;
}

// Sets neither discount nor tax, so the difference between the two arguments decides whether
// Balance, Change or neither is printed. The item's fourth value is the line total that appears on
// the receipt.
PosSaleRecord sale(double total, double paid) {
    PosSaleRecord s;
    s.receiptNumber = QStringLiteral("RCP-0001");
    s.createdAt = QDateTime(QDate(2025, 3, 1), QTime(10, 0));
    s.subtotal = total;
    s.totalAmount = total;
    s.amountPaid = paid;
    s.items = {{QStringLiteral("Hammer"), 2, 22500, 45000}};
    return s;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data supplies rows for the slot of
// the same name without that ending, which then runs once per row and reads the columns with
// QFETCH.
class EscPosReceiptTest : public QObject {
    Q_OBJECT

private slots:
    void layoutByPaperWidth_data();
    void layoutByPaperWidth();
    void textHelpers();
    void pairs_data();
    void pairs();
    void amounts_data();
    void amounts();
    void barcode();
    void logo();
    void saleReceiptFrameAndRows();
    void itemsWrapAndGaps();
    void documentAndPurchaseReceipts();
    void testPage();
    void missingPrinterMessages();
};

void EscPosReceiptTest::layoutByPaperWidth_data() {
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("chars");
    QTest::addColumn<int>("logo");
    QTest::addColumn<QString>("header");
    // The gaps follow from the columns. At 58 mm ITEM is padded by 13 to 17, a separator follows
    // and QTY is padded by 1 to 4, which makes 15 spaces; a separator and 4 more before TOTAL make
    // 5.
    QTest::newRow("58") << 58 << 32 << 176 << QStringLiteral("ITEM%1QTY%2TOTAL").arg(QString(15, ' '), QString(5, ' '));
    QTest::newRow("76") << 76 << 42 << 240 << QStringLiteral("ITEM%1QTY%2TOTAL").arg(QString(24, ' '), QString(6, ' '));
    QTest::newRow("80") << 80 << 48 << 240 << QStringLiteral("ITEM%1QTY%2TOTAL").arg(QString(30, ' '), QString(6, ' '));
    // A width that is not offered must give the same values as 80.
    QTest::newRow("57 is 80") << 57 << 48 << 240 << QStringLiteral("ITEM%1QTY%2TOTAL").arg(QString(30, ' '), QString(6, ' '));
    QTest::newRow("0 is 80") << 0 << 48 << 240 << QStringLiteral("ITEM%1QTY%2TOTAL").arg(QString(30, ' '), QString(6, ' '));
}

void EscPosReceiptTest::layoutByPaperWidth() {
    QFETCH(int, setting);
    QFETCH(int, chars);
    QFETCH(int, logo);
    QFETCH(QString, header);
    // Goes through paperWidth, so the fallback is tested together with the tables it selects.
    const int paper = escpos::paperWidth(shop(setting));
    QCOMPARE(escpos::charsPerLine(paper), chars);
    QCOMPARE(escpos::logoWidthLimit(paper), logo);
    const ReceiptTableWidths w = escpos::tableWidths(paper);
    // The 2 stands for the separating spaces; a column changed without charsPerLine fails here.
    QCOMPARE(w.item + w.quantity + w.total + 2, chars);
    QCOMPARE(header.size(), chars);
    const QByteArray receipt = EscPosReceiptBuilder(sale(1, 1), shop(setting)).build();
    // Bold must go on right before the heading and off right after it.
    QVERIFY(receipt.contains(bytes({0x1B, 0x45, 0x01}) + header.toLatin1() + "\n" + bytes({0x1B, 0x45, 0x00})));
    QVERIFY(receipt.contains(QByteArray(chars, '-') + "\n"));
    QCOMPARE(escpos::paperWidth(std::nullopt), 80);
}

void EscPosReceiptTest::textHelpers() {
    // Clean-up: typographic forms, control characters (no cut or drawer
    // command can hide in a name), surrounding whitespace.
    QCOMPARE(escpos::clean(QStringLiteral("  Mama\u2019s \u201Cbest\u201D \u2013 shop\u2014 ")),
             QStringLiteral("Mama's \"best\" - shop-"));
    // The explicit 13 carries the text past the zero byte, and the split literals keep "\x00" from
    // taking the following B as a hex digit. Each control character gives one space, and the last
    // is trimmed.
    QCOMPARE(escpos::clean(QString::fromLatin1(QByteArray("Ann\x1d" "VB" "\x00" "Bee\x1b" "p\x7f", 13))),
             QStringLiteral("Ann VB Bee p"));
    // One byte per code unit; above 0xFF a "?" (a surrogate pair gives two).
    QCOMPARE(escpos::encode(QStringLiteral("Caf\u00e9 \u20ac \U0001F600")), QByteArray("Caf\xe9 ? ??"));

    // At width 8 a short text is padded by two and a long one is cut to 7 characters and a space;
    // at width 1 that space has no room.
    QCOMPARE(escpos::fitLeft(QStringLiteral("Hammer"), 8), QStringLiteral("Hammer  "));
    QCOMPARE(escpos::fitLeft(QStringLiteral("Screwdriver"), 8), QStringLiteral("Screwdr "));
    QCOMPARE(escpos::fitLeft(QStringLiteral("Saw"), 1), QStringLiteral("S"));
    // Padding goes on the left, and a text that is too long keeps its last characters.
    QCOMPARE(escpos::fitRight(QStringLiteral("12"), 4), QStringLiteral("  12"));
    QCOMPARE(escpos::fitRight(QStringLiteral("1,234,567"), 5), QStringLiteral("4,567"));

    // Runs of spaces collapse to one. "claw hammer" is exactly 11 long, the longest line that
    // still fits.
    QCOMPARE(escpos::wrap(QStringLiteral(" Heavy   duty  claw hammer "), 11),
             QStringList({QStringLiteral("Heavy duty"), QStringLiteral("claw hammer")}));
    // A word over the width is not split; the table row cuts it later.
    QCOMPARE(escpos::wrap(QStringLiteral("Supercalifragilistic x"), 5),
             QStringList({QStringLiteral("Supercalifragilistic"), QStringLiteral("x")}));
    // Blank text still gives one line, which an item's numbers need.
    QCOMPARE(escpos::wrap(QStringLiteral("   "), 5), QStringList({QString()}));

    QCOMPARE(escpos::quantityText(2), QStringLiteral("2"));
    QCOMPARE(escpos::quantityText(3.0), QStringLiteral("3"));
    QCOMPARE(escpos::quantityText(1.25), QStringLiteral("1.25"));
    // Written with three decimals first: 1.0004 below becomes "1.000" and then loses its zeros and
    // the point.
    QCOMPARE(escpos::quantityText(1.0 / 3), QStringLiteral("0.333"));
    QCOMPARE(escpos::quantityText(1.0004), QStringLiteral("1"));
}

void EscPosReceiptTest::pairs_data() {
    QTest::addColumn<int>("paper");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("line");
    QTest::newRow("fits") << 80 << "Paid" << "UGX 5,000" << pairLine("Paid", "UGX 5,000", 48);
    // 15 + 16 = 31 of 32 columns: the longest pair that is printed whole, with a single space.
    QTest::newRow("one space left") << 58 << QString(15, 'a') << QString(16, 'b')
                                    << QString(15, 'a') + " " + QString(16, 'b');
    // The label fills its half of 24, so the value gets 23, and 24 + 1 + 23 = 48.
    QTest::newRow("both cut") << 80 << QString(30, 'L') << QString(30, 'V')
                              << QString(24, 'L') + " " + QString(23, 'V');
    // The label is shorter than its half of 16, so the value keeps all 16 and the line ends at 20
    // of 32 columns.
    QTest::newRow("short label, long value") << 58 << "Ref" << QString(40, 'v') << "Ref " + QString(16, 'v');
}

void EscPosReceiptTest::pairs() {
    QFETCH(int, paper);
    QFETCH(QString, label);
    QFETCH(QString, value);
    QFETCH(QString, line);
    // The routine through a subclass that reaches it.
    struct Probe : EscPosWriter {
        using EscPosWriter::EscPosWriter;
        QByteArray of(const QString& l, const QString& v) {
            pair(l, v);
            return bytes();
        }
    };
    const QByteArray got = Probe(paper).of(label, value);
    QCOMPARE(QString::fromLatin1(got), line + "\n");
    // The newline takes no column, hence the 1 less.
    QVERIFY(got.size() - 1 <= escpos::charsPerLine(paper));
}

void EscPosReceiptTest::amounts_data() {
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("text");
    QTest::newRow("grouped") << 1234567.0 << "1,234,567";
    // Rounding halves to even would give 2 here and -2 in the next row.
    QTest::newRow("half up") << 2.5 << "3";
    QTest::newRow("negative half away from zero") << -2.5 << "-3";
    QTest::newRow("below half") << 999.49 << "999";
    QTest::newRow("negative grouped") << -45000.0 << "-45,000";
    // Rounds to negative zero, which must print without a minus sign.
    QTest::newRow("rounds to zero") << -0.4 << "0";
}

void EscPosReceiptTest::amounts() {
    QFETCH(double, amount);
    QFETCH(QString, text);
    QCOMPARE(escpos::wholeAmount(amount), text);
}

void EscPosReceiptTest::barcode() {
    const QByteArray head = bytes({0x1D, 0x48, 0x02, 0x1D, 0x68, 0x40, 0x1D, 0x77, 0x02, 0x1D, 0x6B, 0x49});
    // The data opens with code set B ("{B"), counted in n.
    QCOMPARE(escpos::barcodeBytes(QStringLiteral("RCP/24 001")), head + bytes({10}) + "{BRCP24001\n");
    // No usable character remains, so not even the start of the command is sent.
    QCOMPARE(escpos::barcodeBytes(QStringLiteral("/ #")), QByteArray());
    // The longest text that fits: 253 characters and the two bytes of the code set make 255, the
    // most one byte can count.
    QCOMPARE(escpos::barcodeBytes(QString(253, 'A')), head + bytes({255}) + "{B" + QByteArray(253, 'A') + "\n");
    // A cut number would scan as another: no barcode at all.
    QCOMPARE(escpos::barcodeBytes(QString(254, 'A')), QByteArray());
    // The blank lines around a missing barcode stay.
    PosSaleRecord s = sale(1, 1);
    // Holds no character the barcode accepts, so the style resets, two newlines and the rule
    // follow the name directly.
    s.receiptNumber = QStringLiteral("///");
    QVERIFY(EscPosReceiptBuilder(s, shop()).build().contains("Hardware\n" + bytes({0x1D, 0x21, 0x00, 0x1B, 0x45, 0x00}) +
                                                             "\n\n" + QByteArray(48, '-')));
}

void EscPosReceiptTest::logo() {
    // Left half black, right half white: each row is FF 00 ...
    QImage image(100, 10, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 48; ++x) {
            image.setPixel(x, y, qRgb(0, 0, 0));
        }
    }
    const QByteArray raster = escpos::logoRasterBytes(pdf_tools::pngBase64(image), 240);
    // 96 dots (a multiple of 8), 12 bytes a row, 10 rows after scaling 100 -> 96.
    QCOMPARE(raster.left(8), bytes({0x1D, 0x76, 0x30, 0x00, 12, 0, 10, 0}));
    // 8 bytes of command, then 12 bytes for each of the 10 rows.
    QCOMPARE(raster.size(), 8 + 12 * 10);
    // Scaling moves the edge from dot 48 to about 46, inside the sixth byte. The first and last
    // byte of the row lie clear of the smoothed edge and can be compared exactly.
    QCOMPARE(static_cast<unsigned char>(raster.at(8)), 0xFF);
    QCOMPARE(static_cast<unsigned char>(raster.at(8 + 11)), 0x00);
    // A data-URL prefix decodes the same.
    QCOMPARE(escpos::logoRasterBytes(QStringLiteral("data:image/png;base64,") + pdf_tools::pngBase64(image), 240), raster);

    QImage wide(1000, 50, QImage::Format_RGB32);
    wide.fill(Qt::white);
    const QByteArray narrow = escpos::logoRasterBytes(pdf_tools::pngBase64(wide), 176);
    // 1000 dots are limited to 176, which is 22 bytes, and 50 rows shrink to 8.8, rounded to 9.
    QCOMPARE(narrow.left(8), bytes({0x1D, 0x76, 0x30, 0x00, 22, 0, 9, 0}));

    // Fewer than 8 dots round down to a width of 0.
    QImage tiny(7, 7, QImage::Format_RGB32);
    tiny.fill(Qt::black);
    // Already 8 dots wide, so its 70000 rows are kept and exceed the 65535 that two bytes can
    // count.
    QImage tall(8, 70000, QImage::Format_RGB32);
    tall.fill(Qt::black);
    // Five ways to have no logo: no text, invalid base64, valid base64 that is not an image, too
    // narrow and too tall.
    for (const QString& none : {QString(), QStringLiteral("not base64!"), QString::fromLatin1(QByteArray("text").toBase64()),
                                pdf_tools::pngBase64(tiny), pdf_tools::pngBase64(tall)}) {
        QCOMPARE(escpos::logoRasterBytes(none, 240), QByteArray());
    }
    // The receipt carries the logo and one blank line before the name.
    BusinessSettingsRecord settings = shop();
    settings.logoData = pdf_tools::pngBase64(image);
    QVERIFY(EscPosReceiptBuilder(sale(1, 1), settings).build().contains(bytes({0x1B, 0x61, 0x01}) + raster + "\n" +
                                                                        bytes({0x1B, 0x45, 0x01})));
}

void EscPosReceiptTest::saleReceiptFrameAndRows() {
    // Paid 5,000 over the total, so Change appears and Balance must not.
    const QByteArray receipt = EscPosReceiptBuilder(sale(45000, 50000), shop()).build();
    const QByteArray start = bytes({0x1B, 0x40, 0x1B, 0x74, 0x10, 0x1B, 0x61, 0x01, 0x1B, 0x45, 0x01, 0x1D, 0x21, 0x10}) +
                             "Kampala Hardware\n" + bytes({0x1D, 0x21, 0x00, 0x1B, 0x45, 0x00}) + "\n" +
                             escpos::barcodeBytes(QStringLiteral("RCP-0001"));
    QVERIFY(receipt.startsWith(start));
    QVERIFY(receipt.endsWith(bytes({0x1B, 0x4D, 0x01}) + "Powered by Veltmark\n" + bytes({0x1B, 0x4D, 0x00}) + "\n\n" +
                             bytes({0x1D, 0x56, 0x42, 0x00})));
    // Looks for a full row of 48 columns, so the stream must be for 80 mm paper. A row also counts
    // when command bytes, not a newline, stand before it.
    const auto has = [&](const QByteArray& stream, const QString& label, const QString& value) {
        return stream.contains("\n" + pairLine(label, value, 48).toLatin1() + "\n") ||
               stream.contains(pairLine(label, value, 48).toLatin1() + "\n");
    };
    QVERIFY(has(receipt, "Date", "1st Mar, 2025"));
    QVERIFY(has(receipt, "Customer", "Walk-in"));
    // The code UGX comes from CurrencyFormatter::activeCurrencyCode(); this test sets no currency
    // itself.
    QVERIFY(has(receipt, "Change", "UGX 5,000"));
    QVERIFY(!receipt.contains("Balance"));
    QVERIFY(receipt.contains(bytes({0x1B, 0x45, 0x01}) + pairLine("TOTAL", "UGX 45,000", 48).toLatin1() + "\n" +
                             bytes({0x1B, 0x45, 0x00})));

    PosSaleRecord owing = sale(45000, 40000);
    // Exactly at the bound of 0.01, so the row appears, with a whole amount of 0.
    owing.discountAmount = 0.01;
    // Just under the bound: no VAT row, although a rate is set.
    owing.taxAmount = 0.009;
    // The escape byte in the name must reach the receipt as a space, so that 1B 70 does not occur
    // in the stream.
    owing.customerName = QStringLiteral("Ann\x1b\x70");
    BusinessSettingsRecord settings = shop();
    settings.vatRate = 18;
    const QByteArray second = EscPosReceiptBuilder(owing, settings).build();
    QVERIFY(has(second, "Balance", "UGX 5,000"));
    QVERIFY(!second.contains("Change"));
    QVERIFY(has(second, "Discount", "-UGX 0"));
    QVERIFY(!second.contains("VAT"));
    QVERIFY(has(second, "Customer", "Ann p"));
    QVERIFY(!second.contains(bytes({0x1B, 0x70})));
    // Over the bound now: the label shows the rate when there are settings and plain VAT when
    // there are none.
    owing.taxAmount = 8100;
    QVERIFY(has(EscPosReceiptBuilder(owing, settings).build(), "VAT 18%", "UGX 8,100"));
    QVERIFY(has(EscPosReceiptBuilder(owing, std::nullopt).build(), "VAT", "UGX 8,100"));

    // With neither settings nor items, the fixed name and the empty-list message must appear.
    PosSaleRecord empty = sale(0, 0);
    empty.items.clear();
    QVERIFY(EscPosReceiptBuilder(empty, std::nullopt).build().contains("VELTMARK\n"));
    // Default spacing has to be back before the message.
    QVERIFY(EscPosReceiptBuilder(empty, std::nullopt).build().contains(bytes({0x1B, 0x32}) + "No line items returned.\n"));
}

void EscPosReceiptTest::itemsWrapAndGaps() {
    PosSaleRecord s = sale(3, 3);
    // Three cases for the 17 columns of 58 mm paper: a name of 18 characters that wraps, an empty
    // name, and one word longer than the column.
    s.items = {{QStringLiteral("Galvanised roofing"), 1.25, 0, 1000},
               {QStringLiteral(""), 3, 0, 30},
               {QString(40, 'W'), 1, 0, 5}};
    const QByteArray r58 = EscPosReceiptBuilder(s, shop(58)).build();
    // Two rows, the numbers only on the first, spacing reset before the
    // second row and set again after the item.
    const QByteArray first = "Galvanised" + QByteArray(7, ' ') + " " + "1.25" + " " + "    1,000" + "\n";
    QVERIFY2(r58.contains(first + bytes({0x1B, 0x32}) + "roofing\n" + bytes({0x1B, 0x33, 0x22}) +
                          bytes({0x1B, 0x4A, 0x0C})),
             r58.toHex(' ').constData());
    // The empty name's row is trimmed: the numbers start at the margin.
    QVERIFY(r58.contains(bytes({0x1B, 0x4A, 0x0C}) + "3" + QByteArray(8, ' ') + "30\n"));
    // Three items have two gaps: none before the first, none after the last.
    QCOMPARE(r58.count(bytes({0x1B, 0x4A, 0x0C})), 2);

    const QByteArray r80 = EscPosReceiptBuilder(s, shop(80)).build();
    // Of the 40 letters 29 remain, followed by the space that ends a cut text and the column
    // separator; the quantity is padded to 6.
    QVERIFY(r80.contains(QByteArray(29, 'W') + "  " + QByteArray(5, ' ') + "1"));
}

void EscPosReceiptTest::documentAndPurchaseReceipts() {
    DocumentRecord d;
    d.documentType = QStringLiteral("quotation");
    d.documentNumber = QStringLiteral("QT-7");
    // Exactly at the document bound, which has to be exceeded, so no Discount row appears.
    d.discountAmount = 0.0001;
    d.taxAmount = 500;
    d.pricesIncludeTax = true;
    d.totalAmount = 1000;
    d.amountPaid = 200;
    d.issueDate = QDateTime(QDate(2025, 1, 2), QTime(9, 0));
    const QByteArray doc = EscPosDocumentReceiptBuilder(d, shop()).build();
    QVERIFY(doc.contains(pairLine("Quotation", "QT-7", 48).toLatin1()));
    QVERIFY(doc.contains(pairLine("Date", "2nd Jan, 2025", 48).toLatin1()));
    QVERIFY(!doc.contains("Discount"));
    QVERIFY(doc.contains(pairLine("Tax (Incl.)", "UGX 500", 48).toLatin1()));
    QVERIFY(doc.contains(pairLine("Balance", "UGX 800", 48).toLatin1()));
    QVERIFY(!doc.contains("Change"));
    QVERIFY(doc.contains("Thanks for choosing us\n"));
    // A type the builder does not list is trimmed and gets a capital first letter.
    d.documentType = QStringLiteral("  proforma ");
    d.pricesIncludeTax = false;
    const QByteArray other = EscPosDocumentReceiptBuilder(d, shop()).build();
    QVERIFY(other.contains(pairLine("Proforma", "QT-7", 48).toLatin1()));
    QVERIFY(other.contains("Tax / VAT"));
    // An empty type counts as an invoice.
    d.documentType.clear();
    QVERIFY(EscPosDocumentReceiptBuilder(d, shop()).build().contains(pairLine("Invoice", "QT-7", 48).toLatin1()));

    PurchaseOrderRecord o;
    // displayId() makes "PO-" and the first eight characters in upper case from this; the heading
    // row and the barcode must both carry that text.
    o.id = QStringLiteral("0a1b2c3d-4e5f-4000-8000-000000000000");
    o.status = QStringLiteral("Ordered");
    o.deliveryFee = 2000;
    o.subtotal = 10000;
    o.total = 12000;
    // Set by hand because the purchase builder prints this field instead of deriving it from total
    // and paid amount.
    o.balanceDue = 12000;
    o.expectedDate = QDateTime(QDate(2025, 4, 3), QTime(0, 0));
    const QByteArray po = EscPosPurchaseReceiptBuilder(o, shop()).build();
    QCOMPARE(o.displayId(), QStringLiteral("PO-0A1B2C3D"));
    QVERIFY(po.contains(pairLine("PURCHASE ORDER", "PO-0A1B2C3D", 48).toLatin1()));
    QVERIFY(po.contains(escpos::barcodeBytes(QStringLiteral("PO-0A1B2C3D"))));
    QVERIFY(po.contains(pairLine("Expected", "3rd Apr, 2025", 48).toLatin1()));
    // No supplier name was set, so the value falls back to the same word as the label.
    QVERIFY(po.contains(pairLine("Supplier", "Supplier", 48).toLatin1()));
    QVERIFY(!po.contains("Ref / Inv #"));
    QVERIFY(po.contains(pairLine("Status", "Ordered", 48).toLatin1()));
    QVERIFY(po.contains(pairLine("Delivery Fee", "UGX 2,000", 48).toLatin1()));
    QVERIFY(po.contains(pairLine("Balance Due", "UGX 12,000", 48).toLatin1()));
    QVERIFY(po.contains("No items in purchase order.\n"));
    QVERIFY(po.contains("Goods Receiving / Purchase Order\n"));
}

void EscPosReceiptTest::testPage() {
    BusinessSettingsRecord settings = shop(58);
    // The é has a single byte, E9, and must survive; the escape byte must become a space, and the
    // outer spaces must go.
    settings.businessName = QStringLiteral("  Caf\u00e9\x1b\x70 ");
    const QByteArray page = EscPosTestReceiptBuilder(settings).build();
    const QByteArray rule(32, '-');
    const QByteArray expected = bytes({0x1B, 0x40, 0x1B, 0x74, 0x10, 0x1B, 0x61, 0x01, 0x1B, 0x45, 0x01}) +
                                "VELTMARK POS\n" + bytes({0x1B, 0x45, 0x00}) + "ESC/POS TEST PRINT\n" + rule + "\n" +
                                "Caf\xe9 p\n" + "58mm thermal receipt\n" +
                                DateFormatter::formatWithOrdinal(QDateTime::currentDateTime()).toLatin1() + "\n" + rule +
                                "\n" + bytes({0x1B, 0x61, 0x00}) + "Printer configured successfully.\n" +
                                "Text, feed, and cut commands OK.\n" + rule + "\n" + bytes({0x1B, 0x61, 0x01}) +
                                "Powered by Veltmark\n\n\n" + bytes({0x1D, 0x56, 0x42, 0x00});
    // Compared as hex so that a failure shows the command bytes.
    QCOMPARE(page.toHex(' '), expected.toHex(' '));

    // On a receipt clean() would make this apostrophe plain, but the test page does not call it
    // and refuses the character.
    settings.businessName = QStringLiteral("Mama\u2019s");
    try {
        EscPosTestReceiptBuilder(settings).build();
        QFAIL("a name the printer cannot print was accepted");
    } catch (const ThermalPrinterException& e) {
        QCOMPARE(e.message(), QStringLiteral("The business name has characters the receipt printer cannot print."));
    }
}

void EscPosReceiptTest::missingPrinterMessages() {
    BusinessSettingsRecord blank;
    // A name of spaces must count as no printer.
    blank.receiptPrinterName = QStringLiteral("   ");
    // Runs the task and returns the exception's text. An empty string means that nothing was
    // thrown, which fails the comparisons below.
    const auto message = [](QCoro::Task<void>&& task) {
        try {
            run(std::move(task));
        } catch (const ThermalPrinterException& e) {
            return e.message();
        }
        return QString();
    };
    // The wording depends on the call: the sale receipt speaks of auto print, the test page of a
    // test run.
    QCOMPARE(message(ThermalReceiptPrinter::printSaleReceipt(sale(1, 1), std::nullopt)),
             QStringLiteral("Select a receipt printer in Settings before enabling auto print."));
    QCOMPARE(message(ThermalReceiptPrinter::printDocumentReceipt(DocumentRecord{}, blank)),
             QStringLiteral("Select a receipt printer in Settings before printing."));
    QCOMPARE(message(ThermalReceiptPrinter::printPurchaseReceipt(PurchaseOrderRecord{}, std::nullopt)),
             QStringLiteral("Select a receipt printer in Settings before printing."));
    QCOMPARE(message(ThermalReceiptPrinter::printTestReceipt(blank)),
             QStringLiteral("Select a receipt printer before running a test print."));
}

// Supplies main() with an application object. The .moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(EscPosReceiptTest)
#include "escpos_receipt_builder_test.moc"
