/*
 * Shows toasts as banners that slide in from the right of their host and out again. A banner sets
 * its own geometry in place(), from the host's width, the wrapped text and the slide's offset. A
 * timed banner starts a wait on the current ToastClock; its end, or dismiss(), leads to
 * slideOut(), where a second wait closes the banner, which then deletes itself. Measuring and
 * painting share the font, the wrap option and the text width, and must change together or text
 * gets cut.
 */
#include "app/shared/widgets/top_toast.hpp"

#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/widgets/toast_clock.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kPadX = 16;
constexpr int kPadY = 12;
constexpr int kIcon = 16;
constexpr int kGap = 10;
constexpr int kClose = 20;

QFont messageFont() {
    return AppTheme::font(13, QFont::Normal);
}

/// Lines break between words, and inside a word (a path, an address) only
/// when it is longer than a line: no text runs past the banner.
QTextOption messageOption() {
    QTextOption option(Qt::AlignLeft | Qt::AlignVCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

/// The height of `message` laid out in lines of `width`.
int messageHeight(const QString& message, int width) {
    QTextLayout layout(message, messageFont());
    layout.setTextOption(messageOption());
    layout.beginLayout();
    double height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides where this line ends and the next one starts, so it is set before the
        // next createLine(). Lines get no position because this layout only measures.
        line.setLineWidth(width);
        height += line.height();
    }
    layout.endLayout();
    return static_cast<int>(std::ceil(height));
}

char16_t glyphOf(ToastType type) {
    switch (type) {
    case ToastType::success:
        return AppIcons::success;
    case ToastType::error:
        return AppIcons::error;
    case ToastType::info:
        return AppIcons::info;
    }
    return AppIcons::info;
}

/// The banner's ink: the ground of the theme in force, as it is painted.
QColor inkOfBanner() {
    return AppTheme::isDark() ? Qt::black : Qt::white;
}

/// The close button of a toast that stays, drawn in the banner's ink.
class ToastCloseButton : public QAbstractButton {
public:
    explicit ToastCloseButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("topToastClose"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setToolTip(QStringLiteral("Close"));
        setAccessibleName(QStringLiteral("Close"));
        setFixedSize(kClose, kClose);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        AppFonts::paintIcon(painter, QRectF(rect()), AppIcons::close, kIcon, inkOfBanner());
    }
};

} // namespace

void showTopToast(QWidget* context, const QString& message, ToastType type) {
    if (context == nullptr) {
        return;
    }
    showTopToastInOverlay(context->window(), message, type);
}

TopToastBanner* showTopToastInOverlay(QWidget* overlay, const QString& message, ToastType type, ToastStay stay) {
    if (overlay == nullptr) {
        return nullptr;
    }
    auto* banner = new TopToastBanner(overlay, message, type, stay);
    banner->show();
    banner->raise();
    return banner;
}

TopToastBanner::TopToastBanner(QWidget* host, QString message, ToastType type, ToastStay stay)
    : QWidget(host), m_message(std::move(message)), m_type(type) {
    setObjectName(QStringLiteral("topToast"));
    setAttribute(Qt::WA_DeleteOnClose);
    if (stay == ToastStay::untilClosed) {
        m_close = new ToastCloseButton(this);
        connect(m_close, &QAbstractButton::clicked, this, &TopToastBanner::dismiss);
    } else {
        // Clicks pass through a timed toast to the page below. The attribute covers child widgets
        // too, so a banner with a close button has to go without it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    addShadow(this, 12, QPointF(0, 4), {64, 31});

    m_slide.setDuration(kSlideMs);
    m_slide.setEasingCurve(QEasingCurve::OutCubic);
    m_slide.setStartValue(1.0);
    m_slide.setEndValue(0.0);
    connect(&m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_offset = value.toDouble();
        place();
    });
    host->installEventFilter(this);
    // The offset is still 1 here, so the banner has its starting position before the first frame.
    place();
    m_slide.start();

    if (m_close != nullptr) {
        return;
    }
    QPointer<TopToastBanner> self(this);
    // The 3000 ms include the 300 ms slide in; with the slide out the banner lives 3300 ms. The
    // guarded pointer covers an action that runs after the banner is gone.
    m_timer = ToastClock::current().start(kShowMs, [self] {
        if (self) {
            self->m_timer = -1;
            self->slideOut();
        }
    });
}

void TopToastBanner::dismiss() {
    if (!m_leaving) {
        // Left pending, the wait would start a second slide out. A banner that stays until closed
        // has no wait: its id is -1, which the clock ignores.
        ToastClock::current().cancel(m_timer);
        m_timer = -1;
        slideOut();
    }
}

TopToastBanner::~TopToastBanner() {
    ToastClock::current().cancel(m_timer);
    ToastClock::current().cancel(m_removal);
}

void TopToastBanner::slideOut() {
    m_leaving = true;
    m_slide.stop();
    m_slide.setEasingCurve(QEasingCurve::InCubic);
    // Starting from the present offset avoids a jump when the toast is dismissed while still
    // sliding in: at 0.4 it runs from 0.4 to 1.
    m_slide.setStartValue(m_offset);
    m_slide.setEndValue(1.0);
    m_slide.start();
    QPointer<TopToastBanner> self(this);
    // The clock, not the end of the animation, decides when the banner closes, so a clock moved by
    // hand controls its whole life.
    m_removal = ToastClock::current().start(kSlideMs, [self] {
        if (self) {
            self->m_removal = -1;
            self->close();
        }
    });
}

int TopToastBanner::bannerWidth() const {
    // Narrower than 320 only in a window too narrow for it.
    const QWidget* host = parentWidget();
    // A 1000 px host leaves 952, capped to 320; a 300 px host gives 252. The floor of 120 holds
    // even in a narrower host.
    return host == nullptr ? kWidth : std::clamp(host->width() - 2 * kMargin, 120, int(kWidth));
}

int TopToastBanner::textWidth() const {
    const int close = m_close != nullptr ? kClose + kGap : 0;
    // At full width this is 320 - 32 - 16 - 10 = 262 px, or 232 beside a close button.
    return bannerWidth() - 2 * kPadX - kIcon - kGap - close;
}

int TopToastBanner::heightForText() const {
    return std::max(messageHeight(m_message, textWidth()), kIcon) + 2 * kPadY;
}

void TopToastBanner::place() {
    const QWidget* host = parentWidget();
    if (host == nullptr) {
        return;
    }
    const int width = bannerWidth();
    // In a 1000 px host a 320 px banner rests at x = 656 and starts its slide at 976.
    const int x = host->width() - kMargin - width + qRound(m_offset * width);
    setGeometry(x, kMargin, width, heightForText());
    if (m_close != nullptr) {
        // The 2 px shifts line up the 16 px icon square centred in the 20 px button, not the
        // button's edge, with the padding.
        m_close->move(width - kPadX - kClose + (kClose - kIcon) / 2, kPadY - (kClose - kIcon) / 2);
    }
}

bool TopToastBanner::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void TopToastBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppTheme::isDark();
    const QColor box = dark ? Qt::white : Qt::black;
    const QColor ink = inkOfBanner();
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(path, box);

    const QRectF iconBox(kPadX, kPadY, kIcon, kIcon);
    AppFonts::paintIcon(painter, iconBox, glyphOf(m_type), kIcon, ink);
    painter.setFont(messageFont());
    painter.setPen(ink);
    const QRect textBox(kPadX + kIcon + kGap, kPadY, textWidth(), height() - 2 * kPadY);
    painter.drawText(QRectF(textBox), m_message, messageOption());
}
