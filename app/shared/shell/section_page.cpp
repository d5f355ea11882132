/*
 * Holds a page's context and decides when it loads: when first shown, then again when the token or
 * business changes. setContext() swaps the context before calling the hooks, so they already see
 * the new one.
 */
#include "app/shared/shell/section_page.hpp"

#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"

#include <QPainter>

SectionPage::SectionPage(PageContext context, QWidget* parent)
    : QWidget(parent), m_context(std::move(context)) {}

void SectionPage::setContext(PageContext context) {
    const PageContext previous = std::exchange(m_context, std::move(context));
    const bool sessionChanged =
        previous.accessToken != m_context.accessToken || previous.businessId != m_context.businessId;
    if (sessionChanged) {
        // Answers of a load for the old business must not land on this one,
        // and nothing loaded for it stays on screen.
        ++m_loadGeneration;
        forgetLoaded();
    }
    // Called for every new context: going from record 4 to 5 in one session reaches this hook, but
    // not load() below.
    contextChanged(previous);
    // A page not yet shown skips this; its first showEvent() loads with the newest context.
    if (sessionChanged && m_loaded) {
        load();
    }
}

void SectionPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_loaded) {
        // Set before load(), so showing the page again does not repeat it.
        m_loaded = true;
        load();
    }
}

PlaceholderPage::PlaceholderPage(PageContext context, QWidget* parent)
    : SectionPage(std::move(context), parent) {
    setObjectName(QStringLiteral("placeholderPage"));
    setMinimumHeight(120);
    connect(ThemeController::instance(), &ThemeController::colorsChanged, this, qOverload<>(&QWidget::update));
}

void PlaceholderPage::contextChanged(const PageContext&) {
    update();
}

void PlaceholderPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const TextStyle heading = AppTheme::text(TextSlot::headlineSmall);
    painter.setFont(heading.font);
    painter.setPen(heading.color);
    painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignLeft | Qt::AlignTop, context().title);
}
