#pragma once

// "Record Payment" over the sale detail page: the amount (preset to the
// balance due), the method and a reference; "Save" hands them to the page,
// which sends the payment and closes the dialog when it was recorded.

#include "app/pos/api/pos_models.hpp"

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

class QComboBox;
class QLineEdit;
class QPushButton;
class ShowSalePage;

namespace sales {

class BusyButton;

class RecordPaymentDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 420;

    /// Opens the dialog over the window of `page`.
    static RecordPaymentDialog* open(ShowSalePage* page, const PosSaleRecord& sale, double balanceDue);
    ~RecordPaymentDialog() override;

    QLineEdit* amountInput() const { return m_amount; }
    QLineEdit* referenceInput() const { return m_reference; }
    QComboBox* methodPicker() const { return m_methodPicker; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* saveButton() const;
    /// The method that "Save" sends.
    const QString& method() const { return m_method; }
    bool saving() const { return m_saving; }

    /// "Save": checks the amount and hands the payment to the page.
    QCoro::Task<void> save();
    /// Closes without sending, as "Cancel" and a press outside do.
    void dismiss();

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    RecordPaymentDialog(QWidget* host, ShowSalePage* page, const PosSaleRecord& sale, double balanceDue);
    void setSaving(bool saving);
    void place();

    QPointer<ShowSalePage> m_page;
    QString m_saleId;
    QString m_method;
    bool m_saving = false;
    bool m_closed = false;
    QWidget* m_card = nullptr;
    QLineEdit* m_amount = nullptr;
    QLineEdit* m_reference = nullptr;
    QComboBox* m_methodPicker = nullptr;
    QPushButton* m_cancel = nullptr;
    BusyButton* m_save = nullptr;
};

} // namespace sales
