/*
 * Builds the parts of a list card from layouts and style sheets: header and body rows, one-line
 * cells, the paging footer, the menu button and the icon tile. The constructor lays the header row
 * and addRow appends body rows, both through makeRow, so a single set of width rules keeps the
 * columns in line. The footer holds no page number of its own: it passes clicks on as signals and
 * changes its texts and buttons when setState is called. Style sheet colours are taken from the
 * theme when a widget is built, so finished rows keep the colours they got.
 */
#include "app/shared/widgets/record_table.hpp"

#include "app/core/auth/ui/widgets/auth_widgets.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/widgets/button_text.hpp"
#include "app/shared/widgets/icon_button.hpp"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QWidgetAction>

namespace {

constexpr char16_t kMoreVert = 0xe5d4;
constexpr char16_t kUnfoldMore = 0xe5d7;
constexpr char16_t kChevronLeft = 0xe5cb;
constexpr char16_t kChevronRight = 0xe5cc;

// HexArgb writes the alpha first (opaque white is "#ffffffff"), a form Qt style sheets accept; the
// plain name would lose the alpha of the translucent fills used below.
QString css(const QColor& c) {
    return c.name(QColor::HexArgb);
}

/// The heading: upper-cased small muted text, with the sort glyph when asked.
QWidget* headingCell(const TableColumn& column) {
    auto* cell = new QWidget;
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* label = new QLabel(column.heading.toUpper());
    label->setFont(AppTheme::tableHeadingFont());
    label->setStyleSheet(QStringLiteral("color: %1;").arg(css(AppTheme::colors().textMuted)));
    row->addWidget(label);
    if (column.sortable) {
        auto* sort = new QLabel;
        sort->setPixmap(AppFonts::icon(kUnfoldMore, 14, AppTheme::colors().textMuted).pixmap(14, 14));
        row->addWidget(sort);
    }
    // Takes up the spare width, so the text and the sort glyph stay together at the left of a wide
    // column.
    row->addStretch(1);
    return cell;
}

// Reads the theme on each paint, so a repaint is enough to pick up new colours. The glyph is half
// the tile's width: a tile of 32 px gets a glyph of 16 px.
class Tile : public QWidget {
public:
    Tile(char16_t glyph, int size) : m_glyph(glyph) { setFixedSize(size, size); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::colors().surface);
        painter.drawRoundedRect(rect(), 6, 6);
        AppFonts::paintIcon(painter, rect(), m_glyph, width() * 0.5, AppTheme::colors().textMuted);
    }

private:
    char16_t m_glyph;
};

} // namespace

RecordTable::RecordTable(QList<TableColumn> columns, QWidget* parent)
    : QWidget(parent), m_columns(std::move(columns)), m_layout(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("recordTable"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    QList<QWidget*> headings;
    for (const TableColumn& column : m_columns) {
        headings.append(headingCell(column));
    }
    m_layout->addWidget(makeRow(headings, true, false));
}

// m_rows counts body rows only and is read before it grows: row 0 is plain, row 1 shaded, row 2
// plain again.
void RecordTable::addRow(const QList<QWidget*>& cells) {
    m_layout->addWidget(makeRow(cells, false, m_rows % 2 == 1));
    ++m_rows;
}

// Makes exactly one cell per column. A missing or null entry becomes an empty widget, so the cells
// after it stay under their headings; entries beyond the last column are not placed.
QWidget* RecordTable::makeRow(const QList<QWidget*>& cells, bool header, bool shaded) {
    const AppThemeColors c = AppTheme::colors();
    auto* row = new QFrame;
    row->setObjectName(header ? QStringLiteral("tableHeaderRow") : QStringLiteral("tableRow"));
    QColor fill = Qt::transparent;
    if (header) {
        fill = AppTheme::withOpacity(c.surface, AppTheme::isDark() ? 0.6 : 0.9);
    } else if (shaded) {
        fill = AppTheme::withOpacity(c.surface, 0.45);
    }
    // The object name limits the rule to this frame. A bare QFrame selector would also match the
    // labels inside the cells, since QLabel is a QFrame, and underline each of them.
    row->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: none; border-bottom: 1px solid %3; }")
                           .arg(row->objectName(), css(fill), css(c.border)));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, header ? 10 : 8, 16, header ? 10 : 8);
    line->setSpacing(12);
    for (int i = 0; i < m_columns.size(); ++i) {
        QWidget* cell = i < cells.size() && cells[i] != nullptr ? cells[i] : new QWidget;
        const bool last = i == m_columns.size() - 1;
        if (last) {
            // The last column takes kActionWidth in the header and in body rows alike, whatever
            // its flex or content. As it is the same everywhere, the other columns have the same
            // space to share in each row.
            cell->setFixedWidth(kActionWidth);
            line->addWidget(cell, 0);
        } else {
            // Each row is a layout of its own, so columns line up only if the content has no say
            // in the width. Ignored drops the cell's width hint and leaves the sharing to the
            // stretch factors.
            cell->setSizePolicy(QSizePolicy::Ignored, cell->sizePolicy().verticalPolicy());
            // Stretch factors are whole numbers, so the weight is scaled to keep two decimals: 1.5
            // beside 1 becomes 150 beside 100.
            line->addWidget(cell, static_cast<int>(m_columns[i].flex * 100));
        }
    }
    return row;
}

