/*
 * Turns one PdfInvoiceData into a portrait PDF held in memory, saves it in an owner-only folder
 * and asks the desktop to open it. The public coroutines form a chain: sharing awaits writing,
 * which awaits generating, so an exception from a later link travels back up to the caller.
 * Generation loads the fonts, settles the total and the payment rows, then hands a page frame and
 * a list of blocks to the paginator. Each block is measured when it is built and painted later by
 * a stored function, so the sums in the measuring code and the offsets in the painting code must
 * be changed together.
 */
#include "app/shared/utils/pdf_invoice_api.hpp"

#include "app/core/auth/ui/services/desktop_browser.hpp"

#include "app/core/platform/app_paths.hpp"
#include "app/shared/utils/currency_formatter.hpp"
#include "app/shared/utils/date_formatter.hpp"
#include "app/shared/utils/escpos_receipt_builder.hpp"
#include "app/shared/utils/pdf_canvas.hpp"
#include "app/shared/utils/saved_file.hpp"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <cmath>
#include <stdexcept>

using pdf::Canvas;
using pdf::Face;

namespace {

/// A number, or a text that reads as one; else 0.
double lenientNumber(const QVariant& value) {
    bool ok = false;
    const double number = value.typeId() == QMetaType::QString ? value.toString().trimmed().toDouble(&ok)
                                                                : value.toDouble(&ok);
    // The finite check is needed because Qt parses the texts "nan" and "inf" successfully. " 12.5
    // " gives 12.5, while "abc", "inf" and a missing value all give 0.
    return ok && std::isfinite(number) ? number : 0;
}

// Only a missing or null value takes the fallback; a text that is set but empty stays empty.
QString textOr(const QVariant& value, const QString& fallback) {
    return value.isValid() && !value.isNull() ? value.toString() : fallback;
}

// The pattern is fixed, not taken from the user's locale: 3 April 2024 prints as 03/04/2024. An
// invalid date gives an empty string.
QString dateText(const QDateTime& when) {
    return when.date().toString(QStringLiteral("dd/MM/yyyy"));
}

/// The builders of one document's blocks; everything in points.
class InvoiceLayout {
public:
    // Both arguments are kept as references, so the canvas and the data must outlive this object
    // and the frame made from it.
    InvoiceLayout(Canvas& canvas, const PdfInvoiceData& data) : m_canvas(canvas), m_data(data) {}

    // The two callbacks capture this object by pointer, so the frame may be used only while the
    // layout is alive. One reports the letterhead height and the other paints it at a given y.
    pdf::PageFrame frame() {
        return pdf::documentFrame(
            m_canvas, [this] { return letterheadHeight(); }, [this](double y) { paintLetterhead(y); },
            m_data.documentType + QStringLiteral(" #") + m_data.documentNumber, 10);
    }

    // Lists the blocks from top to bottom with spacers between them. The total and payments come
    // in as arguments, not from the stored data, because the caller may have computed the total or
    // added a payment row. With no payments, both the table and its spacer are left out.
    std::vector<pdf::Block> body(double total, const QList<QVariantMap>& payments) {
        std::vector<pdf::Block> blocks;
        blocks.push_back(space(16));
        blocks.push_back(partnerCard());
        blocks.push_back(space(20));
        itemsTable(blocks);
        if (!payments.isEmpty()) {
            blocks.push_back(space(20));
            paymentHistory(blocks, payments);
        }
        blocks.push_back(space(20));
        blocks.push_back(totals(total));
        return blocks;
    }

private:
    // A spacer has height but an empty paint function. Its flag is true, whereas the partner card
    // and the totals pass false.
    static pdf::Block space(double height) { return {height, true, {}}; }

    double width() const { return m_canvas.contentWidth(); }

    pdf::Letterhead head() const {
        return {m_data.businessName, m_data.businessAddress, m_data.businessPhone,
                m_data.businessEmail, m_data.businessWebsite, m_data.businessLogo};
    }

