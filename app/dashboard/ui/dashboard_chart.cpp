/*
 * Draws revenue and expenses as paired bars per month and reacts to the pointer. The constructor
 * builds the Qt Charts objects once; afterwards only colours change. Mouse, leave and hide events
 * all go through hoverGroup, which sets the hovered month, runs the fade of m_hover, recolours the
 * bars and shows or removes the tooltip. The animation feeds m_hoverLevel, from which paintBars
 * takes the bars' opacity and drawBackground the shade behind the group. The tooltip is a child of
 * the window and not of the chart, so the chart must remove it itself.
 */
#include "app/shared/theme/theme_controller.hpp"
#include "app/dashboard/ui/dashboard_chart.hpp"

#include "app/dashboard/ui/dashboard_texts.hpp"
#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/css_color.hpp"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QValueAxis>

namespace dashboard {

namespace {

// Fixed in both themes. The bars take these directly, while the tooltip's dots take theme roles.
const QColor kRevenue(0x25, 0x63, 0xEB);
const QColor kExpenses(0xDC, 0x26, 0x26);
const QColor kProfit(0x16, 0xA3, 0x4A);

} // namespace

BarChart::BarChart(QStringList months, QList<double> revenue, QList<double> expenses, QWidget* parent)
    : QChartView(parent), m_months(std::move(months)), m_revenue(std::move(revenue)), m_expenses(std::move(expenses)) {
    // Adding the lists joins them, so one scale covers both series and their bars can be compared.
    m_scale = chartScale(m_revenue + m_expenses);
    auto* chart = new QChart;
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(0, 0, 0, 0));
    chart->setBackgroundRoundness(0);
    m_revenueSet = new QBarSet(QStringLiteral("Revenue"));
    m_expenseSet = new QBarSet(QStringLiteral("Expenses"));
    // One bar per month in each set. value(i) gives 0 past the end, so a shorter list does no
    // harm. With a scale of 70 the floor is 2: a month of 0 is drawn as 2, while the tooltip still
    // reads 0 from the lists.
    for (int i = 0; i < m_months.size(); ++i) {
        // The smallest bar stays visible: at least 4 of the 140 px of a full bar.
        const double floor = m_scale * 4.0 / 140.0;
        *m_revenueSet << std::max(m_revenue.value(i), floor);
        *m_expenseSet << std::max(m_expenses.value(i), floor);
    }
    m_revenueSet->setBorderColor(Qt::transparent);
    m_expenseSet->setBorderColor(Qt::transparent);
    auto* series = new QBarSeries;
    series->append(m_revenueSet);
    series->append(m_expenseSet);
    series->setBarWidth(0.5);
    chart->addSeries(series);
    auto* axisX = new QBarCategoryAxis;
    axisX->append(m_months);
    axisX->setGridLineVisible(false);
    axisX->setLineVisible(false);
    axisX->setLabelsFont(AppTheme::font(10));
    // The month names take the muted text role as painted now, at each step
    // of a change of theme; the chart itself stays as it is.
    const auto paintLabels = [this, axisX] {
        const AppThemeColors colours = AppTheme::colors();
        axisX->setLabelsColor(colours.textMuted);
        resetCachedContent();
    };
    paintLabels();
    // With the chart as context the connection ends when the chart is destroyed, and the captured
    // axis is not touched later.
    connect(ThemeController::instance(), &ThemeController::colorsChanged, this, paintLabels);
    auto* axisY = new QValueAxis;
    // A fixed range, as automatic scaling would put the tallest bar at the very top. The axis is
    // hidden but still sets the bars' heights.
    axisY->setRange(0, m_scale);
    axisY->setVisible(false);
    // Both axes must be in the chart before the series can be attached to them.
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(axisY, Qt::AlignLeft);
    series->attachAxis(axisX);
    series->attachAxis(axisY);
    setChart(chart);
    setRenderHint(QPainter::Antialiasing);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("background: transparent;"));
    // Without tracking, move events come only while a button is held, and hovering would do
    // nothing.
    setMouseTracking(true);
    m_hover.setDuration(150);
    // Each step of the fade redraws bars and background; the cache is dropped so that
    // drawBackground runs again.
    connect(&m_hover, &QVariantAnimation::valueChanged, this, [this](const QVariant& level) {
        m_hoverLevel = level.toDouble();
        paintBars();
        resetCachedContent();
        viewport()->update();
    });
    // Gives the bars their resting colours before the first hover.
    paintBars();
}

