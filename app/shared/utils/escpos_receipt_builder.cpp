/*
 * Turns sale, document and purchase records into ESC/POS bytes for a thermal printer. A record
 * builder's build() fills a Content with ready texts and passes it to receipt(), which emits
 * commands and lines in a fixed order through the small EscPosWriter methods; the test page writes
 * its lines itself. All output goes through raw() into m_bytes, and nothing clears it, so a second
 * build() on one object would return both printouts. Alignment, bold and spacing stay in force in
 * the printer until changed, so the order of the calls matters.
 */
#include "app/shared/utils/escpos_receipt_builder.hpp"

#include "app/shared/utils/currency_formatter.hpp"
#include "app/shared/utils/date_formatter.hpp"
#include "app/shared/utils/thermal_receipt_printer.hpp"

#include <QImage>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace escpos {

namespace {

const QByteArray kInit("\x1b\x40", 2);
const QByteArray kCodePage1252("\x1b\x74\x10", 3);
// The lengths are passed because this one ends in a zero byte, where a constructor without a
// length would stop.
const QByteArray kCut("\x1d\x56\x42\x00", 4);
/// The raster command counts rows in two bytes.
constexpr int kMaxRasterRows = 0xFFFF;
/// The barcode command counts its bytes, code-set selector included, in one byte.
constexpr int kMaxBarcodeBytes = 255;
/// CODE128 data starts with its code set: B holds letters, digits, "_" and "-".
const QByteArray kCodeSetB("{B");

// The list's own length sets the size, so a parameter of 0x00 is kept. The unnamed namespace lies
// inside escpos, which lets the writer methods below reach these helpers with the escpos:: prefix.
QByteArray command(std::initializer_list<unsigned char> bytes) {
    QByteArray out;
    for (unsigned char b : bytes) {
        out.append(static_cast<char>(b));
    }
    return out;
}

/// Control characters would reach the printer as commands.
QString blankControls(QString text) {
    // Replaced rather than removed, so words on either side stay apart: "Ann", 0x1B, "p" gives
    // "Ann p".
    for (QChar& c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            c = QLatin1Char(' ');
        }
    }
    return text;
}

} // namespace

// The result selects the line length, the columns and the logo limit together; a stored 57 gives
// 80 and so 48 characters a line.
int paperWidth(const std::optional<BusinessSettingsRecord>& settings) {
    const int width = settings ? settings->receiptPaperWidthMm : 80;
    return width == 58 || width == 76 ? width : 80;
}

// A width not listed counts as 80 mm paper, as it does in tableWidths, so the two agree for
// whatever a caller passes.
int charsPerLine(int paperWidthMm) {
    switch (paperWidthMm) {
    case 58:
        return 32;
    case 76:
        return 42;
    default:
        return 48;
    }
}

// The three columns and the two spaces between them fill one line: 17 + 4 + 9 + 2 = 32, 25 + 5 +
// 10 + 2 = 42, 30 + 6 + 10 + 2 = 48. Change them only together with charsPerLine.
ReceiptTableWidths tableWidths(int paperWidthMm) {
    switch (paperWidthMm) {
    case 58:
        return {17, 4, 9};
    case 76:
        return {25, 5, 10};
    default:
        return {30, 6, 10};
    }
}

// Both limits are multiples of 8, so a wider logo gets exactly the limit after the rounding in
// logoRasterBytes.
int logoWidthLimit(int paperWidthMm) {
    return paperWidthMm == 58 ? 176 : 240;
}

QString clean(const QString& text) {
    // Controls go first: one at the end is already a space when trimmed() runs, so it leaves no
    // gap.
    QString out = blankControls(text);
    // These characters lie above 0xFF, and encode would print them as "?".
    for (QChar& c : out) {
        switch (c.unicode()) {
        case 0x2018:
        case 0x2019:
            c = QLatin1Char('\'');
            break;
        case 0x201C:
        case 0x201D:
            c = QLatin1Char('"');
            break;
        case 0x2013:
        case 0x2014:
            c = QLatin1Char('-');
            break;
        default:
            break;
        }
    }
    return out.trimmed();
}

