/*
 * Builds and paints the parts of a list table: headings, cells, badges, icon tiles, row menus, the
 * table itself and its paging footer. The factory functions return widgets without a parent, and
 * FlexTable adopts them when it puts them in its grid. Text that may be cut has an Ignored width
 * policy, which hides its width from the layout, so FlexTable::fitHeadings measures the whole
 * texts itself and turns the result into column stretches. It has to run again after rows are
 * added or cleared and after each resize. The cells, badges, tiles and table painted here read
 * their colours while painting, so a theme change needs no more than a repaint.
 */
#include "app/shared/widgets/table_cells.hpp"

#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/widgets/icon_button.hpp"
#include "app/shared/widgets/page_icons.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

/// The least width in which `text` is drawn whole: the advance leaves out
/// part of what the elision counts (letter spacing, fractions of a pixel),
/// so the width is taken from the elision itself.
int wholeWidth(const QFontMetrics& fm, const QString& text) {
    // The search starts at the plain advance and gives up after two pixels per character plus
    // four: a text of 10 characters with an advance of 80 is tried from 80 up to 104. The cap ends
    // the loop even if the elision never returns the text unchanged.
    int width = fm.horizontalAdvance(text);
    const int most = width + 2 * int(text.size()) + 4;
    while (width < most && fm.elidedText(text, Qt::ElideRight, width) != text) {
        ++width;
    }
    return width;
}

/// Repaints `widget` whenever the theme's colours move.
void followTheme(QWidget* widget) {
    // The widget is the context of the connection, so the connection ends with it.
    QObject::connect(ThemeController::instance(), &ThemeController::colorsChanged, widget,
                     qOverload<>(&QWidget::update));
}

// Paints one column heading. Its Ignored width policy lets a narrow table cut it;
// FlexTable::fitHeadings gives it a minimum width while there is room for all the headings.
class HeaderCell : public QWidget {
public:
    // The label is put in capitals once, here, so that measuring, painting and the accessible name
    // all use the same text.
    HeaderCell(const QString& label, bool sortable) : m_label(label.toUpper()), m_sortable(sortable) {
        setObjectName(QStringLiteral("tableHeaderCell"));
        setAccessibleName(m_label);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        followTheme(this);
    }

    static QFont headerFont() {
        QFont font = AppTheme::font(11, QFont::Medium);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        return font;
    }

    QSize sizeHint() const override {
        const QFontMetrics fm(headerFont());
        // A gap of 4 and an icon of 12. These insets must stay equal to those in paintEvent, or a
        // heading given its full hint would still be cut: a sortable label 60 wide asks for 16 +
        // 60 + 16 + 16 = 108.
        const int icon = m_sortable ? 4 + 12 : 0;
        return {16 + wholeWidth(fm, m_label) + icon + 16, 12 + fm.height() + 12};
    }
    // 32 is just the two side margins, so at this width none of the label needs to fit.
    QSize minimumSizeHint() const override { return {32, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppThemeColors colors = AppTheme::colors();
        const QFont font = headerFont();
        painter.setFont(font);
        painter.setPen(colors.textMuted);
        const int iconSpace = m_sortable ? 4 + 12 : 0;
        const QRect textBox = rect().adjusted(16, 12, -16 - iconSpace, -12);
        const QFontMetrics fm(font);
        const QString shown = fm.elidedText(m_label, Qt::ElideRight, textBox.width());
        painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, shown);
        if (m_sortable) {
            // The icon follows the text as drawn, not the right edge. The text box has already
            // given up the icon's space, so a shortened label still leaves room for it.
            const int x = textBox.left() + fm.horizontalAdvance(shown) + 4;
            AppFonts::paintIcon(painter, QRectF(x, (height() - 12) / 2.0, 12, 12), PageIcons::sort, 12,
                                AppTheme::withOpacity(colors.textMuted, 0.5));
        }
    }

private:
    QString m_label;
    bool m_sortable;
};

