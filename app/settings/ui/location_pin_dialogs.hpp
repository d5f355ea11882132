#pragma once

// The location PIN dialogs of the business profile: set or change the PIN
// (current PIN when one is set, new PIN, confirmation) and turn it off
// (current PIN). Each runs its submission and closes only when it succeeded;
// a failure shows its message in the dialog, which keeps what was typed.

#include "app/core/auth/ui/widgets/overlay_dialog.hpp"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace settings_ui {

/// The PIN input: digits only, at most 6, masked until its eye is pressed.
class PinInput : public QWidget {
    Q_OBJECT
public:
    PinInput(const QString& label, const QString& hint, QWidget* parent = nullptr);
    QLineEdit* edit() const { return m_edit; }
    QString text() const;
    /// Runs the PIN rule and shows its message; true when it passes.
    bool validate();
    QString error() const;

private:
    QLineEdit* m_edit;
    QLabel* m_error;
};

class LocationPinDialog : public OverlayDialog {
    Q_OBJECT
public:
    using SetSubmit = std::function<QCoro::Task<void>(std::optional<QString> currentPin, QString newPin)>;
    using DisableSubmit = std::function<QCoro::Task<void>(QString currentPin)>;

    /// "Set Location Access PIN", or "Change Location PIN" with `hasExistingPin`.
    static LocationPinDialog* openSet(QWidget* page, bool hasExistingPin, SetSubmit submit);
    static LocationPinDialog* openDisable(QWidget* page, DisableSubmit submit);

    QString title() const { return m_titleText; }
    QList<PinInput*> inputs() const { return m_inputs; }
    QPushButton* actionButton() const { return m_action; }
    QString errorText() const;
    bool submitting() const { return m_submitting; }
    /// The action button.
    QCoro::Task<void> submit();

signals:
    void submitFinished();

private:
    LocationPinDialog(QWidget* page, int width, bool disable, bool hasExistingPin);
    void setSubmitting(bool submitting);
    void showError(const QString& message);

    bool m_disable;
    bool m_hasExistingPin;
    QString m_titleText;
    QList<PinInput*> m_inputs;
    QPushButton* m_action = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_error = nullptr;
    bool m_submitting = false;
    SetSubmit m_setSubmit;
    DisableSubmit m_disableSubmit;
};

} // namespace settings_ui
