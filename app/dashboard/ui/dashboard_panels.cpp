/*
 * Turns the parts of a dashboard summary into ready-made panels, each returned as a new widget
 * without a parent, so the caller has to place it in a layout or own it. The helpers in the
 * unnamed namespace make labels, pills, tiles and bars; moduleCard joins them into the six module
 * cards, while the other panels compose a Card directly. Colours travel as ColorRole values, and
 * the painted widgets here look them up while painting, so a repaint picks up the current theme.
 * The panels hold no link back to the page: new figures need new panels. ProductRow alone keeps
 * hover state, which setHovered changes and refresh shows.
 */
#include "app/shared/theme/theme_controller.hpp"
#include "app/dashboard/ui/dashboard_panels.hpp"

#include "app/dashboard/ui/dashboard_chart.hpp"
#include "app/dashboard/ui/dashboard_texts.hpp"
#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/css_color.hpp"
#include "app/shared/utils/page_format.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace dashboard {

namespace {

// Roles rather than colours, so they can be constants: the actual colour depends on the theme and
// is looked up later.
constexpr ColorRole kBlue = ColorRole::accent;
constexpr ColorRole kGreen = ColorRole::success;
constexpr ColorRole kAmber = ColorRole::warning;
constexpr ColorRole kPurple = ColorRole::purple;
constexpr ColorRole kRed = ColorRole::danger;
constexpr ColorRole kCyan = ColorRole::cyan;

QColor tint(QColor c, double opacity) {
    return AppTheme::withOpacity(c, opacity);
}

/// A one-line label that ends in an ellipsis when its width is less than
/// its text's, rather than losing the end of its last letters.
class ElidingLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Replaces QLabel's drawing completely, so word wrap, rich text and pixmaps have no effect on
    // this label. The cut is worked out at each paint from the current width, while text() keeps
    // the full value.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(foregroundRole()));
        // The contents rectangle leaves out the margins, so the 8 px set by spacedFromNext shorten
        // the text instead of being drawn over.
        const QRect box = contentsRect();
        painter.drawText(box, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, box.width()));
    }
};

/// With `elide`, the text gives way to its neighbours and ends in an
/// ellipsis when cut.
QLabel* text(const QString& value, double px, QFont::Weight weight, ColorRole colour, bool elide = false) {
    // Callers get a plain QLabel pointer in both cases; the eliding works through the virtual
    // paintEvent.
    QLabel* label = elide ? new ElidingLabel(value) : new QLabel(value);
    QFont font = AppTheme::font(px, weight);
    label->setFont(font);
    setTextRole(label, colour);
    // Lets the card or box painted underneath show through the label.
    label->setStyleSheet(QStringLiteral("background: transparent;"));
    if (elide) {
        // The full value stays readable here when the label is cut.
        label->setToolTip(value);
        label->setMinimumWidth(10);
        // With the Ignored policy the layout disregards the text's own width, so a long name
        // cannot widen the card. The label then gets its width from its stretch, and the 10 px
        // minimum above keeps it from vanishing.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    return label;
}

/// `label` keeps 8 px from the column after it.
QLabel* spacedFromNext(QLabel* label) {
    // The margin lies inside the label, so it needs no spacer in the row and an eliding label ends
    // its text before it. The same pointer comes back, so the call can wrap text() in place.
    label->setContentsMargins(0, 0, 8, 0);
    return label;
}

QLabel* spaced(const QString& value, double px, double spacing, ColorRole colour, QFont::Weight weight) {
    QLabel* label = text(value, px, weight, colour);
    QFont font = label->font();
    // text() has no parameter for letter spacing, so its font is copied, changed and set again.
    // Absolute spacing is in pixels: 0.5 adds half a pixel after each letter, whatever the font
    // size.
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    label->setFont(font);
    return label;
}


/// A painted box: a rounded rectangle in a role's colour at `opacity`,
/// optionally with a glyph in the role's colour.
class Tile : public QWidget {
public:
    // A glyph of 0 means a plain box, and glyphPx is then not read. The small legend squares use
    // this form with full opacity.
    Tile(int size, int radius, ColorRole role, double opacity = 1, char16_t glyph = 0, int glyphPx = 0)
        : m_radius(radius), m_role(role), m_opacity(opacity), m_glyph(glyph), m_glyphPx(glyphPx) {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Looked up at each paint, not stored, so the tile follows a theme change. The opacity
        // applies to the box alone: at 0.12 a faint square carries a glyph in the full colour.
        const QColor ink = roleColor(m_role);
        p.setBrush(tint(ink, m_opacity));
        p.drawRoundedRect(rect(), m_radius, m_radius);
        if (m_glyph != 0) {
            AppFonts::paintIcon(p, rect(), m_glyph, m_glyphPx, ink);
        }
    }

private:
    int m_radius;
    ColorRole m_role;
    double m_opacity;
    char16_t m_glyph;
    int m_glyphPx;
};

/// One of the fixed accents, and the role of its 12 % wash.
std::pair<ColorRole, ColorRole> accentRoles(ColorRole colour) {
    // The washes are roles of their own because a pill's background is set by role, with no place
    // for an opacity.
    const std::pair<ColorRole, ColorRole> roles[] = {
        {ColorRole::accent, ColorRole::accentWash12}, {ColorRole::success, ColorRole::successWash12},
        {ColorRole::warning, ColorRole::warningWash12}, {ColorRole::danger, ColorRole::dangerWash12},
        {ColorRole::purple, ColorRole::purpleWash12}, {ColorRole::cyan, ColorRole::cyanWash12}};
    for (const auto& pair : roles) {
        if (pair.first == colour) {
            return pair;
        }
    }
    // A role outside the table, such as one returned for a status, still gives a matching pair, in
    // neutral.
    return {ColorRole::neutral, ColorRole::neutralWash12};
}

/// Text on its colour at 12 %, in a rounded pill.
QLabel* pill(const QString& value, ColorRole colour, double px, QFont::Weight weight, int padX, int padY,
             double spacing = 0) {
    auto* label = new QLabel(value);
    QFont font = AppTheme::font(px, weight);
    // A spacing of 0 leaves the font as AppTheme made it.
    if (spacing > 0) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    }
    label->setFont(font);
    const auto [ink, wash] = accentRoles(colour);
    setTextRole(label, ink);
    setFillRole(label, wash);
    // The style sheet takes the vertical padding first, hence padY before padX: padX 8 and padY 3
    // give "padding: 3px 8px".
    label->setStyleSheet(QStringLiteral("border-radius: 6px; padding: %1px %2px;").arg(padY).arg(padX));
    // Keeps the pill at the size of its text; otherwise a layout could stretch the coloured
    // background.
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

// Brings its own 16 px at the top and sides but none below, so callers add the gap to what
// follows. The trailing widget passes to the header through its layout.
QWidget* cardHeader(const QString& title, const QString& subtitle, QWidget* trailing = nullptr) {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 16, 16, 0);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(text(title, 13, QFont::DemiBold, ColorRole::text));
    if (!subtitle.isEmpty()) {
        titles->addWidget(text(subtitle, 11, QFont::Normal, ColorRole::muted));
    }
    // The titles take the spare width, which pushes the trailing widget to the right edge.
    row->addLayout(titles, 1);
    if (trailing != nullptr) {
        row->addWidget(trailing, 0, Qt::AlignTop);
    }
    return header;
}