// Shades m_shadedGroup and not m_hovered, so a group that was left still fades out. Nothing is
// drawn before the first hover or once the level is back at 0.
void BarChart::drawBackground(QPainter* painter, const QRectF& rect) {
    QChartView::drawBackground(painter, rect);
    if (m_shadedGroup < 0 || m_hoverLevel <= 0) {
        return;
    }
    // The hovered group's faint background: white at 4 % (dark), black at 3 % (light).
    const bool dark = AppTheme::isDark();
    QColor shade = dark ? QColor(Qt::white) : QColor(Qt::black);
    // The level scales the opacity: half way through the fade on a dark theme it is 0.04 * 0.5 =
    // 0.02.
    shade.setAlphaF(static_cast<float>((dark ? 0.04 : 0.03) * m_hoverLevel));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(shade);
    // Two pixels in on each side keep the shades of neighbouring groups apart.
    painter->drawRoundedRect(groupBox(m_shadedGroup).adjusted(2, 0, -2, 0), 6, 6);
    painter->restore();
}

// The tooltip belongs to the window and would outlive the chart on screen.
BarChart::~BarChart() {
    removeOverlay();
}

// Sets the colour of the whole set first and then the selected colour of the hovered bar, which
// overrides it. At level 1 the other revenue bars have opacity 1 - 0.18 = 0.82 and the other
// expense bars 0.7 * 0.82 = 0.574; a hovered expense bar keeps 0.7, its full strength.
void BarChart::paintBars() {
    // The hovered group shows in full colour, the others at 82 %.
    const double rest = 1.0 - 0.18 * m_hoverLevel;
    QColor revenue = kRevenue;
    revenue.setAlphaF(static_cast<float>(rest));
    QColor expenses = kExpenses;
    expenses.setAlphaF(static_cast<float>(0.7 * rest));
    m_revenueSet->setColor(revenue);
    m_expenseSet->setColor(expenses);
    if (m_hovered) {
        m_revenueSet->selectBar(*m_hovered);
        m_expenseSet->selectBar(*m_hovered);
        m_revenueSet->setSelectedColor(kRevenue);
        QColor fullExpense = kExpenses;
        fullExpense.setAlphaF(0.7f);
        m_expenseSet->setSelectedColor(fullExpense);
    } else {
        m_revenueSet->deselectAllBars();
        m_expenseSet->deselectAllBars();
    }
}

// Divides the plot evenly: 600 px and 12 months give 50 px each, so index 3 starts 150 px from the
// plot's left. The 16 px of extra height take in the month names, which then react to the pointer
// too. The index is not checked here.
QRectF BarChart::groupBox(int index) const {
    const QRectF plot = chart()->plotArea();
    const double width = m_months.isEmpty() ? 0 : plot.width() / m_months.size();
    return QRectF(plot.left() + index * width, plot.top(), width, plot.height() + 16);
}

// The one place that changes the hover. The same group again returns at once, so moving within a
// group does not rebuild the tooltip.
void BarChart::hoverGroup(std::optional<int> index) {
    if (index == m_hovered) {
        return;
    }
    // Selecting a bar adds to the selection, so the old group must be cleared before paintBars
    // selects the new one.
    if (m_hovered) {
        m_revenueSet->deselectAllBars();
        m_expenseSet->deselectAllBars();
    }
    m_hovered = index;
    // Changed on entering only; on leaving it keeps the old group for the fade.
    if (m_hovered) {
        m_shadedGroup = *m_hovered;
    }
    const double target = m_hovered ? 1.0 : 0.0;
    // Starts a fade only if the level is not at its target or on its way there. Moving from one
    // month to the next keeps level 1 and starts none; leaving half way through starts from the
    // current level, so the shade does not jump.
    if (m_hover.state() != QAbstractAnimation::Running ? m_hoverLevel != target : m_hover.endValue().toDouble() != target) {
        m_hover.stop();
        m_hover.setStartValue(m_hoverLevel);
        m_hover.setEndValue(target);
        m_hover.start();
    }
    paintBars();
    resetCachedContent();
    viewport()->update();
    if (m_hovered) {
        showTooltip(*m_hovered);
    } else {
        removeOverlay();
    }
}

void BarChart::mouseMoveEvent(QMouseEvent* event) {
    std::optional<int> index;
    // Boxes include their edges, so on a shared edge both match and the later month wins. Outside
    // every box the index stays empty, which ends the hover.
    for (int i = 0; i < m_months.size(); ++i) {
        if (groupBox(i).contains(event->position())) {
            index = i;
        }
    }
    hoverGroup(index);
    QChartView::mouseMoveEvent(event);
}

