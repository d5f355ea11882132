/*
 * Makes labels and suggestion fields, gives pages a painted background and opens a page over the
 * current one. Label colours are set as theme roles by one helper that both label functions share.
 */
#include "app/shared/widgets/page_controls.hpp"

#include "app/shared/shell/page_stack.hpp"
#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"

#include <QPainter>

namespace {

void paintLabel(QLabel* label, bool muted) {
    setTextRole(label, muted ? ColorRole::muted : ColorRole::text);
    label->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
}

} // namespace

QLabel* textLabel(const QString& text, double pixelSize, QFont::Weight weight, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(AppTheme::font(pixelSize, weight));
    paintLabel(label, false);
    return label;
}

QLabel* mutedLabel(const QString& text, double pixelSize, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(AppTheme::font(pixelSize));
    paintLabel(label, true);
    return label;
}

ui::SuggestionInput* suggestionField(const QString& label, const QStringList& suggestions) {
    auto* field = new ui::SuggestionInput(label);
    field->setSuggestions(suggestions);
    return field;
}

void fillPageBackground(QWidget* page) {
    paintBackground(page, ColorRole::background);
}

void opaqueScrollArea(QScrollArea* area) {
    // The area's widget must be set before this call, or only the viewport is prepared. The holder
    // does not fill itself, which leaves the background to the viewport.
    if (QWidget* holder = area->widget()) {
        holder->setAttribute(Qt::WA_TranslucentBackground, false);
        holder->setAutoFillBackground(false);
        // The first focus lands here, not on the last button of the page.
        holder->setFocusPolicy(Qt::ClickFocus);
    }
    area->setStyleSheet(QString());
    area->viewport()->setBackgroundRole(QPalette::Window);
    area->viewport()->setAutoFillBackground(true);
}

void pushRoute(QWidget* from, QWidget* page) {
    PageStack* stack = nullptr;
    // The search starts at `from` itself and stops at the nearest stack above it; a null `from`
    // goes straight to the fallback.
    for (QWidget* w = from; w != nullptr && stack == nullptr; w = w->parentWidget()) {
        stack = qobject_cast<PageStack*>(w);
    }
    if (stack != nullptr) {
        stack->push(page);
        return;
    }
    // Outside a stack, closing the page deletes it. It takes the size of the window it came from,
    // or 1280 x 800 when `from` is null.
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->resize(from != nullptr && from->window() != nullptr ? from->window()->size() : QSize(1280, 800));
    page->show();
}
