#pragma once

// Asks for the four-digit location PIN of a business whose PIN is on and
// reports whether the check handed in by the caller passed. The dialog never
// calls the back end itself.

#include "app/core/auth/ui/models/auth_models.hpp"
#include "app/core/auth/ui/widgets/overlay_dialog.hpp"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class ElidedLabel;
class QLabel;
class QLineEdit;
class QPushButton;
class QVariantAnimation;
class Spinner;

/// Draws the four PIN boxes: a dot for each digit typed and a stronger
/// outline on the box where the next digit goes.
class PinBoxes : public QWidget {
    Q_OBJECT
public:
    explicit PinBoxes(QWidget* parent = nullptr);
    void setCount(int count);
    int count() const { return m_count; }
    QSize sizeHint() const override;

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int m_count = 0;
};

class LocationPinDialog : public OverlayDialog {
    Q_OBJECT
public:
    /// The PIN check: yes when the PIN opens the business; throws on failure.
    using PinCheck = std::function<QCoro::Task<bool>(QString pin)>;

    LocationPinDialog(QWidget* page, AuthBusiness business, PinCheck check);

    /// Opens the dialog modally over the page: yes once the check passed, no
    /// after "Cancel" or the close icon, none when dismissed by a click outside.
    static QCoro::Task<std::optional<bool>> show(QWidget* page, AuthBusiness business, PinCheck check);

    QLineEdit* input() const { return m_input; }
    QPushButton* unlockButton() const { return m_unlock; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* closeButton() const { return m_close; }
    PinBoxes* boxes() const { return m_boxes; }
    ElidedLabel* subtitle() const { return m_subtitle; }
    /// The error shown, empty when none.
    QString errorText() const;
    bool isVerifying() const { return m_verifying; }
    bool isShaking() const;
    /// The sideways offset of the content now (0 when still).
    int shakeOffset() const { return m_offset; }

    /// Result codes besides OverlayDialog::kDismissed.
    static constexpr int kPassed = 1;
    static constexpr int kCancelled = 0;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> submitPin();
    void setError(const QString& error);
    void setVerifying(bool verifying);
    void shake();
    void placeContent();

    AuthBusiness m_business;
    PinCheck m_check;
    QWidget* m_content;
    ElidedLabel* m_subtitle;
    PinBoxes* m_boxes;
    QLineEdit* m_input;
    QWidget* m_errorBox;
    QLabel* m_errorLabel;
    QPushButton* m_cancel;
    QPushButton* m_unlock;
    QPushButton* m_close;
    Spinner* m_spinner;
    QVariantAnimation* m_shake;
    bool m_verifying = false;
    int m_offset = 0;
};