// Control characters pass through unchanged, which line() needs for its newline, so other text has
// to be cleaned before it gets here.
QByteArray encode(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        out.append(c.unicode() > 0xFF ? '?' : static_cast<char>(c.unicode()));
    }
    return out;
}

QString fitLeft(const QString& text, int width) {
    const QString t = clean(text);
    // An overlong text gives up one more character so that a space ends the column: "Screwdriver"
    // at width 8 becomes "Screwdr ". At width 1 there is no room for that space.
    if (t.size() > width) {
        return width <= 1 ? t.left(width) : t.left(width - 1) + QLatin1Char(' ');
    }
    return t.leftJustified(width, QLatin1Char(' '));
}

QString fitRight(const QString& text, int width) {
    const QString t = clean(text);
    if (t.size() > width) {
        return t.right(width);
    }
    return t.rightJustified(width, QLatin1Char(' '));
}

QStringList wrap(const QString& text, int width) {
    static const QRegularExpression kSpaces(QStringLiteral("\\s+"));
    const QStringList words = clean(text).split(kSpaces, Qt::SkipEmptyParts);
    // One empty line rather than none, so that item() still prints a row with the numbers of a
    // nameless item.
    if (words.isEmpty()) {
        return {QString()};
    }
    QStringList lines;
    QString current;
    // The 1 in the width check is the joining space. At width 11, "Heavy duty" takes 5 + 1 + 4 =
    // 10, "claw" would make it 15 and starts a new line, and "claw hammer" just fits.
    for (const QString& word : words) {
        if (current.isEmpty()) {
            current = word;
        } else if (current.size() + 1 + word.size() <= width) {
            current += QLatin1Char(' ') + word;
        } else {
            lines << current;
            current = word;
        }
    }
    // The last line is still pending when the words run out.
    lines << current;
    return lines;
}

QString quantityText(double quantity) {
    // Whole numbers leave here, so the loop that strips zeros cannot turn 10 into 1.
    if (std::isfinite(quantity) && quantity == std::floor(quantity)) {
        return QString::number(quantity, 'f', 0);
    }
    QString text = QString::number(quantity, 'f', 3);
    while (text.endsWith(QLatin1Char('0'))) {
        text.chop(1);
    }
    if (text.endsWith(QLatin1Char('.'))) {
        text.chop(1);
    }
    // A tiny negative such as -0.0001 is written "-0.000" and stripped to "-0".
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

QString wholeAmount(double amount) {
    // std::round takes halves away from zero, as the back end rounds cents.
    const double rounded = std::round(amount);
    // The sign is set aside so that the commas count digits only. It comes back from the rounded
    // value, so -0.4 prints "0".
    QString digits = QString::number(std::fabs(rounded), 'f', 0);
    // Goes from right to left, so an insert does not shift the positions still to come: 1234567
    // gets commas at 4 and then at 1. The test i > 0 keeps a comma off the front of 123.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3) {
        digits.insert(i, QLatin1Char(','));
    }
    return rounded < 0 ? QLatin1Char('-') + digits : digits;
}

