/*
 * Holds the shells of pages that list records and of pages that show one record. On a list page,
 * searching, filtering and paging change m_state and then call render(), while the frame arranges
 * the toolbar and swaps the body between its fixed parts. A record page switches a stack between
 * one message widget and one content widget. In both, a replaced widget is hidden at once and
 * deleted later, so callers hand over a new widget each time.
 */
#include "app/shared/widgets/record_pages.hpp"

#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/widgets/export_menu.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/page_controls.hpp"
#include "app/shared/widgets/page_icons.hpp"
#include "app/shared/widgets/page_layout.hpp"
#include "app/shared/widgets/page_parts.hpp"
#include "app/shared/widgets/summary_cards.hpp"
#include "app/shared/widgets/table_cells.hpp"

#include <QBoxLayout>
#include <QFrame>
#include <QGridLayout>
#include <QLineEdit>
#include <QStackedLayout>

// The toolbar widgets are known by their place in the list, so their order decides where arrange()
// puts them. The body layout starts empty between the two dividers and is filled by setBody().
RecordListFrame::RecordListFrame(const QString& noun, QList<QWidget*> toolbar, QWidget* parent)
    : QWidget(parent),
      m_tools(std::move(toolbar)),
      m_cards(new SummaryCards),
      m_toolbar(new QWidget),
      m_grid(new QGridLayout(m_toolbar)),
      m_bodyLayout(new QVBoxLayout),
      m_footer(new ui::TableFooter(noun)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_cards);
    column->addSpacing(24);
    auto* card = new QFrame;
    card->setProperty("card", true);
    auto* inside = new QVBoxLayout(card);
    inside->setContentsMargins(0, 0, 0, 0);
    inside->setSpacing(0);
    inside->addWidget(m_toolbar);
    inside->addWidget(ui::sectionDivider());
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    inside->addLayout(m_bodyLayout);
    inside->addWidget(ui::sectionDivider());
    inside->addWidget(m_footer);
    column->addWidget(card);
    // Takes up spare height, so a short list keeps its card at the top instead of being stretched.
    column->addStretch(1);
    m_grid->setContentsMargins(16, 16, 16, 16);
    m_grid->setSpacing(12);
    arrange();
}