// The square is a Tile without a glyph in the role handed to it, so the caller must pass the same
// role as the series it explains.
QWidget* legend(ColorRole colour, const QString& label) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(new Tile(8, 2, colour));
    row->addWidget(text(label, 11, QFont::Normal, ColorRole::muted));
    return box;
}

// For cards whose column has no side margins: the line carries its own 16 px. Lists inside
// moduleCard use plainEmpty instead, because the card's body already insets them.
QWidget* emptyLine(const QString& value) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(16, 14, 16, 14);
    row->addWidget(text(value, 12, QFont::Normal, ColorRole::muted));
    return box;
}

QLabel* sectionHeading(const QString& value) {
    return spaced(value, 10, 0.5, ColorRole::muted, QFont::DemiBold);
}

/// Coloured "label 13%" entries that flow over lines.
QLabel* flowLegends(const QStringList& labels, int gap) {
    // The roles of segmentColor's colours, in its order.
    static const ColorRole roles[] = {ColorRole::accent, ColorRole::success, ColorRole::warning, ColorRole::purple,
                                      ColorRole::danger, ColorRole::cyan,    ColorRole::neutral};
    QStringList parts;
    for (int i = 0; i < labels.size(); ++i) {
        // The index wraps after seven labels: label 7 gets remainder 0 and starts again with the
        // accent. SegmentBar colours by the same index, so a change here must keep both in step.
        const QString role = roleName(roles[((i % 7) + 7) % 7]);
        // The braces hold a role's name, not a colour; setRoleText gets the template. Labels are
        // escaped first and their spaces replaced second, since the other order would escape the
        // "&nbsp;" itself. Unbreakable spaces keep an entry whole, so lines break between entries.
        // Passing both values in one arg() call keeps a "%" in a label from being read as a
        // placeholder.
        parts << QStringLiteral("<span style='color:{%1}'>&#9632;</span>&nbsp;<span style='color:{%1}'>%2</span>")
                     .arg(role, labels[i].toHtmlEscaped().replace(QLatin1Char(' '), QStringLiteral("&nbsp;")));
    }
    auto* label = new QLabel;
    // The gap becomes gap / 3 repeats of an unbreakable space and a normal one: 12 gives four, 10
    // gives three by whole division. The unbreakable ones stop the run from collapsing to a single
    // space, and the normal ones let the line wrap there.
    setRoleText(label, parts.join(QString(gap / 3, QLatin1Char(' ')).replace(QLatin1Char(' '), QStringLiteral("&nbsp; "))));
    label->setWordWrap(true);
    label->setFont(AppTheme::font(11));
    label->setStyleSheet(QStringLiteral("background: transparent;"));
    return label;
}

