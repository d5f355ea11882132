/*
 * Runs the two form pages from opening to a finished save. A form's submit signal starts the
 * shared save coroutine, which calls the page's own send for the create or update request and
 * reports the result by toast, signal and callback. The edit page first has to fetch its record,
 * and builds a form once that arrives. Both coroutines can outlive their page, so each checks a
 * guarded pointer after waiting, before it touches a member.
 */
#include "app/documents/ui/pages/new_document.hpp"

#include "app/documents/api/documents_api_client.hpp"
#include "app/documents/ui/document_output.hpp"
#include "app/documents/ui/pages/document_form.hpp"
#include "app/shared/widgets/page_layout.hpp"
#include "app/shared/widgets/page_parts.hpp"
#include "app/shared/widgets/top_toast.hpp"

#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace documents_ui {

QString saveFailureText(const std::exception& failure) {
    if (const auto* documents = dynamic_cast<const DocumentsApiException*>(&failure)) {
        // A status below 1 is left out of the text: "Invalid" with 422 reads "Invalid (422)", with
        // 0 just "Invalid".
        if (documents->statusCode() >= 1) {
            return documents->message() + QStringLiteral(" (") + QString::number(documents->statusCode()) +
                   QLatin1Char(')');
        }
        return documents->message();
    }
    return errorText(failure);
}

// The host owns the form, and m_form merely points to it. The edit page calls this again for each
// loaded document, so a form being replaced must be fetched through form() beforehand.
void DocumentFormPage::setForm(DocumentForm* form, QWidget* host) {
    m_form = form;
    form->setParent(host);
    connect(form, &DocumentForm::cancelled, this, [this] { ui::_cancel(context().onCancel, this); });
    connect(form, &DocumentForm::submitted, this,
            [this](const DocumentDraft& draft) { QCoro::connect(save(draft), this, [] {}); });
}

QCoro::Task<void> DocumentFormPage::save(DocumentDraft draft) {
    // A second submit during a running save ends here without a toast or saveFinished.
    if (m_saving) {
        co_return;
    }
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        showTopToast(this, QStringLiteral("Select a business before saving."), ToastType::error);
        emit saveFinished();
        co_return;
    }
    m_saving = true;
    m_form->setSaving(true);
    // The request id is worked out from the draft's JSON before it is stored in the draft.
    // m_identity is told below whether the attempt failed or succeeded.
    draft.requestId = m_identity.requestIdFor(draft.toJson().toJson());
    QPointer<DocumentFormPage> self(this);
    QString failure;
    bool ok = false;
    try {
        co_await send(draft);
        ok = true;
    } catch (const std::exception& e) {
        failure = saveFailureText(e);
        if (self) {
            m_identity.failed(e);
        }
    }
    // The page may have been destroyed during the request; from here on members are used, so the
    // coroutine must stop.
    if (!self) {
        co_return;
    }
    m_saving = false;
    m_form->setSaving(false);
    if (ok) {
        m_identity.succeeded();
        showTopToast(this, savedText());
        emit saveFinished();
        // The context is read again because it may have changed during the request. The callback
        // comes last, after the page's state is reset and saveFinished is sent.
        if (context().onSaved) {
            context().onSaved();
        }
    } else {
        showTopToast(this, failure, ToastType::error);
        emit saveFinished();
    }
}

// NewDocumentPage

NewDocumentPage::NewDocumentPage(PageContext context, QWidget* parent) : DocumentFormPage(std::move(context), parent) {
    setObjectName(QStringLiteral("newDocumentPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The constructor's parameter was moved into the base class and hides the method of the same
    // name, hence `this->context()`. The two empty values stand where the edit page passes its
    // record and type.
    auto* form = new DocumentForm({QStringLiteral("New Document"), QStringLiteral("Save Document"), this->context(),
                                   std::nullopt, std::nullopt});
    setForm(form, this);
    column->addWidget(form);
}

void NewDocumentPage::contextChanged(const PageContext&) {
    form()->setContext(context());
}

QCoro::Task<DocumentRecord> NewDocumentPage::send(DocumentDraft draft) {
    const PageContext ctx = context();
    co_return co_await ctx.clients->documents.createDocument(ctx.accessToken, ctx.businessId, std::move(draft));
}

// EditDocumentPage

EditDocumentPage::EditDocumentPage(PageContext context, QWidget* parent)
    : DocumentFormPage(std::move(context), parent), m_message(new ui::CenteredMessage) {
    setObjectName(QStringLiteral("editDocumentPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The message is the stack's first page; the form joins it when loadDocument has a record.
    auto* holder = new QWidget(this);
    m_stack = new QStackedLayout(holder);
    m_stack->addWidget(m_message);
    column->addWidget(holder);
}

void EditDocumentPage::load() {
    m_started = true;
    QCoro::connect(loadDocument(), this, [] {});
}

void EditDocumentPage::contextChanged(const PageContext& previous) {
    // Before the first load there is nothing to replace, and load() will read the newest context
    // itself.
    if (m_started && context().otherRecordInSession(previous)) {
        load();
    }
}

QCoro::Task<void> EditDocumentPage::loadDocument() {
    const quint64 generation = beginLoad();
    const PageContext ctx = context();
    const QString id = ctx.recordId.value_or(QString());
    m_message->showLoading();
    m_stack->setCurrentWidget(m_message);
    if (!ctx.hasSession() || id.isEmpty()) {
        m_message->showText(QStringLiteral("Select a document to edit."));
        emit loaded();
        co_return;
    }
    QPointer<EditDocumentPage> self(this);
    try {
        DocumentRecord document = co_await ctx.clients->documents.getDocument(ctx.accessToken, ctx.businessId, id);
        // A reply to an overtaken load is dropped without emitting loaded, so it cannot replace
        // the newer document.
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        m_document = std::move(document);
        if (DocumentForm* old = form()) {
            // The old form leaves the stack at once, but its deletion waits for the event loop.
            m_stack->removeWidget(old);
            old->deleteLater();
        }
        // Each document gets a form of its own.
        auto* fresh = new DocumentForm({QStringLiteral("Edit ") + typeLabel(m_document->documentType),
                                        QStringLiteral("Save Changes"), ctx, m_document, m_document->documentType});
        setForm(fresh, m_stack->parentWidget());
        m_stack->addWidget(fresh);
        m_stack->setCurrentWidget(fresh);
    } catch (const std::exception& e) {
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        m_message->showText(errorText(e));
    }
    emit loaded();
}

QCoro::Task<DocumentRecord> EditDocumentPage::send(DocumentDraft draft) {
    // Needs a loaded document: the form that submits is built after m_document is set.
    const PageContext ctx = context();
    co_return co_await ctx.clients->documents.updateDocument(ctx.accessToken, ctx.businessId, m_document->id,
                                                             std::move(draft));
}

} // namespace documents_ui