/// The clickable row of one `_menuItem`.
class MenuRow : public QWidget {
public:
    // The action is only pointed to: it owns this row as its default widget, so it outlives the
    // row.
    MenuRow(QWidgetAction* action, char16_t icon, const QString& label, bool danger)
        : m_action(action), m_icon(icon), m_label(label), m_danger(danger) {
        setFixedHeight(48);
        setMinimumWidth(160);
        // Hover makes Qt repaint the row when the pointer enters or leaves, which paintEvent
        // relies on because it asks underMouse() for the background.
        setAttribute(Qt::WA_Hover);
        setMouseTracking(true);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppThemeColors colors = AppTheme::colors();
        if (underMouse()) {
            painter.fillRect(rect(), colors.surfaceAlt);
        }
        const QColor iconColor = m_danger ? AppTheme::errorColor() : colors.textMuted;
        const QColor textColor = m_danger ? AppTheme::errorColor() : colors.textPrimary;
        AppFonts::paintIcon(painter, QRectF(16, (height() - 14) / 2.0, 14, 14), m_icon, 14, iconColor);
        painter.setFont(AppTheme::font(12.5, QFont::Medium));
        painter.setPen(textColor);
        painter.drawText(rect().adjusted(16 + 14 + 8, 0, -16, 0), Qt::AlignLeft | Qt::AlignVCenter, m_label);
    }
    QSize sizeHint() const override {
        const QFontMetrics fm(AppTheme::font(12.5, QFont::Medium));
        // The text starts at 38 and 24 are kept after it, 8 more than painting leaves free. A
        // label 100 wide gives 162; one 90 wide would give 152 and is raised to 160.
        return {std::max(160, 16 + 14 + 8 + fm.horizontalAdvance(m_label) + 24), 48};
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Releasing the button outside the row cancels the choice.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            // The menu closes first so that the action may open a dialog.
            for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
                if (auto* menu = qobject_cast<QMenu*>(w)) {
                    // A menu that deletes itself on closing does so through the event loop, so the
                    // action, a child of the menu, still exists when it is triggered below.
                    menu->close();
                    break;
                }
            }
            m_action->trigger();
        }
    }

private:
    QWidgetAction* m_action;
    char16_t m_icon;
    QString m_label;
    bool m_danger;
};

} // namespace

QWidget* _th(const QString& label, bool sortable) {
    return new HeaderCell(label, sortable);
}

// ElidedLabel

ElidedLabel::ElidedLabel(const QString& text, CellStyle style, QWidget* parent)
    : QWidget(parent), m_text(text), m_style(style) {
    // With an Ignored width the layout neither reserves the text's width nor keeps the minimum
    // hint; the label takes what it is given and paints the text shortened.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setToolTip(text);
    setAccessibleName(text);
    followTheme(this);
}

// The tool tip and accessible name carry the full text, since the painted one may be cut. A new
// text changes the size hint too, hence updateGeometry as well as the repaint.
void ElidedLabel::setText(const QString& text) {
    m_text = text;
    setToolTip(text);
    setAccessibleName(text);
    updateGeometry();
    update();
}

// Makes the layout respect the text's width: the policy stops being Ignored and minimumSizeHint
// then returns the whole width. Nothing here turns it back.
void ElidedLabel::keepWhole() {
    m_whole = true;
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    updateGeometry();
}

// Asks the same question as paintEvent, with the same font and width, so the answer agrees with
// what is drawn.
bool ElidedLabel::elided() const {
    return QFontMetrics(cellFont()).elidedText(m_text, Qt::ElideRight, width()) != m_text;
}

QFont ElidedLabel::cellFont() const {
    // Bold wins when a style sets both bold and medium.
    const QFont::Weight weight = m_style.bold ? QFont::DemiBold : m_style.medium ? QFont::Medium : QFont::Normal;
    return AppTheme::font(m_style.pixelSize, weight);
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics fm(cellFont());
    return {std::max(fm.horizontalAdvance(m_text) + 2, wholeWidth(fm, m_text)), fm.height() + 4};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics fm(cellFont());
    const int whole = std::max(fm.horizontalAdvance(m_text) + 2, wholeWidth(fm, m_text));
    // Unless kept whole, the label can shrink to 24, or to its text if that is shorter: a text 90
    // wide gives 24, one 15 wide gives 15, and a kept one gives 90.
    return {m_whole ? whole : std::min(whole, 24), fm.height() + 4};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const AppThemeColors colors = AppTheme::colors();
    const QFont font = cellFont();
    painter.setFont(font);
    // A colour role goes before the muted flag, which goes before the primary text colour.
    painter.setPen(m_style.role != ColorRole::none ? roleColor(m_style.role)
                   : m_style.muted                  ? colors.textMuted
                                                    : colors.textPrimary);
    const QString shown = QFontMetrics(font).elidedText(m_text, Qt::ElideRight, width());
    painter.drawText(rect(), int(m_style.alignment), shown);
}

namespace {

/// Cuts its label's text anew whenever the label's width or font changes.
class LabelElider : public QObject {
public:
    // The full text is kept here because the label itself holds only the shortened one, from which
    // a wider label could not be filled again. The label is the parent, so both go together.
    LabelElider(QLabel* label, QString text) : QObject(label), m_label(label), m_text(std::move(text)) {
        label->installEventFilter(this);
    }

    void setText(const QString& text) {
        m_text = text;
        refit();
    }

