#pragma once

// The queue of open orders (`OrdersPage`): storefront and online orders and
// sales still pending, processing, out for delivery or unpaid, with four key
// figures, a status filter, search, paging and on each order: mark as
// delivered (after a confirmation), view, edit, share a PDF, print and
// cancel. With a sale selected by the host it shows the sale's detail or
// editing page instead.

#include "app/pos/ui/pages/history_sale/sales_rules.hpp"
#include "app/shared/utils/write_identity.hpp"
#include "app/shared/shell/section_page.hpp"

#include <QPointer>
#include <QSet>

#include <QCoro/QCoroTask>

class EditSalePage;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;
class ShowSalePage;
class SummaryCards;

namespace sales {
class ListFooter;
class SelectedSale;
} // namespace sales

class OrdersPage : public SectionPage {
    Q_OBJECT
public:
    static constexpr int kPageSize = 15;
    static constexpr int kNarrow = 600;

    explicit OrdersPage(PageContext context, QWidget* parent = nullptr);

    const QList<PosSaleRecord>& orders() const { return m_orders; }
    QList<PosSaleRecord> filteredOrders() const;
    int currentPage() const { return m_page; }
    bool loading() const { return m_loading; }
    const QString& errorText() const { return m_error; }
    sales::ListFooter* footer() const { return m_footer; }
    SummaryCards* cards() const { return m_cards; }
    ShowSalePage* detailPage() const;
    EditSalePage* editPage() const;

    void setSearch(const QString& text);
    void setStatusFilter(const QString& status);
    void goToPage(int page);
    void reload() { load(); }

    /// "Mark as Delivered": the confirmation, then the status change.
    void confirmDeliveryAndMark(const PosSaleRecord& order);
    QCoro::Task<void> markDelivered(PosSaleRecord order);
    /// "Cancel Order": asks first.
    void confirmCancel(const PosSaleRecord& order);
    /// Deletes the order's sale; throws after its error toast when it was not deleted.
    QCoro::Task<void> deleteOrder(QString saleId);
    QCoro::Task<void> printReceipt(QString saleId);
    QCoro::Task<void> shareReceipt(QString saleId);

signals:
    void loadFinished();
    void actionFinished();

protected:
    void load() override;
    void contextChanged(const PageContext& previous) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> loadOrders();
    void buildList();
    void refreshList();
    QWidget* buildContent(const QList<PosSaleRecord>& shown);
    QWidget* buildTable(const QList<PosSaleRecord>& shown);
    QWidget* buildCards(const QList<PosSaleRecord>& shown);
    QWidget* actionsFor(const PosSaleRecord& order);
    void showSelection();
    void dropOrder(const QString& saleId);

    QList<PosSaleRecord> m_orders;
    QString m_search;
    QString m_status = sales::kAllStatus;
    int m_page = 1;
    bool m_loading = false;
    QString m_error;
    bool m_narrow = false;
    bool m_hadSelection = false;
    QSet<QString> m_printing;
    QSet<QString> m_sharing;
    QSet<QString> m_delivering;
    QHash<QString, ui::WriteIdentity> m_deletes;

    QStackedWidget* m_stack = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QWidget* m_header = nullptr;
    SummaryCards* m_cards = nullptr;
    QVBoxLayout* m_cardLayout = nullptr;
    QWidget* m_content = nullptr;
    sales::ListFooter* m_footer = nullptr;
    QLineEdit* m_searchInput = nullptr;
    sales::SelectedSale* m_selected = nullptr;
};
