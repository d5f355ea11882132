#pragma once

// The sales history (`PosView`): every sale of the business with four key
// figures, search, status and time filters, exports, paging and a menu of
// actions on each row (view, edit, share a PDF, print, delete). With a sale
// selected by the host it shows the sale's detail or editing page instead,
// keeping the list, filters and page for the way back.

#include "app/pos/ui/pages/history_sale/sales_list_page.hpp"
#include "app/shared/utils/write_identity.hpp"

#include <QHash>
#include <QSet>

#include <QCoro/QCoroTask>

class QLineEdit;

namespace ui {
class FilterDropdown;
}

class PosView : public sales::SalesListPage {
    Q_OBJECT
public:
    static constexpr int kPageSize = 10;

    explicit PosView(PageContext context, QWidget* parent = nullptr);

    const QList<sales::SaleRecord>& rows() const { return m_rows; }
    QList<sales::SaleRecord> filteredRows() const;
    const sales::HistoryFilter& filter() const { return m_filter; }
    bool ordersSwitch() const { return m_ordersSwitch; }
    QWidget* ordersButton() const { return m_ordersButton; }

    // The toolbar's steps.
    void setSearch(const QString& text);
    void setStatusFilter(const QString& status);
    /// A time option; "Specific Date" and "Date Range" open their dialog.
    void chooseTime(const QString& time);
    void applySpecificDate(const QDate& day);
    void applyDateRange(const QDate& start, const QDate& end);
    void exportExcel();
    void exportPdf();

    // The row actions.
    QCoro::Task<void> printReceipt(QString saleId);
    QCoro::Task<void> sharePdf(QString saleId);
    /// Deletes; throws after its error toast when the sale was not deleted.
    QCoro::Task<void> deleteSale(QString saleId);
    /// "Delete" in the row menu: asks first.
    void confirmDelete(const QString& saleId);

protected:
    void load() override;
    void forgetLoaded() override;
    void contextChanged(const PageContext& previous) override;
    QWidget* buildToolbar() override;
    QList<SummaryCardData> fillHeader(QHBoxLayout* header) override;
    QWidget* buildRows(int start, int end) override;
    int matchCount() const override;

private:
    QCoro::Task<void> loadSales();
    QWidget* actionsFor(const QString& saleId);
    QWidget* buildCardList(const QList<sales::SaleRecord>& shown);

    QList<sales::SaleRecord> m_rows;
    sales::HistoryFilter m_filter;
    bool m_ordersSwitch = false;
    QSet<QString> m_printing;
    QWidget* m_ordersButton = nullptr;
    ui::FilterDropdown* m_timeDropdown = nullptr;
    QLineEdit* m_searchInput = nullptr;
};
