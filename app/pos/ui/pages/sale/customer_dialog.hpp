#pragma once

// The dialog that attaches a customer to the sale: pick a saved customer by
// name or phone, or type a new one, which is saved to the business. A
// picked customer saved unchanged (name and phone) is reused as it is.

#include "app/pos/ui/pages/sale/till_controller.hpp"

#include <QDialog>

#include <QCoro/QCoroTask>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace till {

class CustomerDialog : public QDialog {
    Q_OBJECT
public:
    CustomerDialog(TillController* till, QWidget* parent = nullptr);

    /// Opens the dialog unless one is already open.
    static void show(TillController* till, QWidget* parent);

    /// The suggestions for the name field as it reads now.
    QList<CustomerInfo> suggestions() const;
    void choose(const CustomerInfo& customer);
    /// "Save Details".
    QCoro::Task<void> save();
    /// Rebuilds the suggestions and the loading line.
    void refresh();

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* phoneField() const { return m_phone; }
    QLineEdit* emailField() const { return m_email; }
    QLineEdit* addressField() const { return m_address; }
    QLineEdit* sourceField() const { return m_source; }
    QListWidget* suggestionList() const { return m_list; }
    QLabel* statusLine() const { return m_status; }
    QPushButton* saveButton() const { return m_save; }

private:
    QLineEdit* field(const QString& label, char16_t glyph);
    /// As high as the fields need, within the window.
    void fitHeight();

    TillController* m_till;
    std::optional<CustomerInfo> m_picked;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_phone = nullptr;
    QLineEdit* m_email = nullptr;
    QLineEdit* m_address = nullptr;
    QLineEdit* m_source = nullptr;
    QListWidget* m_list = nullptr;
    QWidget* m_body = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_save = nullptr;
    bool m_saving = false;
    /// The suggestions open under the name field: at the start when the
    /// name is empty and after every edit; a choice closes them.
    bool m_suggesting = false;
};

} // namespace till
