#pragma once

// The client of the back end's quotations and invoices (/documents). Every
// call takes the session token and the business id first.

#include "app/core/backend/api_errors.hpp"
#include "app/documents/api/documents_models.hpp"

#include <QList>

#include <QCoro/QCoroTask>

class DocumentsApiException : public ApiException {
public:
    explicit DocumentsApiException(QString message, int statusCode = 0)
        : ApiException(std::move(message))
        , m_statusCode(statusCode) {}

    /// The status of the error answer; 0 when there was none.
    int statusCode() const { return m_statusCode; }
    /// The back end's error message, else "Document request failed.".
    static DocumentsApiException fromResponse(const QByteArray& body, int status);

private:
    int m_statusCode;
};

class DocumentsApiClient {
public:
    QString baseUrl() const;

    /// The back end filters: `search`, `type` and `status` are sent trimmed
    /// and only when not empty (the page turns "All Types" and "All Status"
    /// into ""). Newest first.
    QCoro::Task<QList<DocumentRecord>> listDocuments(QString token, QString businessId, QString search,
                                                     QString status, QString type) const;
    QCoro::Task<DocumentRecord> getDocument(QString token, QString businessId, QString documentId) const;
    QCoro::Task<DocumentRecord> createDocument(QString token, QString businessId, DocumentDraft draft) const;
    QCoro::Task<DocumentRecord> updateDocument(QString token, QString businessId, QString documentId,
                                               DocumentDraft draft) const;
    /// Marks the document deleted.
    QCoro::Task<void> deleteDocument(QString token, QString businessId, QString documentId) const;
};
