#include "app/pos/ui/pages/show_sale/sale_widgets.hpp"

#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/widgets/button_text.hpp"
#include "app/shared/widgets/spinner.hpp"

#include <QPainter>

namespace sales {

QString css(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

QLabel* pill(const QString& text, const QColor& ink, const QColor& fill, int radius, double fontSize,
             QFont::Weight weight, const QColor& border) {
    auto* label = new QLabel(text);
    label->setFont(AppTheme::font(fontSize, weight));
    paintPill(label, ink, fill, radius, border);
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return label;
}

void paintPill(QLabel* label, const QColor& ink, const QColor& fill, int radius, const QColor& border) {
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: %3px; padding: 3px 8px; %4 }")
                             .arg(css(ink), css(fill))
                             .arg(radius)
                             .arg(border.isValid() ? QStringLiteral("border: 1px solid %1;").arg(css(border)) : QString()));
}

QLabel* textLabel(const QString& text, double size, QFont::Weight weight, bool muted) {
    auto* label = new QLabel(text);
    label->setFont(AppTheme::font(size, weight));
    followTheme(label, [label, muted] {
        const AppThemeColors colors = AppTheme::colors();
        label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                                 .arg(css(muted ? colors.textMuted : colors.textPrimary)));
    });
    return label;
}

namespace {

QString outlinedStyle() {
    const AppThemeColors colors = AppTheme::colors();
    return QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %2;"
                          " border-radius: 6px; padding: 0 14px; }"
                          "QPushButton:hover { background: %3; }"
                          "QPushButton:disabled { color: %4; }")
        .arg(css(colors.textPrimary), css(colors.border), css(colors.surfaceAlt), css(colors.textMuted));
}

QString filledStyle() {
    const bool dark = AppTheme::isDark();
    const QColor background = dark ? Qt::white : Qt::black;
    const QColor ink = dark ? Qt::black : Qt::white;
    return QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 6px;"
                          " padding: 0 14px; }"
                          "QPushButton:disabled { background: %3; }")
        .arg(css(ink), css(background), css(AppTheme::withOpacity(background, 0.45)));
}

} // namespace

QPushButton* outlinedButton(const QString& text, int height) {
    auto* button = new QPushButton(literalText(text));
    button->setFixedHeight(height);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(AppTheme::font(13, QFont::Medium));
    followTheme(button, [button] { button->setStyleSheet(outlinedStyle()); });
    return button;
}

QPushButton* filledButton(const QString& text, int height) {
    auto* button = new QPushButton(literalText(text));
    button->setFixedHeight(height);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(AppTheme::font(13, QFont::DemiBold));
    followTheme(button, [button] { button->setStyleSheet(filledStyle()); });
    return button;
}

BusyButton::BusyButton(const QString& text, bool filled, int height, QWidget* parent)
    : QPushButton(parent), m_text(literalText(text)) {
    setText(m_text);
    setFixedHeight(height);
    setCursor(Qt::PointingHandCursor);
    setFont(AppTheme::font(13, filled ? QFont::DemiBold : QFont::Medium));
    m_spinner = new Spinner(16, 2, this);
    followTheme(this, [this, filled] {
        setStyleSheet(filled ? filledStyle() : outlinedStyle());
        m_spinner->setColor(filled ? (AppTheme::isDark() ? Qt::black : Qt::white) : AppTheme::colors().textPrimary);
    });
    m_spinner->hide();
}

void BusyButton::setBusy(bool busy) {
    m_busy = busy;
    setEnabled(!busy);
    setText(busy ? QString() : m_text);
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
    m_spinner->setVisible(busy);
}

QColor detailStatusColor(const QString& status) {
    if (status == QLatin1String("Completed")) {
        return QColor(0x10, 0xB9, 0x81);
    }
    if (status == QLatin1String("Refunded") || status == QLatin1String("Unpaid")) {
        return QColor(0xEF, 0x44, 0x44);
    }
    if (status == QLatin1String("Pending") || status == QLatin1String("Partial")) {
        return QColor(0xF5, 0x9E, 0x0B);
    }
    return QColor(0x9E, 0x9E, 0x9E);
}

std::pair<QColor, QColor> historyStatusColors(const QString& status) {
    const QColor amberText(0xB4, 0x53, 0x09);
    const QColor amber(0xF5, 0x9E, 0x0B);
    if (status == QLatin1String("Completed")) {
        return {AppTheme::success(), AppTheme::withOpacity(AppTheme::success(), 0.12)};
    }
    if (status == QLatin1String("Refunded") || status == QLatin1String("Partial")) {
        return {amberText, AppTheme::withOpacity(amber, 0.12)};
    }
    if (status == QLatin1String("Pending")) {
        return {AppTheme::brand(), AppTheme::withOpacity(AppTheme::brand(), 0.12)};
    }
    if (status == QLatin1String("Unpaid")) {
        return {AppTheme::danger(), AppTheme::withOpacity(AppTheme::danger(), 0.12)};
    }
    const QColor grey(0x9E, 0x9E, 0x9E);
    return {grey, AppTheme::withOpacity(grey, 0.10)};
}

std::pair<QColor, QColor> orderStatusColors(const QString& status) {
    const QString key = status.trimmed().toLower();
    if (key == QLatin1String("pending") || key == QLatin1String("unpaid")) {
        return {AppTheme::brand(), AppTheme::withOpacity(AppTheme::brand(), 0.12)};
    }
    if (key == QLatin1String("processing")) {
        return {QColor(0xB4, 0x53, 0x09), AppTheme::withOpacity(QColor(0xF5, 0x9E, 0x0B), 0.12)};
    }
    if (key == QLatin1String("out for delivery")) {
        return {QColor(0x05, 0x96, 0x69), AppTheme::withOpacity(QColor(0x10, 0xB9, 0x81), 0.12)};
    }
    const QColor grey(0x9E, 0x9E, 0x9E);
    return {grey, AppTheme::withOpacity(grey, 0.10)};
}

QLabel* storefrontTag(double fontSize) {
    QLabel* tag = pill(QStringLiteral("● Storefront"), AppTheme::brand(), AppTheme::withOpacity(AppTheme::brand(), 0.10),
                       4, fontSize, QFont::DemiBold);
    tag->setObjectName(QStringLiteral("storefrontTag"));
    return tag;
}

DecorativeBarcode::DecorativeBarcode(QWidget* parent) : QWidget(parent) {
    setFixedSize(200, 60);
}

void DecorativeBarcode::paintEvent(QPaintEvent*) {
    static constexpr double kWidths[] = {2, 1, 3, 1.5, 4, 1, 2.5};
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = AppTheme::isDark() ? Qt::white : Qt::black;
    double total = 0;
    for (int i = 0; i < 40; ++i) {
        total += kWidths[i % 7] + 2;
    }
    double x = (width() - total) / 2;
    for (int i = 0; i < 40; ++i) {
        painter.fillRect(QRectF(x, 0, kWidths[i % 7], height()), ink);
        x += kWidths[i % 7] + 2;
    }
}

QWidget* divider(double opacity) {
    auto* line = new QWidget;
    line->setFixedHeight(1);
    followTheme(line, [line, opacity] {
        line->setStyleSheet(
            QStringLiteral("background: %1;").arg(css(AppTheme::withOpacity(AppTheme::colors().border, opacity))));
    });
    return line;
}

} // namespace sales
