/*
 * Builds the labels, buttons, badges and bars that the sale pages are put together from. Colours
 * come from named roles given to setTone(), while radius and padding sit in a small style sheet on
 * the widget itself. The status functions map a status text to such a role, which pill() or
 * paintPill() then applies. BusyButton shares its two looks with outlinedButton() and
 * filledButton() and swaps its text for a spinner while work is running.
 */
#include "app/pos/ui/pages/show_sale/sale_widgets.hpp"

#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/theme/trade_styles.hpp"
#include "app/shared/widgets/button_text.hpp"
#include "app/shared/widgets/spinner.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QPainter>

namespace sales {

QLabel* pill(const QString& text, const QString& tone, int radius, double fontSize, QFont::Weight weight) {
    auto* label = new QLabel(text);
    label->setFont(AppTheme::font(fontSize, weight));
    paintPill(label, tone, radius);
    // With Maximum the size hint is the upper limit, so a layout cannot stretch the pill beyond
    // its text and padding.
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return label;
}

void paintPill(QLabel* label, const QString& tone, int radius) {
    setTone(label, tone);
    label->setStyleSheet(QStringLiteral("QLabel { border-radius: %1px; padding: 3px 8px; }").arg(radius));
}

// The background is kept transparent so that the label shows the card or tinted box it lies on.
QLabel* textLabel(const QString& text, double size, QFont::Weight weight, bool muted) {
    auto* label = new QLabel(text);
    label->setFont(AppTheme::font(size, weight));
    setTone(label, muted ? QStringLiteral("muted") : QStringLiteral("text"));
    label->setStyleSheet(QStringLiteral("QLabel { background: transparent; }"));
    return label;
}

namespace {

QString outlinedStyle() {
    return QStringLiteral("QPushButton { border-radius: 6px; padding: 0 14px; }");
}

QString filledStyle() {
    return QStringLiteral("QPushButton { border: none; border-radius: 6px; padding: 0 14px; }");
}

} // namespace

QPushButton* outlinedButton(const QString& text, int height) {
    auto* button = new QPushButton(literalText(text));
    button->setFixedHeight(height);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(AppTheme::font(13, QFont::Medium));
    setTone(button, QStringLiteral("salesOutlined"));
    button->setStyleSheet(outlinedStyle());
    return button;
}

QPushButton* filledButton(const QString& text, int height) {
    auto* button = new QPushButton(literalText(text));
    button->setFixedHeight(height);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(AppTheme::font(13, QFont::DemiBold));
    setTone(button, QStringLiteral("salesFilled"));
    button->setStyleSheet(filledStyle());
    return button;
}

BusyButton::BusyButton(const QString& text, bool filled, int height, QWidget* parent)
    : QPushButton(parent), m_text(literalText(text)) {
    // m_text holds the text after literalText(), so setBusy() can put it back as it is without
    // converting it a second time.
    setText(m_text);
    setFixedHeight(height);
    setCursor(Qt::PointingHandCursor);
    setFont(AppTheme::font(13, filled ? QFont::DemiBold : QFont::Medium));
    m_spinner = new Spinner(16, 2, this);
    setTone(this, filled ? QStringLiteral("salesFilled") : QStringLiteral("salesOutlined"));
    setStyleSheet(filled ? filledStyle() : outlinedStyle());
    m_spinner->setRole(filled ? ColorRole::actionText : ColorRole::text);
    m_spinner->hide();
}

// Disabling the button blocks further clicks during the work. The spinner lies in no layout, so
// its place comes from the button's current size: in a button of 160 by 40, a spinner of 16 by 16
// goes to 72, 12.
void BusyButton::setBusy(bool busy) {
    m_busy = busy;
    setEnabled(!busy);
    setText(busy ? QString() : m_text);
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
    m_spinner->setVisible(busy);
}

// The match is exact, including case, so "completed" would get the role for other statuses. The
// groups differ from those of historyStatusTone(): "Refunded" counts as negative here but shares
// amber with "Partial" there.
QString detailStatusTone(const QString& status) {
    if (status == QLatin1String("Completed")) {
        return QStringLiteral("salesDetailPositive");
    }
    if (status == QLatin1String("Refunded") || status == QLatin1String("Unpaid")) {
        return QStringLiteral("salesDetailNegative");
    }
    if (status == QLatin1String("Pending") || status == QLatin1String("Partial")) {
        return QStringLiteral("salesDetailWaiting");
    }
    return QStringLiteral("salesDetailOther");
}

QString historyStatusTone(const QString& status) {
    if (status == QLatin1String("Completed")) {
        return QStringLiteral("salesSuccess");
    }
    if (status == QLatin1String("Refunded") || status == QLatin1String("Partial")) {
        return QStringLiteral("salesAmber");
    }
    if (status == QLatin1String("Pending")) {
        return QStringLiteral("salesBrand");
    }
    if (status == QLatin1String("Unpaid")) {
        return QStringLiteral("salesDanger");
    }
    return QStringLiteral("salesGrey");
}

QString orderStatusTone(const QString& status) {
    // Trimming and lower-casing let " Out For Delivery " match "out for delivery"; a status
    // outside the tests below falls through to grey.
    const QString key = status.trimmed().toLower();
    if (key == QLatin1String("pending") || key == QLatin1String("unpaid")) {
        return QStringLiteral("salesBrand");
    }
    if (key == QLatin1String("processing")) {
        return QStringLiteral("salesAmber");
    }
    if (key == QLatin1String("out for delivery")) {
        return QStringLiteral("salesEmerald");
    }
    return QStringLiteral("salesGrey");
}

QLabel* storefrontTag(double fontSize) {
    QLabel* tag = pill(QStringLiteral("● Storefront"), QStringLiteral("salesStorefront"), 4, fontSize, QFont::DemiBold);
    tag->setObjectName(QStringLiteral("storefrontTag"));
    return tag;
}

// The bars follow a fixed pattern and encode nothing, which is why the class takes no number.
DecorativeBarcode::DecorativeBarcode(QWidget* parent) : QWidget(parent) {
    setFixedSize(200, 60);
}

void DecorativeBarcode::paintEvent(QPaintEvent*) {
    static constexpr double kWidths[] = {2, 1, 3, 1.5, 4, 1, 2.5};
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = AppTheme::isDark() ? Qt::white : Qt::black;
    // The first pass adds up the bars and their gaps of 2 so that the second can start centred.
    // Seven bars take 15 + 14 = 29, so 40 bars take 5 * 29 + 21.5 = 166.5, and in a width of 200
    // drawing starts at x = 16.75.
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
    // The opacity merely selects between two roles; 0.6 and 0.9 give the same soft line.
    setTone(line, opacity < 1 ? QStringLiteral("salesDividerSoft") : QStringLiteral("divider"));
    return line;
}

} // namespace sales
