#pragma once

// The frame of every list page (customers, documents, stock, suppliers,
// purchase orders, transactions, employees): a scrolling column with the
// figure cards, 24 px, then one bordered card holding the toolbar, the body
// (a spinner, a centred message, the table or the card list) and the paging
// footer. From 800 px of window width the toolbar is one row (filters,
// search filling the rest, export, add) and the body shows the table;
// narrower, the filters share a row, the search and the two buttons stand
// under them, and the body shows the card list.
//
//     m_frame = new ui::ListFrame(QStringLiteral("customers"), this);
//     m_frame->setToolbar({sourceDropdown, statusDropdown}, search, exportButton, addButton);
//     m_frame->showLoading();                 // or showMessage / showTable / showCards
//     m_frame->followPaging(this, m_state, [this] { redraw(); });

#include <QList>
#include <QScrollArea>

#include <functional>

class QGridLayout;
class QLineEdit;
class QStackedLayout;
class QVBoxLayout;
class SummaryCards;

namespace ui {

class CenteredMessage;
class FlexTable;
struct ListState;
class TableFooter;

class ListFrame : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kWide = 800;

    ListFrame(const QString& noun, QWidget* parent = nullptr);

    SummaryCards* cards() const { return m_cards; }
    TableFooter* footer() const { return m_footer; }
    CenteredMessage* message() const { return m_message; }
    QWidget* cardList() const { return m_cardList; }

    /// Puts the toolbar's controls in place; `filterWidth` is the filters'
    /// width in the one-row toolbar.
    void setToolbar(const QList<QWidget*>& filters, QLineEdit* search, QWidget* exportButton, QWidget* addButton,
                    int filterWidth = 150);
    /// The toolbar's search field: 36 px high, `hint` as its placeholder and
    /// the search icon at its right end.
    static QLineEdit* searchField(const QString& hint);
    /// Moves `state` a page back or on from the footer's buttons and calls
    /// `redraw` after that and whenever the layout changes, while `receiver` lives.
    void followPaging(QObject* receiver, ListState& state, std::function<void()> redraw);
    /// Shows what `state` calls for: the spinner while loading, the error,
    /// `emptyText` when the page has no rows, else the rows through
    /// `fillTable` (then the table) on wide windows or `fillCards` on narrow ones.
    void showRows(const ListState& state, bool empty, const QString& emptyText, const std::function<void()>& fillTable,
                  const std::function<void()>& fillCards);
    /// The table the body shows on wide windows (owned by the frame).
    void setTable(FlexTable* table);
    FlexTable* table() const { return m_table; }

    /// Whether the window is wide enough for the one-row toolbar and the table.
    bool wide() const;
    void showLoading();
    void showMessage(const QString& text);
    void showTable();
    /// Replaces the card list's entries (owned by the frame), divided by thin lines, and shows it.
    void showCards(const QList<QWidget*>& entries);

signals:
    /// The window crossed 800 px: the page redraws its body.
    void layoutChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();

    SummaryCards* m_cards;
    QGridLayout* m_toolbar;
    QList<QWidget*> m_filters;
    QLineEdit* m_search = nullptr;
    QWidget* m_export = nullptr;
    QWidget* m_add = nullptr;
    int m_filterWidth = 150;
    QStackedLayout* m_body;
    CenteredMessage* m_message;
    FlexTable* m_table = nullptr;
    QWidget* m_cardList;
    QVBoxLayout* m_cardListLayout;
    TableFooter* m_footer;
    int m_arrangedWide = -1;
};

} // namespace ui
