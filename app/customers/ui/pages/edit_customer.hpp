#pragma once

#include "app/customers/ui/pages/new_customer.hpp"

/// What the detail and edit pages of a customer say without a session, a
/// business or a customer.
inline const QString kChooseCustomerText = QStringLiteral("Sign in, select a business, and choose a customer.");

/// Loads the customer (then the source suggestions) and saves it back.
/// Only the newest load fills the form: an answer for another customer,
/// token or business is dropped.
class EditCustomerPage : public CustomerFormPage {
    Q_OBJECT
public:
    explicit EditCustomerPage(PageContext context, QWidget* parent = nullptr);

protected:
    void load() override;
    void contextChanged(const PageContext& previous) override;
    QString missingText() const override;
    QCoro::Task<void> send(CustomerDraft draft) override;
    QString savedText() const override { return QStringLiteral("Customer updated successfully."); }

private:
    QCoro::Task<void> loadCustomer();
    QString customerId() const { return context().recordId.value_or(QString()); }

    bool m_started = false;
};
