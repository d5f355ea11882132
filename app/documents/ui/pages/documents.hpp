#pragma once

// The Documents section (`DocumentsPage`): the list of quotations and
// invoices with four figure cards, back-end filters (search, type, status),
// ten rows a page, five row actions (view, edit, share as PDF, print on the
// receipt printer, delete) and export; and in place of the list the new,
// edit or detail page the shell asks for. The list keeps its filters and
// rows while another page is shown.

#include "app/documents/api/documents_models.hpp"
#include "app/shared/shell/section_page.hpp"
#include "app/shared/utils/list_state.hpp"
#include "app/shared/utils/report_column.hpp"

#include <QPointer>

#include <QCoro/QCoroTask>

class QGridLayout;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;
class SummaryCards;

namespace ui {
class CenteredMessage;
class ExportButton;
class FilterDropdown;
class FlexTable;
class TableFooter;
} // namespace ui

namespace documents_ui {

/// The colours of the list's badges.
QColor paymentColor(const QString& paymentStatus);
QColor statusColor(const QString& status);

class DocumentsPage : public SectionPage {
    Q_OBJECT
public:
    static constexpr int kWide = 800;

    explicit DocumentsPage(PageContext context, QWidget* parent = nullptr);

    /// The page shown in place of the list (new, edit or detail), if any.
    QWidget* subPage() const { return m_subPage; }

    const QList<DocumentRecord>& documents() const { return m_documents; }
    const ui::ListState& listState() const { return m_state; }
    const QString& typeFilter() const { return m_typeFilter; }
    QList<ReportRow> exportRows() const;
    ReportFilters exportFilters() const;
    static QList<ReportColumn> exportColumns();

    SummaryCards* cards() const { return m_cards; }
    QLineEdit* searchField() const { return m_search; }
    ui::FilterDropdown* typeDropdown() const { return m_typeDropdown; }
    ui::FilterDropdown* statusDropdown() const { return m_statusDropdown; }
    ui::TableFooter* footer() const { return m_footer; }
    ui::FlexTable* table() const { return m_table; }
    QWidget* cardList() const { return m_cardList; }
    ui::CenteredMessage* message() const { return m_message; }
    QWidget* listView() const { return m_list; }

    /// Runs a row action ("view", "edit", "share", "print", "delete").
    void runAction(const DocumentRecord& document, const QString& action);
    QCoro::Task<void> reload();
    QCoro::Task<void> printThermal(DocumentRecord document);
    QCoro::Task<void> sharePdf(DocumentRecord document);
    /// The delete dialog's operation: fails when the document was not deleted.
    QCoro::Task<void> deleteDocument(DocumentRecord document);

signals:
    void loaded();
    void actionFinished();

protected:
    void load() override;
    void contextChanged(const PageContext& previous) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildList();
    void buildToolbar(QVBoxLayout* column);
    void arrangeToolbar();
    void choosePage();
    void redraw();
    void fillTable(const QList<DocumentRecord>& rows);
    void fillCards(const QList<DocumentRecord>& rows);
    QWidget* actionsFor(const DocumentRecord& document);
    QCoro::Task<DocumentRecord> withItems(DocumentRecord document);
    void exportPdf();
    void exportExcel();

    ui::ListState m_state;
    QString m_typeFilter = QStringLiteral("All Types");
    QList<DocumentRecord> m_documents;

    QStackedLayout* m_pages;
    QWidget* m_list;
    QPointer<QWidget> m_subPage;
    /// Which page `m_subPage` is: 1 new, 2 edit, 3 detail; with its record.
    int m_subKind = 0;
    QString m_subId;

    SummaryCards* m_cards;
    QGridLayout* m_toolbarGrid;
    ui::FilterDropdown* m_typeDropdown;
    ui::FilterDropdown* m_statusDropdown;
    QLineEdit* m_search;
    ui::ExportButton* m_export;
    QPushButton* m_add;
    QStackedLayout* m_body;
    ui::CenteredMessage* m_message;
    ui::FlexTable* m_table;
    QWidget* m_cardList;
    QVBoxLayout* m_cardListLayout;
    ui::TableFooter* m_footer;
    bool m_wideToolbar = true;
    bool m_arranged = false;
};

} // namespace documents_ui
