#pragma once

// The client of the back end's customers (GET/POST /customers, GET/PATCH/
// DELETE /customers/:id, GET /customers/sources). Every call takes the
// session token and the business id first.

#include "app/core/backend/api_errors.hpp"
#include "app/customers/api/customer_models.hpp"

#include <QList>
#include <QStringList>

#include <QCoro/QCoroTask>

class CustomerApiException : public ApiException {
public:
    using ApiException::ApiException;
    /// The back end's error message, else "Customer request failed.".
    static CustomerApiException fromResponse(const QByteArray& body, int status = 0);
};

class CustomerApiClient {
public:
    QString baseUrl() const;

    QCoro::Task<QList<CustomerRecord>> listCustomers(QString token, QString businessId) const;
    QCoro::Task<QStringList> listSources(QString token, QString businessId) const;
    QCoro::Task<CustomerRecord> getCustomer(QString token, QString businessId, QString customerId) const;
    QCoro::Task<CustomerRecord> createCustomer(QString token, QString businessId, CustomerDraft draft) const;
    QCoro::Task<CustomerRecord> updateCustomer(QString token, QString businessId, QString customerId,
                                               CustomerDraft draft) const;
    /// Archives the customer.
    QCoro::Task<void> deleteCustomer(QString token, QString businessId, QString customerId) const;
};
