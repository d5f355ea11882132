/*
 * Paints A4 documents through a QPdfWriter. Callers work in points from the page's corner;
 * device() scales rectangles to the writer's units for drawing, and the measuring methods scale
 * back by the same factor. The body is first collected as blocks of known height; paginate assigns
 * them to pages and then paints in a second pass, since "Page 1 of 3" needs the final count.
 * Measuring and painting must agree on widths and paddings, or text outgrows its reserved height.
 * loadFaces supplies the family for the Canvas constructor, and finish() closes the PDF after the
 * last page.
 */
#include "app/shared/utils/pdf_canvas.hpp"

#include "app/shared/utils/code128.hpp"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

#include <cmath>
#include <stdexcept>

namespace pdf {

namespace {

/// The writer's dots per inch; points are scaled to it.
constexpr int kResolution = 1200;
/// Text boxes are measured this high when their height is open.
constexpr double kOpenHeight = 100000;

QString facePath(Face face) {
    switch (face) {
    case Face::regular:
        return QStringLiteral(":/veltmark/document-fonts/VeltmarkDoc-Regular.otf");
    case Face::medium:
        return QStringLiteral(":/veltmark/document-fonts/VeltmarkDoc-Medium.otf");
    case Face::bold:
        return QStringLiteral(":/veltmark/document-fonts/VeltmarkDoc-Bold.otf");
    }
    return {};
}

} // namespace

// The family is stored after the three faces have loaded, so a failure leaves it empty and the
// next call tries again; once stored, later calls return it without touching the font database.
QCoro::Task<QString> loadFaces() {
    static QString family;
    if (family.isEmpty()) {
        QString found;
        for (const Face face : {Face::regular, Face::medium, Face::bold}) {
            const int id = QFontDatabase::addApplicationFont(facePath(face));
            const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
            if (families.isEmpty()) {
                throw std::runtime_error("The document font could not be loaded.");
            }
            // The last face's family wins. Canvas::font picks a face by weight within this one
            // family, so the three files must carry the same family name.
            found = families.first();
        }
        family = found;
    }
    co_return family;
}

QString money(double amount) {
    QString digits = QString::number(std::fabs(amount), 'f', 2);
    const qsizetype point = digits.indexOf(QLatin1Char('.'));
    // Goes from right to left so that an insertion does not shift the positions still to come:
    // "1234567.50" has its point at 7, gets a comma at 4 and then at 1, giving "1,234,567.50".
    // Stopping at 0 keeps "123,456.00" free of a leading comma.
    for (qsizetype i = point - 3; i > 0; i -= 3) {
        digits.insert(i, QLatin1Char(','));
    }
    // The sign is decided on the rounded digits, so -0.001 gives "0.00" and not "-0.00".
    return amount < 0 && digits != QLatin1String("0.00") ? QLatin1Char('-') + digits : digits;
}

QByteArray decodeLogoData(const QString& logo) {
    QString text = logo.trimmed();
    if (text.isEmpty()) {
        return {};
    }
    if (const qsizetype comma = text.lastIndexOf(QLatin1Char(',')); comma >= 0) {
        text = text.mid(comma + 1);
    }
    // The strict option makes a single foreign character fail the whole text, where the default
    // would skip it and yield damaged bytes.
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? decoded.decoded : QByteArray();
}

// ---------------------------------------------------------------------------

Canvas::Canvas(QIODevice* output, QPageLayout::Orientation orientation, QMarginsF margins, QString family,
               QString title)
    : m_writer(std::make_unique<QPdfWriter>(output)), m_margins(margins), m_family(std::move(family)),
      m_scale(kResolution / 72.0) {
    m_writer->setResolution(kResolution);
    m_writer->setTitle(title);
    m_writer->setCreator(QStringLiteral("Veltmark"));
    // The writer's own margins are zero so that 0,0 is the paper's corner; m_margins is applied by
    // the layout code instead.
    m_writer->setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    m_page = m_writer->pageLayout().fullRect(QPageLayout::Point).size();
    m_painter = std::make_unique<QPainter>(m_writer.get());
    m_painter->setRenderHint(QPainter::Antialiasing);
}

// Ends the painting of a canvas dropped without finish(), for instance when an exception passes;
// after finish() the painter is inactive and nothing is left to do.
Canvas::~Canvas() {
    if (m_painter && m_painter->isActive()) {
        m_painter->end();
    }
}

QFont Canvas::font(Face face, double points, double letterSpacing) const {
    QFont f(m_family);
    f.setPointSizeF(points);
    f.setWeight(face == Face::bold ? QFont::Bold : face == Face::medium ? QFont::Medium : QFont::Normal);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(true);
    if (letterSpacing != 0) {
        f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    }
    return f;
}

double Canvas::textWidth(const QFont& f, const QString& text) const {
    return QFontMetricsF(f, m_writer.get()).horizontalAdvance(text) / m_scale;
}

double Canvas::textHeight(const QFont& f, const QString& text, double width) const {
    const QFontMetricsF metrics(f, m_writer.get());
    // An empty text still takes one line, so an empty cell does not make its row collapse.
    if (text.isEmpty()) {
        return metrics.height() / m_scale;
    }
    // Wraps by the same flag as text(), so the height found here holds the lines drawn there in a
    // box of the same width.
    const QRectF bound =
        metrics.boundingRect(QRectF(0, 0, width * m_scale, kOpenHeight * m_scale), Qt::TextWordWrap, text);
    return bound.height() / m_scale;
}

double Canvas::lineHeight(const QFont& f) const {
    return QFontMetricsF(f, m_writer.get()).height() / m_scale;
}

QRectF Canvas::device(const QRectF& box) const {
    return {box.x() * m_scale, box.y() * m_scale, box.width() * m_scale, box.height() * m_scale};
}

void Canvas::text(const QRectF& box, const QFont& f, const QColor& color, int flags, const QString& text) {
    if (text.isEmpty()) {
        return;
    }
    m_painter->setFont(f);
    m_painter->setPen(color);
    m_painter->drawText(device(box), flags | Qt::TextWordWrap, text);
}

void Canvas::fill(const QRectF& box, const QColor& color) {
    m_painter->fillRect(device(box), color);
}

void Canvas::box(const QRectF& rect, const QColor& fillColor, const QColor& border, double borderWidth,
                 double radius) {
    // A stroke lies half on each side of its path. Moving the path in by half the width keeps the
    // border inside the rectangle: a 1 pt border on a 100 pt box follows a 99 pt path.
    const double inset = borderWidth / 2;
    const QRectF r = device(rect.adjusted(inset, inset, -inset, -inset));
    QPainterPath path;
    path.addRoundedRect(r, radius * m_scale, radius * m_scale);
    m_painter->fillPath(path, fillColor);
    if (borderWidth > 0) {
        m_painter->strokePath(path, QPen(border, borderWidth * m_scale));
    }
}

void Canvas::hline(double x1, double x2, double y, double width, const QColor& color) {
    fill(QRectF(x1, y, x2 - x1, width), color);
}

void Canvas::dottedLine(double x, double y, double width) {
    constexpr double kDash = 1.8;
    // About one dash per 4.2 pt: a width of 100 gives 23 dashes with a step of 98.2 / 22 = 4.46,
    // and the last one ends at 100. Under 4.2 pt nothing is drawn; a single dash gets step 0,
    // which avoids a division by zero.
    const int count = static_cast<int>(std::floor(width / 4.2));
    if (count <= 0) {
        return;
    }
    // The dashes are spread evenly: the first at the left edge, the last at the right.
    const double step = count > 1 ? (width - kDash) / (count - 1) : 0;
    for (int i = 0; i < count; ++i) {
        fill(QRectF(x + i * step, y + 1, kDash, 0.6), kDivider);
    }
}

void Canvas::image(const QRectF& rect, const QImage& picture) {
    if (picture.isNull()) {
        return;
    }
    const QSizeF fitted = QSizeF(picture.size()).scaled(rect.size(), Qt::KeepAspectRatio);
    const QRectF target(rect.x() + (rect.width() - fitted.width()) / 2, rect.y() + (rect.height() - fitted.height()) / 2,
                        fitted.width(), fitted.height());
    m_painter->drawImage(device(target), picture);
}

bool Canvas::barcode(const QRectF& rect, const QString& data) {
    // The bars come as fractions of the symbol's box. An empty list means the data could not be
    // encoded: nothing is painted and the caller gets false.
    const QList<QRectF> bars = code128Bars(data);
    for (const QRectF& bar : bars) {
        fill(QRectF(rect.x() + bar.x() * rect.width(), rect.y() + bar.y() * rect.height(), bar.width() * rect.width(),
                    bar.height() * rect.height()),
             Qt::black);
    }
    return !bars.isEmpty();
}

void Canvas::newPage() {
    m_writer->newPage();
}

bool Canvas::finish() {
    return m_painter->end();
}

// ---------------------------------------------------------------------------

void paginate(Canvas& canvas, const PageFrame& frame, const std::vector<Block>& blocks) {
    struct Placed {
        const Block* block;
        double y;
    };
    const double top = canvas.margins().top();
    const double bottom = canvas.pageSize().height() - canvas.margins().bottom() - frame.footerHeight;
    // Starts with one page, so an empty body still gives a page with header and footer.
    std::vector<std::vector<Placed>> pages(1);
    double y = top + frame.headerHeight(canvas, 1);
    for (const Block& block : blocks) {
        // Drops space that would open a later page, such as a second spacer after the one that
        // caused the break. On page 1 it is kept as distance below the header.
        if (block.spacer && pages.back().empty() && pages.size() > 1) {
            continue;
        }
        // With `bottom` at 700 and `y` at 690, a height of 10 still fits and 11 moves on. The test
        // for an empty page puts a block taller than the body on a fresh page as it is, instead of
        // leaving a blank page before it.
        if (y + block.height > bottom && !pages.back().empty()) {
            pages.emplace_back();
            y = top + frame.headerHeight(canvas, static_cast<int>(pages.size()));
            if (block.spacer) {
                continue;
            }
        }
        pages.back().push_back({&block, y});
        y += block.height;
    }
    const int count = static_cast<int>(pages.size());
    const double x = canvas.margins().left();
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            canvas.newPage();
        }
        frame.paintHeader(canvas, i + 1, count, top);
        for (const Placed& placed : pages[static_cast<size_t>(i)]) {
            if (placed.block->paint) {
                placed.block->paint(canvas, x, placed.y, canvas.contentWidth());
            }
        }
        frame.paintFooter(canvas, i + 1, count, bottom);
    }
}

