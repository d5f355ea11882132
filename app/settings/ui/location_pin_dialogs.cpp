/*
 * Builds the dialogs that set, change or disable a location PIN, and the masked digit input they
 * are made of. One private constructor serves all three forms; openSet() and openDisable() choose
 * the form, store the caller's coroutine and open the dialog. submit() checks the inputs, awaits
 * that coroutine and closes the dialog on success, or shows the exception's message and lets the
 * user try again. It finds the PINs by their position in m_inputs, so the order in which the
 * constructor adds them must not change.
 */
#include "app/settings/ui/location_pin_dialogs.hpp"

#include "app/core/backend/api_errors.hpp"
#include "app/settings/ui/settings_rules.hpp"
#include "app/settings/ui/settings_widgets.hpp"
#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/icon_button.hpp"
#include "app/shared/widgets/page_icons.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>

namespace settings_ui {

namespace {
constexpr char16_t kVisibility = 0xe8f4;
constexpr char16_t kVisibilityOff = 0xe8f5;
constexpr char16_t kLockOpen = 0xe898;

/// Keeps the digits of whatever is typed or pasted, at most six of them:
/// a pasted "12-34 56" becomes 123456 instead of being refused whole.
class PinDigitsValidator : public QValidator {
public:
    using QValidator::QValidator;

    // Rewrites the text in place and always answers Acceptable, so a short or empty PIN isn't
    // refused while typing; PinInput::validate() judges it later. The cursor moves to the number
    // of kept digits that stood before it: in "12-34 56" with the cursor at 5, four digits precede
    // it, so it lands at 4.
    State validate(QString& input, int& pos) const override {
        QString digits;
        int cursor = 0;
        for (int i = 0; i < input.size(); ++i) {
            // isDigit() is also true for digits of other scripts, so the bound of 128 limits the
            // input to 0 to 9.
            if (input[i].isDigit() && input[i].unicode() < 128) {
                digits.append(input[i]);
                cursor += i < pos ? 1 : 0;
            }
        }
        digits.truncate(6);
        input = digits;
        // The cursor counted digits before the cut to six. A seventh digit typed at the end gives
        // 7, which is brought back to 6 so it stays inside the text.
        pos = std::min<int>(cursor, static_cast<int>(digits.size()));
        return Acceptable;
    }
};
} // namespace

PinInput::PinInput(const QString& label, const QString& hint, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(sectionLabel(label));
    auto* row = new QHBoxLayout;
    m_edit = new QLineEdit;
    m_edit->setPlaceholderText(hint);
    ui::_inputDecoration(m_edit, m_edit->placeholderText());
    m_edit->setValidator(new PinDigitsValidator(m_edit));
    m_edit->setEchoMode(QLineEdit::Password);
    m_edit->setInputMethodHints(Qt::ImhDigitsOnly);
    row->addWidget(m_edit, 1);
    auto* eye = new IconButton(kVisibility, 18);
    eye->setDiameter(32);
    eye->setObjectName(QStringLiteral("pinMask"));
    connect(eye, &IconButton::clicked, this, [this, eye] {
        // Reads the state before the click; echo mode and glyph are then both set to the opposite,
        // which keeps them in step.
        const bool masked = m_edit->echoMode() == QLineEdit::Password;
        m_edit->setEchoMode(masked ? QLineEdit::Normal : QLineEdit::Password);
        eye->setGlyph(masked ? kVisibilityOff : kVisibility);
    });
    row->addWidget(eye);
    column->addLayout(row);
    m_error = new QLabel;
    setTextRole(m_error, ColorRole::danger);
    m_error->hide();
    column->addWidget(m_error);
}

QString PinInput::text() const {
    return m_edit->text();
}

// validatePin() returns a message for a refused PIN and nothing for a good one. Each run replaces
// the earlier result, so a corrected input loses its message.
bool PinInput::validate() {
    const std::optional<QString> message = validatePin(m_edit->text());
    m_error->setText(message.value_or(QString()));
    m_error->setVisible(message.has_value());
    return !message;
}

QString PinInput::error() const {
    return m_error->text();
}

// The inputs are added in a fixed order: the current PIN alone to disable, current, new and
// confirmation to change, new and confirmation to set. submit() depends on it.
LocationPinDialog::LocationPinDialog(QWidget* page, int width, bool disable, bool hasExistingPin)
    : OverlayDialog(page, width, 0.5), m_disable(disable), m_hasExistingPin(hasExistingPin) {
    m_titleText = disable ? QStringLiteral("Disable Location PIN")
                          : (hasExistingPin ? QStringLiteral("Change Location PIN") : QStringLiteral("Set Location Access PIN"));
    auto* column = new QVBoxLayout(card());
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setFixedSize(36, 36);
    icon->setAlignment(Qt::AlignCenter);
    AppFonts::showGlyph(icon, disable ? kLockOpen : PageIcons::lock, 18, disable ? ColorRole::danger : ColorRole::text);
    setFillRole(icon, disable ? ColorRole::dangerWash10 : ColorRole::textWash10);
    icon->setStyleSheet(QStringLiteral("border-radius: 8px;"));
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    QLabel* title = plainText(m_titleText, 16, QFont::Bold);
    title->setObjectName(QStringLiteral("pinTitle"));
    titles->addWidget(title);
    titles->addWidget(plainText(disable ? QStringLiteral("Enter your current PIN to turn off protection.")
                                        : QStringLiteral("Enter a 4-digit PIN to secure this store branch."),
                                12, QFont::Normal, true));
    top->addLayout(titles, 1);
    auto* close = new IconButton(AppIcons::close, 18);
    close->setDiameter(28);
    close->setObjectName(QStringLiteral("pinClose"));
    connect(close, &IconButton::clicked, this, [this] { done(kClosed); });
    top->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(top);
    if (disable) {
        m_inputs << new PinInput(QStringLiteral("Current PIN"), QStringLiteral("Enter 4-digit PIN"));
    } else {
        if (hasExistingPin) {
            m_inputs << new PinInput(QStringLiteral("Current PIN"), QStringLiteral("Enter current 4-digit PIN"));
        }
        m_inputs << new PinInput(hasExistingPin ? QStringLiteral("New PIN") : QStringLiteral("Enter 4-Digit PIN"),
                                 QStringLiteral("e.g. 1234"));
        m_inputs << new PinInput(QStringLiteral("Confirm PIN"), QStringLiteral("Re-enter 4-digit PIN"));
    }
    for (PinInput* input : m_inputs) {
        column->addWidget(input);
    }
    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("pinError"));
    m_error->setWordWrap(true);
    setTextRole(m_error, ColorRole::danger);
    setFillRole(m_error, ColorRole::dangerWash8);
    m_error->setStyleSheet(QStringLiteral("border-radius: 6px; padding: 8px;"));
    m_error->hide();
    column->addWidget(m_error);
    auto* buttons = new QHBoxLayout;
    m_cancel = outlinedButton(QStringLiteral("Cancel"));
    m_action = disable ? dangerButton(QStringLiteral("Disable PIN")) : filledButton(QStringLiteral("Save PIN"));
    m_cancel->setFixedHeight(44);
    m_action->setFixedHeight(44);
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(m_action, 1);
    column->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, [this] { done(kClosed); });
    connect(m_action, &QPushButton::clicked, this, [this] { submit(); });
    // The dialog deletes itself once finished, so a pointer returned by openSet() or openDisable()
    // must not be kept beyond that, except in a QPointer.
    connect(this, &OverlayDialog::finished, this, &QObject::deleteLater);
}

