#pragma once

// The client of the back end's sales (/pos/sales): the till's new sales, the
// sales history, one sale, its update, payments, status and deletion. Every
// call takes the session token and the business id first.

#include "app/core/backend/api_errors.hpp"
#include "app/core/backend/request_identity.hpp"
#include "app/pos/api/pos_models.hpp"

#include <QList>

#include <QCoro/QCoroTask>

class PosApiException : public ApiException {
public:
    using ApiException::ApiException;
    /// The first non-empty text of: the error object's "message", "error"
    /// itself, the top-level "message"; else the body when it has 1 to 199
    /// characters; else "POS request failed (HTTP <status>).".
    static PosApiException fromResponse(const QByteArray& body, int status);
};

class PosApiClient {
public:
    QString baseUrl() const;

    /// The 250 most recent sales, newest first, without lines and payments.
    QCoro::Task<QList<PosSaleRecord>> listSales(QString token, QString businessId) const;
    QCoro::Task<PosSaleRecord> getSale(QString token, QString businessId, QString saleId) const;
    QCoro::Task<PosSaleRecord> createSale(QString token, QString businessId, PosSaleDraft draft) const;
    /// Replaces the sale's customer, discount, tax, price mode and payments.
    QCoro::Task<PosSaleRecord> updateSale(QString token, QString businessId, PosSaleUpdateDraft draft,
                                          QString saleId) const;
    /// Marks the sale "Completed" (an online order delivered).
    QCoro::Task<void> updateSaleStatus(QString token, QString businessId, QString saleId) const;
    QCoro::Task<PosSaleRecord> recordSalePayment(QString token, QString businessId, PosSalePaymentDraft draft,
                                                 QString saleId) const;
    /// Puts the sale's stock back and deletes it for good.
    QCoro::Task<void> deleteSale(QString token, QString businessId, QString saleId) const;
    /// The same with a given identity: a delete retried after a lost answer
    /// sends its first request id again.
    QCoro::Task<void> deleteSale(QString token, QString businessId, QString saleId, RequestIdentity identity) const;
};