double tableRowHeight(Canvas& canvas, const std::vector<TableCell>& cells, RowPadding padding, double width) {
    double tallest = 0;
    for (const TableCell& cell : cells) {
        // Shares divide the width left between the side paddings, and 4 pt go off at both sides of
        // the cell: width 508, side 4 and share 0.2 give a cell of 100 and a text width of 92.
        // paintTableRow repeats this sum and has to be changed with it.
        const double cellWidth = (width - 2 * padding.side) * cell.share;
        tallest = std::max(tallest, canvas.textHeight(cell.font, cell.text, cellWidth - 8));
    }
    return 2 * padding.vertical + tallest;
}

void paintTableRow(Canvas& canvas, const std::vector<TableCell>& cells, RowPadding padding, double x, double y,
                   double width, double height) {
    double cx = x + padding.side;
    for (const TableCell& cell : cells) {
        const double cellWidth = (width - 2 * padding.side) * cell.share;
        canvas.text(QRectF(cx + 4, y + padding.vertical, cellWidth - 8, height - 2 * padding.vertical), cell.font,
                    cell.color, cell.align | Qt::AlignTop, cell.text);
        cx += cellWidth;
    }
}

void appendTable(Canvas& canvas, std::vector<Block>& blocks, double headHeight, const Block::Paint& paintHead,
                 const std::vector<std::vector<TableCell>>& rows, RowPadding padding) {
    if (rows.empty()) {
        blocks.push_back({headHeight, false, paintHead});
        return;
    }
    bool first = true;
    for (const std::vector<TableCell>& cells : rows) {
        const double height = tableRowHeight(canvas, cells, padding, canvas.contentWidth());
        const double top = first ? headHeight : 0;
        // Head and first row share a block, so no page break can part them. The lambda copies its
        // cells and heights because it runs later, in paginate; `first` is copied too, so setting
        // it to false below does not reach a stored block.
        blocks.push_back({top + height + Canvas::kDottedLineHeight, false,
                          [=](Canvas& c, double x, double y, double width) {
                              if (first) {
                                  paintHead(c, x, y, width);
                              }
                              paintTableRow(c, cells, padding, x, y + top, width, height);
                              c.dottedLine(x, y + top + height, width);
                          }});
        first = false;
    }
}

