#pragma once

// One customer on a scrolling card (`ShowCustomerPage`): header with name,
// contact, code and status; five key figures and the money summary; the
// details; the purchase history and activity (empty states: nothing
// records a customer's sales or events yet); "Cancel" and "Edit Customer".

#include "app/customers/api/customer_models.hpp"
#include "app/shared/shell/section_page.hpp"

#include <QCoro/QCoroTask>

#include <optional>

class QStackedLayout;
class QVBoxLayout;

namespace ui {
class CenteredMessage;
class PageFrame;
} // namespace ui

class ShowCustomerPage : public SectionPage {
    Q_OBJECT
public:
    explicit ShowCustomerPage(PageContext context, QWidget* parent = nullptr);

    const std::optional<CustomerRecord>& customer() const { return m_customer; }
    ui::CenteredMessage* message() const { return m_message; }
    QWidget* card() const { return m_card; }

    /// "Edit Customer": `onEdit`, else the edit page as a route of its own.
    void editCustomer();

signals:
    void loaded();

protected:
    void load() override;
    void contextChanged(const PageContext& previous) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> loadCustomer();
    void showCustomer();
    QWidget* buildCard(const CustomerRecord& c);

    std::optional<CustomerRecord> m_customer;
    QStackedLayout* m_stack;
    ui::CenteredMessage* m_message;
    ui::PageFrame* m_frame;
    QWidget* m_card = nullptr;
    bool m_started = false;
    bool m_wideHistory = true;
};