ElidedLabel* textCell(const QString& text, QWidget* parent) {
    auto* label = new ElidedLabel(text, parent);
    label->setFont(AppTheme::font(12));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(css(AppTheme::colors().textPrimary)));
    // A long text must not ask for width. makeRow sets the same policy on the cells it is given,
    // but not on a label nested inside a cell.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// The labels and buttons start without a parent; adding them to the row layout makes the footer
// their owner.
TableFooter::TableFooter(QWidget* parent)
    : QWidget(parent), m_count(new QLabel), m_page(new QLabel), m_previous(new QPushButton), m_next(new QPushButton) {
    setObjectName(QStringLiteral("tableFooter"));
    const AppThemeColors c = AppTheme::colors();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(8);
    m_count->setFont(AppTheme::font(12));
    m_count->setStyleSheet(QStringLiteral("color: %1;").arg(css(c.textMuted)));
    m_page->setFont(AppTheme::font(12, QFont::Medium));
    m_page->setStyleSheet(QStringLiteral("color: %1;").arg(css(c.textPrimary)));
    row->addWidget(m_count);
    row->addStretch(1);
    for (QPushButton* button : {m_previous, m_next}) {
        button->setFixedSize(32, 32);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 4px; background: transparent; }"
                                             "QPushButton:disabled { border-color: %2; }")
                                  .arg(css(c.border), css(AppTheme::withOpacity(c.border, 0.4))));
    }
    m_previous->setIcon(AppFonts::icon(kChevronLeft, 18, c.textPrimary));
    m_next->setIcon(AppFonts::icon(kChevronRight, 18, c.textPrimary));
    m_previous->setToolTip(QStringLiteral("Previous page"));
    m_next->setToolTip(QStringLiteral("Next page"));
    row->addWidget(m_previous);
    row->addWidget(m_page);
    row->addWidget(m_next);
    connect(m_previous, &QPushButton::clicked, this, &TableFooter::previous);
    connect(m_next, &QPushButton::clicked, this, &TableFooter::next);
}

// Pages count from 1. On page 1 of 3 only the next button works, on 3 of 3 only the previous one,
// and on 1 of 1 neither.
void TableFooter::setState(const QString& countText, int page, int pages) {
    m_count->setText(countText);
    m_page->setText(QStringLiteral("%1 / %2").arg(page).arg(pages));
    m_previous->setEnabled(page >= 2);
    m_next->setEnabled(page < pages);
    const QColor muted = AppTheme::withOpacity(AppTheme::colors().textPrimary, 0.3);
    // The disabled rule in the style sheet fades just the border, so the arrows are redrawn here
    // with the same conditions that enable the buttons.
    m_previous->setIcon(AppFonts::icon(kChevronLeft, 18, page >= 2 ? AppTheme::colors().textPrimary : muted));
    m_next->setIcon(AppFonts::icon(kChevronRight, 18, page < pages ? AppTheme::colors().textPrimary : muted));
}

QString TableFooter::countText() const {
    return m_count->text();
}

QString TableFooter::pageText() const {
    return m_page->text();
}

QWidget* actionsButton(const QList<RowAction>& actions, QWidget* parent) {
    auto* button = new IconButton(kMoreVert, 18, parent);
    button->setObjectName(QStringLiteral("rowActions"));
    button->setDiameter(32);
    button->setToolTip(QStringLiteral("Actions"));
    // The list is captured by value, so it outlives the caller's copy. The menu is built anew on
    // each click and so takes the theme colours of that moment.
    QObject::connect(button, &IconButton::clicked, button, [button, actions] {
        auto* menu = new QMenu(button);
        // popup() returns at once, so the menu has to live on the heap and delete itself when
        // closed; otherwise each click would leave another menu under the button.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        for (const RowAction& action : actions) {
            const QColor colour = action.danger ? AppTheme::errorColor() : AppTheme::current().menuText;
            QAction* entry = menu->addAction(AppFonts::icon(action.icon, 16, colour), literalText(action.label));
            const auto run = action.run;
            QObject::connect(entry, &QAction::triggered, button, [run] {
                // Calling an empty std::function throws, so an action without a callback just
                // closes the menu.
                if (run) {
                    run();
                }
            });
        }
        // popup() expects screen coordinates; this point is the button's lower left corner.
        menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    });
    return button;
}

QWidget* glyphTile(char16_t glyph, int size, QWidget* parent) {
    auto* tile = new Tile(glyph, size);
    tile->setParent(parent);
    return tile;
}
