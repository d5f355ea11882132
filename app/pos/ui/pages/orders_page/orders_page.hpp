#pragma once

// The queue of open orders (`OrdersPage`): storefront and online orders and
// sales still pending, processing, out for delivery or unpaid, with four key
// figures, a status filter, search, paging and on each order: mark as
// delivered (after a confirmation), view, edit, share a PDF, print and
// cancel. With a sale selected by the host it shows the sale's detail or
// editing page instead.

#include "app/pos/ui/pages/history_sale/sales_list_page.hpp"
#include "app/shared/utils/write_identity.hpp"

#include <QHash>
#include <QSet>

#include <QCoro/QCoroTask>

class QLineEdit;

class OrdersPage : public sales::SalesListPage {
    Q_OBJECT
public:
    static constexpr int kPageSize = 15;

    explicit OrdersPage(PageContext context, QWidget* parent = nullptr);

    const QList<PosSaleRecord>& orders() const { return m_orders; }
    QList<PosSaleRecord> filteredOrders() const;

    void setSearch(const QString& text);
    void setStatusFilter(const QString& status);

    /// "Mark as Delivered": the confirmation, then the status change.
    void confirmDeliveryAndMark(const PosSaleRecord& order);
    QCoro::Task<void> markDelivered(PosSaleRecord order);
    /// "Cancel Order": asks first.
    void confirmCancel(const PosSaleRecord& order);
    /// Deletes the order's sale; throws after its error toast when it was not deleted.
    QCoro::Task<void> deleteOrder(QString saleId);
    QCoro::Task<void> printReceipt(QString saleId);
    QCoro::Task<void> shareReceipt(QString saleId);

protected:
    void load() override;
    void forgetLoaded() override;
    void contextChanged(const PageContext& previous) override;
    QWidget* buildToolbar() override;
    QList<SummaryCardData> fillHeader(QHBoxLayout* header) override;
    QWidget* buildRows(int start, int end) override;
    int matchCount() const override;

private:
    QCoro::Task<void> loadOrders();
    QWidget* buildTable(const QList<PosSaleRecord>& shown);
    QWidget* buildCardList(const QList<PosSaleRecord>& shown);
    QWidget* actionsFor(const PosSaleRecord& order);
    void dropOrder(const QString& saleId);

    QList<PosSaleRecord> m_orders;
    QString m_search;
    QString m_status = sales::kAllStatus;
    bool m_hadSelection = false;
    QSet<QString> m_printing;
    QSet<QString> m_delivering;
    QLineEdit* m_searchInput = nullptr;
};
