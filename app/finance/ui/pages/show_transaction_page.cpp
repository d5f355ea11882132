/*
 * Shows one transaction as a read-only card with an edit button. loadTransaction fetches the
 * record named by the page's context, then either puts the card from buildContent in the frame or
 * shows a message in its place. buildContent draws the record it is given from top to bottom:
 * header, facts, amount, details, activity and buttons. The edit button uses the context's
 * callback when there is one and otherwise opens the edit page itself.
 */
#include "app/finance/ui/pages/show_transaction_page.hpp"

#include "app/core/backend/api_errors.hpp"
#include "app/finance/api/finance_api_client.hpp"
#include "app/finance/ui/finance_ledger.hpp"
#include "app/finance/ui/pages/transaction_form_page.hpp"
#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/utils/currency_formatter.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/shared/widgets/page_controls.hpp"
#include "app/shared/widgets/page_layout.hpp"
#include "app/shared/widgets/page_parts.hpp"
#include "app/shared/widgets/table_cells.hpp"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPointer>

#include <cmath>

using namespace finance_ui;

namespace {

const FinanceApiClient kClient;

QWidget* activityTile(const QString& title, const QString& date, const QString& value, ColorRole valueRole) {
    auto* tile = new QFrame;
    // The name is the selector in the style rule below. A QLabel is a QFrame too, so a rule
    // without the name would also reach the labels inside.
    tile->setObjectName(QStringLiteral("activityTile"));
    setBorderRole(tile, ColorRole::border);
    tile->setStyleSheet(QStringLiteral("QFrame#activityTile { border-radius: 6px; }"));
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(12, 10, 12, 10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(textLabel(title, 13, QFont::Bold));
    texts->addWidget(mutedLabel(date, 12));
    row->addLayout(texts, 1);
    auto* v = textLabel(value, 13, QFont::Bold);
    v->setObjectName(QStringLiteral("activityValue"));
    // With none, the label keeps its own colour.
    if (valueRole != ColorRole::none) {
        setTextRole(v, valueRole);
    }
    row->addWidget(v);
    return tile;
}

} // namespace

ShowTransactionPage::ShowTransactionPage(PageContext context, QWidget* parent)
    : RecordPage(std::move(context), QStringLiteral("Transaction"), parent) {
    setObjectName(QStringLiteral("ShowTransactionPage"));
}

QCoro::Task<void> ShowTransactionPage::loadTransaction() {
    // Taken before the checks, so that an earlier request still under way is outdated even when
    // this call ends without one.
    const quint64 generation = beginLoad();
    const PageContext ctx = context();
    const QString id = recordId();
    // Dropped at the start, so an empty id, a record not found or a failed request leaves no
    // earlier record behind.
    m_record.reset();
    if (id.isEmpty() || !ctx.hasSession()) {
        // Needed here because an outdated earlier load returns without touching the flag.
        m_loading = false;
        showMessage(QStringLiteral("Select a transaction to view."));
        co_return;
    }
    m_loading = true;
    showLoading();
    QPointer<ShowTransactionPage> self(this);
    try {
        FinanceTransaction record = co_await kClient.getTransaction(ctx.accessToken, ctx.businessId, id);
        // self comes first, as isCurrentLoad is a member call. An outdated answer is dropped here,
        // before it can replace newer content.
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        m_loading = false;
        // An answer with neither id nor number counts as no record; one of the two is enough to
        // show it.
        if (record.id.isEmpty() && record.transactionNo.isEmpty()) {
            showMessage(QStringLiteral("Transaction not found."));
            co_return;
        }
        m_record = record;
        setFramedContent(buildContent(record));
    } catch (const std::exception& error) {
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        m_loading = false;
        // There are no earlier rows to keep as on the list page, so the error text takes the place
        // of the content.
        showMessage(errorText(error));
    }
}

QWidget* ShowTransactionPage::buildContent(const FinanceTransaction& t) {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("transactionCard"));
    card->setProperty("card", true);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(ui::detailSectionMargins(this));
    column->setSpacing(16);

