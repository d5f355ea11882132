/*
 * Turns report data into PDF bytes in memory. generateTableReportBytes loads the fonts, opens a
 * landscape canvas over a buffer and gives a ReportLayout to pdf::paginate as two parts: a frame
 * that carries the letterhead, and a list of body blocks. The layout measures with the canvas it
 * later paints on, so heights and text widths come from the same fonts. Cell texts pass through
 * cellText, which depends on both the column's money flag and the value's stored type.
 */
#include "app/shared/utils/pdf_report_api.hpp"

#include <QBuffer>

#include <cmath>
#include <stdexcept>

using pdf::Canvas;
using pdf::Face;

// The flex values add up to 9.9, so ReportLayout gives Document 15/99 of the width and Amount
// 18/99. Only Amount is a money column; Qty keeps its plain number.
QList<ReportColumn> defaultReportColumns() {
    using A = ReportColumn::Alignment;
    return {
        {QStringLiteral("receiptNo"), QStringLiteral("Document"), 1.5, A::left, false, true},
        {QStringLiteral("date"), QStringLiteral("Post. Date"), 1.3, A::center, false, false},
        {QStringLiteral("customer"), QStringLiteral("BP Details"), 2.2, A::left, false, false},
        {QStringLiteral("items"), QStringLiteral("Qty"), 0.8, A::center, false, false},
        {QStringLiteral("method"), QStringLiteral("Method"), 1.3, A::left, false, false},
        {QStringLiteral("status"), QStringLiteral("Status"), 1.0, A::center, false, false},
        {QStringLiteral("total"), QStringLiteral("Amount"), 1.8, A::right, true, true},
    };
}

namespace {

// Looks at the stored type, not the content: the text "12" is no number here, so a money column
// shows it unchanged and a text "-5" does not turn red.
bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

int alignFlag(ReportColumn::Alignment alignment) {
    switch (alignment) {
    case ReportColumn::Alignment::center:
        return Qt::AlignHCenter;
    case ReportColumn::Alignment::right:
        return Qt::AlignRight;
    default:
        return Qt::AlignLeft;
    }
}

// Keeps references to the canvas and the data, so both must outlive it.
class ReportLayout {
public:
    ReportLayout(Canvas& canvas, const TableReportData& data) : m_canvas(canvas), m_data(data) {
        int sum = 0;
        for (const ReportColumn& column : data.columns) {
            // Cutting to whole tenths means a flex of 1.25 counts as 12 and one below 0.1 as 0,
            // which leaves that column no width. Negative values also become 0.
            const int share = std::max(0, static_cast<int>(column.flex * 10));
            m_shares.push_back(share);
            sum += share;
        }
        for (double& share : m_shares) {
            // Turns the tenths into fractions of the table width. When they are all 0 the columns
            // share the width equally, which also avoids dividing by zero.
            share = sum > 0 ? share / sum : 1.0 / static_cast<double>(m_shares.size());
        }
        // The time is turned into text once, so the width measured for the date box belongs to the
        // same text that is painted in it.
        m_printed = data.printedAt.value_or(QDateTime::currentDateTime())
                        .toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    }

    // The two callbacks hold this layout's address, so the layout must stay alive until pagination
    // is done.
    pdf::PageFrame frame() {
        return pdf::documentFrame(
            m_canvas, [this] { return letterheadHeight(); }, [this](double y) { paintLetterhead(y); },
            m_data.letterhead.name + QStringLiteral(" - ") + m_data.title, 12);
    }

    // Blocks are listed from top to bottom; those without a painter are plain gaps. With no
    // filters both the box and its gap are left out, and the table follows the 16-point gap alone.
    std::vector<pdf::Block> body() {
        std::vector<pdf::Block> blocks;
        if (!m_data.filters.isEmpty()) {
            blocks.push_back({14, true, {}});
            blocks.push_back(filterBox());
        }
        blocks.push_back({16, true, {}});
        table(blocks);
        return blocks;
    }

private:
    double width() const { return m_canvas.contentWidth(); }