    void refit() {
        // The space for text is the contents less the margin on both sides and the indent; a
        // negative indent counts as 0. Contents of 120 with a margin of 2 and an indent of -1
        // leave 116.
        const int room = m_label->contentsRect().width() - 2 * m_label->margin() - std::max(0, m_label->indent());
        const QString shown = m_label->fontMetrics().elidedText(m_text, Qt::ElideRight, std::max(0, room));
        // Setting the text can make the layout resize the label, which leads back here, so an
        // unchanged text is not set again.
        if (m_label->text() != shown) {
            m_label->setText(shown);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_label) {
            // A widget already has its new size when its resize event arrives, so refit() can
            // measure at once, before the label handles the event. Returning false lets the label
            // handle it as usual.
            switch (event->type()) {
            case QEvent::Resize:
            case QEvent::FontChange:
            case QEvent::StyleChange:
            case QEvent::Polish:
            case QEvent::Show:
                refit();
                break;
            default:
                break;
            }
        }
        return false;
    }

private:
    QLabel* m_label;
    QString m_text;
};

} // namespace

// May be called again on the same label to change its text; a null label is ignored. Callers must
// not use the label's own setText afterwards, as the next resize would put the kept text back.
void setElidedText(QLabel* label, const QString& text) {
    if (label == nullptr) {
        return;
    }
    label->setWordWrap(false);
    // As plain text, the string is measured and cut as it stands, and no markup in it is
    // interpreted or broken by the cut.
    label->setTextFormat(Qt::PlainText);
    label->setToolTip(text);
    label->setAccessibleName(text);
    QSizePolicy policy = label->sizePolicy();
    // Otherwise the text now shown would set the label's width, and the label could not shrink
    // below it.
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    label->setSizePolicy(policy);
    // An existing elider is reused: a second one would hold a different text, and the two would
    // overwrite each other at each resize. LabelElider has no Q_OBJECT macro, hence the
    // dynamic_cast.
    for (QObject* child : label->children()) {
        if (auto* elider = dynamic_cast<LabelElider*>(child)) {
            elider->setText(text);
            return;
        }
    }
    (new LabelElider(label, text))->refit();
}

// The holder's width is Ignored like its label's, so a long text does not widen the column through
// the layout. wholeWidthOf still finds the need: margins of 32 plus a label of 90 give 122.
QWidget* _td(const QString& text, CellStyle style) {
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(16, 0, 16, 0);
    auto* label = new ElidedLabel(text, style, holder);
    label->setObjectName(QStringLiteral("cellText"));
    row->addWidget(label);
    holder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return holder;
}

// IconTile

IconTile::IconTile(char16_t glyph, int size, ColorRole tint, QWidget* parent)
    : QWidget(parent), m_glyph(glyph), m_tint(tint) {
    setFixedSize(size, size);
    followTheme(this);
}

void IconTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppThemeColors c = AppTheme::colors();
    p.setPen(Qt::NoPen);
    const bool tinted = m_tint != ColorRole::none;
    const QColor tint = roleColor(m_tint);
    p.setBrush(tinted ? AppTheme::withOpacity(tint, 0.1) : c.surface);
    // Tiles from 40 px up get the larger corner. The glyph below scales with the tile: 22 px in a
    // tile of 40.
    const double radius = width() >= 40 ? 8 : 6;
    p.drawRoundedRect(QRectF(rect()), radius, radius);
    AppFonts::paintIcon(p, QRectF(rect()), m_glyph, width() * 0.55, tinted ? tint : c.textMuted);
}

// Badge

Badge::Badge(const QString& text, ColorRole role, QWidget* parent) : QWidget(parent), m_text(text), m_role(role) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
    followTheme(this);
}

// A badge without a role counts as muted, so color() does not have to resolve `none`.
ColorRole Badge::role() const {
    return m_role == ColorRole::none ? ColorRole::muted : m_role;
}

QColor Badge::color() const {
    return roleColor(role());
}

// A negative radius makes paintEvent round the ends fully, at half the badge's height. The opacity
// does not apply to a dark fill, which is painted solid.
void Badge::setFill(double opacity, double radius) {
    m_fillOpacity = opacity;
    m_radius = radius;
    update();
}

// Changes only the fill; the text keeps the colour of the badge's role.
void Badge::setTint(ColorRole tint) {
    m_tint = tint;
    update();
}

// Takes effect only while the theme is dark, where it replaces both tint and opacity.
void Badge::setDarkFill(ColorRole fill) {
    m_darkFill = fill;
    update();
}

