/*
 * Shows a modal card that collects four digits in an invisible line edit and mirrors their count
 * as dots in PinBoxes. The fourth digit, Enter or the unlock button leads to submitPin(), which
 * awaits the caller's check and then either closes the dialog with a result code or shows an
 * error, empties the input and shakes the content. The static show() owns the dialog's life and
 * turns the result code into yes, no or none. Whatever changes the content's height or offset ends
 * in placeContent(), which sizes the card to match.
 */
#include "app/core/auth/ui/widgets/location_pin_dialog.hpp"

#include "app/core/auth/ui/widgets/auth_widgets.hpp"
#include "app/core/backend/api_errors.hpp"
#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/widgets/spinner.hpp"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace {

constexpr int kCardWidth = 400;
constexpr double kShade = 0.55;
constexpr int kMargin = 24;
constexpr int kBoxWidth = 48;
constexpr int kBoxHeight = 52;
// The gap lies on both sides of each box, so neighbouring boxes stand 12 pixels apart.
constexpr int kBoxGap = 6;
constexpr int kPinLength = 4;

} // namespace

PinBoxes::PinBoxes(QWidget* parent)
    : QWidget(parent) {
    setCursor(Qt::IBeamCursor);
    setFixedSize(sizeHint());
}

QSize PinBoxes::sizeHint() const {
    // Four cells of 48 + 2 * 6 = 60 pixels make 240 x 52, the size the constructor fixes.
    return {kPinLength * (kBoxWidth + 2 * kBoxGap), kBoxHeight};
}

void PinBoxes::setCount(int count) {
    m_count = count;
    update();
}

void PinBoxes::paintEvent(QPaintEvent*) {
    const AppThemeColors colors = themeColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < kPinLength; ++i) {
        // The inset of 0.75 is half the thicker pen, which keeps the outline inside the widget.
        // Box 1 starts at 6 + 60 + 0.75 = 66.75 and is 46.5 wide.
        const QRectF box(kBoxGap + i * (kBoxWidth + 2 * kBoxGap) + 0.75, 0.75, kBoxWidth - 1.5, kBoxHeight - 1.5);
        // With all four digits typed the count is 4, which matches no index, so no box is marked.
        const bool insertion = i == m_count;
        painter.setPen(QPen(insertion ? colors.textPrimary : colors.border, insertion ? 1.5 : 1.0));
        painter.setBrush(colors.surface);
        painter.drawRoundedRect(box, 6, 6);
        if (i < m_count) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colors.textPrimary);
            painter.drawEllipse(box.center(), 5, 5);
        }
    }
}

// The boxes hold no text themselves; the dialog answers the signal by giving the hidden input the
// focus.
void PinBoxes::mousePressEvent(QMouseEvent* event) {
    event->accept();
    emit tapped();
}

