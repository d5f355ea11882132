/*
 * Produces the two files that help a user prepare a stock import, a spreadsheet template and a PDF
 * of instructions, and names the path for a download. Both files are returned as bytes, and
 * nothing here saves them to the downloads folder. The workbook takes a detour through a temporary
 * directory because libxlsxwriter writes to a path, while the PDF is painted straight into memory.
 * The PDF repeats the template's column names as plain text, so the two must be changed together.
 */
#include "app/stock/ui/import/import_template.hpp"

#include "app/shared/utils/export_helper.hpp"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <vector>

namespace stock_import {

namespace {

// Plain pointers and integers let the examples be constexpr. The added stock is text, unlike the
// prices, so that a serialized row can leave it blank.
struct _TemplateProductRow {
    const char* trackingType;
    const char* name;
    const char* brand;
    const char* category;
    int costPrice;
    int sellingPrice;
    const char* addedStock;
    const char* serials;
    int lowStockThreshold;
};

// The order here is the column order of the sheet. templateWorkbook() writes the example cells by
// fixed column numbers 0 to 9, so moving a header means changing those as well. "notes" has no
// field in the example rows.
constexpr const char* kHeaders[] = {"trackingType", "name",    "brand",  "category",          "costPrice",
                                    "sellingPrice", "addedStock", "serials", "lowStockThreshold", "notes"};

// Follows the rule the instructions state: Batch rows fill in the added stock, Serialized rows the
// serials, never both.
constexpr _TemplateProductRow kExamples[] = {
    {"Batch", "Sample Product", "", "", 0, 1000000, "1", "", 0},
    {"Batch", "Product 0 - Amazing Quality", "Samsung", "Electronics", 15000, 25000, "100", "", 5},
    {"Serialized", "Product 1 - Amazing Quality", "Levi's", "Clothing", 16000, 26000, "", "SN001;SN002", 1},
};

} // namespace

QByteArray templateWorkbook() {
    // Deletes the directory and all in it when the function returns, on the failure paths too.
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        return {};
    }
    const QString path = QDir(scratch.path()).filePath(QStringLiteral("template.xlsx"));
    // The library takes narrow strings. Named arrays keep the characters alive while it uses the
    // pointers; a pointer into a temporary would dangle.
    const QByteArray localPath = path.toLocal8Bit();
    const QByteArray tmpdir = scratch.path().toLocal8Bit();
    lxw_workbook_options options{};
    // The option's type is a non-const char pointer, hence the cast. It sends the library's own
    // temporary files into the scratch directory, so they are removed along with it.
    options.tmpdir = const_cast<char*>(tmpdir.constData());
    lxw_workbook* book = workbook_new_opt(localPath.constData(), &options);
    if (!book) {
        return {};
    }
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Sheet1");
    lxw_col_t col = 0;
    for (const char* header : kHeaders) {
        worksheet_write_string(sheet, 0, col++, header, nullptr);
    }
    // Row 0 holds the headers, so the three examples land in rows 1 to 3.
    lxw_row_t row = 1;
    for (const _TemplateProductRow& example : kExamples) {
        worksheet_write_string(sheet, row, 0, example.trackingType, nullptr);
        worksheet_write_string(sheet, row, 1, example.name, nullptr);
        worksheet_write_string(sheet, row, 2, example.brand, nullptr);
        worksheet_write_string(sheet, row, 3, example.category, nullptr);
        worksheet_write_number(sheet, row, 4, example.costPrice, nullptr);
        worksheet_write_number(sheet, row, 5, example.sellingPrice, nullptr);
        // Written as text, so "100" becomes a text cell. An empty string without a format leaves
        // the cell unwritten.
        worksheet_write_string(sheet, row, 6, example.addedStock, nullptr);
        worksheet_write_string(sheet, row, 7, example.serials, nullptr);
        worksheet_write_number(sheet, row, 8, example.lowStockThreshold, nullptr);
        worksheet_write_string(sheet, row, 9, "", nullptr);
        ++row;
    }
    // Closing is what writes the file, and it also frees the book, which must not be used
    // afterwards whether or not it succeeds.
    if (workbook_close(book) != LXW_NO_ERROR) {
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // The content has to be read in full before scratch goes out of scope and takes the file with
    // it.
    return file.readAll();
}

namespace {

/// Lays the instructions out on A4 pages, 36 points inside every edge.
class InstructionsLayout {
public:
    // The painter starts on the writer right here, so resolution and page layout must be set
    // before. Width and height are those of the area inside the margins: at 72 dpi an A4 page
    // gives about 595 − 72 = 523 by 842 − 72 = 770 points.
    explicit InstructionsLayout(QPdfWriter& writer) : m_writer(writer), m_painter(&writer) {
        m_width = writer.width();
        m_bottom = writer.height();
    }

