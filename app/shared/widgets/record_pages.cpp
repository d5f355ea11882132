#include "app/shared/widgets/record_pages.hpp"

#include "app/shared/widgets/page_controls.hpp"
#include "app/shared/widgets/page_parts.hpp"
#include "app/shared/widgets/summary_cards.hpp"
#include "app/shared/widgets/table_cells.hpp"

#include <QBoxLayout>
#include <QFrame>
#include <QGridLayout>
#include <QStackedLayout>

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
    column->addStretch(1);
    m_grid->setContentsMargins(16, 16, 16, 16);
    m_grid->setSpacing(12);
    tidyDropDowns(this);
    arrange();
}

void RecordListFrame::setBody(QWidget* body) {
    if (m_body != nullptr) {
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = body;
    m_bodyLayout->addWidget(body);
}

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
    for (int i = 0; i < 5; ++i) {
        m_grid->setColumnStretch(i, 0);
    }
    if (m_tools.size() != 5) {
        return;
    }
    if (m_oneRow) {
        for (int i = 0; i < 5; ++i) {
            m_grid->addWidget(m_tools[i], 0, i);
        }
        m_grid->setColumnStretch(2, 1);
    } else {
        m_grid->addWidget(m_tools[0], 0, 0);
        m_grid->addWidget(m_tools[1], 0, 1);
        m_grid->addWidget(m_tools[2], 1, 0, 1, 2);
        m_grid->addWidget(m_tools[3], 2, 0);
        m_grid->addWidget(m_tools[4], 2, 1);
        m_grid->setColumnStretch(0, 1);
        m_grid->setColumnStretch(1, 1);
    }
}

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
    auto* states = new QWidget;
    m_states = new QStackedLayout(states);
    column->addWidget(states, 1);
    m_message->setObjectName(QStringLiteral("pageMessage"));
    m_states->addWidget(m_message);
    showLoading();
}

QString RecordPage::messageText() const {
    return m_states->currentWidget() == m_message && !m_message->loading() ? m_message->text() : QString();
}

void RecordPage::contextChanged(const PageContext& previous) {
    const bool sessionSame =
        previous.accessToken == context().accessToken && previous.businessId == context().businessId;
    // A new session reloads through the base; a new record id alone here.
    if (sessionSame && previous.recordId != context().recordId) {
        reload();
    }
}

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

void RecordPage::showContent() {
    if (m_content != nullptr) {
        m_states->setCurrentWidget(m_content);
    }
}

void RecordPage::showLoading() {
    m_message->showLoading();
    m_states->setCurrentWidget(m_message);
}

void RecordPage::showMessage(const QString& text) {
    m_message->showText(text);
    m_states->setCurrentWidget(m_message);
}
