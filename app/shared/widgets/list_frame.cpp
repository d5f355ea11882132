/*
 * Builds the scrolling frame of a list page once, then swaps what its body shows. The body is a
 * stack that starts with the message and the card list and gains the table through setTable().
 * arrange() lays the toolbar out for the window's width and records the result in m_arrangedWide,
 * so resizes that stay on one side of the threshold move nothing. Crossing it emits
 * layoutChanged(), which followPaging() ties to the page's redraw, and that redraw can use
 * showRows() to choose between a message, the table and the cards.
 */
#include "app/shared/widgets/list_frame.hpp"

#include "app/shared/utils/list_state.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/page_icons.hpp"
#include "app/shared/widgets/page_layout.hpp"
#include "app/shared/widgets/page_parts.hpp"
#include "app/shared/widgets/summary_cards.hpp"
#include "app/shared/widgets/table_cells.hpp"

#include <QFrame>
#include <QGridLayout>
#include <QLineEdit>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace ui {

ListFrame::ListFrame(const QString& noun, QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("listFrame"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(0);
    m_cards = new SummaryCards({}, content);
    column->addWidget(m_cards);
    column->addSpacing(24);

    auto* card = new QFrame(content);
    card->setProperty("card", true);
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(0);
    auto* toolbar = new QWidget(card);
    m_toolbar = new QGridLayout(toolbar);
    m_toolbar->setContentsMargins(16, 16, 16, 16);
    m_toolbar->setHorizontalSpacing(12);
    m_toolbar->setVerticalSpacing(12);
    cardColumn->addWidget(toolbar);
    cardColumn->addWidget(sectionDivider(0.6));

    auto* body = new QWidget(card);
    m_body = new QStackedLayout(body);
    m_message = new CenteredMessage(body);
    m_message->setMinimumHeight(160);
    m_cardList = new QWidget(body);
    m_cardListLayout = new QVBoxLayout(m_cardList);
    m_cardListLayout->setContentsMargins(0, 0, 0, 0);
    m_cardListLayout->setSpacing(0);
    m_body->addWidget(m_message);
    m_body->addWidget(m_cardList);
    cardColumn->addWidget(body);
    cardColumn->addWidget(sectionDivider(0.6));
    m_footer = new TableFooter(noun, card);
    cardColumn->addWidget(m_footer);
    column->addWidget(card);
    column->addStretch(1);
    setWidget(content);
}

void ListFrame::setToolbar(const QList<QWidget*>& filters, QLineEdit* search, QWidget* exportButton,
                           QWidget* addButton, int filterWidth) {
    m_filters = filters;
    m_search = search;
    m_export = exportButton;
    m_add = addButton;
    m_filterWidth = filterWidth;
    // -1 stands for "not arranged yet". Without this reset, arrange() would return early when the
    // width class is unchanged and the new controls would never be placed.
    m_arrangedWide = -1;
    arrange();
}

void ListFrame::setTable(FlexTable* table) {
    m_table = table;
    m_body->addWidget(table);
}

// The threshold itself counts as wide: 800 gives the one-row toolbar, 799 the stacked one.
bool ListFrame::wide() const {
    return windowWidth(this) >= kWide;
}

void ListFrame::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    const int before = m_arrangedWide;
    arrange();
    // The first arrangement starts from -1 and is no change of layout, so it stays silent. The
    // signal goes out after arrange(), when wide() and the toolbar already agree.
    if (before != -1 && before != m_arrangedWide) {
        emit layoutChanged();
    }
}