// Members are initialised in the order the header declares them, and several need an earlier one:
// the subtitle reads m_business after the argument was moved into it, the error label needs its
// box and the spinner needs the unlock button. Keep that order when adding fields.
LocationPinDialog::LocationPinDialog(QWidget* page, AuthBusiness business, PinCheck check)
    : OverlayDialog(page, kCardWidth, kShade)
    , m_business(std::move(business))
    , m_check(std::move(check))
    , m_content(new QWidget(card()))
    , m_subtitle(new ElidedLabel(QStringLiteral("Enter 4-digit PIN for \"%1\"").arg(m_business.name), m_content))
    , m_boxes(new PinBoxes(m_content))
    , m_input(new QLineEdit(m_content))
    , m_errorBox(new QWidget(m_content))
    , m_errorLabel(new QLabel(m_errorBox))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), m_content))
    , m_unlock(new QPushButton(QStringLiteral("Unlock"), m_content))
    , m_close(new QPushButton(m_content))
    , m_spinner(new Spinner(14, 2.0, m_unlock))
    , m_shake(new QVariantAnimation(this)) {
    setWindowTitle(QStringLiteral("Location Access PIN"));

    // Header: icon tile, title and subtitle, close icon.
    auto* tile = new QLabel(m_content);
    AppFonts::showGlyph(tile, AppIcons::lock, 18, ColorRole::accent);
    tile->setFixedSize(36, 36);
    tile->setAlignment(Qt::AlignCenter);
    setFillRole(tile, ColorRole::surface);
    tile->setStyleSheet(QStringLiteral("border-radius: 8px;"));
    auto* title = new QLabel(QStringLiteral("Location Access PIN"), m_content);
    QFont titleFont = title->font();
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    setTextRole(m_subtitle, ColorRole::muted);
    m_close->setIcon(AppFonts::icon(AppIcons::close, 18, ColorRole::muted));
    m_close->setFlat(true);
    m_close->setFixedSize(28, 28);
    m_close->setToolTip(QStringLiteral("Close"));
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(title);
    titles->addWidget(m_subtitle);
    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    header->addWidget(tile, 0, Qt::AlignTop);
    header->addLayout(titles, 1);
    header->addWidget(m_close, 0, Qt::AlignTop);

    // The input itself is invisible; the boxes show what it holds.
    m_input->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), m_input));
    m_input->setMaxLength(kPinLength);
    m_input->setEchoMode(QLineEdit::Password);
    m_input->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    m_input->setFixedSize(1, 1);
    // Zero opacity instead of hide(), because a hidden widget cannot hold the keyboard focus.
    auto* invisible = new QGraphicsOpacityEffect(m_input);
    invisible->setOpacity(0.0);
    m_input->setGraphicsEffect(invisible);
    auto* pinRow = new QHBoxLayout();
    pinRow->addStretch(1);
    pinRow->addWidget(m_boxes);
    pinRow->addWidget(m_input);
    pinRow->addStretch(1);

    m_errorBox->setObjectName(QStringLiteral("pinError"));
    setFillRole(m_errorBox, ColorRole::dangerWash8);
    setBorderRole(m_errorBox, ColorRole::danger);
    setTextRole(m_errorLabel, ColorRole::danger);
    m_errorBox->setStyleSheet(QStringLiteral("#pinError { border-radius: 6px; } QLabel { border: none; }"));
    auto* errorIcon = new QLabel(m_errorBox);
    AppFonts::showGlyph(errorIcon, AppIcons::errorOutline, 14, ColorRole::danger);
    m_errorLabel->setWordWrap(true);
    auto* errorLayout = new QHBoxLayout(m_errorBox);
    errorLayout->setContentsMargins(10, 8, 10, 8);
    errorLayout->addWidget(errorIcon, 0, Qt::AlignTop);
    errorLayout->addWidget(m_errorLabel, 1);
    m_errorBox->hide();

    m_unlock->setDefault(true);
    m_unlock->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    m_unlock->setMinimumHeight(38);
    m_cancel->setMinimumHeight(38);
    setButtonRole(m_unlock, ButtonRole::primary);
    m_unlock->setStyleSheet(QStringLiteral("QPushButton { border-radius: 6px; }"));
    m_spinner->setRole(ColorRole::onAccent);
    m_spinner->hide();
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(m_unlock, 1);

    auto* layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    layout->addLayout(header);
    layout->addLayout(pinRow);
    layout->addWidget(m_errorBox);
    layout->addLayout(buttons);

    m_shake->setStartValue(0.0);
    m_shake->setEndValue(1.0);
    m_shake->setDuration(400);
    // The swing fades from 10 pixels to 0 and changes side six times as often as the animation
    // runs: t = 0.25 gives a magnitude of 8 and floor(1.5) = 1, which is odd, so the offset is -8.
    connect(m_shake, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double t = value.toDouble();
        const int magnitude = static_cast<int>(std::lround((1.0 - t) * 10.0));
        const bool left = static_cast<int>(std::floor(6.0 * t)) % 2 == 1;
        m_offset = left ? -magnitude : magnitude;
        placeContent();
    });
    connect(m_shake, &QVariantAnimation::finished, this, [this] {
        m_offset = 0;
        placeContent();
    });

    // textChanged also fires when the code clears the input, so the dots vanish after a refused
    // PIN too.
    connect(m_input, &QLineEdit::textChanged, this, [this] {
        m_boxes->setCount(static_cast<int>(m_input->text().size()));
    });
    // Only the person's typing clears the error and submits, not the clearing
    // after a refused PIN. The submit waits until the line edit has finished
    // with the key, as it may clear the input.
    connect(m_input, &QLineEdit::textEdited, this, [this](const QString& text) {
        setError({});
        if (text.size() == kPinLength) {
            QMetaObject::invokeMethod(this, [this] { submitPin(); }, Qt::QueuedConnection);
        }
    });
    connect(m_input, &QLineEdit::returnPressed, this, [this] { submitPin(); });
    connect(m_boxes, &PinBoxes::tapped, this, [this] { m_input->setFocus(); });
    connect(m_unlock, &QPushButton::clicked, this, [this] { submitPin(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { done(kCancelled); });
    connect(m_close, &QPushButton::clicked, this, [this] { done(kCancelled); });

    card()->setFixedWidth(kCardWidth);
    // Needs the finished layout to measure, hence the last step.
    placeContent();
}

// Takes its arguments by value because the coroutine outlives the call that started it.
QCoro::Task<std::optional<bool>> LocationPinDialog::show(QWidget* page, AuthBusiness business, PinCheck check) {
    // The page may destroy the dialog during the wait; the QPointer then turns null and the
    // deletion below is skipped.
    QPointer<LocationPinDialog> dialog = new LocationPinDialog(page, std::move(business), std::move(check));
    const int result = co_await dialog->openAndWait();
    if (dialog) {
        // Deferred, since this may resume while one of the dialog's own functions is still
        // running.
        dialog->deleteLater();
    }
    if (result == kPassed) {
        co_return true;
    }
    if (result == kCancelled) {
        co_return false;
    }
    co_return std::nullopt;
}

QString LocationPinDialog::errorText() const {
    // isHidden() tells whether the box itself was hidden, so an error counts even while the dialog
    // as a whole is not on screen.
    return m_errorBox->isHidden() ? QString() : m_errorLabel->text();
}

bool LocationPinDialog::isShaking() const {
    return m_shake->state() == QAbstractAnimation::Running;
}

void LocationPinDialog::showEvent(QShowEvent* event) {
    OverlayDialog::showEvent(event);
    // Focus once the dialog has been drawn.
    QTimer::singleShot(0, m_input, [input = m_input] { input->setFocus(); });
}

void LocationPinDialog::resizeEvent(QResizeEvent* event) {
    OverlayDialog::resizeEvent(event);
    placeContent();
}

// The callers drop the returned task, so nobody would see an exception from the check; it is
// caught here and becomes the error text.
QCoro::Task<void> LocationPinDialog::submitPin() {
    const QString pin = m_input->text().trimmed();
    if (pin.size() < kPinLength) {
        setError(QStringLiteral("Please enter all 4 digits"));
        shake();
        co_return;
    }
    setVerifying(true);
    setError({});
    QPointer<LocationPinDialog> self(this);
    // Stays empty when the check throws, which keeps a failed check apart from a PIN that was
    // refused (false).
    std::optional<bool> passed;
    QString failure;
    try {
        passed = co_await m_check(pin);
    } catch (const std::exception& error) {
        failure = ::errorText(error);
    } catch (...) {
        failure = QStringLiteral("The PIN could not be checked.");
    }
    // The dialog may have been closed or destroyed during the wait. The pointer is tested first,
    // as isVisible() needs a living object; a late answer is then ignored.
    if (!self || !isVisible()) {
        co_return;
    }
    if (passed && *passed) {
        done(kPassed);
        co_return;
    }
    setVerifying(false);
    if (passed) {
        setError(QStringLiteral("Incorrect location PIN"));
    } else {
        // Takes the type names out of the message, leaving the words meant for the reader.
        failure.remove(QStringLiteral("Exception: "));
        failure.remove(QStringLiteral("AuthApiException: "));
        setError(failure);
    }
    m_input->clear();
    shake();
    m_input->setFocus();
}

void LocationPinDialog::setError(const QString& error) {
    // Runs on each typed digit, so an unchanged state returns early and spares a new layout. With
    // no error shown, an empty text matches both tests.
    if (error.isEmpty() == m_errorBox->isHidden() && m_errorLabel->text() == error) {
        return;
    }
    m_errorLabel->setText(error);
    m_errorBox->setVisible(!error.isEmpty());
    placeContent();
}

// Blocks unlocking and cancelling while the check runs; the close icon stays usable.
void LocationPinDialog::setVerifying(bool verifying) {
    m_verifying = verifying;
    m_unlock->setEnabled(!verifying);
    m_cancel->setEnabled(!verifying);
    m_unlock->setText(verifying ? QString() : QStringLiteral("Unlock"));
    m_spinner->setVisible(verifying);
    // The spinner sits in no layout, so it is centred on the button by hand, in place of the
    // blanked caption.
    m_spinner->move((m_unlock->width() - m_spinner->width()) / 2, (m_unlock->height() - m_spinner->height()) / 2);
}

void LocationPinDialog::shake() {
    // start() does nothing on a running animation; stopping first makes a second error shake from
    // the full swing again.
    m_shake->stop();
    m_shake->start();
}

// Sizes the content by hand to 400 - 2 * 24 = 352 pixels wide and fits the card around it: a
// content height of 200 gives a card of 248. The shake offset moves the content only, not the
// card.
void LocationPinDialog::placeContent() {
    const int width = kCardWidth - 2 * kMargin;
    // Brings the layout up to date first, as the error box may just have been shown or hidden.
    m_content->layout()->activate();
    // The wrapping error label makes the height depend on the width, so the height is asked for at
    // the real width when the layout supports it.
    const int height = m_content->layout()->hasHeightForWidth() ? m_content->layout()->totalHeightForWidth(width)
                                                                : m_content->sizeHint().height();
    m_content->setGeometry(kMargin + m_offset, kMargin, width, height);
    card()->setFixedHeight(height + 2 * kMargin);
    placeCard();
}
