#pragma once

// The frames the finance and employee pages share: the list frame (figure
// cards, then one bordered card holding the toolbar, the rows and the paging
// footer) and the base of the form and details pages of one record (an own
// top bar when shown alone, a centred message or ring in place of the
// content, and a new load when only the record id changes).

#include "app/shared/shell/section_page.hpp"

#include <QList>
#include <QMargins>
#include <QString>
#include <QWidget>

#include "app/shared/utils/list_state.hpp"

#include <QCoro/QCoroTask>

#include <functional>

class QGridLayout;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;
class SummaryCards;

namespace ui {
class CenteredMessage;
class ExportButton;
class TableFooter;
} // namespace ui

/// Cards, then the bordered card with the toolbar, the body and the footer.
/// The toolbar holds two filters, the search field, the export menu and
/// "Add": in one row (the search taking the free width) or in three rows
/// (the filters side by side, the search, then export and "Add").
class RecordListFrame : public QWidget {
    Q_OBJECT
public:
    /// `toolbar`: the two filters, the search field, the export menu, "Add".
    RecordListFrame(const QString& noun, QList<QWidget*> toolbar, QWidget* parent = nullptr);

    SummaryCards* cards() const { return m_cards; }
    ui::TableFooter* footer() const { return m_footer; }
    /// Replaces the body (the old one is deleted).
    void setBody(QWidget* body);
    /// A ring, or a muted centred text, as the body.
    void showLoading();
    void showText(const QString& text);
    void setToolbarInOneRow(bool oneRow);
    bool toolbarInOneRow() const { return m_oneRow; }
    /// The width the toolbar has inside the card.
    int toolbarWidth() const;

private:
    void arrange();

    QList<QWidget*> m_tools;
    bool m_oneRow = true;
    SummaryCards* m_cards;
    QWidget* m_toolbar;
    QGridLayout* m_grid;
    QVBoxLayout* m_bodyLayout;
    QWidget* m_body = nullptr;
    ui::TableFooter* m_footer;
};

namespace ui {
/// One entry of the narrow list: the icon, a bold title over a muted line and
/// the badges, the `right` texts stacked at the right, then the row actions.
QWidget* recordListEntry(const QString& objectName, QWidget* icon, const QString& title, const QString& subtitle,
                         const QList<QWidget*>& badges, const QList<QWidget*>& right, QWidget* actions);
/// The narrow list: the entries with a divider between each two.
QWidget* recordEntryList(const QList<QWidget*>& entries);
} // namespace ui

/// The base of the list pages: the list frame with two filters given by the
/// page, the search field, the export menu and "Add"; the list state with
/// the search, status and paging steps, each followed by `render`.
class RecordListPage : public SectionPage {
    Q_OBJECT
public:
    SummaryCards* cards() const;
    ui::TableFooter* footer() const;
    bool toolbarInOneRow() const;
    QLineEdit* searchField() const { return m_search; }
    int currentPage() const { return m_state.page; }
    bool loading() const { return m_state.loading; }
    bool showsTable() const { return m_showsTable; }

    /// The chosen status ("All Status" for none); back to page 1.
    void setStatusFilter(const QString& value);
    /// The typed search (into the field too); back to page 1.
    void setSearch(const QString& text);
    void nextPage();
    void previousPage();
    /// The export of the rows that pass the filters ("excel" or "pdf").
    virtual QCoro::Task<void> exportRows(QString format) = 0;

protected:
    /// `filters`: the toolbar's two drop-downs, in their order.
    RecordListPage(PageContext context, const QString& noun, const QString& searchHint, QWidget* firstFilter,
                   QWidget* secondFilter, int controlHeight, QWidget* parent = nullptr);

    /// Draws the cards, the rows and the footer from the state.
    virtual void render() = 0;
    /// Whether the toolbar stands in one row, and the rows as a table, now.
    virtual bool toolbarFits() const = 0;
    virtual bool tableFits() const = 0;
    void resizeEvent(QResizeEvent* event) override;

    RecordListFrame* frame() const { return m_frame; }
    /// The drop-downs given to the constructor.
    QWidget* firstFilter() const { return m_filters.first; }
    QWidget* secondFilter() const { return m_filters.second; }

    ui::ListState m_state;
    bool m_showsTable = true;

private:
    std::pair<QWidget*, QWidget*> m_filters;
    QLineEdit* m_search;
    ui::ExportButton* m_export;
    QPushButton* m_add;
    RecordListFrame* m_frame;
};

/// The base of a page about one record (its id is the context's record id).
class RecordPage : public SectionPage {
    Q_OBJECT
public:
    /// The text shown in place of the content (a hint or a failure), else empty.
    QString messageText() const;

protected:
    /// `title`: the top bar's title when the page is shown on its own.
    RecordPage(PageContext context, const QString& title, QWidget* parent = nullptr);

    /// The page's back step ("Cancel" or the top bar's back button).
    virtual void goBack() = 0;
    /// Loads the record again: the record id changed under the same session.
    virtual void reload() = 0;
    void contextChanged(const PageContext& previous) override;

    /// Replaces the content (the old one is deleted) and shows it.
    void setContent(QWidget* content);
    /// Shows `body` as the content inside a scrolling page frame, focused;
    /// `margins` replaces the frame's outer space for a window width.
    void setFramedContent(QWidget* body, std::function<QMargins(int windowWidth)> margins = {});
    /// Shows the content set before.
    void showContent();
    void showLoading();
    void showMessage(const QString& text);
    /// The record id, empty when none was given.
    QString recordId() const { return context().recordId.value_or(QString()); }

private:
    QStackedLayout* m_states;
    ui::CenteredMessage* m_message;
    QWidget* m_content = nullptr;
};