// The old body is hidden first because deleteLater() waits for the event loop and both would show
// until then. The delay also lets a body whose own signal led here finish its work. Passing the
// current body again would delete it, so it must be a new widget.
void RecordListFrame::setBody(QWidget* body) {
    if (m_body != nullptr) {
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = body;
    m_bodyLayout->addWidget(body);
}

// A new message is built for each call, since setBody() destroys the one before it.
void RecordListFrame::showLoading() {
    auto* ring = new ui::CenteredMessage;
    ring->showLoading();
    setBody(ring);
}

void RecordListFrame::showText(const QString& text) {
    auto* message = new ui::CenteredMessage;
    message->showText(text);
    setBody(message);
}

void RecordListFrame::setToolbarInOneRow(bool oneRow) {
    if (oneRow != m_oneRow) {
        m_oneRow = oneRow;
        arrange();
    }
}

int RecordListFrame::toolbarWidth() const {
    // The card's border and the toolbar's own margins.
    return width() - 2 - 32;
}

void RecordListFrame::arrange() {
    for (QWidget* w : m_tools) {
        m_grid->removeWidget(w);
    }
    // Column stretch belongs to the grid, not to the widgets, so it survives their removal.
    // Without this reset, column 2 would keep its stretch after a change from one row to three.
    for (int i = 0; i < 5; ++i) {
        m_grid->setColumnStretch(i, 0);
    }
    // The positions below are written for exactly five widgets.
    if (m_tools.size() != 5) {
        return;
    }
    if (m_oneRow) {
        for (int i = 0; i < 5; ++i) {
            m_grid->addWidget(m_tools[i], 0, i);
        }
        // The third widget, the search field on a list page, takes the width the others leave.
        m_grid->setColumnStretch(2, 1);
    } else {
        m_grid->addWidget(m_tools[0], 0, 0);
        m_grid->addWidget(m_tools[1], 0, 1);
        // Spans both columns, so the third widget has a row to itself between the first pair and
        // the last pair.
        m_grid->addWidget(m_tools[2], 1, 0, 1, 2);
        m_grid->addWidget(m_tools[3], 2, 0);
        m_grid->addWidget(m_tools[4], 2, 1);
        m_grid->setColumnStretch(0, 1);
        m_grid->setColumnStretch(1, 1);
    }
}

RecordListPage::RecordListPage(PageContext context, const QString& noun, const QString& searchHint,
                               QWidget* firstFilter, QWidget* secondFilter, int controlHeight, QWidget* parent)
    : SectionPage(std::move(context), parent),
      m_filters(firstFilter, secondFilter),
      m_search(new QLineEdit),
      m_export(new ui::ExportButton),
      m_add(new ui::ActionButton(QStringLiteral("Add"), ui::ButtonKind::primary)),
      m_frame(new RecordListFrame(noun, {firstFilter, secondFilter, m_search, m_export, m_add})) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_frame);
    // The wide left padding keeps the typed text clear of the 16 px search icon added next.
    ui::_inputDecoration(m_search, searchHint, {.contentPadding = QMargins(32, 0, 12, 0)});
    addMutedIcon(m_search, PageIcons::search, 16, QLineEdit::LeadingPosition);
    for (QWidget* control : {static_cast<QWidget*>(m_search), static_cast<QWidget*>(m_export), static_cast<QWidget*>(m_add)}) {
        control->setMinimumHeight(controlHeight);
        // Sets minimum and maximum together, replacing the 48 px minimum from the ActionButton
        // constructor, so that a lower controlHeight can take effect.
        control->setFixedHeight(controlHeight);
    }
    connect(m_search, &QLineEdit::textChanged, this, &RecordListPage::setSearch);
    connect(m_export, &ui::ExportButton::excelRequested, this, [this] { exportRows(QStringLiteral("excel")); });
    connect(m_export, &ui::ExportButton::pdfRequested, this, [this] { exportRows(QStringLiteral("pdf")); });
    connect(m_add, &QPushButton::clicked, this, [this] {
        // The constructor's own context parameter was moved from, so the stored one is read
        // through this. Without an onCreate callback the click does nothing.
        if (this->context().onCreate) {
            this->context().onCreate();
        }
    });
    connect(footer(), &ui::TableFooter::previousPage, this, &RecordListPage::previousPage);
    connect(footer(), &ui::TableFooter::nextPage, this, &RecordListPage::nextPage);
}

SummaryCards* RecordListPage::cards() const {
    return m_frame->cards();
}

ui::TableFooter* RecordListPage::footer() const {
    return m_frame->footer();
}

bool RecordListPage::toolbarInOneRow() const {
    return m_frame->toolbarInOneRow();
}

void RecordListPage::setStatusFilter(const QString& value) {
    m_state.setStatusFilter(value);
    render();
}

// Works in two passes when called from code. With an empty field, setSearch("ab") just sets the
// field's text; the resulting signal calls it again with equal text, and that pass updates the
// state and renders once. Typing goes straight to the second pass.
void RecordListPage::setSearch(const QString& text) {
    if (m_search->text() != text) {
        m_search->setText(text); // comes back here through textChanged
        return;
    }
    m_state.setSearch(text);
    render();
}

void RecordListPage::nextPage() {
    m_state.nextPage();
    render();
}

void RecordListPage::previousPage() {
    m_state.previousPage();
    render();
}

void RecordListPage::resizeEvent(QResizeEvent* event) {
    SectionPage::resizeEvent(event);
    m_frame->setToolbarInOneRow(toolbarFits());
    // The toolbar is checked on each resize, but the body is rendered again just when the answer
    // differs from what is shown, not for every pixel of a drag.
    if (tableFits() != m_showsTable) {
        render();
    }
}