namespace {

// Shared by measuring and painting; if they used different sizes, the hints and elided() would no
// longer match the drawn text.
constexpr double kBadgeTextSize = 11.5;
/// The space at either side of a badge's text.
constexpr int kBadgePadding = 10;
/// The space that a badge given less than its width keeps at either side
/// before it shortens its text.
constexpr int kBadgeLeastPadding = 5;

} // namespace

// Maximum lets the layout shrink the badge from its hint down to minimumSizeHint, but not stretch
// it; Fixed allows neither.
void Badge::setGivesWay(bool givesWay) {
    m_givesWay = givesWay;
    setSizePolicy(givesWay ? QSizePolicy::Maximum : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
}

bool Badge::elided() const {
    const QFontMetrics fm(AppTheme::font(kBadgeTextSize, QFont::Medium));
    // Tested against the smaller padding, as paintEvent draws it. A text 60 wide asks for a badge
    // of 80 and stays whole down to 70.
    return fm.elidedText(m_text, Qt::ElideRight, width() - 2 * kBadgeLeastPadding) != m_text;
}

QSize Badge::sizeHint() const {
    const QFontMetrics fm(AppTheme::font(kBadgeTextSize, QFont::Medium));
    return {std::max(wholeWidth(fm, m_text) + 2 * kBadgePadding, 20), fm.height() + 8};
}

QSize Badge::minimumSizeHint() const {
    const QSize whole = sizeHint();
    if (!m_givesWay) {
        return whole;
    }
    // Three letters and "…".
    const QFontMetrics fm(AppTheme::font(kBadgeTextSize, QFont::Medium));
    const int least = wholeWidth(fm, m_text.left(3) + QChar(0x2026)) + 2 * kBadgeLeastPadding;
    // A short text can need less than three letters and the ellipsis, so the minimum is held to
    // the full width: with a full width of 30 and a least of 35 it is 30.
    return {std::min(whole.width(), least), whole.height()};
}

void Badge::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The tool tip appears only while the text is cut; an empty string removes it once the badge
    // is wide enough again.
    setToolTip(elided() ? m_text : QString());
}

void Badge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = color();
    painter.setPen(Qt::NoPen);
    if (m_darkFill != ColorRole::none && AppTheme::isDark()) {
        painter.setBrush(roleColor(m_darkFill));
    } else {
        painter.setBrush(AppTheme::withOpacity(m_tint == ColorRole::none ? ink : roleColor(m_tint), m_fillOpacity));
    }
    const double radius = m_radius < 0 ? height() / 2.0 : m_radius;
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    const QFont font = AppTheme::font(kBadgeTextSize, QFont::Medium);
    painter.setFont(font);
    painter.setPen(ink);
    // Given less than its width, the badge first narrows the space beside
    // its text, then shortens the text.
    const QRect box = rect().adjusted(kBadgeLeastPadding, 0, -kBadgeLeastPadding, 0);
    painter.drawText(box, Qt::AlignCenter, QFontMetrics(font).elidedText(m_text, Qt::ElideRight, box.width()));
}

Badge* nameBadge(const QString& text, ColorRole role) {
    auto* badge = new Badge(text, role);
    badge->setGivesWay();
    return badge;
}

// Menus

QWidgetAction* _menuItem(QMenu* menu, const QString& value, char16_t icon, const QString& label, bool isDanger) {
    // The menu owns the action and the action owns its row, so deleting the menu frees all three.
    // The value travels as the action's data, while MenuRow paints its own copy of the label.
    auto* action = new QWidgetAction(menu);
    action->setData(value);
    action->setText(label);
    action->setDefaultWidget(new MenuRow(action, icon, label, isDanger));
    menu->addAction(action);
    return action;
}

// The first string of each entry is what RowActionsButton emits through chosen(); the third is
// what the user reads.
QList<MenuEntry> viewEditDeleteEntries() {
    return {{QStringLiteral("view"), PageIcons::view, QStringLiteral("View"), false},
            {QStringLiteral("edit"), PageIcons::edit, QStringLiteral("Edit"), false},
            {QStringLiteral("delete"), PageIcons::deleteOutline, QStringLiteral("Delete"), true}};
}

RowActionsButton::RowActionsButton(QList<MenuEntry> entries, QWidget* parent)
    : QWidget(parent), m_entries(std::move(entries)), m_button(new IconButton(PageIcons::moreVert, 18, this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    m_button->setDiameter(32);
    m_button->setToolTip(QStringLiteral("Actions"));
    m_button->setAccessibleName(QStringLiteral("Actions"));
    row->addWidget(m_button);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    connect(m_button, &IconButton::clicked, this, [this] {
        // Each click builds a new menu, which deletes itself when closed. popup() returns at once,
        // so the menu has to live on the heap. It opens with its corner at the button's lower
        // left.
        QMenu* menu = buildMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_button->mapToGlobal(QPoint(0, m_button->height())));
    });
}

