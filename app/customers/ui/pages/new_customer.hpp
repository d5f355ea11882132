#pragma once

// The customer form pages: `NewCustomerPage` creates a customer and
// `EditCustomerPage` loads one and changes it. Both show `CustomerForm`
// (with their own top bar when shown on their own) and save the whole form.

#include "app/customers/api/customer_models.hpp"
#include "app/shared/shell/section_page.hpp"
#include "app/shared/utils/write_identity.hpp"

#include <QCoro/QCoroTask>

class CustomerForm;
class QStackedLayout;

namespace ui {
class CenteredMessage;
}

/// What the two pages share: the layout, the top bar and the save steps.
class CustomerFormPage : public SectionPage {
    Q_OBJECT
public:
    CustomerForm* form() const { return m_form; }
    ui::CenteredMessage* message() const { return m_message; }
    bool saving() const { return m_saving; }
    /// Runs the save as the save button does; completes when it ended.
    QCoro::Task<void> save();

signals:
    /// A save ended (successfully or not).
    void saveFinished();
    /// A load applied its answers or its failure.
    void loaded();

protected:
    CustomerFormPage(PageContext context, const QString& title, const QString& saveLabel, QWidget* parent);

    /// The text that refuses a save without what it needs; empty to go on.
    virtual QString missingText() const = 0;
    virtual QCoro::Task<void> send(CustomerDraft draft) = 0;
    virtual QString savedText() const = 0;
    void showForm();
    void showMessage(const QString& text);
    void showLoading();
    void cancel();

private:
    CustomerForm* m_form;
    ui::CenteredMessage* m_message;
    QStackedLayout* m_stack;
    ui::WriteIdentity m_identity;
    bool m_saving = false;
};

class NewCustomerPage : public CustomerFormPage {
    Q_OBJECT
public:
    explicit NewCustomerPage(PageContext context, QWidget* parent = nullptr);

protected:
    void load() override;
    QString missingText() const override;
    QCoro::Task<void> send(CustomerDraft draft) override;
    QString savedText() const override { return QStringLiteral("Customer saved successfully."); }

private:
    QCoro::Task<void> loadSources();
};
