#pragma once

// One ledger transaction in full: its number, description, reference and
// status; date, type, category, account and counterparty; direction, source
// and the signed amount; the detail texts and three activity tiles; "Cancel"
// and "Edit Transaction". It changes nothing itself.

#include "app/finance/api/finance_models.hpp"
#include "app/shared/widgets/record_pages.hpp"

#include <QCoro/QCoroTask>

class ShowTransactionPage : public RecordPage {
    Q_OBJECT
public:
    static constexpr int kFactsRowFrom = 680;
    static constexpr int kButtonsRowFrom = 560;

    /// The transaction's id is the context's record id.
    explicit ShowTransactionPage(PageContext context, QWidget* parent = nullptr);

    bool loading() const { return m_loading; }
    const std::optional<FinanceTransaction>& record() const { return m_record; }
    void cancel();
    void editTransaction();

protected:
    void load() override { loadTransaction(); }
    void reload() override { loadTransaction(); }
    void goBack() override { cancel(); }

private:
    QCoro::Task<void> loadTransaction();
    QWidget* buildContent(const FinanceTransaction& record);

    bool m_loading = true;
    std::optional<FinanceTransaction> m_record;
};
