/*
 * Lists, reads, creates, changes and deletes documents over the back end's HTTP interface, turning
 * JSON answers into DocumentRecord values. Each method builds an ApiCall with the token and
 * business id and passes it to send(), which applies the shared frame options and the exception
 * type of this client. Creating and updating first complete the draft with a local identity, and
 * deleting creates an identity of its own, so these three wait on a step before the request goes
 * out. The client keeps no state between calls.
 */
#include "app/documents/api/documents_api_client.hpp"

#include "app/core/backend/api_frame.hpp"
#include "app/core/backend/backend_process_manager.hpp"
#include "app/core/backend/json_reader.hpp"

namespace {

const api::FrameOptions kFrame{.answerLimit = std::chrono::seconds(20)};

// Not a coroutine itself: it hands on the task of sendJson, and the call is moved in because it is
// not needed here afterwards.
QCoro::Task<QJsonObject> send(api::ApiCall call) {
    return api::sendJson<DocumentsApiException>(std::move(call), kFrame);
}

QString documentPath(const QString& id) {
    return QStringLiteral("/documents/") + api::segment(id);
}

} // namespace

DocumentsApiException DocumentsApiException::fromResponse(const QByteArray& body, int status) {
    return DocumentsApiException(api::errorAnswerMessage(body).value_or(QStringLiteral("Document request failed.")),
                                 status);
}

QString DocumentsApiClient::baseUrl() const {
    return BackendProcessManager::activeApiBaseUrl();
}

// The strings are taken by value because a coroutine can outlive the caller's statement;
// references to temporaries could dangle after the first suspension.
QCoro::Task<QList<DocumentRecord>> DocumentsApiClient::listDocuments(QString token, QString businessId, QString search,
                                                                     QString status, QString type) const {
    api::ApiCall call = api::makeCall("GET", QStringLiteral("/documents"), token, businessId);
    const QList<QPair<QString, QString>> filters{
        {QStringLiteral("search"), search.trimmed()},
        {QStringLiteral("type"), type.trimmed()},
        {QStringLiteral("status"), status.trimmed()},
    };
    // Trimming happened above, so a filter of spaces alone counts as empty and adds no query
    // entry. With all three empty the request has no filter.
    for (const auto& [key, value] : filters) {
        if (!value.isEmpty()) {
            call.query.append({key, value});
        }
    }
    const QJsonObject answer = co_await send(call);
    co_return api::readList(answer, "documents", &DocumentRecord::fromJson, api::ListRule::Lenient);
}

QCoro::Task<DocumentRecord> DocumentsApiClient::getDocument(QString token, QString businessId,
                                                            QString documentId) const {
    // The answer object is read as the document itself, whereas the list is taken from the
    // "documents" key.
    co_return DocumentRecord::fromJson(co_await send(api::makeCall("GET", documentPath(documentId), token, businessId)));
}

QCoro::Task<DocumentRecord> DocumentsApiClient::createDocument(QString token, QString businessId,
                                                               DocumentDraft draft) const {
    // The draft passed in stays as it was; the body is built from the completed copy. toJson gets
    // true here and false in updateDocument, so the two bodies must not be swapped.
    const DocumentDraft ready = co_await draft.withLocalIdentity();
    co_return DocumentRecord::fromJson(
        co_await send(api::makeCall("POST", QStringLiteral("/documents"), token, businessId, ready.toJson(true))));
}

QCoro::Task<DocumentRecord> DocumentsApiClient::updateDocument(QString token, QString businessId, QString documentId,
                                                               DocumentDraft draft) const {
    const DocumentDraft ready = co_await draft.withLocalIdentity();
    co_return DocumentRecord::fromJson(
        co_await send(api::makeCall("PATCH", documentPath(documentId), token, businessId, ready.toJson(false))));
}

QCoro::Task<void> DocumentsApiClient::deleteDocument(QString token, QString businessId, QString documentId) const {
    const auto identity = co_await DocumentRequestIdentity::create();
    // The answer's content is dropped, but awaiting it makes the task finish only after the back
    // end has replied and lets an exception from send() reach the caller.
    co_await send(api::deleteCall(documentPath(documentId), token, businessId, identity));
}
