#pragma once

// The Stock section's home: four summary cards over every active item,
// search, status and category filters, pages of ten rows (cards below 800
// pixels of window width), exports of the filtered rows, and per row
// Restock, View, Edit and Delete. The back end is asked for the full list
// once; everything else happens here.

#include "app/shared/shell/section_page.hpp"
#include "app/shared/utils/report_column.hpp"
#include "app/stock/api/stock_models.hpp"

#include <QCoro/QCoroTask>

#include <optional>

namespace ui {
class FilterDropdown;
}
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SummaryCards;

class StockPage : public SectionPage {
    Q_OBJECT
public:
    explicit StockPage(PageContext context, QWidget* parent = nullptr);

    static constexpr int kPageSize = 10;

    // State, read by tests.
    const QList<StockItem>& items() const { return m_items; }
    QList<StockItem> filteredItems() const;
    int currentPage() const { return m_currentPage; }
    int pageCount() const;
    bool loading() const { return m_loading; }
    std::optional<QString> errorText() const { return m_errorText; }
    QStringList categoryChoices() const;

    void setSearchText(const QString& text);
    void setStatusFilter(const QString& status);
    void setCategoryFilter(const QString& category);
    void setCurrentPage(int page);

    /// `_exportFilters` and `_exportRows`.
    ReportFilters _exportFilters() const;
    static QList<ReportRow> _exportRows(const QList<StockItem>& items);
    static QList<ReportColumn> exportColumns();
    QCoro::Task<void> exportPdf();
    QCoro::Task<void> exportExcel();
    /// `_deleteItem`: archives and reloads; throws when the archive failed.
    QCoro::Task<void> _deleteItem(QString id);
    /// The confirmation of a row's Delete.
    void confirmDelete(const QString& id);
    /// The footer's text; empty without rows.
    QString footerText() const;

protected:
    void load() override;
    void forgetLoaded() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> _loadItems();
    void rebuild();
    void buildToolbar(QVBoxLayout* into);
    QWidget* buildBody();
    QWidget* buildTable(const QList<StockItem>& rows);
    QWidget* buildCards(const QList<StockItem>& rows);
    QWidget* buildFooter(int first, int end, int total);
    QWidget* actionsButton(const QString& id);
    bool compact() const;

    QString m_search;
    QString m_status = QStringLiteral("All Status");
    QString m_category = QStringLiteral("All Categories");
    int m_currentPage = 1;
    bool m_loading = true;
    std::optional<QString> m_errorText;
    QList<StockItem> m_items;

    SummaryCards* m_cards = nullptr;
    ui::FilterDropdown* m_categoryBox = nullptr;
    ui::FilterDropdown* m_statusBox = nullptr;
    QLineEdit* m_searchField = nullptr;
    QWidget* m_toolbar = nullptr;
    QVBoxLayout* m_cardLayout = nullptr;
    QWidget* m_body = nullptr;
    QWidget* m_footer = nullptr;
    bool m_builtCompact = false;
    int m_builtWide = -1;
};
