#pragma once

// The pieces of the list pages' tables and row menus: the header cell
// (`_th`), the one-line cell (`_td`), the coloured badge, the row's action
// menu (`_menuItem`, `RowActionsButton`), a table with relative column
// widths, the paging footer and the divider of card lists.
//
//     auto* table = new ui::FlexTable({{"ID", 1.4, true}, {"Name", 2.0}, {"", 0}});
//     table->addRow({ui::_td(c.code), ui::_td(c.name, {.medium = true}), actions});
//     auto* footer = new ui::TableFooter("customers");
//     footer->setState(rows.size(), matches.size(), state.page, ui::pageCount(matches.size()));

#include "app/shared/theme/theme_roles.hpp"

#include <QList>
#include <QString>
#include <QWidget>

class QGridLayout;
class QLabel;
class QMenu;
class QWidgetAction;
class IconButton;

namespace ui {

/// The header cell of list tables: the label in capitals, 11 px, weight 500,
/// letter spacing 0.5, muted, cut with an ellipsis; with `sortable` a 12 px
/// sort mark at half opacity follows after 4 px. 16 px of space at the
/// sides, 12 above and below. It reacts to nothing.
QWidget* _th(const QString& label, bool sortable = false);

struct CellStyle {
    bool medium = false;  ///< weight 500
    bool bold = false;    ///< weight 600
    bool muted = false;   ///< muted text colour instead of the primary one
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    double pixelSize = 13;
    /// A role of its own (amounts in red or green); `none` follows the style above.
    ColorRole role = ColorRole::none;
};

/// One line of text, cut with an ellipsis when it does not fit; follows the theme.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text, CellStyle style = {}, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    /// Makes the label never narrower than its whole text (figures), so that
    /// the layout takes the width from its neighbours instead.
    void keepWhole();
    /// Whether the text is cut at the label's present width.
    bool elided() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont cellFont() const;

    QString m_text;
    CellStyle m_style;
    bool m_whole = false;
};

/// Makes `label` show `text` on one line, cut with "…" to the label's width
/// each time that width or its font (a style sheet's included) changes, with
/// the whole text as its tooltip; it never asks for the whole text's width.
/// For a title or name in a label of its own look (a dialog's title).
void setElidedText(QLabel* label, const QString& text);

/// A plain table cell (`_td`): an `ElidedLabel` with 16 px at the sides.
QWidget* _td(const QString& text, CellStyle style = {});

/// A small square tile with an icon: the icon muted on the surface colour,
/// or, with a `tint` role, the icon in the tint on the tint at 10 %.
class IconTile : public QWidget {
    Q_OBJECT
public:
    explicit IconTile(char16_t glyph, int size = 32, ColorRole tint = ColorRole::none, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char16_t m_glyph;
    ColorRole m_tint;
};

/// A small pill: the text in the colour of `role` on that colour at 10 %
/// (see setFill), read when it paints. `none` draws a neutral badge in the
/// muted text colour. A status badge keeps its whole width; given less all the
/// same, or when it gives way (`setGivesWay`), it shows the start of its
/// text and "…", never a piece from the middle.
class Badge : public QWidget {
    Q_OBJECT
public:
    explicit Badge(const QString& text, ColorRole role = ColorRole::none, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    /// The role of the text (and, unless tinted otherwise, of the fill).
    virtual ColorRole role() const;
    /// The role's colour in the theme shown now.
    QColor color() const;
    /// The fill's opacity (0.1 by default) and corner radius (half the height when negative).
    void setFill(double opacity, double radius = -1);
    /// The role whose colour, at the fill's opacity, fills the badge in
    /// place of the text's.
    void setTint(ColorRole tint);
    /// A ground of its own, whole, on the dark theme only.
    void setDarkFill(ColorRole fill);
    /// For a badge of a name (a category, a department): the layout may
    /// narrow it down to three letters and "…" rather than take the width of
    /// the names beside it; the whole text is then its tooltip.
    void setGivesWay(bool givesWay = true);
    /// Whether the text is shortened at the badge's present width.
    bool elided() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_text;
    ColorRole m_role;
    double m_fillOpacity = 0.1;
    double m_radius = -1;
    ColorRole m_tint = ColorRole::none;
    ColorRole m_darkFill = ColorRole::none;
    bool m_givesWay = false;
};

/// A `Badge` of a name, which gives way (see `Badge::setGivesWay`).
Badge* nameBadge(const QString& text, ColorRole role = ColorRole::none);

/// A table cell holding `badge` at its left, 16 px in and 8 px from the right end.
QWidget* badgeCell(Badge* badge);
/// The same cell around any badge widget, asking for the badge's width with
/// those margins instead of taking whatever width its column gives.
QWidget* fittedBadgeCell(QWidget* badge);
/// A table cell with a `Badge` of `text` in `role`.
QWidget* badgeCell(const QString& text, ColorRole role);

/// One entry of a row's action menu (`_menuItem`), 48 px high: the icon
/// (14 px), 8 px and the label (12.5 px, weight 500); `isDanger` draws both
/// in the theme's error colour, else the icon muted and the label primary.
/// The action's data is `value`; choosing it triggers the action.
QWidgetAction* _menuItem(QMenu* menu, const QString& value, char16_t icon, const QString& label, bool isDanger = false);

struct MenuEntry {
    QString value;
    char16_t icon = 0;
    QString label;
    bool isDanger = false;

