/*
 * Offers a button that drops a small menu of export formats and turns the chosen entry into a
 * signal. Each click builds a new menu from the entry list; a triggered entry passes its value
 * through choose to onExportSelected, which picks the signal. The value strings in the list and in
 * that comparison therefore have to match.
 */
#include "app/shared/widgets/export_menu.hpp"

#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/widgets/page_icons.hpp"

#include <QMenu>
#include <QWidgetAction>

namespace ui {

QList<MenuEntry> exportMenuEntries() {
    return {{QStringLiteral("excel"), PageIcons::excel, QStringLiteral("Export as Excel"), false},
            {QStringLiteral("pdf"), PageIcons::pdf, QStringLiteral("Export as PDF"), false}};
}

void onExportSelected(const QString& value, const std::function<void()>& excel, const std::function<void()>& pdf) {
    if (value == QLatin1String("excel") && excel) {
        // An empty function never gets here, since calling one would throw std::bad_function_call.
        excel();
    } else if (value == QLatin1String("pdf") && pdf) {
        pdf();
    }
}

ExportButton::ExportButton(QWidget* parent) : QPushButton(QStringLiteral("Export"), parent) {
    setObjectName(QStringLiteral("exportButton"));
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(36);
    setTextRole(this, ColorRole::text);
    setBorderRole(this, ColorRole::borderAt60);
    setFillRole(this, ColorRole::transparent);
    setHoverFillRole(this, ColorRole::surfaceAlt);
    setStyleSheet(QStringLiteral("QPushButton { border-radius: 6px; padding: 0 14px; font-size: 13px;"
                                 " font-weight: 500; }"));
    setIcon(AppFonts::icon(PageIcons::download, 16, ColorRole::text));
    connect(this, &QPushButton::clicked, this, [this] {
        QMenu* menu = buildMenu(this);
        // Each click makes another menu, so it deletes itself on closing; otherwise menus would
        // pile up under the button.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(QPoint(0, height())));
    });
}

QMenu* ExportButton::buildMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    for (const MenuEntry& entry : exportMenuEntries()) {
        QWidgetAction* action = _menuItem(menu, entry.value, entry.icon, entry.label, entry.isDanger);
        const QString value = entry.value;
        // Queued, the call is posted to the button and runs after the menu's own event handling
        // has returned. The lambda keeps a copy of the value because the entry belongs to a list
        // that dies with the loop.
        connect(action, &QAction::triggered, this, [this, value] { choose(value); }, Qt::QueuedConnection);
    }
    return menu;
}

void ExportButton::choose(const QString& value) {
    onExportSelected(value, [this] { emit excelRequested(); }, [this] { emit pdfRequested(); });
}

} // namespace ui
