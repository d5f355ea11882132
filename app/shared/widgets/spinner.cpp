/*
 * Draws a three-quarter arc that turns clockwise once a second. A repeating animation writes the
 * angle and asks for a repaint; it is started on show and stopped on hide, so a hidden spinner
 * causes no repaints.
 */
#include "app/shared/widgets/spinner.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QPainter>

Spinner::Spinner(int size, double stroke, QWidget* parent)
    : QWidget(parent), m_stroke(stroke) {
    setFixedSize(size, size);
    // Clicks pass through to the widget beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_turn.setStartValue(0.0);
    m_turn.setEndValue(360.0);
    m_turn.setDuration(1000);
    m_turn.setLoopCount(-1);
    connect(&m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toDouble();
        update();
    });
}

void Spinner::setRole(ColorRole role) {
    m_role = role;
    update();
}

void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_turn.start();
}

void Spinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_turn.stop();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_role == ColorRole::none ? palette().color(QPalette::Highlight) : roleColor(m_role), m_stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Half the stroke lies outside the arc's path, so the box shrinks by that and half a pixel
    // more for the smoothed edge: a stroke of 2 gives 1.5.
    const double inset = m_stroke / 2 + 0.5;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // Qt angles are sixteenths of a degree, counter-clockwise.
    painter.drawArc(box, static_cast<int>(-m_angle * 16), 270 * 16);
}
