#pragma once

// The ledger list: figure cards over every loaded transaction, a toolbar
// (type and status filters, search, export, "Add"), one page of ten rows as a
// table (from 800 px) or a list, each with its "View", "Edit" and "Delete"
// actions, and the footer with the page buttons. Filters, search, paging and
// export run over the rows loaded once.

#include "app/finance/api/finance_models.hpp"
#include "app/finance/ui/finance_ledger.hpp"
#include "app/shared/shell/section_page.hpp"
#include "app/shared/utils/list_state.hpp"

#include <QCoro/QCoroTask>

class QLineEdit;
class QPushButton;
class RecordListFrame;
class SummaryCards;

namespace ui {
class ExportButton;
class FilterDropdown;
class TableFooter;
} // namespace ui

class FinancePage : public SectionPage {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 800;

    explicit FinancePage(PageContext context, QWidget* parent = nullptr);

    // State, read by tests.
    const QList<FinanceTransaction>& rows() const { return m_rows; }
    finance_ui::ListFilters filters() const;
    int currentPage() const { return m_state.page; }
    bool loading() const { return m_state.loading; }
    bool showsTable() const { return m_showsTable; }
    bool toolbarInOneRow() const;
    /// The rows of the page shown now.
    const QList<FinanceTransaction>& shownRows() const { return m_shown; }
    SummaryCards* cards() const;
    ui::TableFooter* footer() const;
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
    void act(const QString& value, const QString& id);
    QWidget* buildTable(const QList<FinanceTransaction>& rows);
    QWidget* buildList(const QList<FinanceTransaction>& rows);

    QList<FinanceTransaction> m_rows;
    QList<FinanceTransaction> m_shown;
    ui::ListState m_state;
    QString m_typeFilter = finance_ui::kAllTypes;
    bool m_deleting = false;
    bool m_showsTable = true;

    ui::FilterDropdown* m_type;
    ui::FilterDropdown* m_status;
    QLineEdit* m_search;
    ui::ExportButton* m_export;
    QPushButton* m_add;
    RecordListFrame* m_frame;
};