QByteArray logoRasterBytes(const QString& logoData, int widthLimit) {
    QString text = logoData.trimmed();
    if (text.isEmpty()) {
        return {};
    }
    // A data URL has its base64 after the comma. Base64 itself contains no comma, so bare data is
    // used whole.
    if (const qsizetype comma = text.lastIndexOf(QLatin1Char(',')); comma >= 0) {
        text = text.mid(comma + 1);
    }
    // Without the abort flag Qt would skip invalid characters and decode the rest.
    const auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        return {};
    }
    const QImage source = QImage::fromData(decoded.decoded);
    if (source.isNull() || source.width() <= 0) {
        return {};
    }
    // Rounded down to whole bytes of 8 dots and not enlarged: 100 dots under a limit of 240 become
    // 96, and an image narrower than 8 dots becomes 0 and is dropped.
    const int width = std::min(widthLimit, source.width()) / 8 * 8;
    if (width <= 0) {
        return {};
    }
    // Keeps the proportions: 10 rows at 96 of 100 dots give 9.6, rounded to 10. The lower bound of
    // 1 keeps a very flat image from losing its only row.
    const int height = std::max(1, qRound(static_cast<double>(source.height()) * width / source.width()));
    if (height > kMaxRasterRows) {
        return {};
    }
    // This format stores a pixel as one QRgb, which the row cast below relies on.
    const QImage image = source.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) {
        return {};
    }
    const int bytesPerRow = (width + 7) / 8;
    // Bytes per row and rows follow, each low byte first: 12 and 10 go out as 0C 00 0A 00. The
    // data must be exactly their product in length, or the printer would take later text for
    // picture data.
    QByteArray out = command({0x1D, 0x76, 0x30, 0x00});
    out.append(static_cast<char>(bytesPerRow & 0xFF));
    out.append(static_cast<char>((bytesPerRow >> 8) & 0xFF));
    out.append(static_cast<char>(height & 0xFF));
    out.append(static_cast<char>((height >> 8) & 0xFF));
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int j = 0; j < bytesPerRow; ++j) {
            unsigned char byte = 0;
            for (int k = 0; k < 8; ++k) {
                const int x = 8 * j + k;
                if (x >= width) {
                    continue;
                }
                const QRgb p = row[x];
                // Brightness from 0 to 255, weighted by colour. Below 180 a dot is printed, so a
                // grey of 128 comes out black and one of 200 stays paper.
                const double luminance = 0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p);
                if (luminance < 180) {
                    // The leftmost dot is the highest bit: k = 0 sets 0x80, k = 7 sets 0x01.
                    byte |= static_cast<unsigned char>(1U << (7 - k));
                }
            }
            out.append(static_cast<char>(byte));
        }
    }
    return out;
}

QByteArray barcodeBytes(const QString& text) {
    QByteArray data;
    // Other characters are dropped, not replaced: "RCP/24 001" is encoded as RCP24001.
    for (const QChar c : clean(text)) {
        const char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-') {
            data.append(static_cast<char>(u));
        }
    }
    // A cut number would scan as another one.
    if (data.isEmpty() || kCodeSetB.size() + data.size() > kMaxBarcodeBytes) {
        // The code set takes two of the 255 bytes, so 253 characters still fit and 254 give no
        // barcode.
        return {};
    }
    // Printers that follow the command set drop CODE128 data without a code
    // set and print it as text.
    QByteArray out = command({0x1D, 0x48, 0x02, 0x1D, 0x68, 0x40, 0x1D, 0x77, 0x02, 0x1D, 0x6B, 0x49});
    // Counts the code set and the data but not the closing newline: 8 characters give 10.
    out.append(static_cast<char>(kCodeSetB.size() + data.size()));
    out.append(kCodeSetB);
    out.append(data);
    out.append('\n');
    return out;
}

} // namespace escpos

// ---------------------------------------------------------------------------

EscPosWriter::EscPosWriter(int paperWidthMm)
    : m_paper(paperWidthMm), m_width(escpos::charsPerLine(paperWidthMm)), m_columns(escpos::tableWidths(paperWidthMm)) {}

// 1 centres and 0 returns to the left margin; the setting holds until the next call.
void EscPosWriter::align(int n) {
    raw(escpos::command({0x1B, 0x61, static_cast<unsigned char>(n)}));
}

void EscPosWriter::bold(bool on) {
    raw(escpos::command({0x1B, 0x45, static_cast<unsigned char>(on ? 1 : 0)}));
}

