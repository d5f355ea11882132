#include "app/core/auth/ui/widgets/overlay_dialog.hpp"

#include "app/core/auth/ui/widgets/auth_widgets.hpp"

#include <QEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

OverlayDialog::OverlayDialog(QWidget* page, int cardWidth, double shadeOpacity)
    : QDialog(page != nullptr ? page->window() : nullptr, Qt::Dialog | Qt::FramelessWindowHint)
    , m_window(page != nullptr ? page->window() : nullptr)
    , m_card(new QWidget(this))
    , m_shadeOpacity(shadeOpacity) {
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowModality(Qt::WindowModal);
    m_card->setObjectName(QStringLiteral("overlayCard"));
    m_card->setFixedWidth(cardWidth);
    m_card->setAutoFillBackground(true);
    const AppThemeColors colors = themeColors();
    m_card->setStyleSheet(QStringLiteral("#overlayCard { background: %1; border: 1px solid %2; border-radius: 8px; }")
                              .arg(colors.background.name(), colors.border.name()));
    if (m_window != nullptr) {
        m_window->installEventFilter(this);
    }
    coverWindow();
}

OverlayDialog::~OverlayDialog() {
    // Nobody answered: the caller stays where it was.
    m_result.complete(kDismissed);
}

QCoro::Task<int> OverlayDialog::openAndWait() {
    const PendingResult<int> result = m_result;
    coverWindow();
    placeCard();
    open();
    co_return co_await result.result();
}

void OverlayDialog::done(int result) {
    QDialog::done(result);
    m_result.complete(result);
}

void OverlayDialog::reject() {
    if (m_dismissible) {
        done(kDismissed);
    }
}

void OverlayDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor shade(Qt::black);
    shade.setAlphaF(m_shadeOpacity);
    painter.fillRect(rect(), shade);
}

void OverlayDialog::mousePressEvent(QMouseEvent* event) {
    if (!m_card->geometry().contains(event->position().toPoint())) {
        event->accept();
        reject();
        return;
    }
    QDialog::mousePressEvent(event);
}

void OverlayDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    placeCard();
}

bool OverlayDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        coverWindow();
    }
    return QDialog::eventFilter(watched, event);
}

void OverlayDialog::coverWindow() {
    if (m_window != nullptr) {
        setGeometry(QRect(m_window->mapToGlobal(QPoint(0, 0)), m_window->size()));
    } else {
        resize(m_card->width() + 48, m_card->sizeHint().height() + 48);
    }
}

void OverlayDialog::placeCard() {
    if (QLayout* layout = m_card->layout()) {
        layout->activate();
        const int cardHeight = layout->hasHeightForWidth() ? layout->totalHeightForWidth(m_card->width())
                                                           : layout->totalSizeHint().height();
        m_card->setFixedHeight(cardHeight);
    }
    m_card->move((width() - m_card->width()) / 2, std::max(0, (height() - m_card->height()) / 2));
}
