#pragma once

// The detail of one sale laid out as a receipt: its facts, customer, lines,
// payments and totals, with printing, a shared PDF invoice, editing and,
// while money is owed, a further payment. Shown by the sales history and
// the orders queue in place of their list.

#include "app/pos/api/pos_models.hpp"
#include "app/shared/utils/write_identity.hpp"

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

struct AppClients;
class QScrollArea;
class QVBoxLayout;

namespace sales {
class BusyButton;
class RecordPaymentDialog;
} // namespace sales

class ShowSalePage : public QWidget {
    Q_OBJECT
public:
    ShowSalePage(QString saleId, QString token, QString businessId, const AppClients* clients,
                 std::function<void()> onEdit, QWidget* parent = nullptr);

    /// New arguments from the host; a different sale, token or business loads again.
    void setArgs(const QString& saleId, const QString& token, const QString& businessId);

    const QString& saleId() const { return m_saleId; }
    /// The sale shown, once loaded.
    const std::optional<PosSaleRecord>& sale() const { return m_sale; }
    /// The centred message shown in place of the sale; empty otherwise.
    const QString& message() const { return m_message; }
    bool loading() const { return m_loading; }
    bool printing() const { return m_printing; }
    bool sharing() const { return m_sharing; }
    bool recording() const { return m_recording; }

    /// A new load of the sale; the page shows its progress until the answer.
    void reloadSale();
    /// "Print Receipt": one print at a time.
    QCoro::Task<void> printReceipt();
    /// "Share PDF": one share at a time.
    QCoro::Task<void> sharePdf();
    /// "Record Payment": the dialog over the window.
    sales::RecordPaymentDialog* showRecordPaymentDialog();
    /// Sends one payment; true when recorded while the page is still shown.
    QCoro::Task<bool> recordPayment(std::function<void()> closeDialog, QString method, QString reference,
                                    double amount);

signals:
    /// The page applied a load's answer (a sale or a message).
    void loadFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> loadSale();
    void rebuild();
    QWidget* buildReceipt(const PosSaleRecord& sale);
    QWidget* buildLines(const PosSaleRecord& sale, bool table);
    void refreshButtons();
    bool narrowLines() const;

    QString m_saleId;
    QString m_token;
    QString m_businessId;
    const AppClients* m_clients;
    std::function<void()> m_onEdit;

    quint64 m_generation = 0;
    bool m_loading = true;
    std::optional<PosSaleRecord> m_sale;
    QString m_message;
    bool m_printing = false;
    bool m_sharing = false;
    bool m_recording = false;
    bool m_builtNarrow = false;
    ui::WriteIdentity m_paymentAttempt;

    QScrollArea* m_scroll = nullptr;
    QPointer<sales::BusyButton> m_print;
    QPointer<sales::BusyButton> m_share;
    QPointer<sales::BusyButton> m_record;
};