void EscPosWriter::size(bool doubleWidth) {
    raw(escpos::command({0x1D, 0x21, static_cast<unsigned char>(doubleWidth ? 0x10 : 0x00)}));
}

void EscPosWriter::font(bool fontB) {
    raw(escpos::command({0x1B, 0x4D, static_cast<unsigned char>(fontB ? 1 : 0)}));
}

// Meant for the item rows: itemTable sets it before the first item and takes it back with
// defaultLineSpacing after the last.
void EscPosWriter::lineSpacing() {
    raw(escpos::command({0x1B, 0x33, 0x22}));
}

void EscPosWriter::defaultLineSpacing() {
    raw(escpos::command({0x1B, 0x32}));
}

void EscPosWriter::itemGap() {
    raw(escpos::command({0x1B, 0x4A, 0x0C}));
}

void EscPosWriter::blank() {
    raw(QByteArray(1, '\n'));
}

void EscPosWriter::line(const QString& text) {
    // The newline is added after cleaning, which would have trimmed it. Leading spaces go too, so
    // a row with an empty first column starts at its first printed character.
    raw(escpos::encode(escpos::clean(text) + QLatin1Char('\n')));
}

void EscPosWriter::rule() {
    line(QString(m_width, QLatin1Char('-')));
}

void EscPosWriter::pair(const QString& label, const QString& value) {
    QString l = escpos::clean(label);
    QString v = escpos::clean(value);
    // Strictly less, so that at least one space parts the two: 15 and 16 characters still fit in
    // 32.
    if (l.size() + v.size() < m_width) {
        line(l + QString(m_width - l.size() - v.size(), QLatin1Char(' ')) + v);
        return;
    }
    const int half = m_width / 2;
    l = l.left(std::min<qsizetype>(l.size(), half));
    // A label that fills its half costs the value one character for the space: at 48 the line is
    // 24 + 1 + 23. Beside a shorter label the value keeps its full half.
    v = v.left(std::min<qsizetype>(v.size(), l.size() == half ? half - 1 : half));
    line(l + QLatin1Char(' ') + v);
}

void EscPosWriter::tableRow(const QString& item, const QString& quantity, const QString& total) {
    line(escpos::fitLeft(item, m_columns.item) + QLatin1Char(' ') + escpos::fitRight(quantity, m_columns.quantity) +
         QLatin1Char(' ') + escpos::fitRight(total, m_columns.total));
}

void EscPosWriter::item(const Line& entry) {
    // wrap leaves a word longer than the column uncut; fitLeft in tableRow shortens it.
    const QStringList lines = escpos::wrap(entry.name, m_columns.item);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The first row went out with the item spacing; its continuation rows use the default.
        if (i == 1) {
            defaultLineSpacing();
        }
        tableRow(lines[i], i == 0 ? escpos::quantityText(entry.quantity) : QString(),
                 i == 0 ? escpos::wholeAmount(entry.total) : QString());
    }
    // Returns to the spacing itemTable chose, for the next item.
    if (lines.size() >= 2) {
        lineSpacing();
    }
}

void EscPosWriter::itemTable(const QList<Line>& items, const QString& noItems) {
    bold(true);
    tableRow(QStringLiteral("ITEM"), QStringLiteral("QTY"), QStringLiteral("TOTAL"));
    bold(false);
    rule();
    lineSpacing();
    for (qsizetype i = 0; i < items.size(); ++i) {
        // The gap goes between items, so three items have two.
        if (i > 0) {
            itemGap();
        }
        item(items[i]);
    }
    // Restored before the empty-list message, so that it and the rules after it have default
    // spacing.
    defaultLineSpacing();
    if (items.isEmpty()) {
        line(noItems);
    }
}