void BarChart::leaveEvent(QEvent* event) {
    hoverGroup(std::nullopt);
    QChartView::leaveEvent(event);
}

// A tooltip on the window would stay visible when the chart is hidden, for instance with its page.
void BarChart::hideEvent(QHideEvent* event) {
    hoverGroup(std::nullopt);
    QChartView::hideEvent(event);
}

// Hidden at once but deleted later, from the event loop, as this can run inside an event handler.
// m_tooltip is a QPointer and turns null if the window has already deleted the tooltip.
void BarChart::removeOverlay() {
    if (m_tooltip) {
        m_tooltip->deleteLater();
        m_tooltip->hide();
    }
    m_tooltip = nullptr;
}

// Builds a new tooltip each time, with the old one removed first, even when the index turns out to
// be out of range.
void BarChart::showTooltip(int index) {
    removeOverlay();
    QWidget* host = window();
    if (host == nullptr || index < 0 || index >= m_months.size()) {
        return;
    }
    // Placed on the window so that it can reach beyond the chart's own edges.
    auto* tip = new QFrame(host);
    tip->setObjectName(QStringLiteral("chartTooltip"));
    // Otherwise the tooltip could take the pointer from the chart, whose leave event would remove
    // it again.
    tip->setAttribute(Qt::WA_TransparentForMouseEvents);
    setFillRole(tip, ColorRole::popupFill);
    setBorderRole(tip, ColorRole::popupBorder);
    tip->setStyleSheet(QStringLiteral("#chartTooltip { border-radius: 8px; }"));
    addShadow(tip, 12, QPointF(0, 4), {46, 46});
    auto* grid = new QGridLayout(tip);
    grid->setContentsMargins(10, 8, 10, 8);
    grid->setHorizontalSpacing(5);
    grid->setVerticalSpacing(3);
    auto* month = new QLabel(m_months[index]);
    month->setFont(AppTheme::font(11, QFont::Bold));
    setTextRole(month, ColorRole::text);
    month->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    grid->addWidget(month, 0, 0, 1, 3);
    // Row 1 stays empty as a small gap under the month; the lines start at row 2.
    grid->setRowMinimumHeight(1, 2);
    int row = 2;
    // Adds one line of dot, name and value and moves row on, so the order of the calls is the
    // order on screen.
    const auto line = [&](ColorRole dot, const QString& label, double millions) {
        auto* swatch = new QLabel;
        swatch->setFixedSize(6, 6);
        setFillRole(swatch, dot);
        swatch->setStyleSheet(QStringLiteral("border-radius: 3px; border: none;"));
        auto* name = new QLabel(label);
        name->setFont(AppTheme::font(10));
        setTextRole(name, ColorRole::muted);
        name->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
        auto* value = new QLabel(tooltipMillions(millions));
        // Named after its label, so that a value can be found among the labels.
        value->setObjectName(label);
        value->setFont(AppTheme::font(10, QFont::DemiBold));
        setTextRole(value, ColorRole::text);
        value->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
        grid->addWidget(swatch, row, 0, Qt::AlignVCenter);
        grid->addWidget(name, row, 1);
        grid->addWidget(value, row, 2, Qt::AlignRight);
        ++row;
    };
    // The series' colours: revenue blue, expenses red, profit green.
    line(ColorRole::accent, QStringLiteral("Revenue"), m_revenue.value(index));
    line(ColorRole::danger, QStringLiteral("Expenses"), m_expenses.value(index));
    auto* rule = new QFrame;
    rule->setFixedHeight(1);
    setFillRole(rule, ColorRole::borderAt40);
    rule->setStyleSheet(QStringLiteral("border: none;"));
    grid->addWidget(rule, row++, 0, 1, 3);
    // Worked out from the true values, not from the bars with their minimum height; it can be
    // negative.
    line(ColorRole::success, QStringLiteral("Profit"), m_revenue.value(index) - m_expenses.value(index));
    grid->setColumnStretch(1, 1);
    tip->setFixedWidth(140);
    tip->adjustSize();
    const QRectF box = groupBox(index);
    const QPoint topLeft = mapTo(host, box.topLeft().toPoint());
    // Centred on the group: 70 is half the fixed width of 140. A group 60 px wide at x = 200 has
    // its middle at 230, so the tooltip starts at 160. Its top lies 72 px above the plot.
    tip->move(topLeft.x() + static_cast<int>(box.width() / 2) - 70, topLeft.y() - 72);
    tip->show();
    tip->raise();
    m_tooltip = tip;
}

} // namespace dashboard
