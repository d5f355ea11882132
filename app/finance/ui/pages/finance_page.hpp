#pragma once

// The ledger list: figure cards over every loaded transaction, a toolbar
// (type and status filters, search, export, "Add"), one page of ten rows as a
// table (from 800 px) or a list, each with its "View", "Edit" and "Delete"
// actions, and the footer with the page buttons. Filters, search, paging and
// export run over the rows loaded once.

#include "app/finance/api/finance_models.hpp"
#include "app/finance/ui/finance_ledger.hpp"
#include "app/shared/widgets/record_pages.hpp"

#include <QCoro/QCoroTask>

namespace ui {
class FilterDropdown;
} // namespace ui

class FinancePage : public RecordListPage {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 800;

    explicit FinancePage(PageContext context, QWidget* parent = nullptr);

    // State, read by tests.
    const QList<FinanceTransaction>& rows() const { return m_rows; }
    finance_ui::ListFilters filters() const;
    /// The rows of the page shown now.
    const QList<FinanceTransaction>& shownRows() const { return m_shown; }

    void setTypeFilter(const QString& value);
    QCoro::Task<void> exportRows(QString format) override;
    /// Opens the delete dialog for one row.
    void confirmDelete(const QString& id);

protected:
    void load() override;
    void forgetLoaded() override;
    void render() override;
    bool toolbarFits() const override;
    bool tableFits() const override { return toolbarFits(); }

private:
    QCoro::Task<void> loadTransactions();
    QCoro::Task<void> deleteTransaction(QString id);
    void act(const QString& value, const QString& id);
    QWidget* buildTable(const QList<FinanceTransaction>& rows);
    QWidget* buildList(const QList<FinanceTransaction>& rows);

    QList<FinanceTransaction> m_rows;
    /// The business the rows belong to.
    QList<FinanceTransaction> m_shown;
    QString m_typeFilter = finance_ui::kAllTypes;
    bool m_deleting = false;
    ui::FilterDropdown* m_type;
    ui::FilterDropdown* m_status;
};
