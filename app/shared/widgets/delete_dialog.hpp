#pragma once

// The confirmation that stands before every delete or archive: a heading, an
// explanation, a red "Delete" that runs the caller's action once and a
// "Cancel". It closes itself when the action succeeds and stays open, with
// both buttons working again, when the action fails; the caller's action
// shows its own toast in either case.
//
//     DeleteDialog::open(this, "Delete Purchase",
//                        "Delete this purchase order? This action cannot be undone.",
//                        [this, id]() -> QCoro::Task<void> { co_await deletePurchase(id); });

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QPushButton;
class QLabel;
class Spinner;

/// Deletes; completes on success and throws on failure.
using DeleteAction = std::function<QCoro::Task<void>()>;

class DeleteDialog : public QWidget {
    Q_OBJECT
public:
    /// Opens the dialog modally over the window of `context`.
    static DeleteDialog* open(QWidget* context, const QString& title, const QString& message, DeleteAction onDelete);

    bool deleting() const { return m_deleting; }
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* cancelButton() const { return m_cancel; }

    /// Closes without running anything, as a press outside the dialog or
    /// Escape does. An action already running goes on.
    void dismiss();

signals:
    /// The dialog closed: after a successful delete, "Cancel" or a dismissal.
    void closed();
    /// The action failed with this text; the dialog stays open.
    void deleteFailed(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DeleteDialog(QWidget* host, const QString& title, const QString& message, DeleteAction onDelete);
    QCoro::Task<void> runDelete();
    void setDeleting(bool deleting);
    void closeDialog();

    DeleteAction m_onDelete;
    bool m_deleting = false;
    bool m_closed = false;
    QWidget* m_card = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_cancel = nullptr;
    Spinner* m_spinner = nullptr;
};