void ListFrame::arrange() {
    const bool isWide = wide();
    if (m_arrangedWide == int(isWide)) {
        return;
    }
    m_arrangedWide = int(isWide);
    QList<QWidget*> all = m_filters;
    all << m_search << m_export << m_add;
    // The search and either button may be null; nulls are dropped before the layout is asked to
    // remove anything.
    all.removeAll(nullptr);
    for (QWidget* w : all) {
        m_toolbar->removeWidget(w);
    }
    // Column stretches stay behind when the widgets leave. Without this, the equal stretches of
    // the narrow layout would still widen the filter and button columns in the one-row layout,
    // where the search alone takes the spare width.
    for (int c = 0; c < m_toolbar->columnCount(); ++c) {
        m_toolbar->setColumnStretch(c, 0);
    }
    const int filters = int(m_filters.size());
    if (isWide) {
        int c = 0;
        for (QWidget* f : m_filters) {
            f->setFixedWidth(m_filterWidth);
            m_toolbar->addWidget(f, 0, c++);
        }
        if (m_search) {
            m_toolbar->setColumnStretch(c, 1);
            m_toolbar->addWidget(m_search, 0, c++);
        }
        for (QWidget* b : {m_export, m_add}) {
            if (b) {
                m_toolbar->addWidget(b, 0, c++);
            }
        }
    } else {
        // At least two columns, so the two buttons fit side by side even with one filter or none.
        // With three filters the span is 3: the search covers all three columns, export gets 3 / 2
        // = 1 and add the remaining 2.
        const int span = std::max(2, filters);
        for (int i = 0; i < filters; ++i) {
            QWidget* f = m_filters.at(i);
            // Undoes setFixedWidth() of the one-row layout, which pins both the minimum and the
            // maximum.
            f->setMinimumWidth(0);
            f->setMaximumWidth(QWIDGETSIZE_MAX);
            m_toolbar->addWidget(f, 0, i);
        }
        if (m_search) {
            m_toolbar->addWidget(m_search, 1, 0, 1, span);
        }
        if (m_export) {
            m_toolbar->addWidget(m_export, 2, 0, 1, span / 2);
        }
        if (m_add) {
            m_toolbar->addWidget(m_add, 2, span / 2, 1, span - span / 2);
        }
        for (int c = 0; c < span; ++c) {
            m_toolbar->setColumnStretch(c, 1);
        }
    }
}

void ListFrame::showLoading() {
    m_message->showLoading();
    m_body->setCurrentWidget(m_message);
}

void ListFrame::showMessage(const QString& text) {
    m_message->showText(text);
    m_body->setCurrentWidget(m_message);
}

void ListFrame::showTable() {
    if (m_table) {
        m_body->setCurrentWidget(m_table);
    }
}

void ListFrame::showCards(const QList<QWidget*>& entries) {
    // An entry's own click may have led to this redraw, so its widget is hidden at once but
    // deleted later, after its handlers have returned. Dividers go the same way; the closing
    // stretch has no widget, and only its layout item is deleted.
    while (QLayoutItem* item = m_cardListLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (int i = 0; i < entries.size(); ++i) {
        if (i > 0) {
            m_cardListLayout->addWidget(cardListDivider());
        }
        m_cardListLayout->addWidget(entries.at(i));
    }
    // The cards keep their height when the body is taller than they are
    // (it is at least as tall as its message); the card's ground fills the rest.
    m_cardListLayout->addStretch(1);
    m_body->setCurrentWidget(m_cardList);
}

QLineEdit* ListFrame::searchField(const QString& hint) {
    auto* search = new QLineEdit;
    _inputDecoration(search, hint, {.contentPadding = std::nullopt, .suffixIcon = PageIcons::search});
    search->setFixedHeight(36);
    return search;
}

void ListFrame::followPaging(QObject* receiver, ListState& state, std::function<void()> redraw) {
    // `state` is captured by reference and must outlive the connections. It moves before `redraw`
    // runs, so the redraw sees the new page. Each call adds its own connections: calling twice
    // with one state would move two pages per click.
    connect(m_footer, &TableFooter::previousPage, receiver, [&state, redraw] {
        state.previousPage();
        redraw();
    });
    connect(m_footer, &TableFooter::nextPage, receiver, [&state, redraw] {
        state.nextPage();
        redraw();
    });
    connect(this, &ListFrame::layoutChanged, receiver, redraw);
}

void ListFrame::showRows(const ListState& state, bool empty, const QString& emptyText,
                         const std::function<void()>& fillTable, const std::function<void()>& fillCards) {
    // The order ranks the states: loading hides an older error, and an error is shown before
    // emptiness is considered, so a failed load does not read as a list without rows.
    if (state.loading) {
        showLoading();
    } else if (!state.error.isEmpty()) {
        showMessage(state.error);
    } else if (empty) {
        showMessage(emptyText);
    } else if (wide()) {
        fillTable();
        showTable();
    } else {
        // Nothing here switches the body to the cards, so `fillCards` has to end in showCards()
        // itself, whereas the table is shown for `fillTable`.
        fillCards();
    }
}

} // namespace ui