// Builds the menu without showing it; it belongs to `parent`. Whatever parent is given, the
// choices are reported by this button's chosen() signal.
QMenu* RowActionsButton::buildMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    for (const MenuEntry& entry : m_entries) {
        if (entry.isDivider()) {
            menu->addSeparator();
            continue;
        }
        QWidgetAction* action = _menuItem(menu, entry.value, entry.icon, entry.label, entry.isDanger);
        // The lambda keeps its own copy because it runs long after the loop's entry is out of
        // reach.
        const QString value = entry.value;
        // Queued: the menu is gone before the page reacts (it may delete this row).
        connect(action, &QAction::triggered, this, [this, value] { emit chosen(value); }, Qt::QueuedConnection);
    }
    return menu;
}

// FlexTable

FlexTable::FlexTable(QList<FlexColumn> columns, QWidget* parent)
    : QWidget(parent), m_columns(std::move(columns)), m_grid(new QGridLayout(this)) {
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(0);
    m_grid->setVerticalSpacing(0);
    for (int c = 0; c < m_columns.size(); ++c) {
        const FlexColumn& column = m_columns.at(c);
        QWidget* header = _th(column.label, column.sortable);
        if (column.figure) {
            // The heading of a figure column is not cut either.
            header->setMinimumWidth(header->sizeHint().width());
        }
        m_grid->addWidget(header, 0, c);
        // Stretches are whole numbers, so a flex of 1.5 becomes 15. fitHeadings replaces these
        // with pixel widths while the headings have room.
        m_grid->setColumnStretch(c, int(column.flex * 10));
    }
    // The rows keep their height in a table given more room than they
    // need: the room goes to an empty row under the last, where the
    // table's ground shows.
    m_grid->setRowStretch(1, 1);
    fitHeadings();
    followTheme(this);
}

void FlexTable::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The stretches are worked out in pixels for one table width, so a new width needs new ones.
    fitHeadings();
}

QSize FlexTable::minimumSizeHint() const {
    // The headings' widths, which the table keeps only while it has room for
    // them, do not hold the table wider than its cells need.
    QSize size = QWidget::minimumSizeHint();
    // m_cellsWidth comes from the last fitHeadings. If the headings hold the grid at 600 and the
    // cells need 420, the table may shrink to 420, and fitHeadings then releases the headings.
    size.setWidth(std::min(size.width(), m_cellsWidth));
    return size;
}

namespace {

/// The width `cell` takes to show its texts whole. A part that may be cut
/// tells its layout no width, so each such part (the outermost, whose hint
/// holds what is inside it) adds its own hint to the cell's.
int wholeWidthOf(QWidget* cell) {
    // The cell's own hint covers its margins and the parts whose width the layout does count.
    int width = cell->sizeHint().width();
    for (QWidget* part : cell->findChildren<QWidget*>()) {
        if (part->isHidden() || part->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored) {
            continue;
        }
        // The walk stops short of the cell, so a cell that is Ignored itself, as from _td or
        // badgeCell, does not make its parts count as inner ones.
        bool inner = false;
        for (QWidget* p = part->parentWidget(); p != nullptr && p != cell; p = p->parentWidget()) {
            inner = inner || p->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored;
        }
        if (!inner) {
            width += part->sizeHint().width();
        }
    }
    return width;
}

} // namespace

