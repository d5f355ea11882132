#pragma once

// What the PDF invoice and the table report share: the colours, the three
// faces of the document font, money texts, the logo, and a canvas that lays
// out blocks in points over as many pages as they need, with a header and
// a footer built for each page.

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QRectF>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QPdfWriter;
class QBuffer;

namespace pdf {

inline const QColor kAccent(0x0e, 0xa5, 0xe9);
inline const QColor kBorder(0xe2, 0xe8, 0xf0);
inline const QColor kCardBackground(0xf8, 0xfa, 0xfc);
inline const QColor kHeaderBackground(0xf8, 0xfa, 0xfc);
inline const QColor kDivider(0x94, 0xa3, 0xb8);
inline const QColor kTextDark(0x1e, 0x29, 0x3b);
inline const QColor kTextMuted(0x64, 0x74, 0x8b);
inline const QColor kCellText(0x33, 0x41, 0x55);
inline const QColor kNegative(0xb9, 0x1c, 0x1c);
inline const QColor kSettled(0x15, 0x80, 0x3d);

enum class Face { regular, medium, bold };

/// The document font's family, its three faces registered with the font
/// database. Fails when a face cannot be loaded.
QCoro::Task<QString> loadFaces();

/// "1,234.50"; a negative amount is "-" and its magnitude so formatted.
QString money(double amount);

/// The image bytes of a Base64 logo, after the last "," when there is one
/// (a data-URL prefix); empty when the text is empty or not Base64.
QByteArray decodeLogoData(const QString& logo);

/// Lays out and paints one document. Coordinates are points from the page's
/// top-left corner; the writer works at a high resolution so that text is
/// measured without rounding.
class Canvas {
public:
    Canvas(QIODevice* output, QPageLayout::Orientation orientation, QMarginsF margins, QString family,
           QString title);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    QSizeF pageSize() const { return m_page; }
    QMarginsF margins() const { return m_margins; }
    double contentWidth() const { return m_page.width() - m_margins.left() - m_margins.right(); }

    QFont font(Face face, double points, double letterSpacing = 0) const;
    double textWidth(const QFont& font, const QString& text) const;
    /// The height of `text` set in `width` points, wrapped at word ends.
    double textHeight(const QFont& font, const QString& text, double width) const;
    double lineHeight(const QFont& font) const;

    /// `flags` are Qt alignment flags; text wraps at word ends.
    void text(const QRectF& box, const QFont& font, const QColor& color, int flags, const QString& text);
    void fill(const QRectF& box, const QColor& color);
    void box(const QRectF& box, const QColor& fill, const QColor& border, double borderWidth, double radius);
    void hline(double x1, double x2, double y, double width, const QColor& color);
    /// A row of short dashes across `width`, with 1 pt above and below.
    void dottedLine(double x, double y, double width);
    static constexpr double kDottedLineHeight = 2.6;
    void image(const QRectF& box, const QImage& image);
    /// A CODE128 symbol of `data` filling `box`, without text; false when
    /// the data cannot be encoded.
    bool barcode(const QRectF& box, const QString& data);
    /// Ends the page and starts the next one.
    void newPage();
    /// Ends the document; false when the writer failed.
    bool finish();

private:
    QRectF device(const QRectF& box) const;

    std::unique_ptr<QPdfWriter> m_writer;
    std::unique_ptr<QPainter> m_painter;
    QSizeF m_page;
    QMarginsF m_margins;
    QString m_family;
    double m_scale = 1;
};

/// One cell of a table row: its text, look and share of the row's width.
struct TableCell {
    QString text;
    QFont font;
    QColor color;
    /// Qt horizontal alignment.
    int align = Qt::AlignLeft;
    double share = 1;
};

/// The padding of a table row: `side` at its ends and `vertical` above and
/// below; each cell keeps 4 pt at its sides.
struct RowPadding {
    double side = 4;
    double vertical = 6;
};

/// The height of a row whose cells wrap at word ends.
double tableRowHeight(Canvas& canvas, const std::vector<TableCell>& cells, RowPadding padding, double width);
void paintTableRow(Canvas& canvas, const std::vector<TableCell>& cells, RowPadding padding, double x, double y,
                   double width, double height);

/// A piece of the body placed whole on one page.
struct Block {
    using Paint = std::function<void(Canvas&, double x, double y, double width)>;
    double height = 0;
    /// Leading space, dropped at the top of a page.
    bool spacer = false;
    Paint paint;
};

/// Appends a table to the body: its head (`headHeight` tall, drawn by
/// `paintHead`) kept on one page with the first row, then one block for
/// each row with a dotted line under it. Without rows the head stands alone.
void appendTable(Canvas& canvas, std::vector<Block>& blocks, double headHeight, const Block::Paint& paintHead,
                 const std::vector<std::vector<TableCell>>& rows, RowPadding padding);

/// The parts of every page besides the body; `page` counts from 1.
struct PageFrame {
    std::function<double(Canvas&, int page)> headerHeight;
    std::function<void(Canvas&, int page, int pages, double y)> paintHeader;
    double footerHeight = 0;
    std::function<void(Canvas&, int page, int pages, double y)> paintFooter;
};

/// Places the blocks in order on as many pages as they need and paints
/// each page with its header and footer.
void paginate(Canvas& canvas, const PageFrame& frame, const std::vector<Block>& blocks);

/// The frame every document shares: the letterhead on page 1; on later
/// pages `runningTitle` and "Page n of N" on one line over a 0.5 pt rule,
/// `ruleGap` below the text and 12 pt above the body; on every page a
/// footer of a 0.5 pt rule and "Page n of N".
PageFrame documentFrame(Canvas& canvas, std::function<double()> letterheadHeight,
                        std::function<void(double y)> paintLetterhead, QString runningTitle, double ruleGap);

/// The business's letterhead at the top left of the first page.
struct Letterhead {
    QString name;
    QString address;
    QString phone;
    QString email;
    QString website;
    /// Base64, maybe behind a data-URL prefix; empty for none.
    QString logo;
};

/// The logo box and the column of business lines; gives its height and
/// paints only when `paint` is set. A logo whose bytes are no image is left
/// out, or throws when `strictLogo` is set.
double letterhead(Canvas& canvas, const Letterhead& head, double x, double y, bool paint, bool strictLogo);

} // namespace pdf
