/*
 * Turns a document status into a badge. The constructor settles the shown text, and role() reads
 * that text back to choose the colour, so no second copy of the status can fall out of step.
 */
#include "app/documents/ui/widgets/document_status_badge.hpp"
#include "app/shared/theme/theme_roles.hpp"

DocumentStatusBadge::DocumentStatusBadge(const QString& status, QWidget* parent)
    : ui::Badge(status.trimmed().isEmpty() ? QStringLiteral("Draft") : status.trimmed(), ColorRole::none, parent) {
    setFill(0.12, 6);
}

ColorRole DocumentStatusBadge::role() const {
    const QString status = text();
    if (status == QLatin1String("Accepted")) {
        return ColorRole::success;
    }
    if (status == QLatin1String("Sent")) {
        return ColorRole::accent;
    }
    if (status == QLatin1String("Void")) {
        return ColorRole::danger;
    }
    return ColorRole::muted;
}
