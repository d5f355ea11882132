#pragma once

// The client of the back end's purchase orders (/purchasing). Every call
// takes the session token and the business id first. A broken HTTP exchange
// reaches the caller as the HttpTransportError itself.

#include "app/core/backend/api_errors.hpp"
#include "app/purchasing/api/purchasing_models.hpp"

#include <QList>

#include <QCoro/QCoroTask>

class PurchasingApiException : public ApiException {
public:
    explicit PurchasingApiException(QString message, int statusCode = 0)
        : ApiException(std::move(message))
        , m_statusCode(statusCode) {}

    /// The status of the error answer; 0 when the back end was not reached.
    int statusCode() const { return m_statusCode; }
    /// The back end's error message, else "Purchasing request failed.".
    static PurchasingApiException fromResponse(const QByteArray& body, int status);

private:
    int m_statusCode;
};

class PurchasingApiClient {
public:
    QString baseUrl() const;

    /// Without lines and payments, most recently changed first.
    QCoro::Task<QList<PurchaseOrderRecord>> listPurchases(QString token, QString businessId) const;
    QCoro::Task<PurchaseOrderRecord> getPurchase(QString token, QString businessId, QString purchaseId) const;
    QCoro::Task<PurchaseOrderRecord> createPurchase(QString token, QString businessId, PurchaseDraft draft) const;
    QCoro::Task<PurchaseOrderRecord> updatePurchase(QString token, QString businessId, PurchaseDraft draft,
                                                    QString purchaseId) const;
    /// Marks the order deleted.
    QCoro::Task<void> deletePurchase(QString token, QString businessId, QString purchaseId) const;
    /// Receives the whole order into stock.
    QCoro::Task<PurchaseOrderRecord> receivePurchase(QString token, QString businessId, PurchaseReceiveDraft draft,
                                                     QString purchaseId) const;
};
