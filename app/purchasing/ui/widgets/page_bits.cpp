/*
 * Builds small labels and a button from the theme's fonts and tones, and opens pages as routes.
 * The labels come back without a parent, so the caller has to put them into a layout.
 */
#include "app/purchasing/ui/widgets/page_bits.hpp"

#include "app/shared/shell/page_stack.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/theme/trade_styles.hpp"
#include "app/shared/widgets/button_text.hpp"
#include "app/shared/widgets/page_icons.hpp"
#include "app/shared/theme/theme_roles.hpp"

namespace purchasing_ui {

QLabel* plain(const QString& text, double size, QFont::Weight weight, const QString& tone) {
    auto* label = new QLabel(text);
    label->setFont(AppTheme::font(size, weight));
    if (!tone.isEmpty()) {
        setTone(label, tone);
    }
    return label;
}

QLabel* mutedPlain(const QString& text, double size, QFont::Weight weight) {
    return plain(text, size, weight, QStringLiteral("muted"));
}

QPushButton* addLineButton(const QString& label, QWidget* parent) {
    auto* button = new QPushButton(literalText(label), parent);
    button->setObjectName(QStringLiteral("addLineButton"));
    button->setFixedHeight(42);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(AppFonts::icon(PageIcons::add, 18, ColorRole::text));
    setTone(button, QStringLiteral("purchasingAddLine"));
    // The selector names the object name set above; if the two differ, the style no longer
    // applies.
    button->setStyleSheet(QStringLiteral("QPushButton#addLineButton { background: transparent;"
                                         " border-radius: 6px; font-size: 13px; font-weight: 500; }"));
    return button;
}

void pushRoute(QWidget* from, QWidget* page) {
    // The search starts at the widget itself and climbs its parents, so the nearest enclosing
    // stack wins.
    for (QWidget* w = from; w != nullptr; w = w->parentWidget()) {
        if (auto* stack = qobject_cast<PageStack*>(w)) {
            stack->push(page);
            return;
        }
    }
    // Without a stack the page becomes a top-level window that deletes itself on close. It takes
    // the size of the window of `from`, which must not be null here.
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->resize(from->window()->size());
    page->show();
}

} // namespace purchasing_ui
