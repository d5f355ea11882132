/*
 * Switches between a message widget and the page's content inside one stacked widget, below an
 * optional top bar. The message is there from the start, while the content arrives later through
 * setContent and has to be set before showContent has an effect. A card builder for detail pages
 * stands beside it.
 */
#include "app/purchasing/ui/widgets/page_states.hpp"

#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/widgets/page_parts.hpp"
#include "app/shared/theme/trade_styles.hpp"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace purchasing_ui {

PageStates::PageStates(bool standalone, const QString& title, std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), m_stack(new QStackedWidget(this)), m_message(new ui::CenteredMessage) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (standalone) {
        auto* bar = new ui::PageTopBar(title);
        connect(bar, &ui::PageTopBar::back, this, [onBack] {
            if (onBack) {
                onBack();
            }
        });
        column->addWidget(bar);
    }
    column->addWidget(m_stack, 1);
    // The first widget added becomes the current one, so the message side shows until showContent
    // is called.
    m_stack->addWidget(m_message);
}

void PageStates::setContent(QWidget* content) {
    m_content = content;
    m_stack->addWidget(content);
}

void PageStates::showLoading() {
    m_message->showLoading();
    m_stack->setCurrentWidget(m_message);
}

void PageStates::showText(const QString& text) {
    m_message->showText(text);
    m_stack->setCurrentWidget(m_message);
}

void PageStates::showContent() {
    if (m_content != nullptr) {
        m_stack->setCurrentWidget(m_content);
    }
}

QString PageStates::messageText() const {
    // The message widget keeps existing behind the content, so its text counts only while it is
    // the current widget.
    return m_stack->currentWidget() == m_message ? m_message->text() : QString();
}

QWidget* detailCard(QVBoxLayout** sections) {
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("detailCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    setTone(card, QStringLiteral("purchasingDetailCard"));
    // Selecting by object name keeps the rounded corners off the widgets placed inside the card.
    card->setStyleSheet(QStringLiteral("QWidget#detailCard { border-radius: 6px; }"));
    *sections = new QVBoxLayout(card);
    (*sections)->setContentsMargins(0, 0, 0, 0);
    return card;
}

} // namespace purchasing_ui