namespace ui {

// The given widgets become children of the entry, which itself is returned without a parent. The
// texts take the spare width, so the right column and the actions stay at the right edge.
QWidget* recordListEntry(const QString& objectName, QWidget* icon, const QString& title, const QString& subtitle,
                         const QList<QWidget*>& badges, const QList<QWidget*>& right, QWidget* actions) {
    auto* entry = new QWidget;
    entry->setObjectName(objectName);
    auto* row = new QHBoxLayout(entry);
    row->setContentsMargins(16, 12, 8, 12);
    row->setSpacing(12);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(new ElidedLabel(title, {.bold = true}));
    texts->addWidget(new ElidedLabel(subtitle, {.muted = true, .pixelSize = 12}));
    auto* badgeRow = new QHBoxLayout;
    badgeRow->setSpacing(6);
    for (QWidget* badge : badges) {
        badgeRow->addWidget(badge);
    }
    // Keeps the badges together at the left at their own width.
    badgeRow->addStretch(1);
    texts->addLayout(badgeRow);
    row->addLayout(texts, 1);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    for (QWidget* text : right) {
        column->addWidget(text);
    }
    row->addLayout(column);
    row->addWidget(actions, 0, Qt::AlignTop);
    return entry;
}

QWidget* recordEntryList(const QList<QWidget*>& entries) {
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // Dividers go between entries, not around them: three entries get two, one entry gets
        // none, and an empty list gives an empty widget.
        if (i > 0) {
            column->addWidget(cardListDivider());
        }
        column->addWidget(entries[i]);
    }
    return list;
}

} // namespace ui

RecordPage::RecordPage(PageContext context, const QString& title, QWidget* parent)
    : SectionPage(std::move(context), parent), m_message(new ui::CenteredMessage) {
    fillPageBackground(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (this->context().standalone) {
        auto* bar = new ui::PageTopBar(title);
        connect(bar, &ui::PageTopBar::back, this, [this] { goBack(); });
        column->addWidget(bar);
    }
    // The stack lives in a widget of its own, so the top bar stays in place while the states below
    // it change.
    auto* states = new QWidget;
    m_states = new QStackedLayout(states);
    column->addWidget(states, 1);
    m_message->setObjectName(QStringLiteral("pageMessage"));
    m_states->addWidget(m_message);
    // Needs the stack and the message already joined, because it makes the message the current
    // widget.
    showLoading();
}

QString RecordPage::messageText() const {
    // Empty while the content or the spinner is shown, even though the message widget may still
    // hold an older text.
    return m_states->currentWidget() == m_message && !m_message->loading() ? m_message->text() : QString();
}

void RecordPage::contextChanged(const PageContext& previous) {
    // A new session reloads through the base; a new record id alone here.
    if (context().otherRecordInSession(previous)) {
        reload();
    }
}

// The old content leaves the stack before the new one enters, so the stack holds the message and
// at most one content. As the old one is deleted later, the same widget must not be passed twice
// in a row. The new content is shown at once, replacing any message.
void RecordPage::setContent(QWidget* content) {
    if (m_content != nullptr) {
        m_states->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    m_states->addWidget(content);
    showContent();
}

void RecordPage::setFramedContent(QWidget* body, std::function<QMargins(int windowWidth)> margins) {
    auto* frame = new ui::PageFrame;
    // Without a rule the frame keeps its default margins.
    if (margins) {
        frame->setMarginsRule(std::move(margins));
    }
    frame->setContent(body);
    opaqueScrollArea(frame);
    setContent(frame);
    // Puts the focus on the scrolling area's inner widget rather than on a control inside the
    // body.
    frame->widget()->setFocus();
}

void RecordPage::showContent() {
    // Before the first setContent() there is nothing to show, and the message stays.
    if (m_content != nullptr) {
        m_states->setCurrentWidget(m_content);
    }
}

// The content stays in the stack behind the message, so showContent() can bring it back without
// building it again.
void RecordPage::showLoading() {
    m_message->showLoading();
    m_states->setCurrentWidget(m_message);
}

void RecordPage::showMessage(const QString& text) {
    m_message->showText(text);
    m_states->setCurrentWidget(m_message);
}