/// Segments side by side, widths in proportion to their weights, 1 px gaps.
class SegmentBar : public QWidget {
public:
    SegmentBar(QList<double> weights, int height) : m_weights(std::move(weights)) { setFixedHeight(height); }

protected:
    // The weights may have any sum, as each is divided by the total. With weights 3 and 1 on 200
    // px the shares are 150 and 50 px, painted 149 and 49 px wide from x = 0 and x = 150.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(rect(), 3, 3);
        // Clipping to one rounded shape rounds the two outer ends of the bar while the edges
        // between segments stay straight.
        p.setClipPath(clip);
        double total = 0;
        for (double w : m_weights) {
            total += w;
        }
        double x = 0;
        for (int i = 0; i < m_weights.size(); ++i) {
            // A total of 0 gives each segment no width instead of dividing by zero.
            const double width = total > 0 ? m_weights[i] / total * this->width() : 0;
            // The pixel taken off makes the gap, and the maximum keeps a segment narrower than
            // that from getting a negative width. The index picks the colour, so weights must be
            // in the order of the legend's labels.
            p.fillRect(QRectF(x, 0, std::max(0.0, width - 1), height()), roleColor(segmentRole(i)));
            // Moves on by the full share, not the painted width, or the gaps would add up and
            // shift the later segments left.
            x += width;
        }
    }

private:
    QList<double> m_weights;
};

/// A track filled to a fraction, in a role's colour at an opacity.
class FillBar : public QWidget {
public:
    // A width of 0 leaves the width to the layout, as in the product rows; a positive one fixes
    // it, as in the purchasing list. The clamp keeps the fill inside the track for a fraction
    // below 0 or above 1.
    FillBar(double fraction, ColorRole fill, double opacity, int width, int height)
        : m_fraction(std::clamp(fraction, 0.0, 1.0)), m_fill(fill), m_opacity(opacity) {
        if (width > 0) {
            setFixedWidth(width);
        }
        setFixedHeight(height);
    }
    // Lets ProductRow restyle the bar on hover without building a new one. The height goes through
    // the layout, so a change of it can move the widgets below.
    void set(double fraction, ColorRole fill, double opacity, int height) {
        m_fraction = std::clamp(fraction, 0.0, 1.0);
        m_fill = fill;
        m_opacity = opacity;
        setFixedHeight(height);
        // Needed because a new colour or opacity at an unchanged height would not cause a repaint
        // by itself.
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::isDark() ? QColor(0x2A, 0x2A, 0x2A) : QColor(0xF0, 0xF0, 0xF0));
        p.drawRoundedRect(rect(), 2, 2);
        // At 0 the bare track stays visible. Otherwise the fill is a share of the current width:
        // 0.25 of a 60 px bar paints 15 px.
        if (m_fraction > 0) {
            p.setBrush(tint(roleColor(m_fill), m_opacity));
            p.drawRoundedRect(QRectF(0, 0, width() * m_fraction, height()), 2, 2);
        }
    }

private:
    double m_fraction;
    ColorRole m_fill;
    double m_opacity;
};

// Both texts elide, so two of these boxes fit side by side in a narrow card and long amounts are
// cut with a tooltip.
QWidget* miniStat(const QString& label, const QString& value, char16_t glyph, ColorRole accent) {
    auto* box = new QFrame;
    // The name ties the style rule below to this frame. Without the selector the radius would also
    // reach the labels inside it.
    box->setObjectName(QStringLiteral("miniStat"));
    setFillRole(box, ColorRole::statFill);
    setBorderRole(box, ColorRole::borderAt30);
    box->setStyleSheet(QStringLiteral("#miniStat { border-radius: 4px; }"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    row->addWidget(new Tile(22, 3, accent, 0.12, glyph, 12), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(text(label, 10, QFont::Normal, ColorRole::muted, true));
    texts->addWidget(text(value, 12, QFont::Bold, ColorRole::text, true));
    row->addLayout(texts, 1);
    return box;
}

// What moduleCard needs for one boxed figure. The value arrives as finished text, and the accent
// colours the glyph's tile but not the value.
struct Stat {
    QString label;
    QString value;
    char16_t glyph;
    ColorRole accent;
};

/// A module card: header with its tag, the boxed figures two a row, then the list.
QWidget* moduleCard(const QString& title, const QString& subtitle, const QString& tag, ColorRole tagColour,
                    const QList<Stat>& stats, QWidget* list) {
    auto* card = new Card;
    auto* column = new QVBoxLayout(card);
    // No side margins here, because cardHeader brings its own 16 px and the body below sets the
    // same amount.
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);
    column->addWidget(cardHeader(title, subtitle, pill(tag, tagColour, 10, QFont::Bold, 8, 3, 0.3)));
    column->addSpacing(16);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 0, 16, 0);
    body->setSpacing(0);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    for (int i = 0; i < stats.size(); ++i) {
        // Fills the grid row by row: figure 2 goes to row 1, column 0 and figure 3 to row 1,
        // column 1. An odd count would leave the last cell empty.
        grid->addWidget(miniStat(stats[i].label, stats[i].value, stats[i].glyph, stats[i].accent), i / 2, i % 2);
    }
    // Equal stretches keep the two columns equally wide whatever their texts, as the labels' own
    // widths are ignored.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    body->addLayout(grid);
    body->addSpacing(14);
    // The card takes over the list here, so the caller must not delete it or add it elsewhere.
    body->addWidget(list);
    column->addLayout(body);
    // Takes up spare height, so a card made taller than its content keeps that content at the top.
    column->addStretch(1);
    return card;
}

// Callers cast the returned widget's layout straight to QVBoxLayout, so this must go on using that
// type.
QWidget* vbox(int spacing = 0) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return box;
}

QWidget* plainEmpty(const QString& value) {
    return text(value, 12, QFont::Normal, ColorRole::muted);
}

