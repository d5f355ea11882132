#pragma once

// Receiving a purchase order: a confirmation when every line is bulk, else
// a form where the user scans or types one serial number per unit of each
// serial line. The dialog checks the counts and that no serial repeats in
// the order (ignoring case) and gives the receive request, or nothing when
// the user backs out.

#include "app/purchasing/api/purchasing_models.hpp"

#include <QHash>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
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

class ReceiveDialog : public QWidget {
    Q_OBJECT
public:
    using Done = std::function<void(std::optional<PurchaseReceiveDraft>)>;

    /// Opens over the window of `context`; `done` runs once when it closes.
    static ReceiveDialog* open(QWidget* context, const PurchaseOrderRecord& order, Done done);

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
    ReceiveDialog(QWidget* host, const PurchaseOrderRecord& order, Done done);
    void finish(std::optional<PurchaseReceiveDraft> result);
    void refreshLine(const QString& lineId);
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
    Done m_done;
};

} // namespace purchasing_ui
