/*
 * Fetches one customer and then the source suggestions, fills the shared form with both, and sends
 * the edited draft back under the same record id. The load takes a generation number first and
 * compares it after each answer, so an overtaken load leaves the form alone. Saving runs in the
 * base class, which calls missingText() and then send().
 */
#include "app/customers/ui/pages/edit_customer.hpp"

#include "app/customers/ui/pages/customer_form.hpp"

#include <QPointer>

EditCustomerPage::EditCustomerPage(PageContext context, QWidget* parent)
    : CustomerFormPage(std::move(context), QStringLiteral("Edit Customer"), QStringLiteral("Save Changes"), parent) {
    setObjectName(QStringLiteral("editCustomerPage"));
    showLoading();
}

void EditCustomerPage::load() {
    m_started = true;
    QCoro::connect(loadCustomer(), this, [] {});
}

// m_started keeps a context change that arrives before the first load() from starting a load of
// its own.
void EditCustomerPage::contextChanged(const PageContext& previous) {
    // A new token or business reloads through the base; another customer here.
    if (m_started && context().otherRecordInSession(previous)) {
        load();
    }
}

QCoro::Task<void> EditCustomerPage::loadCustomer() {
    const quint64 generation = beginLoad();
    const PageContext ctx = context();
    const QString id = customerId();
    if (!ctx.hasSession() || id.isEmpty()) {
        showMessage(kChooseCustomerText);
        emit loaded();
        co_return;
    }
    showLoading();
    QPointer<EditCustomerPage> self(this);
    try {
        const CustomerRecord customer = co_await ctx.clients->customers.getCustomer(ctx.accessToken, ctx.businessId, id);
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        const QStringList sources = co_await ctx.clients->customers.listSources(ctx.accessToken, ctx.businessId);
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        // The form is touched only once both answers are in, so a failed source request shows its
        // error rather than a half-filled form.
        form()->fill(customer);
        form()->setSourceSuggestions(sources);
        showForm();
    } catch (const std::exception& e) {
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        showMessage(errorText(e));
    }
    emit loaded();
}

QString EditCustomerPage::missingText() const {
    return context().hasSession() && !customerId().isEmpty() ? QString() : kChooseCustomerText;
}

QCoro::Task<void> EditCustomerPage::send(CustomerDraft draft) {
    const PageContext ctx = context();
    co_await ctx.clients->customers.updateCustomer(ctx.accessToken, ctx.businessId, customerId(), std::move(draft));
}