    // Header.
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(textLabel(t.transactionNo, 14, QFont::DemiBold));
    auto* description = mutedLabel(t.description, 13);
    description->setWordWrap(true);
    titles->addWidget(description);
    // Left out of the header when blank; the reference rows further down stay and use _emptyDash.
    if (!t.reference.trimmed().isEmpty()) {
        titles->addWidget(mutedLabel(QStringLiteral("Reference ") + t.reference.trimmed(), 12));
    }
    header->addLayout(titles, 1);
    // A blank status is shown as Pending. It is replaced before the colour is chosen, so the pill
    // gets the warning colour and not the neutral one an empty text would give.
    const QString status = t.status.trimmed().isEmpty() ? QStringLiteral("Pending") : t.status.trimmed();
    auto* pill = new ui::Badge(status, _statusRole(status));
    pill->setObjectName(QStringLiteral("statusPill"));
    header->addWidget(pill, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addWidget(ui::sectionDivider());

    column->addWidget(new ui::MetricGrid({
                                             {QStringLiteral("Date"), ui::_dateText(t.transactionDate)},
                                             {QStringLiteral("Type"), t.type},
                                             {QStringLiteral("Category"), t.category},
                                             {QStringLiteral("Account"), t.account},
                                             {QStringLiteral("Counterparty"), ui::_emptyDash(t.counterparty)},
                                         },
                                         kFactsRowFrom));

    // Amount summary.
    auto* summary = new QFrame;
    // The name ties the style rule below to this frame, so the two must change together.
    summary->setObjectName(QStringLiteral("amountSummary"));
    setFillRole(summary, ColorRole::surface);
    summary->setStyleSheet(QStringLiteral("QFrame#amountSummary { border-radius: 6px; }"));
    auto* summaryColumn = new QVBoxLayout(summary);
    summaryColumn->setContentsMargins(16, 14, 16, 14);
    summaryColumn->setSpacing(10);
    // Zero counts as inflow, which agrees with the plus sign and success colour of the amount
    // below.
    summaryColumn->addWidget(new ui::SummaryRow(QStringLiteral("Direction"),
                                                t.amount < 0 ? QStringLiteral("Outflow") : QStringLiteral("Inflow"),
                                                false, nullptr, 13));
    summaryColumn->addWidget(new ui::SummaryRow(QStringLiteral("Source Module"), _sourceLabel(t.source), false, nullptr, 13));
    summaryColumn->addWidget(
        new ui::SummaryRow(QStringLiteral("Linked Record"), ui::_emptyDash(t.reference), false, nullptr, 13));
    summaryColumn->addWidget(ui::sectionDivider());
    // Made without a value, which follows in setValue together with a colour that depends on the
    // sign.
    auto* amount = new ui::SummaryRow(QStringLiteral("Transaction Amount"), QString(), true, nullptr, 14);
    amount->setObjectName(QStringLiteral("transactionAmount"));
    // The sign stands before the code, and fabs removes the number's own minus: -1500 with UGX
    // becomes "-UGX 1,500", the form the list shows.
    const QString amountText = (t.amount < 0 ? QStringLiteral("-") : QStringLiteral("+")) +
        CurrencyFormatter::activeCurrencyCode() + QLatin1Char(' ') + ui::_fmt(std::fabs(t.amount));
    // An outflow takes the theme's own error colour.
    amount->setValue(amountText, t.amount < 0 ? ColorRole::error : ColorRole::success);
    summaryColumn->addWidget(amount);
    column->addWidget(summary);
    column->addWidget(ui::sectionDivider());

    column->addWidget(ui::sectionTitle(QStringLiteral("Transaction Details")));
    column->addWidget(new ui::SummaryRow(QStringLiteral("Reference / Document No."), ui::_emptyDash(t.reference), false,
                                         nullptr, 13));
    column->addWidget(new ui::SummaryRow(QStringLiteral("Customer / Supplier / Staff"), ui::_emptyDash(t.counterparty),
                                         false, nullptr, 13));
    column->addWidget(
        new ui::SummaryRow(QStringLiteral("Description"), ui::_emptyDash(t.description), false, nullptr, 13));
    column->addWidget(new ui::SummaryRow(QStringLiteral("Notes"), ui::_emptyDash(t.notes), false, nullptr, 13));
    column->addWidget(ui::sectionDivider());

    column->addWidget(ui::sectionTitle(QStringLiteral("Transaction Activity")));
    column->addWidget(activityTile(QStringLiteral("Transaction created"), ui::_dateText(t.createdAt),
                                   t.source.isEmpty() ? QStringLiteral("Manual") : _sourceLabel(t.source), ColorRole::none));
    // The date is the transaction's own date, not the time of a status change. The colour comes
    // from _statusRole, as for the pill.
    column->addWidget(activityTile(QStringLiteral("Transaction status"), ui::_dateText(t.transactionDate),
                                   ui::_emptyDash(t.status), _statusRole(t.status)));
    column->addWidget(
        activityTile(QStringLiteral("Last updated"), ui::_dateText(t.updatedAt), t.transactionNo, ColorRole::none));

    auto* cancelButton = new ui::ActionButton(QStringLiteral("Cancel"), ui::ButtonKind::secondary);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    auto* edit = new ui::ActionButton(QStringLiteral("Edit Transaction"), ui::ButtonKind::primary);
    edit->setObjectName(QStringLiteral("editButton"));
    connect(cancelButton, &QPushButton::clicked, this, &ShowTransactionPage::cancel);
    connect(edit, &QPushButton::clicked, this, &ShowTransactionPage::editTransaction);
    column->addWidget(new ui::ButtonRow(cancelButton, edit, kButtonsRowFrom));
    return card;
}

void ShowTransactionPage::cancel() {
    ui::_cancel(context().onBack, this);
}

void ShowTransactionPage::editTransaction() {
    // The callback gets an empty id here, unlike on the list page, which passes the row's id, so
    // it cannot learn the record from this argument.
    if (context().onEdit) {
        context().onEdit(QString());
        return;
    }
    // The edit page gets a new context with the session and record id. This page's callbacks are
    // not copied, and standalone is set because the page is pushed directly.
    PageContext ctx;
    ctx.kind = PageKind::EditTransactionPage;
    ctx.accessToken = context().accessToken;
    ctx.businessId = context().businessId;
    ctx.recordId = context().recordId;
    ctx.standalone = true;
    pushRoute(this, new EditTransactionPage(ctx));
}
