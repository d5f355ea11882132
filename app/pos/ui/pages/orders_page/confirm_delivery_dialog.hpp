#pragma once

// "Confirm Delivery" over the orders queue: the order's number, customer,
// total and address, with "Cancel" and "Confirm Delivery". Answers yes only
// through "Confirm Delivery"; any other way of closing answers no.

#include "app/pos/api/pos_models.hpp"

#include <QWidget>

#include <functional>

class QPushButton;

namespace sales {

class ConfirmDeliveryDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 400;

    /// Opens over the window of `context`; `answered` gets the answer once.
    static ConfirmDeliveryDialog* open(QWidget* context, const PosSaleRecord& order, std::function<void(bool)> answered);

    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }
    void answer(bool yes);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    ConfirmDeliveryDialog(QWidget* host, const PosSaleRecord& order, std::function<void(bool)> answered);

    std::function<void(bool)> m_answered;
    bool m_done = false;
    QWidget* m_card = nullptr;
    QPushButton* m_confirm = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace sales
