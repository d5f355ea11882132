#pragma once

// The dashboard's panels, each built from one part of the summary: the KPI
// row, the revenue chart, the top products, the six module cards, the recent
// sales and the pending purchase orders. Panels hold no data of their own;
// the page builds them anew from each summary.

#include "app/dashboard/api/dashboard_models.hpp"

#include <QWidget>

class QLabel;

namespace dashboard {

/// The frame of every panel: rounded, bordered, white or very dark grey.
class Card : public QWidget {
    Q_OBJECT
public:
    explicit Card(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

QWidget* kpiRow(const DashboardKpis& kpis, bool compact);
QWidget* revenueChartCard(const QList<DashboardMonthlyPoint>& series);
QWidget* topProductsCard(const QList<DashboardTopProduct>& products);
QWidget* stockCard(const DashboardStockSummary& stock);
QWidget* financeCard(const DashboardFinanceSummary& finance);
QWidget* purchasingCard(const DashboardPurchasingSummary& purchasing);
QWidget* customersCard(const DashboardCustomerSummary& customers);
QWidget* suppliersCard(const DashboardSupplierSummary& suppliers);
QWidget* employeesCard(const DashboardEmployeeSummary& employees);
QWidget* recentSalesCard(const QList<DashboardRecentSale>& sales);
QWidget* pendingOrdersCard(const QList<DashboardPendingPO>& orders);

/// One top product: name and units at rest; share and category while hovered.
class ProductRow : public QWidget {
    Q_OBJECT
public:
    ProductRow(const DashboardTopProduct& product, QWidget* parent = nullptr);
    bool hovered() const { return m_hovered; }
    int hoverChanges() const { return m_hoverChanges; }
    void setHovered(bool hovered);
    /// The text at the right: the units, or the share while hovered.
    QString rightText() const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    DashboardTopProduct m_product;
    bool m_hovered = false;
    int m_hoverChanges = 0;
    QLabel* m_right = nullptr;
    QLabel* m_category = nullptr;
    QWidget* m_bar = nullptr;
};

} // namespace dashboard
