/*
 * Holds the page layout and save sequence common to creating and editing a customer, and the page
 * that creates one. A stacked layout shows either the form or a message. A save goes from the
 * form's check through missingText(), the draft and its request id to the virtual send(), then
 * reports by toast and saveFinished. The page may be destroyed while a request runs, so the
 * coroutines hold a QPointer and test it before touching members again.
 */
#include "app/customers/ui/pages/new_customer.hpp"

#include "app/customers/ui/pages/customer_form.hpp"
#include "app/shared/widgets/page_layout.hpp"
#include "app/shared/widgets/page_parts.hpp"
#include "app/shared/widgets/top_toast.hpp"

#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

CustomerFormPage::CustomerFormPage(PageContext context, const QString& title, const QString& saveLabel, QWidget* parent)
    : SectionPage(std::move(context), parent), m_form(new CustomerForm(saveLabel)), m_message(new ui::CenteredMessage) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The parameter `context` hides the method and has already been moved from, so `this->` is
    // needed to read the stored one.
    if (this->context().standalone) {
        auto* bar = new ui::PageTopBar(title, this);
        connect(bar, &ui::PageTopBar::back, this, &CustomerFormPage::cancel);
        column->addWidget(bar);
        setAutoFillBackground(true);
    }
    auto* holder = new QWidget(this);
    m_stack = new QStackedLayout(holder);
    m_stack->addWidget(m_form);
    m_stack->addWidget(m_message);
    column->addWidget(holder, 1);
    connect(m_form, &CustomerForm::cancelRequested, this, &CustomerFormPage::cancel);
    connect(m_form, &CustomerForm::saveRequested, this, [this] { QCoro::connect(save(), this, [] {}); });
}

void CustomerFormPage::showForm() {
    m_stack->setCurrentWidget(m_form);
}

void CustomerFormPage::showMessage(const QString& text) {
    m_message->showText(text);
    m_stack->setCurrentWidget(m_message);
}

void CustomerFormPage::showLoading() {
    m_message->showLoading();
    m_stack->setCurrentWidget(m_message);
}

void CustomerFormPage::cancel() {
    ui::_cancel(context().onCancel, this);
}

QCoro::Task<void> CustomerFormPage::save() {
    // A second call during a save returns without saveFinished; the signal belongs to the save
    // already running.
    if (m_saving) {
        co_return;
    }
    if (const QString problem = m_form->check(); !problem.isEmpty()) {
        showTopToast(this, problem, ToastType::error);
        emit saveFinished();
        co_return;
    }
    if (const QString missing = missingText(); !missing.isEmpty()) {
        showTopToast(this, missing, ToastType::error);
        emit saveFinished();
        co_return;
    }
    m_saving = true;
    m_form->setSaving(true);
    QPointer<CustomerFormPage> self(this);
    CustomerDraft draft = m_form->draft();
    // The JSON is taken before the request id is written into the draft, so the id does not become
    // part of the text it is requested for.
    draft.requestId = m_identity.requestIdFor(draft.toJson().toJson());
    QString failure;
    bool ok = false;
    try {
        co_await send(draft);
        ok = true;
    } catch (const std::exception& e) {
        failure = errorText(e);
        if (self) {
            m_identity.failed(e);
        }
    }
    // The page was left meanwhile: the back end has the change, nothing is shown.
    if (!self) {
        co_return;
    }
    if (ok) {
        m_identity.succeeded();
    }
    // The saving state is cleared before saveFinished and the callbacks, so a listener can start
    // another save and gets a usable form.
    m_saving = false;
    m_form->setSaving(false);
    if (ok) {
        showTopToast(this, savedText());
        emit saveFinished();
        // The callback comes last because it may remove the page; no member is used after it.
        if (context().onSaved) {
            context().onSaved();
        } else {
            // The empty callback keeps a successful save from running the context's onCancel.
            ui::_cancel({}, this);
        }
    } else {
        showTopToast(this, failure, ToastType::error);
        emit saveFinished();
    }
}

NewCustomerPage::NewCustomerPage(PageContext context, QWidget* parent)
    : CustomerFormPage(std::move(context), QStringLiteral("New Customer"), QStringLiteral("Save Customer"), parent) {
    setObjectName(QStringLiteral("newCustomerPage"));
    showForm();
}

void NewCustomerPage::load() {
    QCoro::connect(loadSources(), this, [] {});
}

QCoro::Task<void> NewCustomerPage::loadSources() {
    const quint64 generation = beginLoad();
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        co_return;
    }
    QPointer<NewCustomerPage> self(this);
    try {
        const QStringList sources = co_await ctx.clients->customers.listSources(ctx.accessToken, ctx.businessId);
        // An empty list leaves the current suggestions in place, and so does an answer to an older
        // load.
        if (self && isCurrentLoad(generation) && !sources.isEmpty()) {
            form()->setSourceSuggestions(sources);
        }
    } catch (const std::exception&) {
        // The Source field works without suggestions.
    }
    if (self) {
        emit loaded();
    }
}

QString NewCustomerPage::missingText() const {
    return context().hasSession() ? QString() : QStringLiteral("Sign in and select a business first.");
}

QCoro::Task<void> NewCustomerPage::send(CustomerDraft draft) {
    const PageContext ctx = context();
    co_await ctx.clients->customers.createCustomer(ctx.accessToken, ctx.businessId, std::move(draft));
}