void EscPosWriter::receipt(const std::optional<BusinessSettingsRecord>& settings, const Content& content) {
    // The reset comes first because it would undo the settings after it, the code page included.
    raw(escpos::kInit);
    raw(escpos::kCodePage1252);
    align(1);
    if (settings) {
        if (const QByteArray logo = escpos::logoRasterBytes(settings->logoData, escpos::logoWidthLimit(m_paper));
            !logo.isEmpty()) {
            raw(logo);
            blank();
        }
    }
    // Absent settings and a blank name both lead to the fixed name below.
    const QString name = settings ? settings->businessName.trimmed() : QString();
    bold(true);
    size(true);
    line(name.isEmpty() ? QStringLiteral("VELTMARK") : name);
    size(false);
    bold(false);
    if (settings) {
        for (const QString& text : {settings->website, settings->address, settings->email, settings->phone}) {
            if (!text.trimmed().isEmpty()) {
                line(text.trimmed());
            }
        }
    }
    blank();
    raw(escpos::barcodeBytes(content.barcode));
    blank();
    rule();
    for (const Pair& p : content.header) {
        pair(p.label, p.value);
    }
    rule();
    // Centring does not move a pair that fills the line, but a wrapped item row is short once
    // line() has trimmed it and would leave its column.
    align(0);
    itemTable(content.items, content.noItems);
    rule();
    for (const Pair& p : content.totals) {
        if (p.bold) {
            bold(true);
        }
        pair(p.label, p.value);
        if (p.bold) {
            bold(false);
        }
    }
    rule();
    align(1);
    line(content.closing);
    blank();
    font(true);
    line(QStringLiteral("Powered by Veltmark"));
    font(false);
    blank();
    blank();
    raw(escpos::kCut);
}

QString EscPosWriter::money(double amount) {
    return CurrencyFormatter::activeCurrencyCode() + QLatin1Char(' ') + escpos::wholeAmount(amount);
}

QString EscPosWriter::dateText(const std::optional<QDateTime>& first, const std::optional<QDateTime>& second) {
    // The first date that is set wins; with neither, the current time is used.
    const QDateTime when = first ? *first : second ? *second : QDateTime::currentDateTime();
    return DateFormatter::formatWithOrdinal(when);
}

// ---------------------------------------------------------------------------

EscPosReceiptBuilder::EscPosReceiptBuilder(PosSaleRecord sale, std::optional<BusinessSettingsRecord> settings)
    : EscPosWriter(escpos::paperWidth(settings)), m_sale(std::move(sale)), m_settings(std::move(settings)) {}

QByteArray EscPosReceiptBuilder::build() {
    // Keeps remainders of floating-point subtraction below 0.01 from getting a row. The bound
    // itself counts as an amount.
    const auto hasAmount = [](double x) { return std::fabs(x) >= 0.01; };
    const PosSaleRecord& s = m_sale;
    Content c;
    c.barcode = s.receiptNumber;
    const QString customer = s.customerName.trimmed();
    c.header = {{QStringLiteral("Receipt"), s.receiptNumber},
                {QStringLiteral("Date"), dateText(s.createdAt)},
                {QStringLiteral("Customer"), customer.isEmpty() ? QStringLiteral("Walk-in") : customer}};
    for (const PosSaleItemRecord& i : s.items) {
        c.items.append({i.itemName, i.quantity, i.lineTotal});
    }
    c.noItems = QStringLiteral("No line items returned.");
    c.totals.append({QStringLiteral("Subtotal"), money(s.subtotal)});
    if (hasAmount(s.discountAmount)) {
        c.totals.append({QStringLiteral("Discount"), QLatin1Char('-') + money(s.discountAmount)});
    }
    if (hasAmount(s.taxAmount)) {
        // Without settings the rate is 0 and the label is plain "VAT"; a rate of 18 gives "VAT
        // 18%".
        const double rate = m_settings ? m_settings->vatRate : 0;
        const QString label = rate > 0 ? QStringLiteral("VAT ") + escpos::quantityText(rate) + QLatin1Char('%')
                                       : QStringLiteral("VAT");
        c.totals.append({label, money(s.taxAmount)});
    }
    c.totals.append({QStringLiteral("Paid"), money(s.amountPaid)});
    // Balance and Change are the same difference with opposite signs, each held at zero or above,
    // so at most one appears: 50,000 paid on 45,000 gives Change 5,000.
    if (const double balance = std::max(s.totalAmount - s.amountPaid, 0.0); hasAmount(balance)) {
        c.totals.append({QStringLiteral("Balance"), money(balance)});
    }
    if (const double change = std::max(s.amountPaid - s.totalAmount, 0.0); hasAmount(change)) {
        c.totals.append({QStringLiteral("Change"), money(change)});
    }
    c.totals.append({QStringLiteral("TOTAL"), money(s.totalAmount), true});
    c.closing = QStringLiteral("Thanks for choosing us");
    receipt(m_settings, c);
    return bytes();
}

