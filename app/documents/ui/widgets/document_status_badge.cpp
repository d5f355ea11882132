#include "app/documents/ui/widgets/document_status_badge.hpp"

#include "app/shared/theme/app_theme.hpp"

DocumentStatusBadge::DocumentStatusBadge(const QString& status, QWidget* parent)
    : ui::Badge(status.trimmed().isEmpty() ? QStringLiteral("Draft") : status.trimmed(), QColor(), parent) {
    setFill(0.12, 6);
}

QColor DocumentStatusBadge::color() const {
    const QString status = text();
    if (status == QLatin1String("Accepted")) {
        return QColor(0x16, 0xA3, 0x4A);
    }
    if (status == QLatin1String("Sent")) {
        return QColor(0x25, 0x63, 0xEB);
    }
    if (status == QLatin1String("Void")) {
        return QColor(0xDC, 0x26, 0x26);
    }
    return AppTheme::colors().textMuted;
}