QWidget* divider(double opacity) {
    auto* line = new QFrame;
    line->setFixedHeight(1);
    // The dividers are drawn at 40 % or 30 % of the border colour.
    setFillRole(line, opacity >= 0.35 ? ColorRole::borderAt40 : ColorRole::borderAt30);
    return line;
}

namespace glyph {
// Private-use code points, which show as icons just with the font AppFonts draws them in. Do not
// put them in ordinary label text.
constexpr char16_t trendingUp = 0xe8e5;
constexpr char16_t receipt = 0xe8b0;
constexpr char16_t payments = 0xef63;
constexpr char16_t savings = 0xe2eb;
constexpr char16_t inventory = 0xe179;
constexpr char16_t warning = 0xe002;
constexpr char16_t block = 0xe14b;
constexpr char16_t wallet = 0xe850;
constexpr char16_t south = 0xe5db;
constexpr char16_t north = 0xe5d8;
constexpr char16_t person = 0xe7fd;
constexpr char16_t star = 0xe838;
constexpr char16_t personAdd = 0xe7fe;
constexpr char16_t shipping = 0xe558;
constexpr char16_t groups = 0xf233;
constexpr char16_t cart = 0xe8cc;
constexpr char16_t schedule = 0xe8b5;
} // namespace glyph

} // namespace

Card::Card(QWidget* parent) : QWidget(parent) {
    // paintEvent draws the fill and the border itself, so no style sheet background is wanted
    // behind the rounded corners.
    setAttribute(Qt::WA_StyledBackground, false);
}

void Card::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppTheme::isDark();
    // The half pixel centres the 1 px border on whole pixels, which keeps it sharp. The light
    // theme leaves 2 px more at the bottom for the shadow: in a card 100 px high the box ends at
    // 97.5 and its shadow at 99.5, still inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, dark ? -0.5 : -1.5, dark ? -0.5 : -2.5);
    if (!dark) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 10));
        // Drawn before the box, whose opaque fill then covers it except for the strip below the
        // lower edge.
        p.drawRoundedRect(box.translated(0, 2), 6, 6);
    }
    p.setPen(QPen(tint(AppTheme::colors().border, 0.4), 1));
    p.setBrush(dark ? QColor(0x17, 0x17, 0x17) : QColor(Qt::white));
    p.drawRoundedRect(box, 6, 6);
}

// The four cards are the same in both arrangements; `compact` changes their places in the grid and
// the number of stretched columns.
QWidget* kpiRow(const DashboardKpis& kpis, bool compact) {
    struct Kpi {
        QString label;
        QString value;
        double trend;
        QString caption;
        bool good;
        char16_t glyph;
        ColorRole accent;
    };
    // `good` decides the glyph and the colour of the trend line, apart from the figure itself.
    // Expenses turn the test round, since a fall is welcome there: a trend of -4 is good for
    // expenses and not for revenue. No change counts as good for all four.
    const QList<Kpi> cards = {
        {QStringLiteral("TOTAL REVENUE"), _money(kpis.revenue), kpis.revenueTrend, QStringLiteral("this month"),
         kpis.revenueTrend >= 0, glyph::trendingUp, kBlue},
        {QStringLiteral("SALES THIS MONTH"), _number(kpis.salesCount), kpis.salesTrend,
         QStringLiteral("monthly transactions"), kpis.salesTrend >= 0, glyph::receipt, kGreen},
        {QStringLiteral("TOTAL EXPENSES"), _money(kpis.expenses), kpis.expenseTrend, QStringLiteral("this month"),
         kpis.expenseTrend <= 0, glyph::payments, kRed},
        {QStringLiteral("NET PROFIT"), _money(kpis.profit), kpis.profitTrend, QStringLiteral("monthly profit"),
         kpis.profitTrend >= 0, glyph::savings, kPurple},
    };
    auto* row = new QWidget;
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(12);
    for (int i = 0; i < cards.size(); ++i) {
        const Kpi& kpi = cards[i];
        auto* card = new Card;
        card->setObjectName(QStringLiteral("kpi"));
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(0);
        auto* top = new QHBoxLayout;
        top->addWidget(spaced(kpi.label, 10, 0.5, ColorRole::muted, QFont::DemiBold), 1);
        top->addWidget(new Tile(26, 4, kpi.accent, 0.10, kpi.glyph, 14));
        column->addLayout(top);
        column->addSpacing(12);
        column->addWidget(text(kpi.value, 20, QFont::Bold, ColorRole::text));
        column->addSpacing(6);
        auto* trendLine = new QHBoxLayout;
        trendLine->setSpacing(0);
        auto* arrow = new QLabel;
        AppFonts::showGlyph(arrow, kpi.good ? glyph::trendingUp : 0xe8e3, 12, kpi.good ? ColorRole::success : ColorRole::danger);
        trendLine->addWidget(arrow);
        trendLine->addSpacing(4);
        trendLine->addWidget(text(_trend(kpi.trend), 11, QFont::DemiBold, kpi.good ? ColorRole::success : ColorRole::danger));
        trendLine->addSpacing(6);
        // The caption is the one part of this line that elides, so the arrow and the trend stay
        // whole in a narrow card.
        trendLine->addWidget(text(kpi.caption, 11, QFont::Normal, ColorRole::muted, true), 1);
        column->addLayout(trendLine);
        if (compact) {
            // Two rows of two: card 1 goes to row 0, column 1 and card 2 to row 1, column 0.
            grid->addWidget(card, i / 2, i % 2);
        } else {
            grid->addWidget(card, 0, i);
        }
    }
    // Has to match the columns used above, so that the cards share the width equally.
    for (int c = 0; c < (compact ? 2 : 4); ++c) {
        grid->setColumnStretch(c, 1);
    }
    return row;
}