    // Adds up what paintLetterhead stacks on the right: title line, gap of 2, number line, gap of
    // 4, barcode of 22. The fonts and gaps must match that method, or the reserved height will
    // differ from the painted one.
    double rightGroupHeight() {
        return m_canvas.lineHeight(m_canvas.font(Face::medium, 14, 0.4)) + 2 +
               m_canvas.lineHeight(m_canvas.font(Face::medium, 9)) + 4 + 22;
    }

    // Calls the same letterhead routine as the painter but with its paint flag false, so only the
    // height is used. The two sides share a top edge, hence the larger wins: 50 on the left and 47
    // on the right reserve 50.
    double letterheadHeight() {
        const double left = pdf::letterhead(m_canvas, head(), 0, 0, false, false);
        return std::max(left, rightGroupHeight());
    }

    // Paints the business details, then the title, number and barcode down the right side. The
    // texts get the full content width and are right-aligned, while the barcode is placed 95
    // points in from the right edge so that it ends flush with them.
    void paintLetterhead(double y) {
        const double x = m_canvas.margins().left();
        pdf::letterhead(m_canvas, head(), x, y, true, false);
        const double right = x + width();
        const QFont title = m_canvas.font(Face::medium, 14, 0.4);
        const QFont number = m_canvas.font(Face::medium, 9);
        double cursor = y;
        m_canvas.text(QRectF(x, cursor, width(), m_canvas.lineHeight(title)), title, pdf::kTextDark,
                      Qt::AlignRight | Qt::AlignTop, m_data.documentType);
        cursor += m_canvas.lineHeight(title) + 2;
        m_canvas.text(QRectF(x, cursor, width(), m_canvas.lineHeight(number)), number, pdf::kAccent,
                      Qt::AlignRight | Qt::AlignTop, QStringLiteral("Doc #: ") + m_data.documentNumber);
        cursor += m_canvas.lineHeight(number) + 4;
        m_canvas.barcode(QRectF(right - 95, cursor, 95, 22), m_data.documentNumber);
    }

