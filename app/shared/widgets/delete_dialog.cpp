/*
 * Covers a host window with a dimmed overlay that holds a centred confirmation card, and runs one
 * asynchronous action from it. The static opener builds the overlay as a child of the window, and
 * the Delete button starts a coroutine that locks both buttons while it waits. Success closes the
 * overlay, while an exception unlocks the buttons and reports the text. Cancel, Escape and a press
 * outside the card take the same closing path. Two flags, one for running and one for closed, keep
 * a second run or a second close from happening.
 */
#include "app/shared/widgets/delete_dialog.hpp"

#include "app/core/backend/api_errors.hpp"
#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/css_color.hpp"
#include "app/shared/widgets/spinner.hpp"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kWidth = 400;
constexpr int kPadding = 32;
constexpr int kEdge = 24;

/// The red circle with the delete glyph.
class DangerBadge : public QWidget {
public:
    DangerBadge() { setFixedSize(56, 56); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::withOpacity(AppTheme::danger(), 0.08));
        painter.drawEllipse(rect());
        AppFonts::paintIcon(painter, rect(), AppIcons::deleteOutline, 24, AppTheme::danger());
    }
};

// The button is made without a parent; adding it to the card's layout gives it its owner.
QPushButton* wideButton(const QString& text, ButtonRole role) {
    auto* button = new QPushButton(text);
    button->setFixedHeight(48);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(AppTheme::font(14, QFont::DemiBold));
    setButtonRole(button, role);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 6px; }"));
    return button;
}

} // namespace

// Returns null when there is no context to take a window from. The dialog deletes itself after
// closing, so a caller that keeps the result needs a guarded pointer.
DeleteDialog* DeleteDialog::open(QWidget* context, const QString& title, const QString& message, DeleteAction onDelete) {
    QWidget* host = context != nullptr ? context->window() : nullptr;
    if (host == nullptr) {
        return nullptr;
    }
    auto* dialog = new DeleteDialog(host, title, message, std::move(onDelete));
    dialog->show();
    dialog->raise();
    // With focus on a child button, an Escape the button ignores travels up to the dialog's
    // keyPressEvent.
    dialog->m_delete->setFocus();
    return dialog;
}

DeleteDialog::DeleteDialog(QWidget* host, const QString& title, const QString& message, DeleteAction onDelete)
    : QWidget(host), m_onDelete(std::move(onDelete)) {
    setObjectName(QStringLiteral("deleteDialog"));
    setGeometry(host->rect());
    // A child widget does not follow its parent's size, so the host's resize events are watched in
    // eventFilter.
    host->installEventFilter(this);
    setFocusPolicy(Qt::StrongFocus);

    m_card = new QFrame(this);
    m_card->setObjectName(QStringLiteral("deleteDialogCard"));
    m_card->setFixedWidth(kWidth);
    m_card->setAutoFillBackground(false);
    setFillRole(m_card, ColorRole::card);
    m_card->setStyleSheet(QStringLiteral("#deleteDialogCard { border-radius: 6px; }"));

    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(0);
    column->addWidget(new DangerBadge, 0, Qt::AlignHCenter);
    column->addSpacing(24);

    auto* heading = new QLabel(title);
    heading->setObjectName(QStringLiteral("deleteDialogTitle"));
    QFont headingFont = AppTheme::font(20, QFont::Bold);
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    heading->setFont(headingFont);
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    setTextRole(heading, ColorRole::text);
    column->addWidget(heading);
    column->addSpacing(12);

    auto* text = new QLabel;
    text->setObjectName(QStringLiteral("deleteDialogMessage"));
    text->setTextFormat(Qt::RichText);
    // Rich text is needed for the line height, so the message is escaped first: "A < B" then shows
    // as typed instead of being read as markup.
    text->setText(QStringLiteral("<div style=\"line-height: 150%;\">%1</div>").arg(message.toHtmlEscaped()));
    text->setFont(AppTheme::font(14));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    setTextRole(text, ColorRole::dialogText);
    column->addWidget(text);
    column->addSpacing(32);

    m_delete = wideButton(QStringLiteral("Delete"), ButtonRole::dialogDanger);
    m_delete->setObjectName(QStringLiteral("deleteDialogDelete"));
    column->addWidget(m_delete);
    column->addSpacing(12);
    m_cancel = wideButton(QStringLiteral("Cancel"), ButtonRole::dialogCancel);
    m_cancel->setObjectName(QStringLiteral("deleteDialogCancel"));
    column->addWidget(m_cancel);

    // As a child of the button, the spinner is placed in the button's own coordinates.
    m_spinner = new Spinner(18, 2, m_delete);
    m_spinner->setRole(ColorRole::onAccent);
    m_spinner->hide();

    // The returned task is dropped: a QCoro task starts at once and runs on without its handle.
    connect(m_delete, &QPushButton::clicked, this, [this] { runDelete(); });
    connect(m_cancel, &QPushButton::clicked, this, &DeleteDialog::closeDialog);

    m_card->adjustSize();
    // The card must have its final size before it is centred. In a host 1000 by 700, a card 300
    // high lands at (300, 200); in a host 320 high the centred 10 is raised to 24, so the top
    // stays in view.
    m_card->move((width() - m_card->width()) / 2, std::max(kEdge, (height() - m_card->height()) / 2));
}