    void title(const QString& text) {
        paragraph(text, font(22, true), Qt::black);
    }
    void section(const QString& text) {
        paragraph(text, font(12, true), Qt::black);
        m_y += 8;
    }
    void body(const QString& text) { paragraph(text, font(10, false), kBodyGrey); }
    // Only moves the position and never breaks the page. If that leaves too little room, the next
    // block starts at the top of a new page and the gap is dropped.
    void space(double points) { m_y += points; }

    void bullets(const QStringList& items) {
        const QFont f = font(10, false);
        // Measured against the writer, not the screen, so that the widths agree with what is
        // drawn.
        const QFontMetricsF metrics(f, &m_writer);
        const double dash = metrics.horizontalAdvance(QStringLiteral("- "));
        for (const QString& item : items) {
            // Uses the same width as the drawing below. The dash has a column of its own, so
            // wrapped lines align under the text and not under the dash.
            const QRectF box = measure(f, item, m_width - dash);
            // Comes before the rectangles are built, because it may set m_y back to 0 on a new
            // page.
            ensureRoom(box.height());
            m_painter.setFont(f);
            m_painter.setPen(kBodyGrey);
            m_painter.drawText(QRectF(0, m_y, dash, box.height()), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("- "));
            m_painter.drawText(QRectF(dash, m_y, m_width - dash, box.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                               item);
            m_y += box.height() + 5;
        }
    }

    /// A header row on black and one data row, columns sized to content.
    void exampleTable(const QStringList& headers, const QStringList& values) {
        const QFont headFont = font(8, true);
        const QFont cellFont = font(8, false);
        const QFontMetricsF headMetrics(headFont, &m_writer);
        const QFontMetricsF cellMetrics(cellFont, &m_writer);
        std::vector<double> widths;
        double natural = 0;
        for (qsizetype i = 0; i < headers.size(); ++i) {
            // The 12 points are the padding of 6 on the left and right that the cells take off
            // again when drawing. value(i) yields an empty string if there are fewer values than
            // headers.
            const double w = std::max(headMetrics.horizontalAdvance(headers[i]), cellMetrics.horizontalAdvance(values.value(i))) + 12;
            widths.push_back(w);
            natural += w;
        }
        // The table spans the full width; the spare room is shared out.
        const double extra = (m_width - natural) / static_cast<double>(widths.size());
        // With 523 points of page, 400 of content and five columns, each column gains 24.6.
        // Content wider than the page makes the share negative, and the columns shrink to fit.
        for (double& w : widths) w += extra;
        // The 14 points are 7 above and 7 below the text.
        const double rowHeight = std::max(headMetrics.height(), cellMetrics.height()) + 14;
        // Asks for both rows at once, so a page break cannot part the header from its data.
        ensureRoom(rowHeight * 2);
        double x = 0;
        const QPen edge(QColor(0xE0, 0xE0, 0xE0), 0.5);
        for (qsizetype i = 0; i < headers.size(); ++i) {
            const QRectF head(x, m_y, widths[i], rowHeight);
            const QRectF cell(x, m_y + rowHeight, widths[i], rowHeight);
            m_painter.fillRect(head, Qt::black);
            // Pen and font are set anew for each cell, since the previous round ended with the
            // border pen and the cell font.
            m_painter.setPen(Qt::white);
            m_painter.setFont(headFont);
            m_painter.drawText(head.adjusted(6, 7, -6, -7), Qt::AlignCenter, headers[i]);
            m_painter.setPen(Qt::black);
            m_painter.setFont(cellFont);
            m_painter.drawText(cell.adjusted(6, 7, -6, -7), Qt::AlignLeft | Qt::AlignTop, values.value(i));
            // The borders come last so that the black fill does not cover them, and without a
            // brush so that drawRect() does not paint over the text.
            m_painter.setPen(edge);
            m_painter.setBrush(Qt::NoBrush);
            m_painter.drawRect(head);
            m_painter.drawRect(cell);
            x += widths[i];
        }
        m_y += rowHeight * 2;
    }

    // Ending the painter completes the document, so no drawing method may be called after this.
    void finish() { m_painter.end(); }

private:
    static inline const QColor kBodyGrey{0x61, 0x61, 0x61};

    QFont font(double points, bool bold) const {
        QFont f;
        f.setPointSizeF(points);
        f.setBold(bold);
        return f;
    }
    // The height of 1e6 is practically unlimited, so only the width makes the text wrap and the
    // box returned has the height really needed.
    QRectF measure(const QFont& f, const QString& text, double width) const {
        const QFontMetricsF metrics(f, &m_writer);
        return metrics.boundingRect(QRectF(0, 0, width, 1e6), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    }
    void ensureRoom(double height) {
        // With m_bottom at 770, a block of 12 at position 760 would end at 772 and moves to a new
        // page. At the top of a page there is no break, as a block taller than a page would only
        // leave an empty one behind.
        if (m_y > 0 && m_y + height > m_bottom) {
            m_writer.newPage();
            m_y = 0;
        }
    }
    // The common path of title, section and body: measure, make room, draw, move on. The position
    // is read only after ensureRoom(), which may have changed it.
    void paragraph(const QString& text, const QFont& f, const QColor& color) {
        const QRectF box = measure(f, text, m_width);
        ensureRoom(box.height());
        m_painter.setFont(f);
        m_painter.setPen(color);
        m_painter.drawText(QRectF(0, m_y, m_width, box.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        m_y += box.height();
    }

    // Held by reference, so the writer must outlive this object.
    QPdfWriter& m_writer;
    QPainter m_painter;
    double m_width = 0;
    double m_bottom = 0;
    // Distance in points from the top margin to the next free spot. Every drawing method moves it
    // on by what it used, and only a new page sets it back.
    double m_y = 0;
};

} // namespace

QByteArray instructionsPdf() {
    QByteArray bytes;
    // Writes into bytes directly, so bytes has to outlive it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope destroys the layout and then the writer before bytes is returned, while
        // the buffer is still open.
        QPdfWriter writer(&buffer);
        // At 72 dpi a device unit is one point, which makes the spacings and paddings in
        // InstructionsLayout points as well. Another resolution would change the layout but not
        // the font sizes.
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(36, 36, 36, 36),
                                         QPageLayout::Point));
        writer.setTitle(QStringLiteral("Stock Import Instructions"));
        InstructionsLayout pdf(writer);
        pdf.title(QStringLiteral("Stock Import Instructions"));
        pdf.space(8);
        pdf.body(QStringLiteral("This template holds editable import data only. Current stock is not part of it: "
                                "stock changes are made only through addedStock or serials."));
        pdf.space(22);
        pdf.section(QStringLiteral("Required columns"));
        pdf.bullets({
            QStringLiteral("trackingType: Batch or Serialized."),
            QStringLiteral("name: the product's name; the name of an existing product counts as a restock."),
            QStringLiteral("costPrice: the purchase cost, as a plain number without commas or currency symbols."),
            QStringLiteral("sellingPrice: the retail price, as a plain number without commas or currency symbols."),
        });
        pdf.space(14);
        pdf.section(QStringLiteral("Optional columns"));
        pdf.bullets({
            QStringLiteral("brand: the brand or manufacturer."),
            QStringLiteral("category: the product's category."),
            QStringLiteral("addedStock: the quantity to add for Batch products."),
            QStringLiteral("serials: the serial numbers of Serialized products, separated by semicolons."),
            QStringLiteral("lowStockThreshold: the alert level; leave it empty to use the default."),
            QStringLiteral("notes: internal notes on the product or the restock."),
        });
        pdf.space(14);
        pdf.section(QStringLiteral("Batch example"));
        // Shows only the five columns that matter for this kind of row, not all ten. Headers and
        // values are paired by position.
        pdf.exampleTable({QStringLiteral("trackingType"), QStringLiteral("name"), QStringLiteral("costPrice"),
                          QStringLiteral("sellingPrice"), QStringLiteral("addedStock")},
                         {QStringLiteral("Batch"), QStringLiteral("Phone Case"), QStringLiteral("15000"),
                          QStringLiteral("25000"), QStringLiteral("100")});
        pdf.space(14);
        pdf.section(QStringLiteral("Serialized example"));
        pdf.exampleTable({QStringLiteral("trackingType"), QStringLiteral("name"), QStringLiteral("costPrice"),
                          QStringLiteral("sellingPrice"), QStringLiteral("serials")},
                         {QStringLiteral("Serialized"), QStringLiteral("Laptop"), QStringLiteral("1200000"),
                          QStringLiteral("1500000"), QStringLiteral("SN001;SN002")});
        pdf.space(14);
        pdf.section(QStringLiteral("Rules"));
        pdf.bullets({
            QStringLiteral("Keep the column headers exactly as they are: add none, remove none and rename none."),
            QStringLiteral("Batch rows use addedStock and leave serials empty."),
            QStringLiteral("Serialized rows use serials and leave addedStock empty."),
            QStringLiteral("Separate serial numbers with semicolons."),
            QStringLiteral("A row whose name, brand and category match an existing product restocks that product."),
            QStringLiteral("When several products share a name, fill in brand and category to avoid a wrong match."),
            QStringLiteral("Rows without addedStock or serials are invalid, because they change no stock."),
        });
        pdf.finish();
    }
    return bytes;
}

// The milliseconds since the epoch keep the names of successive downloads apart. No dot is added,
// so the extension must bring its own: "template-" and ".xlsx" give a name like
// template-1700000000000.xlsx. The path is only put together; no file is created.
QString downloadPath(const QString& prefix, const QString& extension) {
    return ExportHelper::downloadsFolder() + QLatin1Char('/') + prefix +
           QString::number(QDateTime::currentMSecsSinceEpoch()) + extension;
}

} // namespace stock_import
