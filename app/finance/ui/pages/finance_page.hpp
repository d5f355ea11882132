#pragma once

// The ledger list: figure cards over every loaded transaction, a toolbar
// (type and status filters, search, export, "Add"), one page of ten rows as a
// table (from 800 px) or a list, each with its "View", "Edit" and "Delete"
// actions, and the footer with the page buttons. Filters, search, paging and
// export run over the rows loaded once.

#include "app/finance/api/finance_models.hpp"
#include "app/finance/ui/finance_ledger.hpp"
#include "app/shared/shell/section_page.hpp"

#include <QCoro/QCoroTask>

class QComboBox;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SummaryCards;
class TableFooter;

namespace bridge {
class ExportButton;
}

class FinancePage : public SectionPage {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 800;

    explicit FinancePage(PageContext context, QWidget* parent = nullptr);

    // State, read by tests.
    const QList<FinanceTransaction>& rows() const { return m_rows; }
    const finance_ui::ListFilters& filters() const { return m_filters; }
    int currentPage() const { return m_page; }
    bool loading() const { return m_loading; }
    bool showsTable() const { return m_showsTable; }
    SummaryCards* cards() const { return m_cards; }
    TableFooter* footer() const { return m_footer; }
    QComboBox* typeFilter() const { return m_type; }
    QComboBox* statusFilter() const { return m_status; }
    QLineEdit* searchField() const { return m_search; }

    void setTypeFilter(const QString& value);
    void setStatusFilter(const QString& value);
    void setSearch(const QString& text);
    void nextPage();
    void previousPage();
    /// The export of the filtered rows ("excel" or "pdf").
    QCoro::Task<void> exportRows(QString format);
    /// Opens the delete dialog for one row.
    void confirmDelete(const QString& id);

protected:
    void load() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> loadTransactions();
    QCoro::Task<void> deleteTransaction(QString id);
    void render();
    void arrangeToolbar();
    QWidget* buildTable(const QList<FinanceTransaction>& rows);
    QWidget* buildList(const QList<FinanceTransaction>& rows);

    QList<FinanceTransaction> m_rows;
    finance_ui::ListFilters m_filters;
    int m_page = 1;
    bool m_loading = true;
    bool m_deleting = false;
    bool m_showsTable = true;
    bool m_wideToolbar = true;

    SummaryCards* m_cards;
    QWidget* m_toolbar;
    QGridLayout* m_toolbarGrid;
    QComboBox* m_type;
    QComboBox* m_status;
    QLineEdit* m_search;
    bridge::ExportButton* m_export;
    QPushButton* m_add;
    QVBoxLayout* m_bodyLayout;
    QWidget* m_body = nullptr;
    TableFooter* m_footer;
};
