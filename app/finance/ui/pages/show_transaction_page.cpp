#include "app/finance/ui/pages/show_transaction_page.hpp"

#include "app/core/backend/api_errors.hpp"
#include "app/finance/api/finance_api_client.hpp"
#include "app/finance/ui/finance_ledger.hpp"
#include "app/finance/ui/pages/transaction_form_page.hpp"
#include "app/finance/ui/shared_bridge.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/utils/currency_formatter.hpp"
#include "app/shared/widgets/page_controls.hpp"
#include "app/shared/widgets/tint_badge.hpp"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>

#include <cmath>

using namespace finance_ui;

namespace {

const FinanceApiClient kClient;
const QColor kGreen(0x16, 0xA3, 0x4A);

/// A label in small bold muted capitals above its value.
QWidget* metricCell(const QString& label, const QString& value) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("metric"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* caption = mutedLabel(label.toUpper(), 11);
    caption->setFont(AppTheme::font(11, QFont::Bold));
    column->addWidget(caption);
    auto* text = textLabel(value, 13, QFont::Medium);
    text->setWordWrap(true);
    column->addWidget(text);
    return box;
}

QWidget* pairRow(const QString& label, const QString& value, QLabel** valueOut = nullptr, bool bold = false) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(bold ? textLabel(label, 14, QFont::Bold) : mutedLabel(label, 13));
    line->addStretch(1);
    auto* text = textLabel(value, bold ? 14 : 13, bold ? QFont::Bold : QFont::Medium);
    text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(text);
    if (valueOut != nullptr) {
        *valueOut = text;
    }
    return row;
}

QWidget* activityTile(const QString& title, const QString& date, const QString& value, const QColor& valueColor) {
    auto* tile = new QFrame;
    tile->setObjectName(QStringLiteral("activityTile"));
    tile->setStyleSheet(QStringLiteral("QFrame#activityTile { border: 1px solid %1; border-radius: 6px; }")
                            .arg(AppTheme::colors().border.name()));
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(12, 10, 12, 10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(textLabel(title, 13, QFont::Bold));
    texts->addWidget(mutedLabel(date, 12));
    row->addLayout(texts, 1);
    auto* v = textLabel(value, 13, QFont::Bold);
    if (valueColor.isValid()) {
        v->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(valueColor.name()));
    }
    row->addWidget(v);
    return tile;
}

} // namespace