PageFrame documentFrame(Canvas& canvas, std::function<double()> letterheadHeight,
                        std::function<void(double y)> paintLetterhead, QString runningTitle, double ruleGap) {
    const QFont small = canvas.font(Face::medium, 9);
    const double line = canvas.lineHeight(small);
    const double runningHeight = line + ruleGap + 0.5 + 12;
    PageFrame frame;
    frame.headerHeight = [letterheadHeight, runningHeight](Canvas&, int page) {
        return page == 1 ? letterheadHeight() : runningHeight;
    };
    frame.paintHeader = [=](Canvas& c, int page, int pages, double y) {
        if (page == 1) {
            paintLetterhead(y);
            return;
        }
        const double x = c.margins().left();
        const double width = c.contentWidth();
        c.text(QRectF(x, y, width, line), small, kTextMuted, Qt::AlignLeft | Qt::AlignVCenter, runningTitle);
        c.text(QRectF(x, y, width, line), small, kTextMuted, Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("Page %1 of %2").arg(page).arg(pages));
        c.hline(x, x + width, y + line + ruleGap, 0.5, kBorder);
    };
    // The same offsets as in paintFooter: 12 pt of space, the 0.5 pt rule, 6 pt and the text line.
    frame.footerHeight = 12 + 0.5 + 6 + line;
    frame.paintFooter = [=](Canvas& c, int page, int pages, double y) {
        const double x = c.margins().left();
        const double width = c.contentWidth();
        c.hline(x, x + width, y + 12, 0.5, kBorder);
        c.text(QRectF(x, y + 12.5 + 6, width, line), small, kTextMuted, Qt::AlignRight | Qt::AlignTop,
               QStringLiteral("Page %1 of %2").arg(page).arg(pages));
    };
    return frame;
}

