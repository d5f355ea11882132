#pragma once

// The Documents section (`DocumentsPage`): the list of quotations and
// invoices with four figure cards, back-end filters (search, type, status),
// ten rows a page, five row actions (view, edit, share as PDF, print on the
// receipt printer, delete) and export; and in place of the list the new,
// edit or detail page the shell asks for. The list keeps its filters and
// rows while another page is shown.

#include "app/documents/api/documents_models.hpp"
#include "app/shared/shell/section_page.hpp"
#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/utils/list_state.hpp"
#include "app/shared/utils/report_column.hpp"

#include <QPointer>

#include <QCoro/QCoroTask>

class QLineEdit;
class QPushButton;
class QStackedLayout;
class SummaryCards;

namespace ui {
class CenteredMessage;
class ExportButton;
class FilterDropdown;
class FlexTable;
class ListFrame;
class TableFooter;
} // namespace ui

namespace documents_ui {

/// The colours of the list's badges.
ColorRole paymentRole(const QString& paymentStatus);
ColorRole statusRole(const QString& status);

class DocumentsPage : public SectionPage {
    Q_OBJECT
public:
    explicit DocumentsPage(PageContext context, QWidget* parent = nullptr);

    /// The page shown in place of the list (new, edit or detail), if any.
    QWidget* subPage() const { return m_subPage; }

    const QList<DocumentRecord>& documents() const { return m_documents; }
    const ui::ListState& listState() const { return m_state; }
    const QString& typeFilter() const { return m_typeFilter; }
    QList<ReportRow> exportRows() const;
    ReportFilters exportFilters() const;
    static QList<ReportColumn> exportColumns();

    SummaryCards* cards() const;
    QLineEdit* searchField() const { return m_search; }
    ui::FilterDropdown* typeDropdown() const { return m_typeDropdown; }
    ui::FilterDropdown* statusDropdown() const { return m_statusDropdown; }
    ui::TableFooter* footer() const;
    ui::FlexTable* table() const;
    QWidget* cardList() const;
    ui::CenteredMessage* message() const;
    QWidget* listView() const;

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
    void forgetLoaded() override;
    void contextChanged(const PageContext& previous) override;

private:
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
    ui::ListFrame* m_frame;
    QPointer<QWidget> m_subPage;
    /// Which page `m_subPage` is: 1 new, 2 edit, 3 detail; with its record.
    int m_subKind = 0;
    QString m_subId;

    ui::FilterDropdown* m_typeDropdown;
    ui::FilterDropdown* m_statusDropdown;
    QLineEdit* m_search;
};

} // namespace documents_ui