QWidget* revenueChartCard(const QList<DashboardMonthlyPoint>& series) {
    // With no data the chart still gets a series to draw, from emptyYearSeries, instead of empty
    // lists.
    const QList<DashboardMonthlyPoint> points = series.isEmpty() ? emptyYearSeries() : series;
    auto* card = new Card;
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);
    auto* legends = new QWidget;
    auto* legendRow = new QHBoxLayout(legends);
    legendRow->setContentsMargins(0, 0, 0, 0);
    legendRow->setSpacing(12);
    legendRow->addWidget(legend(kBlue, QStringLiteral("Revenue")));
    legendRow->addWidget(legend(kRed, QStringLiteral("Expenses")));
    column->addWidget(cardHeader(QStringLiteral("Revenue vs Expenses"), QStringLiteral("This year"), legends));
    column->addSpacing(16);
    // Three lists that belong together by position: entry i of each is the same month, so they
    // must be filled in the same pass.
    QStringList months;
    QList<double> revenue;
    QList<double> expenses;
    for (const DashboardMonthlyPoint& point : points) {
        months << point.month;
        // The chart is fed in millions, so 2,500,000 becomes 2.5. Both series need the same
        // divisor or their bars could not be compared.
        revenue << point.revenue / 1'000'000.0;
        expenses << point.expenses / 1'000'000.0;
    }
    auto* chart = new BarChart(months, revenue, expenses);
    chart->setFixedHeight(180);
    auto* wrap = new QHBoxLayout;
    wrap->setContentsMargins(16, 0, 16, 0);
    wrap->addWidget(chart);
    column->addLayout(wrap);
    return card;
}

// Builds the parts in their resting look; the hover look reuses the same widgets, so moving the
// pointer creates nothing.
ProductRow::ProductRow(const DashboardTopProduct& product, QWidget* parent) : QWidget(parent), m_product(product) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 3, 4, 3);
    column->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->addWidget(text(product.name, 12, QFont::Medium, ColorRole::text, true), 1);
    // Made empty on purpose: refresh, called at the end, writes the text.
    m_right = text(QString(), 11, QFont::DemiBold, ColorRole::text);
    top->addWidget(m_right);
    column->addLayout(top);
    m_bar = new FillBar(product.share, kBlue, 0.75, 0, 4);
    column->addWidget(m_bar);
    m_category = text(product.category, 10, QFont::Normal, ColorRole::muted);
    // Hidden explicitly, or it would appear together with the row. A hidden widget takes no room
    // in the layout, so the row is taller while hovered.
    m_category->setVisible(false);
    column->addWidget(m_category);
    setAttribute(Qt::WA_Hover);
    // Must come after the label, bar and category exist, because refresh uses all three without a
    // check.
    refresh();
}

QString ProductRow::rightText() const {
    if (m_hovered) {
        return QString::number(sharePercent(m_product.share)) + QStringLiteral("% share");
    }
    return ui::_fmtQty(m_product.units) + QStringLiteral(" units");
}

// The single way to change the hover state. A repeated call with the same value returns early, so
// m_hoverChanges counts real changes and no needless layout work is done.
void ProductRow::setHovered(bool hovered) {
    if (hovered == m_hovered) {
        return;
    }
    m_hovered = hovered;
    ++m_hoverChanges;
    refresh();
}

// Derives the whole look from m_hovered, so it can be called at any time and gives the same result
// when repeated. A new part that depends on hovering belongs here.
void ProductRow::refresh() {
    m_right->setText(rightText());
    setTextRole(m_right, m_hovered ? ColorRole::accent : ColorRole::text);
    // The cast relies on the constructor having put a FillBar in m_bar; nothing checks it.
    // Hovering thickens the bar from 4 to 6 px and shows it at full opacity.
    static_cast<FillBar*>(m_bar)->set(m_product.share, kBlue, m_hovered ? 1.0 : 0.75, m_hovered ? 6 : 4);
    m_category->setVisible(m_hovered);
    // Repaints the row itself for the wash that paintEvent draws behind the children.
    update();
}

void ProductRow::enterEvent(QEnterEvent*) {
    setHovered(true);
}

void ProductRow::leaveEvent(QEvent*) {
    setHovered(false);
}

// Paints nothing at rest, so the card shows through. On hover the wash is very faint, about 4 %
// white in the dark theme and 2 % black in the light one.
void ProductRow::paintEvent(QPaintEvent*) {
    if (!m_hovered) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AppTheme::isDark() ? QColor(255, 255, 255, 10) : QColor(0, 0, 0, 6));
    p.drawRoundedRect(rect(), 6, 6);
}

QWidget* topProductsCard(const QList<DashboardTopProduct>& products) {
    auto* card = new Card;
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);
    column->addWidget(cardHeader(QStringLiteral("Top Selling Products"), QStringLiteral("This month")));
    column->addSpacing(12);
    if (products.isEmpty()) {
        column->addWidget(emptyLine(QStringLiteral("No product sales yet.")));
    }
    for (const DashboardTopProduct& product : products) {
        auto* wrap = new QHBoxLayout;
        // The row adds 4 px of its own at each side, so its text starts 20 px from the card's edge
        // while the hover wash starts at 16.
        wrap->setContentsMargins(16, 7, 16, 7);
        wrap->addWidget(new ProductRow(product));
        column->addLayout(wrap);
    }
    column->addStretch(1);
    return card;
}

