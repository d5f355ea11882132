#pragma once

// The client of the back end's suppliers (/suppliers, /suppliers/:id, and
// the category and payment-term lists). Every call takes the session token
// and the business id first.

#include "app/core/backend/api_errors.hpp"
#include "app/suppliers/api/supplier_models.hpp"

#include <QList>
#include <QStringList>

#include <QCoro/QCoroTask>

class SupplierApiException : public ApiException {
public:
    using ApiException::ApiException;
    /// The back end's error message, else "Supplier request failed.".
    static SupplierApiException fromResponse(const QByteArray& body, int status = 0);
};

class SupplierApiClient {
public:
    QString baseUrl() const;

    QCoro::Task<QList<SupplierRecord>> listSuppliers(QString token, QString businessId) const;
    QCoro::Task<QStringList> listCategories(QString token, QString businessId) const;
    QCoro::Task<QStringList> listPaymentTerms(QString token, QString businessId) const;
    QCoro::Task<SupplierRecord> getSupplier(QString token, QString businessId, QString supplierId) const;
    QCoro::Task<SupplierRecord> createSupplier(QString token, QString businessId, SupplierDraft draft) const;
    QCoro::Task<SupplierRecord> updateSupplier(QString token, QString businessId, SupplierDraft draft,
                                               QString supplierId) const;
    /// Archives the supplier.
    QCoro::Task<void> deleteSupplier(QString token, QString businessId, QString supplierId) const;
};
