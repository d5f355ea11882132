/*
 * Lays a translucent black widget over the page's whole window and centres a card on it. A resize
 * of the window passes through the event filter to coverWindow(), and the resize that follows
 * places the card again. A shade click or Escape goes through reject(), which a dialog can refuse,
 * while done() closes regardless. done() answers once per opening: it hides the dialog, emits
 * finished and completes the result that openAndWait() awaits.
 */
#include "app/core/auth/ui/widgets/overlay_dialog.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include "app/core/auth/ui/widgets/auth_widgets.hpp"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>

OverlayDialog::OverlayDialog(QWidget* page, int cardWidth, double shadeOpacity)
    : QWidget(page != nullptr ? page->window() : nullptr, page != nullptr ? Qt::Widget : Qt::Window)
    , m_window(page != nullptr ? page->window() : nullptr)
    , m_card(new QWidget(this))
    , m_shadeOpacity(shadeOpacity) {
    // Without an explicit hide, a child made before its window is shown would appear together with
    // the window.
    hide();
    setFocusPolicy(Qt::StrongFocus);
    m_card->setObjectName(QStringLiteral("overlayCard"));
    m_card->setFixedWidth(cardWidth);
    m_card->setAttribute(Qt::WA_StyledBackground);
    setFillRole(m_card, ColorRole::background);
    setBorderRole(m_card, ColorRole::border);
    m_card->setStyleSheet(QStringLiteral("#overlayCard { border-radius: 8px; }"));
    if (m_window != nullptr) {
        m_window->installEventFilter(this);
    }
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { keepFocusInside(now); });
    // The dialog answers to its page: when the page goes (the user left it,
    // the window closes), the dialog is dismissed and goes too, and whoever
    // waits for it finds the page gone.
    if (page != nullptr && page != m_window) {
        // Calls done() rather than reject(), so a dialog that is not dismissible goes too. A page
        // that is itself the window needs no connection: the dialog is its child and the
        // destructor answers.
        connect(page, &QObject::destroyed, this, [this] {
            done(kDismissed);
            deleteLater();
        });
    }
    coverWindow();
}

OverlayDialog::~OverlayDialog() {
    // Taking the widgets down moves the focus: from here on no focus change
    // may reach this half-destroyed dialog.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    // Nobody answered: the caller stays where it was.
    m_result.complete(kDismissed);
}

void OverlayDialog::open() {
    m_finished = false;
    coverWindow();
    placeCard();
    show();
    raise();
    setFocus();
}

QCoro::Task<int> OverlayDialog::openAndWait() {
    // This copy lives in the coroutine's frame, so nothing is read from the dialog after the wait,
    // when it may already be deleted.
    const PendingResult<int> result = m_result;
    open();
    co_return co_await result.result();
}

void OverlayDialog::done(int result) {
    if (m_finished) {
        return;
    }
    // Set before the signal, so a slot that calls done() again returns at once and cannot change
    // the answer.
    m_finished = true;
    hide();
    emit finished(result);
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
    // At an opacity of 0.55 a white page shows as 255 * 0.45, about 115 in each colour channel.
    shade.setAlphaF(static_cast<float>(m_shadeOpacity));
    painter.fillRect(rect(), shade);
}

void OverlayDialog::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // Presses that the card's widgets leave unhandled arrive here as well, so the position
    // decides: only one outside the card dismisses.
    if (!m_card->geometry().contains(event->position().toPoint())) {
        reject();
    }
}

void OverlayDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        reject();
        return;
    }
    // Keys never reach the page under the shade.
    event->accept();
}

void OverlayDialog::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeCard();
}

bool OverlayDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Resize) {
        coverWindow();
    }
    return QWidget::eventFilter(watched, event);
}

void OverlayDialog::coverWindow() {
    if (m_window != nullptr) {
        setGeometry(m_window->rect());
    } else {
        resize(m_card->width() + 48, m_card->sizeHint().height() + 48);
    }
}

void OverlayDialog::keepFocusInside(QWidget* now) {
    // A null widget means that the application lost the focus, and other windows may keep theirs;
    // only focus on this window's page is taken back.
    if (!isVisible() || now == nullptr || now == this || isAncestorOf(now) || now->window() != window()) {
        return;
    }
    // Another overlay above this one keeps its own focus.
    for (QWidget* above = now; above != nullptr; above = above->parentWidget()) {
        if (qobject_cast<OverlayDialog*>(above) != nullptr) {
            return;
        }
    }
    setFocus();
}

void OverlayDialog::placeCard() {
    if (QLayout* layout = m_card->layout()) {
        layout->activate();
        // Wrapped text grows taller as the card gets narrower, so such a layout is asked for its
        // height at the card's fixed width.
        const int cardHeight = layout->hasHeightForWidth() ? layout->totalHeightForWidth(m_card->width())
                                                           : layout->totalSizeHint().height();
        m_card->setFixedHeight(cardHeight);
    }
    // In an 800 by 600 dialog a 400 by 300 card lands at (200, 150); a card 700 high would give
    // -50 and is held at 0, keeping its top in view.
    m_card->move((width() - m_card->width()) / 2, std::max(0, (height() - m_card->height()) / 2));
}
