#pragma once

// The year's revenue and expenses by month as a Qt Charts bar chart: two bar
// sets, the value axis up to 1.1 times the largest value (1 when all are 0),
// and a tooltip over the month group under the pointer.

#include <QChartView>
#include <QPointer>
#include <QStringList>
#include <QVariantAnimation>

class QBarCategoryAxis;
class QBarSet;
class QValueAxis;

namespace dashboard {

class BarChart : public QChartView {
    Q_OBJECT
public:
    /// Values in millions, one per month text.
    BarChart(QStringList months, QList<double> revenue, QList<double> expenses, QWidget* parent = nullptr);
    ~BarChart() override;

    double scale() const { return m_scale; }
    std::optional<int> hoveredIndex() const { return m_hovered; }
    /// The tooltip on screen, if any.
    QWidget* tooltip() const { return m_tooltip; }
    /// Hovers the month group (none leaves it), as the pointer does.
    void hoverGroup(std::optional<int> index);
    /// The group's box in the chart's own coordinates.
    QRectF groupBox(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showTooltip(int index);
    void removeOverlay();
    void paintBars();

    QStringList m_months;
    QList<double> m_revenue;
    QList<double> m_expenses;
    double m_scale = 1;
    std::optional<int> m_hovered;
    /// How far the hover shows, 0 to 1, moving over 150 ms; the group that
    /// was left keeps its background while it fades.
    QVariantAnimation m_hover;
    double m_hoverLevel = 0;
    int m_shadedGroup = -1;
    QBarSet* m_revenueSet = nullptr;
    QBarSet* m_expenseSet = nullptr;
    QBarCategoryAxis* m_axisX = nullptr;
    QPointer<QWidget> m_tooltip;
};

} // namespace dashboard
