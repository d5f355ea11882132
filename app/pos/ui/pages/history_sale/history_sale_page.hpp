#pragma once

// The sales history (`PosView`): every sale of the business with four key
// figures, search, status and time filters, exports, paging and a menu of
// actions on each row (view, edit, share a PDF, print, delete). With a sale
// selected by the host it shows the sale's detail or editing page instead,
// keeping the list, filters and page for the way back.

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

namespace ui {
class FilterDropdown;
}

namespace sales {
class ListFooter;
class SelectedSale;
} // namespace sales

class PosView : public SectionPage {
    Q_OBJECT
public:
    static constexpr int kPageSize = 10;
    static constexpr int kNarrow = 600;

    explicit PosView(PageContext context, QWidget* parent = nullptr);

    // State, for the host and tests.
    const QList<sales::SaleRecord>& rows() const { return m_rows; }
    QList<sales::SaleRecord> filteredRows() const;
    const sales::HistoryFilter& filter() const { return m_filter; }
    int currentPage() const { return m_page; }
    bool loading() const { return m_loading; }
    const QString& errorText() const { return m_error; }
    bool ordersSwitch() const { return m_ordersSwitch; }
    int openOrderCount() const { return sales::historyOpenOrderCount(m_rows); }
    sales::ListFooter* footer() const { return m_footer; }
    SummaryCards* cards() const { return m_cards; }
    QWidget* ordersButton() const { return m_ordersButton; }
    ShowSalePage* detailPage() const;
    EditSalePage* editPage() const;
    bool narrow() const { return m_narrow; }

    // The toolbar's and footer's steps.
    void setSearch(const QString& text);
    void setStatusFilter(const QString& status);
    /// A time option; "Specific Date" and "Date Range" open their dialog.
    void chooseTime(const QString& time);
    void applySpecificDate(const QDate& day);
    void applyDateRange(const QDate& start, const QDate& end);
    void goToPage(int page);
    void exportExcel();
    void exportPdf();

    // The row actions.
    QCoro::Task<void> printReceipt(QString saleId);
    QCoro::Task<void> sharePdf(QString saleId);
    /// Deletes; throws after its error toast when the sale was not deleted.
    QCoro::Task<void> deleteSale(QString saleId);
    /// "Delete" in the row menu: asks first.
    void confirmDelete(const QString& saleId);

    /// The refresh button and "Retry".
    void reload() { load(); }

signals:
    void loadFinished();
    void actionFinished();

protected:
    void load() override;
    void contextChanged(const PageContext& previous) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> loadSales();
    void buildList();
    void refreshList();
    QWidget* buildContent(const QList<sales::SaleRecord>& shown);
    QWidget* buildTable(const QList<sales::SaleRecord>& shown);
    QWidget* buildCards(const QList<sales::SaleRecord>& shown);
    QWidget* actionsFor(const QString& saleId);
    void showSelection();
    bool windowIsNarrow() const;

    QList<sales::SaleRecord> m_rows;
    sales::HistoryFilter m_filter;
    int m_page = 1;
    bool m_loading = true;
    QString m_error;
    bool m_ordersSwitch = false;
    bool m_narrow = false;
    QSet<QString> m_printing;
    QSet<QString> m_sharing;
    QHash<QString, ui::WriteIdentity> m_deletes;

    QStackedWidget* m_stack = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_ordersButton = nullptr;
    SummaryCards* m_cards = nullptr;
    QVBoxLayout* m_cardLayout = nullptr;
    QWidget* m_content = nullptr;
    sales::ListFooter* m_footer = nullptr;
    ui::FilterDropdown* m_timeDropdown = nullptr;
    QLineEdit* m_searchInput = nullptr;
    sales::SelectedSale* m_selected = nullptr;
};