QWidget* stockCard(const DashboardStockSummary& stock) {
    QWidget* list = vbox();
    auto* layout = static_cast<QVBoxLayout*>(list->layout());
    layout->addWidget(sectionHeading(QStringLiteral("BY CATEGORY")));
    layout->addSpacing(8);
    if (stock.categorySegments.isEmpty()) {
        layout->addWidget(plainEmpty(QStringLiteral("No stock categories yet.")));
    } else {
        QList<double> weights;
        QStringList labels;
        for (const DashboardCategoryShare& segment : stock.categorySegments) {
            // At least 1, so a category whose share comes to 0 % still shows a sliver in the bar.
            // The label below keeps the real percentage, and the raised sum does no harm because
            // SegmentBar divides by the total.
            weights << std::max(1, sharePercent(segment.share));
            labels << segment.label + QLatin1Char(' ') + QString::number(sharePercent(segment.share)) + QLatin1Char('%');
        }
        layout->addWidget(new SegmentBar(weights, 8));
        layout->addSpacing(8);
        // Both lists were filled in one loop, so each legend entry has the colour of its segment.
        layout->addWidget(flowLegends(labels, 12));
    }
    return moduleCard(QStringLiteral("Stock"), QStringLiteral("Inventory health"), QStringLiteral("Stock"), kBlue,
                      {{QStringLiteral("Total Items"), _number(stock.totalItems), glyph::inventory, kBlue},
                       {QStringLiteral("Valuation"), _money(stock.valuation), glyph::wallet, kPurple},
                       {QStringLiteral("Low Stock"), _number(stock.lowStock), glyph::warning, kAmber},
                       {QStringLiteral("Out of Stock"), _number(stock.outOfStock), glyph::block, kRed}},
                      list);
}

QWidget* financeCard(const DashboardFinanceSummary& finance) {
    // The 8 px gap separates the rows, which is why no spacing is added between them below.
    QWidget* list = vbox(8);
    auto* layout = static_cast<QVBoxLayout*>(list->layout());
    if (finance.types.isEmpty()) {
        layout->addWidget(plainEmpty(QStringLiteral("No finance transactions yet.")));
    }
    for (const DashboardCountLabel& type : finance.types) {
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        // The colour comes from the type's text, not its position, so a type keeps its colour when
        // the order changes.
        row->addWidget(new Tile(8, 2, _statusRole(type.label)));
        row->addSpacing(8);
        row->addWidget(text(type.label, 12, QFont::Normal, ColorRole::text), 1);
        row->addWidget(text(QString::number(type.count) + QStringLiteral(" txns"), 11, QFont::Normal, ColorRole::muted));
        layout->addLayout(row);
    }
    // The header shows the summary's own transaction count, which is not worked out from the types
    // listed above it.
    return moduleCard(QStringLiteral("Finance"), QString::number(finance.transactions) + QStringLiteral(" transactions this month"),
                      QStringLiteral("Finance"), kGreen,
                      {{QStringLiteral("Total Income"), _money(finance.income), glyph::north, kGreen},
                       {QStringLiteral("Total Expense"), _money(finance.expenses), glyph::south, kRed},
                       {QStringLiteral("Receivable"), _money(finance.receivable), glyph::wallet, kBlue},
                       {QStringLiteral("Payable"), _money(finance.payable), glyph::payments, kAmber}},
                      list);
}

QWidget* purchasingCard(const DashboardPurchasingSummary& purchasing) {
    QWidget* list = vbox(8);
    auto* layout = static_cast<QVBoxLayout*>(list->layout());
    if (purchasing.statuses.isEmpty()) {
        layout->addWidget(plainEmpty(QStringLiteral("No purchase orders yet.")));
    }
    for (const DashboardCountLabel& status : purchasing.statuses) {
        const ColorRole colour = _statusRole(status.label);
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        row->addWidget(new Tile(8, 2, colour));
        row->addSpacing(8);
        row->addWidget(text(status.label, 12, QFont::Normal, ColorRole::text), 1);
        row->addWidget(text(QString::number(status.count), 11, QFont::DemiBold, ColorRole::text));
        row->addSpacing(8);
        // Converted to double first, since whole division would give 0 for any part of the total:
        // 3 of 12 orders give 0.25. Without orders the bar stays empty.
        const double fraction = purchasing.orders > 0 ? double(status.count) / purchasing.orders : 0;
        // The fixed 60 px keeps the bars of all rows the same length and in line at the right
        // edge, so they can be compared.
        row->addWidget(new FillBar(fraction, colour, 1, 60, 4), 0, Qt::AlignVCenter);
        layout->addLayout(row);
    }
    return moduleCard(QStringLiteral("Purchasing"), QString::number(purchasing.orders) + QStringLiteral(" purchase orders"),
                      QStringLiteral("POs"), kAmber,
                      {{QStringLiteral("Total Spent"), _money(purchasing.totalSpent), glyph::payments, kAmber},
                       {QStringLiteral("Pending POs"), _number(purchasing.pendingOrders), glyph::schedule, kBlue}},
                      list);
}