    // Builds a two-column card with the partner on the left and the document details on the right.
    // The paint function captures by value, so the texts, fonts and sizes measured here remain
    // valid after this method returns.
    pdf::Block partnerCard() {
        // A case-insensitive substring test, so "Purchase Order" and "PURCHASE INVOICE" both get
        // the supplier wording and any other type gets the customer wording.
        const bool purchase = m_data.documentType.toLower().contains(QLatin1String("purchase"));
        // The 20 is 10 points of padding on each side. For a width of 515 the columns are 297 and
        // 198. Multiplying before dividing keeps the arithmetic in doubles; a bare 3 / 5 would be
        // integer division and give 0.
        const double inner = width() - 20;
        const double leftWidth = inner * 3 / 5;
        const double rightWidth = inner * 2 / 5;
        struct Text {
            QString text;
            QFont font;
            QColor color;
            double gapAfter = 0;
        };
        std::vector<Text> left;
        left.push_back({purchase ? QStringLiteral("Vendor / Supplier Details") : QStringLiteral("Bill To (Business Partner)"),
                        m_canvas.font(Face::medium, 8), pdf::kAccent, 2});
        QString name = m_data.customerName;
        if (name.isEmpty()) {
            name = purchase ? QStringLiteral("Supplier") : QStringLiteral("Walk-in Customer");
        }
        left.push_back({name, m_canvas.font(Face::medium, 10.5), pdf::kTextDark});
        if (!m_data.customerAddress.isEmpty()) {
            left.push_back({m_data.customerAddress, m_canvas.font(Face::regular, 8.5), pdf::kTextMuted});
        }
        if (!m_data.customerPhone.isEmpty()) {
            left.push_back({QStringLiteral("Tel: ") + m_data.customerPhone, m_canvas.font(Face::regular, 8.5),
                            pdf::kTextMuted});
        }
        // A missing issue date prints as today, while a missing due date prints as a wording
        // instead of a date.
        const QString posting = dateText(m_data.issueDate.value_or(QDateTime::currentDateTime()));
        const QString due = m_data.dueDate ? dateText(*m_data.dueDate) : QStringLiteral("Immediate / Cash");
        const QList<std::pair<QString, QString>> meta = {
            {QStringLiteral("Posting Date:"), posting},
            {QStringLiteral("Due Date:"), due},
            {QStringLiteral("Status:"), m_data.status.toUpper()},
            {QStringLiteral("Currency:"), CurrencyFormatter::activeCurrencyCode()},
        };
        const QFont heading = m_canvas.font(Face::medium, 8);
        const QFont label = m_canvas.font(Face::regular, 8);
        const QFont value = m_canvas.font(Face::medium, 8.5);
        // The taller of the two fonts sets the row height, plus a gap of 2 that the painter
        // subtracts again when aligning text.
        const double metaRow = std::max(m_canvas.lineHeight(label), m_canvas.lineHeight(value)) + 2;

        // Long names and addresses may wrap, so each text is measured at the column width. The
        // painter measures with the same width and gaps, which keeps the text inside the box.
        double leftHeight = 0;
        for (const Text& t : left) {
            leftHeight += m_canvas.textHeight(t.font, t.text, leftWidth) + t.gapAfter;
        }
        const double rightHeight = m_canvas.lineHeight(heading) + 2 + metaRow * meta.size();
        // The 20 is 10 points of padding above and below; the taller column decides the height.
        const double height = 20 + std::max(leftHeight, rightHeight);

        return {height, false, [=](Canvas& c, double x, double y, double w) {
                    c.box(QRectF(x, y, w, height), pdf::kCardBackground, pdf::kBorder, 0.8, 4);
                    double cursor = y + 10;
                    for (const Text& t : left) {
                        const double h = c.textHeight(t.font, t.text, leftWidth);
                        c.text(QRectF(x + 10, cursor, leftWidth, h), t.font, t.color, Qt::AlignLeft | Qt::AlignTop,
                               t.text);
                        cursor += h + t.gapAfter;
                    }
                    const double rx = x + 10 + leftWidth;
                    cursor = y + 10;
                    c.text(QRectF(rx, cursor, rightWidth, c.lineHeight(heading)), heading, pdf::kAccent,
                           Qt::AlignRight | Qt::AlignTop, QStringLiteral("Document Details"));
                    cursor += c.lineHeight(heading) + 2;
                    for (const auto& [labelText, valueText] : meta) {
                        // The label is right-aligned to end just before its value, so labels
                        // follow the value's width and do not form a column. With a column of 198
                        // and a value 50 wide, the label's box is 198 - 51 - 4 = 143 wide and ends
                        // 5 points before the value.
                        const double valueWidth = c.textWidth(value, valueText) + 1;
                        // metaRow - 2 is the taller line height, so this pushes a shorter font
                        // down until the bottoms of label and value meet. The label is then raised
                        // by half a point.
                        const double rowTop = cursor + (metaRow - 2 - c.lineHeight(value));
                        c.text(QRectF(rx, rowTop, rightWidth, c.lineHeight(value)), value, pdf::kTextDark,
                               Qt::AlignRight | Qt::AlignTop, valueText);
                        c.text(QRectF(rx, cursor + (metaRow - 2 - c.lineHeight(label)) - 0.5,
                                      rightWidth - valueWidth - 4, c.lineHeight(label)),
                               label, pdf::kTextMuted, Qt::AlignRight | Qt::AlignTop, labelText);
                        cursor += metaRow;
                    }
                }};
    }