    double titleHeight() { return m_canvas.lineHeight(m_canvas.font(Face::medium, 14, 0.4)); }
    // The 6 is the 3 points above and 3 below the line of text, matching the offset used in
    // paintLetterhead.
    double dateBoxHeight() { return 6 + m_canvas.lineHeight(m_canvas.font(Face::medium, 8.5)); }

    double letterheadHeight() {
        const double left = pdf::letterhead(m_canvas, m_data.letterhead, 0, 0, false, true);
        // The business details stand on the left and the title with the date box on the right, so
        // the taller side decides. The 4 is the gap between title and box and must match
        // paintLetterhead.
        return std::max(left, titleHeight() + 4 + dateBoxHeight());
    }

    void paintLetterhead(double y) {
        const double x = m_canvas.margins().left();
        pdf::letterhead(m_canvas, m_data.letterhead, x, y, true, true);
        const QFont title = m_canvas.font(Face::medium, 14, 0.4);
        m_canvas.text(QRectF(x, y, width(), titleHeight()), title, pdf::kTextDark, Qt::AlignRight | Qt::AlignTop,
                      m_data.title);
        const QFont label = m_canvas.font(Face::regular, 8.5);
        const QFont value = m_canvas.font(Face::medium, 8.5);
        const QString dateLabel = QStringLiteral("Date: ");
        const double labelWidth = m_canvas.textWidth(label, dateLabel);
        const double valueWidth = m_canvas.textWidth(value, m_printed) + 1;
        const double boxWidth = 8 + labelWidth + valueWidth + 8;
        // The box is placed from the right edge inwards: its width is the two texts plus 8 points
        // of padding at each end, so a longer date moves its left edge and the right edge stays
        // put.
        const QRectF box(x + width() - boxWidth, y + titleHeight() + 4, boxWidth, dateBoxHeight());
        m_canvas.box(box, pdf::kCardBackground, pdf::kBorder, 0.5, 4);
        const double lineHeight = m_canvas.lineHeight(value);
        m_canvas.text(QRectF(box.x() + 8, box.y() + 3, labelWidth + 1, lineHeight), label, pdf::kTextMuted,
                      Qt::AlignLeft | Qt::AlignVCenter, dateLabel);
        m_canvas.text(QRectF(box.x() + 8 + labelWidth, box.y() + 3, valueWidth, lineHeight), value, pdf::kTextDark,
                      Qt::AlignLeft | Qt::AlignVCenter, m_printed);
    }

    pdf::Block filterBox() {
        const QFont name = m_canvas.font(Face::regular, 8.5);
        const QFont value = m_canvas.font(Face::medium, 8.5);
        const double lineHeight = std::max(m_canvas.lineHeight(name), m_canvas.lineHeight(value));
        struct Piece {
            QString text;
            QFont font;
            QColor color;
            double x;
            double width;
        };
        // Positions are measured once, relative to the box's left edge. With a label 30 wide and a
        // value 50 wide, the label starts at 10, the value at 40 and the next filter at 108, after
        // an 18-point gap. The extra point in each width is slack for the text and does not move
        // the cursor.
        std::vector<Piece> pieces;
        double cursor = 10;
        for (const auto& [filter, chosen] : m_data.filters) {
            const QString label = filter + QStringLiteral(": ");
            const double lw = m_canvas.textWidth(name, label);
            pieces.push_back({label, name, pdf::kTextMuted, cursor, lw + 1});
            cursor += lw;
            const double vw = m_canvas.textWidth(value, chosen);
            pieces.push_back({chosen, value, pdf::kTextDark, cursor, vw + 1});
            cursor += vw + 18;
        }
        const double height = 12 + lineHeight;
        // The painter captures copies of the pieces and sizes, because it runs after this method
        // has returned.
        return {height, false, [=](Canvas& c, double x, double y, double w) {
                    c.box(QRectF(x, y, w, height), pdf::kCardBackground, pdf::kBorder, 0.8, 4);
                    for (const Piece& p : pieces) {
                        // One line that does not wrap: what passes the right edge is cut.
                        const double room = std::min(p.width, w - 10 - p.x);
                        if (room > 0) {
                            c.text(QRectF(x + p.x, y + 6, room, lineHeight), p.font, p.color,
                                   Qt::AlignLeft | Qt::AlignVCenter, p.text);
                        }
                    }
                }};
    }