// Works in three steps: measures each column, sets or lifts the headings' minimum widths, then
// looks for the column widths that fill the table and stores them as stretches.
void FlexTable::fitHeadings() {
    // While the table has room for every heading, no column is narrower than
    // its heading (nor than its widest whole figure), and a column whose
    // texts fit in less than its share gives the rest to the columns whose
    // texts need it: a text is cut only where the columns beside it are full
    // too. A column of flex 0 takes its widest cell. Without room for the
    // headings the columns share the width by their flex alone and the
    // headings may be cut.
    const qsizetype n = m_columns.size();
    // `least` is the width below which a column does not go while the headings have room; `wanted`
    // is the width at which its texts are whole.
    QList<int> least(n, 0);
    QList<int> wanted(n, 0);
    // What is left for the columns with a flex, once those without one have taken their widest
    // cell.
    int room = width();
    int needed = 0;
    int cells = 0;
    for (qsizetype c = 0; c < n; ++c) {
        int floor = 0;
        int widest = 0;
        int whole = 0;
        for (int r = 0; r <= m_rows; ++r) {
            const QLayoutItem* item = m_grid->itemAtPosition(r, int(c));
            // A hidden widget makes its item empty, so cells not shown yet are skipped here.
            if (item == nullptr || item->isEmpty()) {
                continue;
            }
            if (r == 0) {
                QWidget* heading = item->widget();
                // The hints are read rather than the item's minimum, since that includes the
                // minimum width this method set earlier and would feed its own result back. Only a
                // figure heading counts in full towards `floor`.
                widest = std::max(widest, heading->sizeHint().width());
                floor = std::max(floor, m_columns.at(c).figure ? heading->sizeHint().width()
                                                                : heading->minimumSizeHint().width());
                continue;
            }
            floor = std::max(floor, item->minimumSize().width());
            widest = std::max({widest, item->minimumSize().width(),
                               m_columns.at(c).flex > 0 ? 0 : item->sizeHint().width()});
            if (item->widget() != nullptr) {
                whole = std::max(whole, wholeWidthOf(item->widget()));
            }
        }
        least[c] = widest;
        // Never less than `least`, which the clamp further down depends on.
        wanted[c] = std::max(widest, whole);
        needed += widest;
        cells += floor;
        if (m_columns.at(c).flex <= 0) {
            room -= widest;
        }
    }
    m_cellsWidth = cells;
    // The width at which every text is whole, for the frame around the
    // table (a detail page's card may grow to give it).
    int whole = 0;
    for (qsizetype c = 0; c < n; ++c) {
        whole += m_columns.at(c).flex > 0 ? wanted[c] : least[c];
    }
    // This runs on every resize, so a new layout is asked for only when the width has changed;
    // asking each time could set off one layout after another.
    if (property("wholeWidth").toInt() != whole) {
        setProperty("wholeWidth", whole);
        updateGeometry();
    }
    const bool roomForHeadings = needed <= width();
    for (qsizetype c = 0; c < n; ++c) {
        QLayoutItem* item = m_grid->itemAtPosition(0, int(c));
        if (item != nullptr && item->widget() != nullptr && !m_columns.at(c).figure) {
            // A minimum of 0 lifts the hold, so the heading can be cut again. Figure headings keep
            // the one from the constructor.
            item->widget()->setMinimumWidth(roomForHeadings ? item->widget()->sizeHint().width() : 0);
        }
    }
    double flexSum = 0;
    double wantedSum = 0;
    for (qsizetype c = 0; c < n; ++c) {
        if (m_columns.at(c).flex > 0) {
            flexSum += m_columns.at(c).flex;
            wantedSum += wanted[c];
        }
    }
    if (flexSum > 0 && roomForHeadings) {
        // Each column takes level x flex, held between its bounds: with room
        // for every whole text, at least that (the rest shared by flex);
        // without, between its least width and its whole text. The level is
        // the one at which the columns fill the room.
        const bool roomForAll = wantedSum <= room;
        // With room 500, two columns of flex 1, least widths of 80 and wanted widths of 100 and
        // 600, the level settles at 400: the first stops at 100 and the second gets 400, where
        // flex alone would give 250 each. If they wanted 100 and 300, both would fit, and a level
        // of 200 would give 200 and 300.
        auto widthAt = [&](qsizetype c, double level) {
            const double share = level * m_columns.at(c).flex;
            return roomForAll ? std::max<double>(share, wanted[c])
                              : std::clamp<double>(share, least[c], std::max(least[c], wanted[c]));
        };
        auto total = [&](double level) {
            double sum = 0;
            for (qsizetype c = 0; c < n; ++c) {
                if (m_columns.at(c).flex > 0) {
                    sum += widthAt(c, level);
                }
            }
            return sum;
        };
        // The total never falls as the level rises, so the level can be found by halving. First
        // `high` is doubled until the columns fill the room; the limit of 1e9 ends that in any
        // case.
        double low = 0;
        double high = 1;
        while (total(high) < room && high < 1e9) {
            high *= 2;
        }
        // Sixty halvings narrow the range to about the precision of a double, so no tolerance is
        // needed. `high` stays on the side that fills the room and is the one used below.
        for (int step = 0; step < 60; ++step) {
            const double mid = (low + high) / 2;
            (total(mid) < room ? low : high) = mid;
        }
        for (qsizetype c = 0; c < n; ++c) {
            if (m_columns.at(c).flex > 0) {
                // The stretches are the widths themselves and add up to about the room, so the
                // grid gives each column roughly its own number. At least 1, because a stretch of
                // 0 would leave the column out of the sharing.
                m_grid->setColumnStretch(int(c), std::max(1, int(std::lround(widthAt(c, high)))));
            }
        }
        return;
    }
    for (qsizetype c = 0; c < n; ++c) {
        m_grid->setColumnStretch(int(c), int(m_columns.at(c).flex * 10));
    }
}