// Measuring and painting share one routine so that the reserved height fits what is drawn. An
// unreadable strict logo therefore throws in the measuring run already.
double letterhead(Canvas& canvas, const Letterhead& head, double x, double y, bool paint, bool strictLogo) {
    constexpr double kLogo = 48;
    QImage logo;
    // Text that is not Base64 gives no bytes and is left out even with `strictLogo`; that option
    // concerns bytes that decode but are no image.
    if (const QByteArray bytes = decodeLogoData(head.logo); !bytes.isEmpty()) {
        logo = QImage::fromData(bytes);
        if (logo.isNull() && strictLogo) {
            throw std::runtime_error("The business logo is not a readable image.");
        }
    }
    double left = x;
    if (!logo.isNull()) {
        if (paint) {
            canvas.image(QRectF(x, y, kLogo, kLogo), logo);
        }
        left += kLogo + 14;
    }
    struct Line {
        QFont font;
        QColor color;
        QString text;
        double gapAfter = 0;
    };
    std::vector<Line> lines;
    lines.push_back({canvas.font(Face::medium, 13, 0.3), kTextDark, head.name, 2});
    if (!head.address.isEmpty()) {
        lines.push_back({canvas.font(Face::regular, 8.5), kTextMuted, head.address});
    }
    QStringList contact;
    for (const QString& part : {head.phone, head.email}) {
        if (!part.isEmpty()) {
            contact << part;
        }
    }
    if (!contact.isEmpty()) {
        lines.push_back({canvas.font(Face::regular, 8.5), kTextMuted, contact.join(QStringLiteral("  |  "))});
    }
    if (!head.website.isEmpty()) {
        lines.push_back({canvas.font(Face::regular, 8.5), kAccent, head.website});
    }
    double cursor = y;
    for (const Line& line : lines) {
        // One point more than measured, so that rounding does not make text() wrap the line.
        const double width = std::max(canvas.textWidth(line.font, line.text) + 1, 1.0);
        const double height = canvas.lineHeight(line.font);
        if (paint) {
            canvas.text(QRectF(left, cursor, width, height), line.font, line.color, Qt::AlignLeft | Qt::AlignTop,
                        line.text);
        }
        cursor += height + line.gapAfter;
    }
    return std::max(cursor - y, logo.isNull() ? 0.0 : kLogo);
}

} // namespace pdf