    // Appends the item table. The heading cells double as the template for every row, so column
    // widths and alignments are defined once.
    void itemsTable(std::vector<pdf::Block>& blocks) {
        const pdf::RowPadding padding{4, 6};
        const QFont headFont = m_canvas.font(Face::medium, 8.5);
        // The last member of each cell is its share of the width; the four shares, 4, 1, 2 and 2
        // ninths, add up to the whole.
        const std::vector<pdf::TableCell> head = {
            {QStringLiteral("Item Description"), headFont, pdf::kTextDark, Qt::AlignLeft, 4.0 / 9},
            {QStringLiteral("Qty"), headFont, pdf::kTextDark, Qt::AlignHCenter, 1.0 / 9},
            {QStringLiteral("Unit Price"), headFont, pdf::kTextDark, Qt::AlignRight, 2.0 / 9},
            {QStringLiteral("Amount"), headFont, pdf::kTextDark, Qt::AlignRight, 2.0 / 9}};
        // The extra 1 is the rule under the heading. The painter therefore gives the text row
        // headHeight - 1 and draws the rule in the last point.
        const double headHeight = pdf::tableRowHeight(m_canvas, head, padding, width()) + 1;
        const auto paintHead = [=](Canvas& c, double x, double y, double w) {
            c.fill(QRectF(x, y, w, 2), pdf::kAccent);
            c.fill(QRectF(x, y + 2, w, headHeight), pdf::kHeaderBackground);
            c.hline(x, x + w, y + 2 + headHeight - 1, 1, pdf::kBorder);
            pdf::paintTableRow(c, head, padding, x, y + 2, w, headHeight - 1);
        };
        const QFont regular = m_canvas.font(Face::regular, 8.5);
        const QFont medium = m_canvas.font(Face::medium, 8.5);
        std::vector<std::vector<pdf::TableCell>> rows;
        // Copying the heading brings its fonts and colours too, so those that differ are
        // overwritten below. A missing quantity shows as 1, whereas a missing or unreadable price
        // or total shows as zero money.
        for (const QVariantMap& item : m_data.items) {
            std::vector<pdf::TableCell> cells = head;
            cells[0].text = textOr(item.value(QStringLiteral("name")), QString());
            cells[1].text = PdfInvoiceApi::quantityText(item.value(QStringLiteral("qty")));
            cells[2].text = pdf::money(lenientNumber(item.value(QStringLiteral("price"))));
            cells[3].text = pdf::money(lenientNumber(item.value(QStringLiteral("total"))));
            cells[0].font = cells[1].font = cells[2].font = regular;
            cells[1].color = cells[2].color = pdf::kTextMuted;
            cells[3].font = medium;
            rows.push_back(std::move(cells));
        }
        // The heading's height is the accent bar of 2 plus the rest, exactly what paintHead
        // covers.
        pdf::appendTable(m_canvas, blocks, 2 + headHeight, paintHead, rows, padding);
    }

    // Appends the payments table, whose section title is painted as part of the table heading. The
    // rows come from the argument, so a row added by the caller is shown like a recorded one.
    void paymentHistory(std::vector<pdf::Block>& blocks, const QList<QVariantMap>& payments) {
        const pdf::RowPadding padding{4, 5};
        const QFont heading = m_canvas.font(Face::medium, 8);
        const std::vector<pdf::TableCell> head = {
            {QStringLiteral("Method"), heading, pdf::kTextDark, Qt::AlignLeft, 1.0 / 3},
            {QStringLiteral("Date"), heading, pdf::kTextDark, Qt::AlignLeft, 1.0 / 3},
            {QStringLiteral("Amount Paid"), heading, pdf::kTextDark, Qt::AlignRight, 1.0 / 3}};
        const double titleHeight = m_canvas.lineHeight(heading);
        const double headHeight = pdf::tableRowHeight(m_canvas, head, padding, width());
        // Title, gap of 3, accent bar of 1.5, then the column heads. The 4.5 in the painter is
        // that 3 + 1.5, so changing either number means changing both places.
        const double top = titleHeight + 3 + 1.5 + headHeight;
        const auto paintHead = [=](Canvas& c, double x, double y, double w) {
            c.text(QRectF(x, y, w, titleHeight), heading, pdf::kAccent, Qt::AlignLeft | Qt::AlignTop,
                   QStringLiteral("Payment & Clearing History"));
            c.fill(QRectF(x, y + titleHeight + 3, w, 1.5), pdf::kAccent);
            c.fill(QRectF(x, y + titleHeight + 4.5, w, headHeight), pdf::kHeaderBackground);
            pdf::paintTableRow(c, head, padding, x, y + titleHeight + 4.5, w, headHeight);
        };
        const QFont regular = m_canvas.font(Face::regular, 8.5);
        const QFont medium = m_canvas.font(Face::medium, 8.5);
        std::vector<std::vector<pdf::TableCell>> rows;
        for (const QVariantMap& payment : payments) {
            std::vector<pdf::TableCell> cells = head;
            // A payment without a method counts as cash and one without a date shows a dash. The
            // date is printed as it arrives, without reformatting.
            cells[0].text = textOr(payment.value(QStringLiteral("method")), QStringLiteral("Cash"));
            cells[1].text = textOr(payment.value(QStringLiteral("date")), QStringLiteral("-"));
            cells[2].text = pdf::money(lenientNumber(payment.value(QStringLiteral("amount"))));
            cells[0].font = cells[1].font = regular;
            cells[1].color = pdf::kTextMuted;
            cells[2].font = medium;
            rows.push_back(std::move(cells));
        }
        pdf::appendTable(m_canvas, blocks, top, paintHead, rows, padding);
    }