// Runs the action at most once at a time. After the wait the members may be gone, so everything
// from there on goes through the guarded pointer.
QCoro::Task<void> DeleteDialog::runDelete() {
    if (m_deleting || m_closed) {
        co_return;
    }
    setDeleting(true);
    QPointer<DeleteDialog> self(this);
    // The action outlives the dialog when the dialog is dismissed meanwhile.
    const DeleteAction action = m_onDelete;
    QString failure;
    bool failed = false;
    try {
        // An empty action counts as success, and the dialog simply closes.
        if (action) {
            co_await action();
        }
    } catch (const std::exception& error) {
        failed = true;
        failure = errorText(error);
    } catch (...) {
        // Anything not derived from std::exception still counts as a failure, but is reported with
        // an empty text.
        failed = true;
    }
    // Both tests are needed: a dismissed dialog lives on until its deferred deletion, so the
    // pointer can still be set while the closed flag is already true.
    if (!self || self->m_closed) {
        co_return;
    }
    if (failed) {
        // Unlocked before the signal, so that a receiver finds the dialog ready for another try.
        self->setDeleting(false);
        emit self->deleteFailed(failure);
        co_return;
    }
    self->closeDialog();
}

void DeleteDialog::setDeleting(bool deleting) {
    m_deleting = deleting;
    m_delete->setEnabled(!deleting);
    m_cancel->setEnabled(!deleting);
    m_delete->setText(deleting ? QString() : QStringLiteral("Delete"));
    // Centred on each change, from the button's current size: a spinner 18 square in a button 336
    // by 48 goes to (159, 15).
    m_spinner->move((m_delete->width() - m_spinner->width()) / 2, (m_delete->height() - m_spinner->height()) / 2);
    m_spinner->setVisible(deleting);
}

void DeleteDialog::dismiss() {
    closeDialog();
}

void DeleteDialog::closeDialog() {
    if (m_closed) {
        return;
    }
    // Set before the signal, so a receiver that calls dismiss() returns early and closed() is
    // emitted once.
    m_closed = true;
    hide();
    emit closed();
    // Deletion waits for the event loop because this can run inside a button's click or the
    // dialog's own event handler.
    deleteLater();
}

void DeleteDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 138));
}

void DeleteDialog::mousePressEvent(QMouseEvent* event) {
    // Presses on the card's plain areas also arrive here, passed up by the children that ignore
    // them, hence the test against the card's rectangle.
    if (!m_card->geometry().contains(event->position().toPoint())) {
        dismiss();
        return;
    }
    QWidget::mousePressEvent(event);
}

void DeleteDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool DeleteDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        m_card->move((width() - m_card->width()) / 2, std::max(kEdge, (height() - m_card->height()) / 2));
    }
    // The event is passed on rather than consumed, so the host still handles its own resize.
    return QWidget::eventFilter(watched, event);
}