QWidget* customersCard(const DashboardCustomerSummary& customers) {
    QWidget* list = vbox();
    auto* layout = static_cast<QVBoxLayout*>(list->layout());
    layout->addWidget(sectionHeading(QStringLiteral("BY SOURCE")));
    layout->addSpacing(8);
    if (customers.sources.isEmpty()) {
        layout->addWidget(plainEmpty(QStringLiteral("No customer sources yet.")));
    } else {
        QStringList labels;
        // Sources have a legend but no bar, so the shares are shown as they are, without the
        // minimum of 1 used for stock.
        for (const DashboardCategoryShare& source : customers.sources) {
            labels << source.label + QLatin1Char(' ') + QString::number(sharePercent(source.share)) + QLatin1Char('%');
        }
        layout->addWidget(flowLegends(labels, 10));
    }
    return moduleCard(QStringLiteral("Customers"), QString::number(customers.total) + QStringLiteral(" total"),
                      QStringLiteral("CRM"), kPurple,
                      {{QStringLiteral("Active"), _number(customers.active), glyph::person, kGreen},
                       {QStringLiteral("VIP"), _number(customers.vip), glyph::star, kAmber},
                       {QStringLiteral("Avg Spend"), _money(customers.averageSpend), glyph::wallet, kPurple},
                       {QStringLiteral("New (Month)"), QStringLiteral("+") + _number(customers.newThisPeriod),
                        glyph::personAdd, kBlue}},
                      list);
}

QWidget* suppliersCard(const DashboardSupplierSummary& suppliers) {
    QWidget* list = vbox(8);
    auto* layout = static_cast<QVBoxLayout*>(list->layout());
    // The 8 px of the list itself separates the heading from the first row, so no extra spacing
    // follows it.
    layout->addWidget(sectionHeading(QStringLiteral("TOP SUPPLIERS BY VALUE")));
    if (suppliers.topSuppliers.isEmpty()) {
        layout->addWidget(plainEmpty(QStringLiteral("No supplier balances yet.")));
    }
    for (int i = 0; i < suppliers.topSuppliers.size(); ++i) {
        const DashboardValueLabel& supplier = suppliers.topSuppliers[i];
        // Coloured by position in the list, so a supplier's colour changes when its rank does.
        const ColorRole colour = segmentRole(i);
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        row->addWidget(new Tile(28, 4, colour, 0.12, glyph::shipping, 12));
        row->addSpacing(10);
        // The name gives way and the amount keeps its full width, so a long name never pushes the
        // figure out.
        row->addWidget(spacedFromNext(text(supplier.label, 12, QFont::Normal, ColorRole::text, true)), 1);
        row->addWidget(text(_money(supplier.value), 11, QFont::DemiBold, ColorRole::text));
        layout->addLayout(row);
    }
    return moduleCard(QStringLiteral("Suppliers"), QString::number(suppliers.total) + QStringLiteral(" suppliers"),
                      QStringLiteral("Suppliers"), kCyan,
                      {{QStringLiteral("Active"), _number(suppliers.active), glyph::shipping, kCyan},
                       {QStringLiteral("Outstanding"), _money(suppliers.outstanding), glyph::payments, kRed}},
                      list);
}

QWidget* employeesCard(const DashboardEmployeeSummary& employees) {
    QWidget* list = vbox();
    auto* layout = static_cast<QVBoxLayout*>(list->layout());
    layout->addWidget(sectionHeading(QStringLiteral("BY DEPARTMENT")));
    layout->addSpacing(10);
    if (employees.departments.isEmpty()) {
        layout->addWidget(plainEmpty(QStringLiteral("No employee departments yet.")));
    } else {
        QList<double> weights;
        QStringList labels;
        for (const DashboardCountLabel& department : employees.departments) {
            // Head counts serve directly as weights, with 1 as the least: counts of 6, 3 and 0
            // become 6, 3 and 1, so they fill 60, 30 and 10 % of the bar. The label still says
            // (0).
            weights << std::max(1, department.count);
            labels << department.label + QStringLiteral(" (") + QString::number(department.count) + QLatin1Char(')');
        }
        layout->addWidget(new SegmentBar(weights, 10));
        layout->addSpacing(10);
        layout->addWidget(flowLegends(labels, 10));
    }
    return moduleCard(QStringLiteral("Employees"), QString::number(employees.total) + QStringLiteral(" staff"),
                      QStringLiteral("HR"), kAmber,
                      {{QStringLiteral("Active"), _number(employees.active), glyph::groups, kAmber},
                       {QStringLiteral("Payroll"), _money(employees.payroll), glyph::wallet, kPurple}},
                      list);
}