void keepWhole(QWidget* cell) {
    QList<ElidedLabel*> labels = cell->findChildren<ElidedLabel*>();
    // findChildren returns only descendants, so a cell that is itself a label is added by hand.
    // For it the climb below ends at once, as its parent is the cell's parent.
    if (auto* self = qobject_cast<ElidedLabel*>(cell)) {
        labels.append(self);
    }
    for (ElidedLabel* label : labels) {
        label->keepWhole();
        // Each wrapper from the label up to the cell is opened too: a single Ignored one would
        // report no width to the layout and undo the label's minimum.
        for (QWidget* w = label->parentWidget(); w != nullptr && w != cell->parentWidget(); w = w->parentWidget()) {
            if (w->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored) {
                QSizePolicy policy = w->sizePolicy();
                policy.setHorizontalPolicy(QSizePolicy::Preferred);
                w->setSizePolicy(policy);
            }
            if (w == cell) {
                break;
            }
        }
    }
}

void FlexTable::clearRows() {
    for (int r = 1; r <= m_rows; ++r) {
        for (int c = 0; c < m_columns.size(); ++c) {
            if (QLayoutItem* item = m_grid->itemAtPosition(r, c)) {
                QWidget* w = item->widget();
                // Removing an item from the layout deletes neither it nor its widget, so both are
                // dealt with here. The widget is hidden at once but deleted later, since the call
                // may come from a signal of a widget in that very row.
                m_grid->removeItem(item);
                delete item;
                if (w) {
                    w->hide();
                    w->deleteLater();
                }
            }
        }
        // The grid keeps its settings for rows that have become empty, so the height of 52 and the
        // stretch are reset, or blank space would remain. Row 1 becomes the filling row again
        // after the loop.
        m_grid->setRowMinimumHeight(r, 0);
        m_grid->setRowStretch(r + 1, 0);
    }
    m_rows = 0;
    m_grid->setRowStretch(1, 1);
    fitHeadings();
    update();
}

// The table takes over the cells it places. A null leaves its place empty, and the loop ends with
// the shorter of the two lists.
void FlexTable::addRow(const QList<QWidget*>& cells) {
    const int r = ++m_rows;
    for (int c = 0; c < m_columns.size() && c < cells.size(); ++c) {
        if (cells.at(c)) {
            if (m_columns.at(c).figure) {
                // Done before the cell is measured, so that fitHeadings sees the figure's whole
                // width as the column's minimum.
                keepWhole(cells.at(c));
            }
            m_grid->addWidget(cells.at(c), r, c);
        }
    }
    m_grid->setRowMinimumHeight(r, 52);
    // This row was the empty filling row until now; the stretch moves on to the row below it.
    m_grid->setRowStretch(r, 0);
    m_grid->setRowStretch(r + 1, 1);
    // The new cells may need more than their column had.
    fitHeadings();
    update();
    if (isVisible()) {
        // Cells added to a table on screen are shown once this returns (a
        // queued call of their layout's): measured again then, whole texts
        // included.
        QMetaObject::invokeMethod(this, [this] {
            // The table is the context of the queued call, so the call is dropped if the table is
            // destroyed first.
            fitHeadings();
            update();
        }, Qt::QueuedConnection);
    }
}

// Rows count from 0 below the heading, so cell(0, c) reads grid row 1. Returns nullptr where no
// cell stands.
QWidget* FlexTable::cell(int row, int column) const {
    QLayoutItem* item = m_grid->itemAtPosition(row + 1, column);
    return item ? item->widget() : nullptr;
}

// `none` brings back the translucent surface colour that paintEvent uses by default.
void FlexTable::setRowFills(ColorRole heading, ColorRole stripe) {
    m_headingFill = heading;
    m_stripeFill = stripe;
    update();
}

