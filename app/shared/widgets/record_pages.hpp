#pragma once

// The frames the finance and employee pages share: the list frame (figure
// cards, then one bordered card holding the toolbar, the rows and the paging
// footer) and the base of the form and details pages of one record (an own
// top bar when shown alone, a centred message or ring in place of the
// content, and a new load when only the record id changes).

#include "app/shared/shell/section_page.hpp"

#include <QList>
#include <QString>
#include <QWidget>

class QGridLayout;
class QStackedLayout;
class QVBoxLayout;
class SummaryCards;

namespace ui {
class CenteredMessage;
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
