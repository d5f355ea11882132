#pragma once

// One purchase order: its number, supplier, status, dates, units, payment
// state and money summary, its lines, payments and activity, and the
// actions edit, share as PDF, print on the receipt printer and receive into
// stock (with serial entry for serial lines).

#include "app/purchasing/api/purchasing_models.hpp"
#include "app/settings/api/settings_models.hpp"
#include "app/shared/shell/section_page.hpp"
#include "app/shared/utils/write_identity.hpp"

#include <QPointer>

#include <QCoro/QCoroTask>

#include <optional>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace ui {
class ActionButton;
} // namespace ui

namespace purchasing_ui {
class PageStates;
class ReceiveDialog;
}

class ShowPurchasePage : public SectionPage {
    Q_OBJECT
public:
    explicit ShowPurchasePage(PageContext context, QWidget* parent = nullptr);
    ~ShowPurchasePage() override;

    bool loading() const { return m_loading; }
    const std::optional<PurchaseOrderRecord>& order() const { return m_order; }
    /// The text shown in place of the order, if any.
    QString messageText() const;
    QWidget* content() const { return m_content; }

    ui::ActionButton* editButton() const { return m_edit; }
    ui::ActionButton* shareButton() const { return m_share; }
    ui::ActionButton* printButton() const { return m_print; }
    ui::ActionButton* receiveButton() const { return m_receive; }

    QCoro::Task<void> loadPurchase();
    void editPurchase();
    QCoro::Task<void> printThermal();
    QCoro::Task<void> sharePdf();
    /// Opens the receive dialog; its request goes out at each Receive, and
    /// the dialog stays until the receipt went through.
    void receivePurchase();
    QCoro::Task<void> submitReceipt(PurchaseReceiveDraft draft);
    QCoro::Task<std::optional<BusinessSettingsRecord>> loadBusinessSettings();

    /// "-" without a date, else day, month abbreviation and year (5 Jan 2025)
    /// of the time as read.
    static QString dateLabel(const std::optional<QDateTime>& date);

protected:
    void load() override;
    void contextChanged(const PageContext& previous) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showState();
    void buildOrder();
    QWidget* buildHeader(const PurchaseOrderRecord& order);
    QWidget* buildSummary(const PurchaseOrderRecord& order, bool wide);
    QWidget* buildLines(const PurchaseOrderRecord& order, bool wide);
    QWidget* buildPayments(const PurchaseOrderRecord& order, bool wide);
    QWidget* buildActivity(const PurchaseOrderRecord& order);
    QWidget* buildActions(const PurchaseOrderRecord& order);
    void refreshButtons();

    bool m_loading = true;
    bool m_receiving = false;
    bool m_printing = false;
    bool m_sharing = false;
    std::optional<QString> m_error;
    std::optional<PurchaseOrderRecord> m_order;
    ui::WriteIdentity m_receiveAttempt;
    /// The receive dialog while it is open (it lives over the window).
    QPointer<purchasing_ui::ReceiveDialog> m_receiveDialog;
    int m_builtWide = -1;

    purchasing_ui::PageStates* m_states = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_cardLayout = nullptr;
    ui::ActionButton* m_edit = nullptr;
    ui::ActionButton* m_share = nullptr;
    ui::ActionButton* m_print = nullptr;
    ui::ActionButton* m_receive = nullptr;
};