ShowTransactionPage::ShowTransactionPage(PageContext context, QWidget* parent)
    : SectionPage(std::move(context), parent), m_holder(new QVBoxLayout) {
    setObjectName(QStringLiteral("ShowTransactionPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (this->context().standalone) {
        column->addWidget(standaloneTopBar(QStringLiteral("Transaction"), [this] { cancel(); }));
    }
    column->addLayout(m_holder, 1);
    showContent(centredSpinner());
}

void ShowTransactionPage::load() {
    loadTransaction();
}

void ShowTransactionPage::contextChanged(const PageContext& previous) {
    const bool sessionSame =
        previous.accessToken == context().accessToken && previous.businessId == context().businessId;
    if (sessionSame && previous.recordId != context().recordId) {
        loadTransaction();
    }
}

void ShowTransactionPage::showContent(QWidget* content) {
    if (m_content != nullptr) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    m_holder->addWidget(content, 1);
}

QCoro::Task<void> ShowTransactionPage::loadTransaction() {
    const quint64 generation = beginLoad();
    const PageContext ctx = context();
    const QString id = ctx.recordId.value_or(QString());
    m_record.reset();
    if (id.isEmpty() || !ctx.hasSession()) {
        m_loading = false;
        showContent(centredMessage(QStringLiteral("Select a transaction to view.")));
        co_return;
    }
    m_loading = true;
    showContent(centredSpinner());
    QPointer<ShowTransactionPage> self(this);
    try {
        FinanceTransaction record = co_await kClient.getTransaction(ctx.accessToken, ctx.businessId, id);
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        m_loading = false;
        m_record = record;
        if (record.id.isEmpty() && record.transactionNo.isEmpty()) {
            showContent(centredMessage(QStringLiteral("Transaction not found.")));
        } else {
            showContent(new bridge::PageFrame(buildContent(record)));
        }
    } catch (const std::exception& error) {
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        m_loading = false;
        showContent(centredMessage(errorText(error)));
    }
}

QWidget* ShowTransactionPage::buildContent(const FinanceTransaction& t) {
    auto* card = borderedCard();
    auto* column = new QVBoxLayout(card);
    const int pad = window()->width() >= 600 ? 24 : 16;
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(16);

    // Header.
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(textLabel(t.transactionNo, 14, QFont::DemiBold));
    auto* description = mutedLabel(t.description, 13);
    description->setWordWrap(true);
    titles->addWidget(description);
    if (!t.reference.trimmed().isEmpty()) {
        titles->addWidget(mutedLabel(QStringLiteral("Reference ") + t.reference.trimmed(), 12));
    }
    header->addLayout(titles, 1);
    const QString status = t.status.trimmed().isEmpty() ? QStringLiteral("Pending") : t.status.trimmed();
    auto* pill = new TintBadge(status, _statusColor(t.status.trimmed().isEmpty() ? QStringLiteral("Pending") : t.status));
    pill->setObjectName(QStringLiteral("statusPill"));
    header->addWidget(pill, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addWidget(dividerLine());

    column->addWidget(new FactsGrid({
        metricCell(QStringLiteral("Date"), bridge::ordinalDateText(t.transactionDate)),
        metricCell(QStringLiteral("Type"), t.type),
        metricCell(QStringLiteral("Category"), t.category),
        metricCell(QStringLiteral("Account"), t.account),
        metricCell(QStringLiteral("Counterparty"), bridge::emptyDash(t.counterparty)),
    }, kFactsRowFrom));

    // Amount summary.
    auto* summary = new QFrame;
    summary->setObjectName(QStringLiteral("amountSummary"));
    summary->setStyleSheet(QStringLiteral("QFrame#amountSummary { background: %1; border-radius: 6px; }")
                               .arg(AppTheme::colors().surface.name()));
    auto* summaryColumn = new QVBoxLayout(summary);
    summaryColumn->setContentsMargins(16, 14, 16, 14);
    summaryColumn->setSpacing(10);
    summaryColumn->addWidget(pairRow(QStringLiteral("Direction"),
                                     t.amount < 0 ? QStringLiteral("Outflow") : QStringLiteral("Inflow")));
    summaryColumn->addWidget(pairRow(QStringLiteral("Source Module"), _sourceLabel(t.source)));
    summaryColumn->addWidget(pairRow(QStringLiteral("Linked Record"), bridge::emptyDash(t.reference)));
    summaryColumn->addWidget(dividerLine());
    QLabel* amount = nullptr;
    summaryColumn->addWidget(pairRow(QStringLiteral("Transaction Amount"),
                                     (t.amount < 0 ? QStringLiteral("-") : QStringLiteral("+")) +
                                         CurrencyFormatter::activeCurrencyCode() + QLatin1Char(' ') +
                                         bridge::fmt(std::fabs(t.amount)),
                                     &amount, true));
    amount->setObjectName(QStringLiteral("transactionAmount"));
    amount->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;")
                              .arg((t.amount < 0 ? AppTheme::errorColor() : kGreen).name()));
    column->addWidget(summary);
    column->addWidget(dividerLine());

    column->addWidget(sectionTitle(QStringLiteral("Transaction Details")));
    column->addWidget(pairRow(QStringLiteral("Reference / Document No."), bridge::emptyDash(t.reference)));
    column->addWidget(pairRow(QStringLiteral("Customer / Supplier / Staff"), bridge::emptyDash(t.counterparty)));
    column->addWidget(pairRow(QStringLiteral("Description"), bridge::emptyDash(t.description)));
    column->addWidget(pairRow(QStringLiteral("Notes"), bridge::emptyDash(t.notes)));
    column->addWidget(dividerLine());

    column->addWidget(sectionTitle(QStringLiteral("Transaction Activity")));
    column->addWidget(activityTile(QStringLiteral("Transaction created"), bridge::ordinalDateText(t.createdAt),
                                   t.source.isEmpty() ? QStringLiteral("Manual") : _sourceLabel(t.source), {}));
    column->addWidget(activityTile(QStringLiteral("Transaction status"), bridge::ordinalDateText(t.transactionDate),
                                   bridge::emptyDash(t.status), _statusColor(t.status)));
    column->addWidget(activityTile(QStringLiteral("Last updated"), bridge::ordinalDateText(t.updatedAt),
                                   t.transactionNo, {}));

    auto* cancelButton = new ActionButton(QStringLiteral("Cancel"), ActionButton::Kind::secondary);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    auto* edit = new ActionButton(QStringLiteral("Edit Transaction"), ActionButton::Kind::primary);
    edit->setObjectName(QStringLiteral("editButton"));
    cancelButton->setFixedHeight(44);
    edit->setFixedHeight(44);
    connect(cancelButton, &QPushButton::clicked, this, &ShowTransactionPage::cancel);
    connect(edit, &QPushButton::clicked, this, &ShowTransactionPage::editTransaction);
    column->addWidget(new ResponsivePair(cancelButton, edit, kButtonsRowFrom));
    return card;
}

void ShowTransactionPage::cancel() {
    if (context().onBack) {
        context().onBack();
    } else {
        closeRoute(this);
    }
}

void ShowTransactionPage::editTransaction() {
    if (context().onEdit) {
        context().onEdit(QString());
        return;
    }
    PageContext ctx;
    ctx.kind = PageKind::EditTransactionPage;
    ctx.accessToken = context().accessToken;
    ctx.businessId = context().businessId;
    ctx.recordId = context().recordId;
    ctx.standalone = true;
    pushRoute(this, new EditTransactionPage(ctx));
}
