#pragma once

// Receiving a purchase order: a confirmation when every line is bulk, else
// a form where the user scans or types one serial number per unit of each
// serial line. The dialog checks the counts and that no serial repeats in
// the order (ignoring case) and hands over the receive request; it stays
// open, busy, until its page says the receipt went through (it closes) or
// was refused (it shows why, marks the serial refused and keeps everything
// typed, so the person mends it and tries again).

#include "app/purchasing/api/purchasing_models.hpp"

#include <QHash>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace purchasing_ui {

/// Splits at every run of new-lines, commas and semicolons; pieces trimmed,
/// empty ones dropped, order and repeats kept.
QStringList parseSerials(const QString& text);

/// The check of the serial dialog's Receive: the draft, or the error text.
struct ReceiveCheck {
    std::optional<PurchaseReceiveDraft> draft;
    QString error;
};
/// `added` and `typed` are each serial line's chips and input text, by line id.
ReceiveCheck checkSerials(const QList<PurchaseItemRecord>& serialLines, const QHash<QString, QStringList>& added,
                          const QHash<QString, QString>& typed);
/// The order's lines whose tracking type, lower-cased, is "serial".
QList<PurchaseItemRecord> serialLines(const PurchaseOrderRecord& order);

/// A refused receipt in the app's words, with the serial it names (empty
/// when it names none).
struct ReceiptRefusal {
    QString message;
    QString serial;
};
/// Reads the back end's refusal of a receipt (`serverText`, as the client
/// gives it; `fallback` when it is none the app knows).
ReceiptRefusal receiptRefusal(const QString& serverText, const QString& fallback);

class ReceiveDialog : public QWidget {
    Q_OBJECT
public:
    using Submit = std::function<void(PurchaseReceiveDraft)>;

    /// Opens over the window of `context`; `submit` runs at each Receive
    /// that passes the checks, and the dialog then waits for `received()`
    /// or `refused()`.
    static ReceiveDialog* open(QWidget* context, const PurchaseOrderRecord& order, Submit submit);

    /// The receipt went through: the dialog closes.
    void received();
    /// The receipt was refused: `message` shows in the dialog, the serial
    /// (any letter case) is marked where it was typed, and everything typed stays.
    void refused(const QString& message, const QString& serial = {});
    bool busy() const { return m_busy; }
    /// The serial marked refused, or empty.
    QString refusedSerial() const { return m_refusedSerial; }
    /// Whether the chip of `serial` on a line is drawn as refused.
    bool chipMarked(const QString& lineId, const QString& serial) const;
    /// Whether the input of a line is drawn as holding the refused serial.
    bool inputMarked(const QString& lineId) const;

    bool serialMode() const { return !m_lines.isEmpty(); }
    /// The input of a serial line (by line id).
    QLineEdit* input(const QString& lineId) const { return m_inputs.value(lineId); }
    QStringList added(const QString& lineId) const { return m_added.value(lineId); }
    QString counterText(const QString& lineId) const;
    QString errorText() const;
    QString bodyText() const;

    void addSerials(const QString& lineId);
    void removeSerial(const QString& lineId, const QString& serial);
    /// The Receive button.
    void confirm();
    /// Cancel, Escape or a click beside the card.
    void cancel();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    ReceiveDialog(QWidget* host, const PurchaseOrderRecord& order, Submit submit);
    void dismiss();
    void setBusy(bool busy);
    void refreshLine(const QString& lineId);
    void markInputs();
    void setError(const QString& text);
    void placeCard();

    QList<PurchaseItemRecord> m_lines;
    QHash<QString, QLineEdit*> m_inputs;
    QHash<QString, QStringList> m_added;
    QHash<QString, QLabel*> m_counters;
    QHash<QString, QWidget*> m_chips;
    QWidget* m_card = nullptr;
    QLabel* m_body = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_receiveButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    Submit m_submit;
    bool m_busy = false;
    QString m_refusedSerial;
};

} // namespace purchasing_ui
