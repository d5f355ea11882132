#pragma once

// The Customers section's list (`CustomerPage`): four figure cards over every
// loaded customer, then one card with the toolbar (source and status
// filters, search, export, "Add"), ten matching customers a page as a table
// (a card list below 800 px) with a menu on each row, and the paging footer.
// Matching, counting, paging and exporting work on the list loaded once.

#include "app/customers/api/customer_models.hpp"
#include "app/shared/shell/section_page.hpp"
#include "app/shared/utils/list_state.hpp"
#include "app/shared/utils/report_column.hpp"

#include <QList>
#include <QStringList>

#include <QCoro/QCoroTask>

class QLineEdit;
class QPushButton;
class SummaryCards;

namespace ui {
class CenteredMessage;
class ExportButton;
class FilterDropdown;
class FlexTable;
class ListFrame;
class TableFooter;
} // namespace ui

class CustomerPage : public SectionPage {
    Q_OBJECT
public:
    explicit CustomerPage(PageContext context, QWidget* parent = nullptr);

    /// The customers that match the search text and both filters, in loaded order.
    QList<CustomerRecord> filteredCustomers() const;
    /// The export's rows, filters and columns.
    QList<ReportRow> exportRows() const;
    ReportFilters exportFilters() const;
    static QList<ReportColumn> exportColumns();

    const ui::ListState& listState() const { return m_state; }
    const QString& sourceFilter() const { return m_sourceFilter; }
    const QList<CustomerRecord>& customers() const { return m_customers; }
    const QStringList& sources() const { return m_sources; }

    // Parts, for tests and screenshots.
    SummaryCards* cards() const;
    QLineEdit* searchField() const { return m_search; }
    ui::FilterDropdown* statusDropdown() const { return m_statusFilter; }
    ui::FilterDropdown* sourceDropdown() const { return m_sourceDropdown; }
    ui::TableFooter* footer() const;
    ui::FlexTable* table() const;
    ui::CenteredMessage* message() const;
    ui::ExportButton* exportButton() const { return m_export; }
    QWidget* cardList() const;

    /// Runs a row action ("view", "edit" or "delete") on a customer.
    void runAction(const QString& customerId, const QString& action);
    /// The delete dialog's operation; never fails. Public for tests.
    QCoro::Task<void> deleteCustomer(QString customerId);
    /// Reloads and completes when the answers were applied.
    QCoro::Task<void> reload();

signals:
    /// A load has applied its answers (or its failure).
    void loaded();

protected:
    void load() override;
    void forgetLoaded() override;

private:
    void redraw();
    void fillTable(const QList<CustomerRecord>& rows);
    void fillCards(const QList<CustomerRecord>& rows);
    QWidget* actionsFor(const QString& customerId);
    void exportPdf();
    void exportExcel();

    ui::ListState m_state;
    QString m_sourceFilter = QStringLiteral("All Sources");
    QList<CustomerRecord> m_customers;
    QStringList m_sources;

    ui::ListFrame* m_frame;
    ui::FilterDropdown* m_sourceDropdown;
    ui::FilterDropdown* m_statusFilter;
    QLineEdit* m_search;
    ui::ExportButton* m_export;
    QPushButton* m_add;
};
