#pragma once

// The client of the dashboard summary (GET /dashboard/summary).

#include "app/core/backend/api_errors.hpp"
#include "app/dashboard/api/dashboard_models.hpp"

#include <QCoro/QCoroTask>

class DashboardApiException : public ApiException {
public:
    using ApiException::ApiException;
    /// The back end's error message, else "Dashboard request failed.".
    static DashboardApiException fromResponse(const QByteArray& body, int status = 0);
};

class DashboardApiClient {
public:
    QString baseUrl() const;

    /// Sends `period` always, and `start` and `end` (local calendar days,
    /// "YYYY-MM-DD") when the request holds them.
    QCoro::Task<DashboardSummary> getSummary(QString token, QString businessId, DashboardPeriodRequest request) const;
};
