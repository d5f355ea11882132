#pragma once

// One editable payment of the sale editing form: date, method, reference and
// amount, with a remove button. A stored payment keeps its method, time and
// amount until the user changes them.

#include "app/pos/api/pos_models.hpp"

#include <QDateTime>
#include <QWidget>

#include <optional>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace sales {

class PaymentRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideRow = 680;

    /// A new row: "Cash", the present time, empty amount and reference.
    PaymentRow(QWidget* parent = nullptr);
    /// A stored payment.
    explicit PaymentRow(const PosSalePaymentRecord& payment, QWidget* parent = nullptr);

    const QString& method() const { return m_method; }
    void setMethod(const QString& method);
    const QDateTime& date() const { return m_date; }
    void setDate(const QDateTime& date);
    /// The amount to send: the stored amount while its text is unchanged,
    /// else the input read with its "," removed (0 when unreadable).
    double amount() const;
    QLineEdit* amountInput() const { return m_amount; }
    QLineEdit* referenceInput() const { return m_reference; }
    QComboBox* methodPicker() const { return m_methodPicker; }
    QPushButton* dateButton() const { return m_dateButton; }
    QPushButton* removeButton() const { return m_remove; }
    /// Runs the amount's check; shows "Required" under it when it fails.
    bool validate();
    bool wide() const { return m_wide; }
    PosSalePaymentUpdateDraft draft() const;

signals:
    void changed();
    void removeRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void arrange(bool wide);
    void pickDate();

    QString m_method = QStringLiteral("Cash");
    QDateTime m_date;
    std::optional<double> m_storedAmount;
    QString m_storedText;
    bool m_wide = true;
    bool m_arranged = false;

    QPushButton* m_dateButton = nullptr;
    QComboBox* m_methodPicker = nullptr;
    QLineEdit* m_reference = nullptr;
    QLineEdit* m_amount = nullptr;
    QLabel* m_error = nullptr;
    QWidget* m_amountBox = nullptr;
    QPushButton* m_remove = nullptr;
    QGridLayout* m_grid = nullptr;
};

/// "5 Mar 2025".
QString formatDate(const QDateTime& date);

} // namespace sales
