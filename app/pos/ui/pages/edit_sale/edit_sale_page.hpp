#pragma once

// The form that corrects a recorded sale: the customer's name and phone and
// the payment ledger (add, change, remove payments). The lines, discount
// and tax are shown as they are and sent back unchanged; stored payments
// are prefilled and sent back exactly as read unless the user changes them.

#include "app/pos/api/pos_models.hpp"
#include "app/shared/utils/write_identity.hpp"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

struct AppClients;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace sales {
class BusyButton;
class PaymentRow;
} // namespace sales

class EditSalePage : public QWidget {
    Q_OBJECT
public:
    EditSalePage(QString saleId, QString token, QString businessId, const AppClients* clients,
                 std::function<void()> onCancel, std::function<void()> onSaved, QWidget* parent = nullptr);
    ~EditSalePage() override;

    /// New arguments from the host; a different sale, token or business loads again.
    void setArgs(const QString& saleId, const QString& token, const QString& businessId);

    const std::optional<PosSaleRecord>& sale() const { return m_sale; }
    bool loading() const { return m_loading; }
    bool saving() const { return m_saving; }
    QLineEdit* customerNameInput() const { return m_customerName; }
    QLineEdit* phoneInput() const { return m_phone; }
    QList<sales::PaymentRow*> paymentRows() const { return m_rows; }
    /// The ledger status shown: "Unpaid", "Partial" or "Paid".
    QString ledgerStatus() const;
    double paidTotal() const;

    void addPayment();
    void removePayment(int index);
    /// "Save Changes".
    QCoro::Task<void> save();
    /// "Try Again" after a failed load.
    void reload();

signals:
    void loadFinished();
    void saveFinished();

private:
    QCoro::Task<void> load();
    void hydrate(const PosSaleRecord& sale);
    void showMessage(const QString& title, const QString& message);
    void showSpinner();
    void buildForm(const PosSaleRecord& sale);
    void refreshLedger();
    void refreshTotals();

    QString m_saleId;
    QString m_token;
    QString m_businessId;
    const AppClients* m_clients;
    std::function<void()> m_onCancel;
    std::function<void()> m_onSaved;

    quint64 m_generation = 0;
    bool m_loading = true;
    bool m_saving = false;
    std::optional<PosSaleRecord> m_sale;
    std::optional<QString> m_loadedSaleId;
    ui::WriteIdentity m_saveAttempt;

    QScrollArea* m_scroll = nullptr;
    QLineEdit* m_customerName = nullptr;
    QLineEdit* m_phone = nullptr;
    QList<sales::PaymentRow*> m_rows;
    QWidget* m_ledger = nullptr;
    QVBoxLayout* m_ledgerLayout = nullptr;
    QLabel* m_statusPill = nullptr;
    QWidget* m_totals = nullptr;
    QVBoxLayout* m_totalsLayout = nullptr;
    QPointer<QWidget> m_cancelButton;
    QPointer<sales::BusyButton> m_saveButton;
};