void FlexTable::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const AppThemeColors colors = AppTheme::colors();
    const QColor line = AppTheme::withOpacity(colors.border, 0.5);
    // A row's band is where its cells lie, which fill their grid cells. The
    // grid's own cell rectangles are no guide: a cell whose height depends on
    // its width (a wrapping text) makes the grid measure its rows again for
    // every width it is asked about, and the rectangles then hold the last
    // measuring, not the rows laid out.
    auto rowRect = [this](int r) {
        // Starts as a null rectangle. If no cell of the row is shown, its bottom stays at -1, so
        // the band has no height and its line falls above the table.
        QRect box;
        for (int c = 0; c < m_columns.size(); ++c) {
            if (const QLayoutItem* item = m_grid->itemAtPosition(r, c); item != nullptr && !item->isEmpty()) {
                box |= item->geometry();
            }
        }
        box.setLeft(0);
        box.setRight(width() - 1);
        return box;
    };
    const QColor heading = m_headingFill == ColorRole::none ? AppTheme::withOpacity(colors.surface, 0.7) : roleColor(m_headingFill);
    const QColor stripe = m_stripeFill == ColorRole::none ? AppTheme::withOpacity(colors.surface, 0.45) : roleColor(m_stripeFill);
    painter.fillRect(rowRect(0), heading);
    for (int r = 0; r <= m_rows; ++r) {
        const QRect box = rowRect(r);
        // Rows 2, 4, 6 and so on are striped; the heading, row 0, already has its own fill.
        if (r > 0 && r % 2 == 0) {
            painter.fillRect(box, stripe);
        }
        // The line takes the last pixel row of the band, so it adds no height.
        painter.fillRect(QRect(0, box.bottom(), width(), 1), line);
    }
}

// TableFooter

TableFooter::TableFooter(const QString& noun, QWidget* parent)
    : QWidget(parent), m_noun(noun), m_summary(new QLabel(this)), m_page(new QLabel(this)),
      m_previous(new IconButton(PageIcons::chevronLeft, 20, this)), m_next(new IconButton(PageIcons::chevronRight, 20, this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    m_summary->setObjectName(QStringLiteral("footerSummary"));
    m_page->setObjectName(QStringLiteral("footerPage"));
    m_previous->setDiameter(32);
    m_next->setDiameter(32);
    m_previous->setToolTip(QStringLiteral("Previous page"));
    m_next->setToolTip(QStringLiteral("Next page"));
    row->addWidget(m_summary);
    row->addStretch(1);
    row->addWidget(m_previous);
    row->addWidget(m_page);
    row->addWidget(m_next);
    setTextRole(m_summary, ColorRole::muted);
    setTextRole(m_page, ColorRole::muted);
    m_summary->setStyleSheet(QStringLiteral("font-size: 12.5px;"));
    m_page->setStyleSheet(QStringLiteral("font-size: 12.5px; padding: 0 6px;"));
    connect(m_previous, &IconButton::clicked, this, &TableFooter::previousPage);
    connect(m_next, &IconButton::clicked, this, &TableFooter::nextPage);
    // Starts as "Showing 0 of 0" and "1 / 1", with both buttons disabled.
    setState(0, 0, 1, 1);
}

// Pages count from 1. On page 2 of 3 both buttons work, on page 1 of 3 only the next one. The
// numbers are shown as given; nothing here checks that the page lies within the count.
void TableFooter::setState(qsizetype shown, qsizetype matches, int page, int pageCount) {
    // The noun is filled in last, so a place marker inside it would not be replaced by a number.
    m_summary->setText(QStringLiteral("Showing %1 of %2 %3").arg(shown).arg(matches).arg(m_noun));
    m_page->setText(QStringLiteral("%1 / %2").arg(page).arg(pageCount));
    m_previous->setEnabled(page >= 2);
    m_next->setEnabled(page < pageCount);
}

// Replaces the whole sentence until the next setState, which writes it anew.
void TableFooter::setSummaryText(const QString& text) {
    m_summary->setText(text);
}

QString TableFooter::summaryText() const {
    return m_summary->text();
}

QString TableFooter::pageText() const {
    return m_page->text();
}

QLabel* cardSideText(const QString& text, bool figure) {
    auto* label = new QLabel(text);
    label->setFont(AppTheme::font(figure ? 13 : 11.5, figure ? QFont::DemiBold : QFont::Normal));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTextRole(label, figure ? ColorRole::text : ColorRole::muted);
    return label;
}

// The stretch after the badge keeps it at the left, at its own width. The cell's policy is left as
// it is, so the layout counts the badge and the column makes room for it.
QWidget* fittedBadgeCell(QWidget* badge) {
    auto* cell = new QWidget;
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(16, 0, 8, 0);
    row->addWidget(badge);
    row->addStretch(1);
    return cell;
}

QWidget* badgeCell(Badge* badge) {
    QWidget* cell = fittedBadgeCell(badge);
    // Now the layout no longer counts the badge, and the column may become narrower than it.
    // wholeWidthOf still reads the cell's hint: 16 + 80 + 8 = 104 for a badge of 80.
    cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return cell;
}

QWidget* badgeCell(const QString& text, ColorRole role) {
    return badgeCell(new Badge(text, role));
}

QWidget* cardListDivider() {
    auto* line = new QWidget;
    line->setFixedHeight(1);
    line->setAutoFillBackground(false);
    setFillRole(line, ColorRole::borderAt40);
    return line;
}

} // namespace ui
