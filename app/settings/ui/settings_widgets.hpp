#pragma once

// Pieces the settings sections share: the small capital labels, the box
// switch and its row, the labelled one-line field, the loading box, the
// load-error card with "Retry", the buttons, a confirmation card drawn inside
// the window, and the request id kept for a retried write.

#include "app/core/auth/ui/widgets/overlay_dialog.hpp"
#include "app/settings/api/settings_models.hpp"
#include "app/shared/shell/page_context.hpp"
#include "app/shared/widgets/page_parts.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>

class QLineEdit;

namespace settings_ui {

/// What a section says when an action needs a business and none is chosen.
inline const QString kNoSession = QStringLiteral("Sign in and select a business first.");

/// "BUSINESS WORKSPACE": small, bold, letter-spaced, muted capitals.
QLabel* sectionLabel(const QString& text);
QLabel* plainText(const QString& text, double px = 13, QFont::Weight weight = QFont::Normal, bool muted = false);
QPushButton* outlinedButton(const QString& text, char16_t glyph = 0);
QPushButton* filledButton(const QString& text, char16_t glyph = 0);
QPushButton* dangerButton(const QString& text, char16_t glyph = 0, bool outlined = false);
/// A centred spinner in a box 220 px high.
QWidget* loadingBox();
/// The error text and an outlined "Retry" (named "retry") that runs `onRetry`.
QWidget* loadErrorCard(const QString& message, std::function<void()> onRetry);
/// The message of a settings error (the back end's or the client's), else `fallback`.
QString settingsFailureText(const std::exception& failure, const QString& fallback);
/// Replaces what `holder` shows by `content`; the old content goes later, as
/// it may hold the sender of the click that got here.
void replaceContent(QWidget* holder, QWidget* content);
/// Shows `view` and hides its siblings.
void showView(QWidget* view);
/// A rounded bordered box (object name `name`) for cards inside a section.
QWidget* borderedBox(const QString& name);

/// The shared box switch driven by its owner: a tap tells the handler the
/// opposite of what is shown and changes nothing itself; the owner shows the
/// new state once it holds. Without a handler it is dimmed and ignores taps.
class BoxToggle : public ui::BoxToggle {
    Q_OBJECT
public:
    explicit BoxToggle(QWidget* parent = nullptr);
    /// Shows `on` without telling anyone.
    void show(bool on) { setChecked(on); }
    void setHandler(std::function<void(bool)> handler);

protected:
    void nextCheckState() override {}

private:
    std::function<void(bool)> m_handler;
};

/// A title over a subtitle, with a box switch at the right.
class SwitchRow : public QWidget {
    Q_OBJECT
public:
    SwitchRow(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
    BoxToggle* toggle() const { return m_toggle; }
    void setHandler(std::function<void(bool)> handler);

private:
    /// The title in the primary colour while the switch works, else muted.
    void paintTitle();

    QLabel* m_title;
    BoxToggle* m_toggle;
    bool m_active = true;
};

/// A label in small capitals over a one-line input 40 px high, with the
/// validator's message under it.
class LabeledField : public QWidget {
    Q_OBJECT
public:
    LabeledField(const QString& label, const QString& hint, QWidget* parent = nullptr);
    QLineEdit* edit() const { return m_edit; }
    QString text() const;
    void setText(const QString& text);
    /// Shows the message under the input, or clears it.
    void setError(const std::optional<QString>& message);
    QString error() const;

private:
    QLineEdit* m_edit;
    QLabel* m_error;
};

/// A modal card inside the window with a title, a body and two buttons;
/// `confirm()` gives true only for the action button.
class ConfirmCard : public OverlayDialog {
    Q_OBJECT
public:
    ConfirmCard(QWidget* page, int width, const QString& title, QWidget* body, const QString& cancelText,
                const QString& actionText, bool danger);
    QPushButton* actionButton() const { return m_action; }
    QPushButton* cancelButton() const { return m_cancel; }
    /// Opens the card and waits for the answer; the card deletes itself.
    static QCoro::Task<bool> confirm(ConfirmCard* card);

private:
    QPushButton* m_action;
    QPushButton* m_cancel;
};

/// The request id of a write: the same id again for the same body after a
/// failure that brought no answer, a new one otherwise.
class RetryIdentity {
public:
    QString requestIdFor(const QByteArray& body);
    /// The write ended; `failure` is its error, null for an answer.
    void finished(const std::exception* failure);

private:
    QString m_id;
    QByteArray m_body;
    bool m_reuse = false;
};

/// Sends a settings update with the identity's request id and notes how it
/// ended in the identity while `page`, its owner, still exists; gives the
/// stored settings or rethrows the failure.
QCoro::Task<BusinessSettingsRecord> sendUpdate(PageContext context, BusinessSettingsUpdate update, RetryIdentity& identity,
                                               QPointer<QObject> page);

/// The three faces of a section that loads: a spinner, the load error with
/// "Retry", or its content; hidden faces take no room.
class SectionStates : public QWidget {
    Q_OBJECT
public:
    explicit SectionStates(QWidget* content, QWidget* parent = nullptr);
    void showLoading();
    void showError(const QString& message, std::function<void()> onRetry);
    void showContent();

private:
    QWidget* m_loading;
    QWidget* m_error;
    QWidget* m_content;
};

/// A failure that brought no answer of the back end (no connection, a
/// time-out, a write still in progress).
bool broughtNoAnswer(const std::exception& failure);

} // namespace settings_ui