    /// A divider line between two groups of entries (an entry without a value).
    static MenuEntry divider() { return {}; }
    bool isDivider() const { return value.isEmpty(); }
};

/// The usual row menu: "View" (view), "Edit" (edit) and "Delete" (delete, dangerous).
QList<MenuEntry> viewEditDeleteEntries();

/// The round "Actions" button of a table row or card that opens a menu of
/// `_menuItem` entries; emits `chosen` with the chosen entry's value.
class RowActionsButton : public QWidget {
    Q_OBJECT
public:
    explicit RowActionsButton(QList<MenuEntry> entries = viewEditDeleteEntries(), QWidget* parent = nullptr);

    /// Builds the menu (tests read its entries); the caller owns it.
    QMenu* buildMenu(QWidget* parent);
    IconButton* button() const { return m_button; }

signals:
    void chosen(const QString& value);

private:
    QList<MenuEntry> m_entries;
    IconButton* m_button;
};

struct FlexColumn {
    QString label;
    /// Share of the width; 0 makes the column as wide as its widest cell.
    double flex = 1;
    bool sortable = false;
    /// A column of figures (amounts, dates, codes, phones, quantities): its
    /// texts are never cut; where its share cannot hold the widest of them,
    /// the column takes the width it needs and the other columns give way.
    bool figure = false;
};

/// A table of widget cells with relative column widths: a header row of
/// `_th` cells on its own background, every second data row faintly shaded
/// and a thin line under each row. Rows are replaced as a whole. The
/// `ElidedLabel`s of a figure column keep their whole text. Rows are at
/// least 52 px high whatever their count; room the table has beyond them
/// lies under the last row, on the table's ground.
class FlexTable : public QWidget {
    Q_OBJECT
public:
    explicit FlexTable(QList<FlexColumn> columns, QWidget* parent = nullptr);

    void clearRows();
    /// One cell per column, owned by the table.
    void addRow(const QList<QWidget*>& cells);
    int rowCount() const { return m_rows; }
    const QList<FlexColumn>& columns() const { return m_columns; }
    /// The cell widget at a data row and column, or null.
    QWidget* cell(int row, int column) const;
    /// Fills the header row with `heading` and every second data row with
    /// `stripe`, in place of the raised surface the table uses by default.
    void setRowFills(ColorRole heading, ColorRole stripe);
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fitHeadings();
    QList<FlexColumn> m_columns;
    QGridLayout* m_grid;
    ColorRole m_headingFill = ColorRole::none;
    ColorRole m_stripeFill = ColorRole::none;
    int m_rows = 0;
    /// The least width of the columns without their headings' widths.
    int m_cellsWidth = 0;
};

/// The footer of a paged list (`_TableFooter`): "Showing N of M <noun>",
/// then the previous-page button, "page / count" and the next-page button;
/// a button that cannot move is dimmed and disabled.
class TableFooter : public QWidget {
    Q_OBJECT
public:
    explicit TableFooter(const QString& noun, QWidget* parent = nullptr);

    void setState(qsizetype shown, qsizetype matches, int page, int pageCount);
    /// Replaces the left text set by `setState` (lists that word it otherwise).
    void setSummaryText(const QString& text);
    QString summaryText() const;
    QString pageText() const;
    IconButton* previousButton() const { return m_previous; }
    IconButton* nextButton() const { return m_next; }

signals:
    void previousPage();
    void nextPage();

private:
    QString m_noun;
    QLabel* m_summary;
    QLabel* m_page;
    IconButton* m_previous;
    IconButton* m_next;
};

/// Makes every `ElidedLabel` in `cell` (the cell itself included) keep its
/// whole text, and `cell` with the widgets between as wide as they need.
void keepWhole(QWidget* cell);

/// The figure (13 px, semi-bold) or its caption (11.5 px, muted) at the
/// right end of a card-list entry, aligned right.
QLabel* cardSideText(const QString& text, bool figure);

/// The divider between the cards of a list's card view: 1 px, the border colour at 40 %.
QWidget* cardListDivider();

} // namespace ui