EscPosDocumentReceiptBuilder::EscPosDocumentReceiptBuilder(DocumentRecord document,
                                                           std::optional<BusinessSettingsRecord> settings)
    : EscPosWriter(escpos::paperWidth(settings)), m_document(std::move(document)), m_settings(std::move(settings)) {}

QByteArray EscPosDocumentReceiptBuilder::build() {
    // A finer bound than the sale receipt's: 0.001 gets a row, exactly 0.0001 does not.
    const auto hasAmount = [](double x) { return std::fabs(x) > 0.0001; };
    const DocumentRecord& d = m_document;
    const QString type = d.documentType.trimmed();
    QString title;
    if (type.toLower() == QLatin1String("quotation")) {
        title = QStringLiteral("Quotation");
    } else if (type.isEmpty() || type.toLower() == QLatin1String("invoice")) {
        title = QStringLiteral("Invoice");
    } else {
        // An unlisted type keeps its spelling apart from the first letter: "proforma" becomes
        // "Proforma".
        title = type.left(1).toUpper() + type.mid(1);
    }
    Content c;
    c.barcode = d.documentNumber;
    const QString customer = d.customerName.trimmed();
    c.header = {{title, d.documentNumber},
                {QStringLiteral("Date"), dateText(d.issueDate, d.createdAt)},
                {QStringLiteral("Customer"), customer.isEmpty() ? QStringLiteral("Walk-in") : customer}};
    for (const DocumentItemRecord& i : d.items) {
        c.items.append({i.itemName, i.quantity, i.lineTotal});
    }
    c.noItems = QStringLiteral("No line items returned.");
    c.totals.append({QStringLiteral("Subtotal"), money(d.subtotal)});
    if (hasAmount(d.discountAmount)) {
        c.totals.append({QStringLiteral("Discount"), QLatin1Char('-') + money(d.discountAmount)});
    }
    if (hasAmount(d.taxAmount)) {
        c.totals.append({d.pricesIncludeTax ? QStringLiteral("Tax (Incl.)") : QStringLiteral("Tax / VAT"),
                         money(d.taxAmount)});
    }
    c.totals.append({QStringLiteral("Paid"), money(d.amountPaid)});
    // An overpayment is held at zero and gets no row.
    if (const double balance = std::max(d.totalAmount - d.amountPaid, 0.0); hasAmount(balance)) {
        c.totals.append({QStringLiteral("Balance"), money(balance)});
    }
    c.totals.append({QStringLiteral("TOTAL"), money(d.totalAmount), true});
    c.closing = QStringLiteral("Thanks for choosing us");
    receipt(m_settings, c);
    return bytes();
}

EscPosPurchaseReceiptBuilder::EscPosPurchaseReceiptBuilder(PurchaseOrderRecord order,
                                                           std::optional<BusinessSettingsRecord> settings)
    : EscPosWriter(escpos::paperWidth(settings)), m_order(std::move(order)), m_settings(std::move(settings)) {}