// The submit function is stored before the dialog opens, because submit() calls it without testing
// whether it is set.
LocationPinDialog* LocationPinDialog::openSet(QWidget* page, bool hasExistingPin, SetSubmit submit) {
    auto* dialog = new LocationPinDialog(page, 420, false, hasExistingPin);
    dialog->m_setSubmit = std::move(submit);
    dialog->open();
    return dialog;
}

LocationPinDialog* LocationPinDialog::openDisable(QWidget* page, DisableSubmit submit) {
    auto* dialog = new LocationPinDialog(page, 400, true, true);
    dialog->m_disableSubmit = std::move(submit);
    dialog->open();
    return dialog;
}

// isHidden() tells whether the label itself was hidden, so the message can be read even when the
// dialog around it isn't on screen.
QString LocationPinDialog::errorText() const {
    return m_error->isHidden() ? QString() : m_error->text();
}

// Locks Cancel and the action while a request runs. The close button at the top stays usable, so
// the dialog can be gone when the request returns, and submit() checks for that.
void LocationPinDialog::setSubmitting(bool submitting) {
    m_submitting = submitting;
    m_action->setEnabled(!submitting);
    m_cancel->setEnabled(!submitting);
    m_action->setText(submitting ? QStringLiteral("…")
                                 : (m_disable ? QStringLiteral("Disable PIN") : QStringLiteral("Save PIN")));
}

// An empty message hides the box, which is how submit() clears an earlier error.
void LocationPinDialog::showError(const QString& message) {
    m_error->setText(message);
    m_error->setVisible(!message.isEmpty());
}

QCoro::Task<void> LocationPinDialog::submit() {
    // Guards calls that don't come through the button, which is disabled during a submission
    // anyway.
    if (m_submitting) {
        co_return;
    }
    bool valid = true;
    for (PinInput* input : m_inputs) {
        // validate() stands on the left of && so that it runs for every input. The other way
        // round, the first refused PIN would keep later inputs from showing their own message.
        valid = input->validate() && valid;
    }
    if (!valid) {
        co_return;
    }
    // The new PIN is always second from the end: index 1 of three inputs or 0 of two. m_disable is
    // tested first because that form has a single input, for which the index would be -1.
    if (!m_disable && m_inputs[m_inputs.size() - 2]->text().trimmed() != m_inputs.last()->text().trimmed()) {
        showError(QStringLiteral("PINs do not match"));
        co_return;
    }
    setSubmitting(true);
    showError(QString());
    QPointer self(this);
    try {
        if (m_disable) {
            co_await m_disableSubmit(m_inputs[0]->text().trimmed());
        } else {
            // Stays empty when no PIN was set before, which tells the caller that there is no
            // current PIN to send.
            std::optional<QString> current;
            if (m_hasExistingPin) {
                current = m_inputs[0]->text().trimmed();
            }
            co_await m_setSubmit(current, m_inputs[m_inputs.size() - 2]->text().trimmed());
        }
        if (self) {
            // Emitted before done(), which finishes the dialog and schedules its deletion.
            emit submitFinished();
            done(1);
        }
    } catch (const std::exception& e) {
        if (self) {
            setSubmitting(false);
            // The leading :: is needed: inside the class, plain errorText names the member without
            // parameters, which hides the free function.
            showError(::errorText(e));
            emit submitFinished();
        }
    }
}

} // namespace settings_ui