    void table(std::vector<pdf::Block>& blocks) {
        const QFont labelFont = m_canvas.font(Face::medium, 8.5);
        const pdf::RowPadding padding{4, 6};
        std::vector<pdf::TableCell> head;
        for (qsizetype i = 0; i < m_data.columns.size(); ++i) {
            const ReportColumn& column = m_data.columns[i];
            head.push_back({column.label, labelFont, pdf::kTextDark, alignFlag(column.alignment),
                            m_shares[static_cast<size_t>(i)]});
        }
        // The extra point is the rule under the headings. The whole head is 2 points of accent,
        // the row, then that rule, so a 20-point row gives a band of 21 and a head of 23, the
        // height passed to appendTable.
        const double bandHeight = pdf::tableRowHeight(m_canvas, head, padding, width()) + 1;
        const auto paintHead = [head, padding, bandHeight](Canvas& c, double x, double y, double w) {
            c.fill(QRectF(x, y, w, 2), pdf::kAccent);
            c.fill(QRectF(x, y + 2, w, bandHeight), pdf::kHeaderBackground);
            c.hline(x, x + w, y + 2 + bandHeight - 1, 1, pdf::kBorder);
            pdf::paintTableRow(c, head, padding, x, y + 2, w, bandHeight - 1);
        };
        const QFont regular = m_canvas.font(Face::regular, 8.5);
        const QFont medium = m_canvas.font(Face::medium, 8.5);
        std::vector<std::vector<pdf::TableCell>> rows;
        for (const ReportRow& row : m_data.rows) {
            // Starting from a copy of the headings gives each cell its column's alignment and
            // width share; text, font and colour are then replaced. Cells, columns and shares must
            // therefore keep the same order.
            std::vector<pdf::TableCell> cells = head;
            for (qsizetype i = 0; i < m_data.columns.size(); ++i) {
                const ReportColumn& column = m_data.columns[i];
                // A key the row lacks yields an invalid value, which cellText turns into an empty
                // cell.
                const QVariant value = row.value(column.key);
                pdf::TableCell& cell = cells[static_cast<size_t>(i)];
                cell.text = PdfReportApi::cellText(column, value);
                cell.font = column.bold ? medium : regular;
                cell.color = column.bold ? pdf::kTextDark : pdf::kCellText;
                // The type is tested first, so only real numbers are compared with zero. This
                // comes after the normal colour is set and overrides it, also in bold columns.
                if (column.money && isNumber(value) && value.toDouble() < 0) {
                    cell.color = pdf::kNegative;
                }
            }
            rows.push_back(std::move(cells));
        }
        pdf::appendTable(m_canvas, blocks, 2 + bandHeight, paintHead, rows, padding);
    }

    Canvas& m_canvas;
    const TableReportData& m_data;
    std::vector<double> m_shares;
    QString m_printed;
};

} // namespace

QString PdfReportApi::cellText(const ReportColumn& column, const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        return {};
    }
    if (isNumber(value)) {
        if (column.money) {
            return pdf::money(value.toDouble());
        }
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
            // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 shows as 0.3, and
            // 3.0 as 3. Whole-number types skip this and use their plain text below.
            return QString::number(value.toDouble(), 'g', 15);
        }
    }
    return value.toString();
}

// The data is taken by value so that the coroutine owns it while it waits for the fonts; the
// layout later refers to this copy.
QCoro::Task<QByteArray> PdfReportApi::generateTableReportBytes(TableReportData data) {
    const QString family = co_await pdf::loadFaces();
    QByteArray bytes;
    {
        // The buffer writes straight into bytes. The inner scope ends the layout, the canvas and
        // the buffer, in that order, before bytes is returned.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        Canvas canvas(&buffer, QPageLayout::Landscape, QMarginsF(36, 36, 36, 36), family, data.title);
        ReportLayout layout(canvas, data);
        pdf::paginate(canvas, layout.frame(), layout.body());
        // The PDF is complete only after finish succeeds, so a failure throws instead of returning
        // partial bytes.
        if (!canvas.finish()) {
            throw std::runtime_error("The PDF report could not be written.");
        }
    }
    co_return bytes;
}
