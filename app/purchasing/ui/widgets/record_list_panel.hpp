#pragma once

// The one build of the purchasing and supplier list pages, on the app's list
// frame: summary cards over every loaded record, a toolbar with two filter
// choices, a search that filters while the user types, an "Export" menu and
// "Add", a body (progress, error text, the page's rows or a "nothing found"
// text) and a footer that counts the rows and pages. Ten rows a page, at most
// 9999 pages; a table from a window width of 800, a stacked list below it. A
// change of filter or search returns to page 1. The page owning the panel
// keeps the records and filters them; the panel asks it for the widgets of
// the rows of the current page only.

#include "app/shared/widgets/summary_cards.hpp"
#include "app/shared/widgets/table_cells.hpp"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;

namespace ui {
class ExportButton;
class FilterDropdown;
class FlexTable;
class ListFrame;
class TableFooter;
} // namespace ui

class RecordListPanel : public QWidget {
    Q_OBJECT
public:
    struct Config {
        QString firstAll;
        QString secondAll;
        QStringList secondChoices;
        QString searchHint;
        QString emptyText;
        /// "purchase orders", "suppliers".
        QString noun;
        QList<ui::FlexColumn> columns;
    };
    /// The cells of one table row for the record at an index of the filtered list.
    using CellsBuilder = std::function<QList<QWidget*>(int index)>;
    /// One entry of the stacked list.
    using EntryBuilder = std::function<QWidget*(int index)>;

    explicit RecordListPanel(Config config, QWidget* parent = nullptr);

    void setBuilders(CellsBuilder cells, EntryBuilder entry);
    void setCards(QList<SummaryCardData> cards);
    /// The first filter's choices ("All ..." first); the value stays as it is.
    void setFirstChoices(const QStringList& choices);
    void setLoading(bool loading);
    void setError(std::optional<QString> error);
    /// Corrects the page for the filtered count and rebuilds the body and footer.
    void refresh(int filteredCount);

    QString firstFilter() const { return m_first; }
    QString secondFilter() const { return m_second; }
    QString searchText() const { return m_search; }
    int page() const { return m_page; }
    int pages() const { return m_pages; }
    bool showsTable() const;

    // For tests and the pages' own wiring.
    ui::FilterDropdown* firstCombo() const { return m_firstCombo; }
    ui::FilterDropdown* secondCombo() const { return m_secondCombo; }
    QLineEdit* searchField() const { return m_searchField; }
    ui::ExportButton* exportButton() const { return m_export; }
    QPushButton* addButton() const { return m_add; }
    ui::TableFooter* footer() const { return m_footer; }
    /// The body's text when it shows one (error, hint or "nothing found").
    QString bodyText() const;
    /// The rows of the body now (table rows or list entries).
    QList<QWidget*> rowWidgets() const { return m_rows; }

    /// Sets a filter as a choice of the drop-down would (tests).
    void chooseFirst(const QString& value);
    void chooseSecond(const QString& value);
    void goToPage(int page);

signals:
    /// The search or a filter changed; the page is 1 again.
    void filtersChanged();
    void addRequested();
    void exportExcelRequested();
    void exportPdfRequested();

private:
    void rebuildBody();

    Config m_config;
    CellsBuilder m_cells;
    EntryBuilder m_entry;

    QString m_first;
    QString m_second;
    QString m_search;
    int m_page = 1;
    int m_pages = 1;
    int m_count = 0;
    bool m_loading = true;
    std::optional<QString> m_error;
    bool m_showsMessage = true;

    ui::ListFrame* m_frame = nullptr;
    ui::FilterDropdown* m_firstCombo = nullptr;
    ui::FilterDropdown* m_secondCombo = nullptr;
    QLineEdit* m_searchField = nullptr;
    ui::ExportButton* m_export = nullptr;
    QPushButton* m_add = nullptr;
    ui::FlexTable* m_table = nullptr;
    QList<QWidget*> m_rows;
    ui::TableFooter* m_footer = nullptr;
};