QByteArray EscPosPurchaseReceiptBuilder::build() {
    const auto hasAmount = [](double x) { return std::fabs(x) > 0.0001; };
    const PurchaseOrderRecord& o = m_order;
    Content c;
    c.barcode = o.displayId();
    c.header = {{QStringLiteral("PURCHASE ORDER"), o.displayId()}, {QStringLiteral("Date"), dateText(o.createdAt)}};
    // Unlike the date above, this one has no fallback: unset, it leaves the row out.
    if (o.expectedDate) {
        c.header.append({QStringLiteral("Expected"), DateFormatter::formatWithOrdinal(*o.expectedDate)});
    }
    const QString supplier = o.supplierName.trimmed();
    c.header.append({QStringLiteral("Supplier"), supplier.isEmpty() ? QStringLiteral("Supplier") : supplier});
    if (!o.reference.trimmed().isEmpty()) {
        c.header.append({QStringLiteral("Ref / Inv #"), o.reference});
    }
    c.header.append({QStringLiteral("Status"), o.status});
    for (const PurchaseItemRecord& i : o.items) {
        c.items.append({i.itemName, i.quantity, i.lineTotal});
    }
    c.noItems = QStringLiteral("No items in purchase order.");
    c.totals.append({QStringLiteral("Subtotal"), money(o.subtotal)});
    if (hasAmount(o.deliveryFee)) {
        c.totals.append({QStringLiteral("Delivery Fee"), money(o.deliveryFee)});
    }
    c.totals.append({QStringLiteral("Paid"), money(o.amountPaid)});
    // Taken from the record as it stands, not worked out from total and paid amount as in the
    // other two builders.
    if (hasAmount(o.balanceDue)) {
        c.totals.append({QStringLiteral("Balance Due"), money(o.balanceDue)});
    }
    c.totals.append({QStringLiteral("TOTAL"), money(o.total), true});
    c.closing = QStringLiteral("Goods Receiving / Purchase Order");
    receipt(m_settings, c);
    return bytes();
}

// ---------------------------------------------------------------------------

EscPosTestReceiptBuilder::EscPosTestReceiptBuilder(BusinessSettingsRecord settings)
    : EscPosWriter(escpos::paperWidth(settings)), m_settings(std::move(settings)) {}

// Does not call clean(), so control characters and typographic quotes stay as they are; build()
// has to check the name before handing it over.
void EscPosTestReceiptBuilder::testLine(const QString& text) {
    raw(escpos::encode(text) + '\n');
}

QByteArray EscPosTestReceiptBuilder::build() {
    // Blanked before trimming, so that control characters at the ends disappear as well.
    QString name = escpos::blankControls(m_settings.businessName).trimmed();
    if (name.isEmpty()) {
        name = QStringLiteral("VELTMARK");
    }
    // Refused rather than printed with "?": a curly apostrophe, U+2019, is above 0xFF. The check
    // stands before the first raw(), so a failed call adds no bytes.
    const bool encodable = std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() <= 0xFF; });
    if (!encodable) {
        throw ThermalPrinterException(
            QStringLiteral("The business name has characters the receipt printer cannot print."));
    }
    raw(escpos::kInit);
    raw(escpos::kCodePage1252);
    align(1);
    bold(true);
    testLine(QStringLiteral("VELTMARK POS"));
    bold(false);
    testLine(QStringLiteral("ESC/POS TEST PRINT"));
    testLine(QString(m_width, QLatin1Char('-')));
    testLine(name);
    testLine(QString::number(m_paper) + QStringLiteral("mm thermal receipt"));
    testLine(DateFormatter::formatWithOrdinal(QDateTime::currentDateTime()));
    testLine(QString(m_width, QLatin1Char('-')));
    align(0);
    testLine(QStringLiteral("Printer configured successfully."));
    testLine(QStringLiteral("Text, feed, and cut commands OK."));
    testLine(QString(m_width, QLatin1Char('-')));
    align(1);
    testLine(QStringLiteral("Powered by Veltmark"));
    blank();
    blank();
    raw(escpos::kCut);
    return bytes();
}
