#include "app/documents/ui/widgets/document_status_badge.hpp"

#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"

#include <QPainter>

DocumentStatusBadge::DocumentStatusBadge(const QString& status, QWidget* parent)
    : QWidget(parent), m_label(status.trimmed().isEmpty() ? QStringLiteral("Draft") : status.trimmed()) {
    setAccessibleName(m_label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(ThemeController::instance(), &ThemeController::colorsChanged, this, qOverload<>(&QWidget::update));
}

QColor DocumentStatusBadge::color() const {
    if (m_label == QLatin1String("Accepted")) {
        return QColor(0x16, 0xA3, 0x4A);
    }
    if (m_label == QLatin1String("Sent")) {
        return QColor(0x25, 0x63, 0xEB);
    }
    if (m_label == QLatin1String("Void")) {
        return QColor(0xDC, 0x26, 0x26);
    }
    return AppTheme::colors().textMuted;
}

QSize DocumentStatusBadge::sizeHint() const {
    const QFontMetrics fm(AppTheme::font(12, QFont::DemiBold));
    return {fm.horizontalAdvance(m_label) + 24, fm.height() + 10};
}

void DocumentStatusBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = color();
    p.setPen(Qt::NoPen);
    p.setBrush(AppTheme::withOpacity(ink, 0.12));
    p.drawRoundedRect(QRectF(rect()), 6, 6);
    p.setFont(AppTheme::font(12, QFont::DemiBold));
    p.setPen(ink);
    p.drawText(rect(), Qt::AlignCenter, m_label);
}