QWidget* recentSalesCard(const QList<DashboardRecentSale>& sales) {
    auto* card = new Card;
    card->setObjectName(QStringLiteral("recentSalesCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 4);
    column->setSpacing(0);
    column->addWidget(cardHeader(QStringLiteral("Recent Sales"), QStringLiteral("This month"),
                                 pill(QStringLiteral("POS"), kGreen, 10, QFont::Bold, 8, 3, 0.3)));
    column->addSpacing(8);
    // Returns before the column heads are built, so an empty card shows its message without a bare
    // table head.
    if (sales.isEmpty()) {
        column->addWidget(emptyLine(QStringLiteral("No sales recorded this month.")));
        column->addStretch(1);
        return card;
    }
    // Lays out the head and the sales alike, which keeps the columns in line. It reads five cells
    // without checking the count. The first four share the free width 2:3:2:2 and the fifth is
    // fixed: a 470 px card leaves 360 px after margins, gap and status, split into 80, 120, 80 and
    // 80.
    const auto addRow = [&](const QList<QWidget*>& cells, int padY) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(16, padY, 16, padY);
        row->setSpacing(0);
        const int stretches[] = {2, 3, 2, 2};
        for (int i = 0; i < 4; ++i) {
            row->addWidget(cells[i], stretches[i]);
        }
        row->addSpacing(8);
        // A fixed column: the head's label must not keep the ignored width
        // policy of the others, or the row lays the other heads out over it.
        cells[4]->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        cells[4]->setFixedWidth(70);
        row->addWidget(cells[4]);
        column->addLayout(row);
    };
    const auto head = [](const QString& value, bool right = false) {
        QLabel* label = spaced(value, 10, 0.5, ColorRole::muted, QFont::DemiBold);
        label->setObjectName(QStringLiteral("recentSalesHead"));
        // Matches the policy of the eliding cells below. If heads asked for their own text width,
        // the stretches would divide the row differently there and the columns would not line up.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        if (right) {
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        return label;
    };
    addRow({head(QStringLiteral("RECEIPT")), head(QStringLiteral("CUSTOMER")), head(QStringLiteral("METHOD")),
            head(QStringLiteral("AMOUNT"), true), head(QStringLiteral("STATUS"), true)},
           8);
    column->addWidget(divider(0.4));
    for (int i = 0; i < sales.size(); ++i) {
        const DashboardRecentSale& sale = sales[i];
        // Placed before each sale but the first, so no line follows the last one and none doubles
        // the stronger line under the heads.
        if (i > 0) {
            column->addWidget(divider(0.3));
        }
        QLabel* amount = text(_money(sale.amount), 12, QFont::DemiBold, ColorRole::text, true);
        amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The margin is on the left because the text is aligned right: a long amount is cut before
        // it touches the method column.
        amount->setContentsMargins(8, 0, 0, 0);
        auto* status = new QWidget;
        auto* statusRow = new QHBoxLayout(status);
        statusRow->setContentsMargins(0, 0, 0, 0);
        // addRow fixes the width of the cell it is given. The wrapper takes that width, and the
        // stretch pushes the pill to its right edge at its natural size.
        statusRow->addStretch(1);
        statusRow->addWidget(pill(sale.status, _statusRole(sale.status), 10, QFont::DemiBold, 7, 3));
        // The order of the cells must follow the heads above. An empty payment method is shown as
        // "Unpaid".
        addRow({spacedFromNext(text(sale.receiptNumber, 12, QFont::Medium, ColorRole::text, true)),
                spacedFromNext(text(sale.customerName, 12, QFont::Normal, ColorRole::text, true)),
                spacedFromNext(text(sale.paymentMethod.isEmpty() ? QStringLiteral("Unpaid") : sale.paymentMethod, 12,
                                    QFont::Normal, ColorRole::muted, true)),
                amount, status},
               11);
    }
    column->addStretch(1);
    return card;
}

QWidget* pendingOrdersCard(const QList<DashboardPendingPO>& orders) {
    auto* card = new Card;
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 4);
    column->setSpacing(0);
    column->addWidget(cardHeader(QStringLiteral("Pending Purchase Orders"), QStringLiteral("Awaiting delivery"),
                                 pill(QStringLiteral("POs"), kAmber, 10, QFont::Bold, 8, 3, 0.3)));
    column->addSpacing(12);
    if (orders.isEmpty()) {
        column->addWidget(emptyLine(QStringLiteral("No pending purchase orders.")));
    }
    for (int i = 0; i < orders.size(); ++i) {
        const DashboardPendingPO& order = orders[i];
        if (i > 0) {
            column->addWidget(divider(0.3));
        }
        // Worked out once, so the tile and the pill of an order share the colour of its status.
        const ColorRole colour = _statusRole(order.status);
        auto* row = new QHBoxLayout;
        row->setContentsMargins(16, 10, 16, 10);
        row->setSpacing(0);
        row->addWidget(new Tile(32, 4, colour, 0.12, glyph::cart, 14));
        row->addSpacing(12);
        auto* names = new QVBoxLayout;
        names->setSpacing(0);
        names->addWidget(spacedFromNext(text(order.supplierName, 12, QFont::Medium, ColorRole::text, true)));
        names->addWidget(spacedFromNext(text(order.reference, 11, QFont::Normal, ColorRole::muted, true)));
        // The names take the spare width and elide, while the amount and the pill at the right
        // keep theirs.
        row->addLayout(names, 1);
        auto* right = new QVBoxLayout;
        right->setSpacing(2);
        QLabel* amount = text(_money(order.amount), 12, QFont::DemiBold, ColorRole::text);
        amount->setAlignment(Qt::AlignRight);
        right->addWidget(amount, 0, Qt::AlignRight);
        // The alignment keeps the pill at its own width under the amount, with the right edges in
        // line.
        right->addWidget(pill(order.status, colour, 10, QFont::DemiBold, 6, 2), 0, Qt::AlignRight);
        row->addLayout(right);
        column->addLayout(row);
    }
    column->addStretch(1);
    return card;
}

} // namespace dashboard