    // Builds two boxes side by side, the terms on the left and the amounts on the right. Amount
    // paid and balance due are printed as supplied; nothing here derives the balance from the
    // total.
    pdf::Block totals(double total) {
        // One row of the amounts box. When rule is true the row is a separator line and its texts,
        // fonts and colours are not used.
        struct TotalLine {
            QString label;
            QString amount;
            QFont labelFont;
            QColor labelColor;
            QFont amountFont;
            QColor amountColor;
            bool rule = false;
        };
        const QFont labelFont = m_canvas.font(Face::regular, 8.5);
        const QFont amountFont = m_canvas.font(Face::medium, 8.5);
        // Makes an ordinary row with a muted label; only the amount's colour can be chosen. The
        // total and balance rows need other fonts and are built by hand.
        const auto line = [&](const QString& label, const QString& amount, const QColor& color = pdf::kTextDark) {
            return TotalLine{label, amount, labelFont, pdf::kTextMuted, amountFont, color};
        };
        std::vector<TotalLine> lines;
        lines.push_back(line(QStringLiteral("Subtotal:"), pdf::money(m_data.subtotal)));
        // Fee, discount and tax rows appear only when above zero. A discount is held as a positive
        // amount and gets its minus sign here.
        if (m_data.deliveryFee > 0) {
            lines.push_back(line(QStringLiteral("Delivery Fee:"), pdf::money(m_data.deliveryFee)));
        }
        if (m_data.discountAmount > 0) {
            lines.push_back(line(QStringLiteral("Discount:"), QLatin1Char('-') + pdf::money(m_data.discountAmount),
                                 pdf::kNegative));
        }
        if (m_data.taxAmount > 0) {
            lines.push_back(line(QStringLiteral("VAT / Tax:"), pdf::money(m_data.taxAmount)));
        }
        lines.push_back({{}, {}, {}, {}, {}, {}, true});
        lines.push_back({QStringLiteral("Total Amount:"), pdf::money(total), m_canvas.font(Face::regular, 9),
                         pdf::kTextDark, m_canvas.font(Face::bold, 9), pdf::kTextDark});
        lines.push_back(line(QStringLiteral("Amount Paid:"), pdf::money(m_data.amountPaid)));
        lines.push_back({{}, {}, {}, {}, {}, {}, true});
        // A balance above zero takes the accent colour; zero or an overpayment takes the settled
        // colour.
        lines.push_back({QStringLiteral("BALANCE DUE:"), pdf::money(m_data.balanceDue), m_canvas.font(Face::bold, 9),
                         pdf::kTextDark, m_canvas.font(Face::bold, 10.5),
                         m_data.balanceDue > 0 ? pdf::kAccent : pdf::kSettled});

        // Here the 20 is the gap between the two boxes, not padding: a width of 515 splits into
        // 297 + 20 + 198.
        const double leftWidth = (width() - 20) * 3 / 5;
        const double rightWidth = (width() - 20) * 2 / 5;
        const QFont termsHeading = m_canvas.font(Face::medium, 8);
        const QFont termsText = m_canvas.font(Face::regular, 8);
        const QStringList terms = {QStringLiteral("Payment is due according to agreed trading terms."),
                                   QStringLiteral("Goods once sold in good condition are subject to warranty terms.")};
        // The 16 is 8 points of padding above and below, matching the 8-point inset used for
        // painting and for the wrapping width.
        double termsHeight = 16 + m_canvas.lineHeight(termsHeading) + 3;
        for (const QString& t : terms) {
            termsHeight += m_canvas.textHeight(termsText, t, leftWidth - 16);
        }
        std::vector<double> heights;
        // Starts with 10 points of padding at top and bottom. A separator takes 9 and a text row
        // its taller font plus 3. With no optional rows and text 12 high, that is 20 + 4 * 15 + 2
        // * 9 = 98.
        double totalsHeight = 20;
        for (const TotalLine& l : lines) {
            const double h = l.rule ? 9 : std::max(m_canvas.lineHeight(l.labelFont), m_canvas.lineHeight(l.amountFont)) + 3;
            heights.push_back(h);
            totalsHeight += h;
        }
        // The block reserves the taller box, but each box is drawn at its own height. Everything
        // is captured by value for painting later.
        return {std::max(termsHeight, totalsHeight), false, [=](Canvas& c, double x, double y, double) {
                    c.box(QRectF(x, y, leftWidth, termsHeight), pdf::kCardBackground, pdf::kBorder, 0.5, 4);
                    double cursor = y + 8;
                    c.text(QRectF(x + 8, cursor, leftWidth - 16, c.lineHeight(termsHeading)), termsHeading,
                           pdf::kAccent, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Terms & Remittance"));
                    cursor += c.lineHeight(termsHeading) + 3;
                    for (const QString& t : terms) {
                        const double h = c.textHeight(termsText, t, leftWidth - 16);
                        c.text(QRectF(x + 8, cursor, leftWidth - 16, h), termsText, pdf::kTextMuted,
                               Qt::AlignLeft | Qt::AlignTop, t);
                        cursor += h;
                    }
                    const double rx = x + leftWidth + 20;
                    c.box(QRectF(rx, y, rightWidth, totalsHeight), pdf::kCardBackground, pdf::kBorder, 0.8, 4);
                    cursor = y + 10;
                    const double inner = rightWidth - 20;
                    // heights runs parallel to lines, one entry per row, so the same index serves
                    // both.
                    for (size_t i = 0; i < lines.size(); ++i) {
                        const TotalLine& l = lines[i];
                        if (l.rule) {
                            c.hline(rx + 10, rx + 10 + inner, cursor + 4, 1, pdf::kBorder);
                        } else {
                            // Takes off the 3-point gap so that the text is centred in the row
                            // proper. Label and amount share one rectangle and are aligned to
                            // opposite sides.
                            const double h = heights[i] - 3;
                            c.text(QRectF(rx + 10, cursor, inner, h), l.labelFont, l.labelColor,
                                   Qt::AlignLeft | Qt::AlignVCenter, l.label);
                            c.text(QRectF(rx + 10, cursor, inner, h), l.amountFont, l.amountColor,
                                   Qt::AlignRight | Qt::AlignVCenter, l.amount);
                        }
                        cursor += heights[i];
                    }
                }};
    }

    Canvas& m_canvas;
    const PdfInvoiceData& m_data;
};

} // namespace

// A missing quantity counts as one, but a given 0 stays 0. Text that is not a number is kept, so
// "2 boxes" prints unchanged instead of turning into zero as a price would.
QString PdfInvoiceApi::quantityText(const QVariant& qty) {
    if (!qty.isValid() || qty.isNull()) {
        return QStringLiteral("1");
    }
    bool ok = false;
    const double number =
        qty.typeId() == QMetaType::QString ? qty.toString().trimmed().toDouble(&ok) : qty.toDouble(&ok);
    return ok && std::isfinite(number) ? escpos::quantityText(number) : qty.toString();
}

// Keeps ASCII letters, digits, underscores and hyphens. "Sales Invoice" with "INV/24#7" gives
// "Sales_Invoice_INV_24_7.pdf". Slashes and dots in the inputs are replaced as well, so the result
// is a single path component.
QString PdfInvoiceApi::fileName(const QString& documentType, const QString& documentNumber) {
    static const QRegularExpression kOther(QStringLiteral("[^A-Za-z0-9_-]+"));
    QString type = documentType;
    // Spaces in the type are replaced one for one before the pattern collapses other runs, so "A
    // B" keeps two underscores here, while the same text in the number would get one.
    type.replace(QLatin1Char(' '), QLatin1Char('_'));
    type.replace(kOther, QStringLiteral("_"));
    QString number = documentNumber;
    number.replace(kOther, QStringLiteral("_"));
    return type + QLatin1Char('_') + number + QStringLiteral(".pdf");
}

// Runs before each write: mkpath succeeds if the folder already exists, and the permissions are
// set again each time. On Unix-like systems the execute bit is what lets the owner enter a
// directory.
QString PdfInvoiceApi::sharedFolder() {
    const QString dir = QDir(AppPaths::veltmarkDataDir()).filePath(QStringLiteral("Shared"));
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return dir;
}

// The data is taken by value so that it lives in the coroutine's own frame across the suspension;
// the layout below refers to it. The fonts are awaited first because the canvas needs the family
// name.
QCoro::Task<QByteArray> PdfInvoiceApi::generateInvoiceBytes(PdfInvoiceData data) {
    const QString family = co_await pdf::loadFaces();
    // A supplied total wins, even if it is 0. Otherwise 100 subtotal + 10 delivery - 5 discount +
    // 8 tax gives 113.
    const double total = data.totalAmount.value_or(data.subtotal + data.deliveryFee - data.discountAmount + data.taxAmount);
    QList<QVariantMap> payments = data.payments;
    // When money was paid but no payments are listed, one cash row for the whole amount is added,
    // dated at the time of generation. A list that has entries is printed as it is, without
    // comparing its sum to the amount paid.
    if (payments.isEmpty() && data.amountPaid > 0) {
        payments.append({{QStringLiteral("method"), QStringLiteral("Cash")},
                         {QStringLiteral("date"), DateFormatter::formatWithOrdinal(QDateTime::currentDateTime())},
                         {QStringLiteral("amount"), data.amountPaid}});
    }
    QByteArray bytes;
    {
        // Order matters: the canvas is declared after the buffer it writes to, so it is destroyed
        // first, and both are gone before the bytes are returned.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        Canvas canvas(&buffer, QPageLayout::Portrait, QMarginsF(40, 40, 40, 40), family,
                      data.documentType + QLatin1Char(' ') + data.documentNumber);
        InvoiceLayout layout(canvas, data);
        // Blocks are measured on the same canvas that paints them, so both passes use the same
        // fonts and metrics.
        pdf::paginate(canvas, layout.frame(), layout.body(total, payments));
        // The document must be finished before its bytes are used; a failure throws, so the
        // callers never write or open a partial result.
        if (!canvas.finish()) {
            throw std::runtime_error("The PDF document could not be written.");
        }
    }
    co_return bytes;
}

QCoro::Task<QString> PdfInvoiceApi::writeInvoice(PdfInvoiceData data) {
    // The name must be built before the data is moved into the next call, since its strings cannot
    // be relied on afterwards.
    const QString name = fileName(data.documentType, data.documentNumber);
    const QByteArray bytes = co_await generateInvoiceBytes(std::move(data));
    const QString path = QDir(sharedFolder()).filePath(name);
    output::writeWhole(path, bytes);
    co_return path;
}

// Failing to open is reported through the flag, next to the path, so the caller can still point to
// the saved file. An exception while generating or writing means that no opening is attempted.
QCoro::Task<SharedPdf> PdfInvoiceApi::generateAndShareInvoice(PdfInvoiceData data) {
    const QString path = co_await writeInvoice(std::move(data));
    const bool opened = co_await DesktopBrowser::openFile(path);
    co_return SharedPdf{path, opened};
}
