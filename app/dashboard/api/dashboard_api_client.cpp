/*
 * Fetches the dashboard's figures for one business and one period. getSummary turns the request
 * into a GET call with its query, awaits the JSON answer and lets DashboardSummary::fromJson read
 * it; DashboardApiException is the error type it hands to the shared sending code.
 */
#include "app/dashboard/api/dashboard_api_client.hpp"

#include "app/core/backend/api_frame.hpp"
#include "app/core/backend/backend_process_manager.hpp"
#include "app/core/backend/json_reader.hpp"

namespace {

const api::FrameOptions kFrame{.answerLimit = std::chrono::seconds(20)};

} // namespace

// The status code plays no part in the message; only the body is looked at.
DashboardApiException DashboardApiException::fromResponse(const QByteArray& body, int) {
    return DashboardApiException(api::errorAnswerMessage(body).value_or(QStringLiteral("Dashboard request failed.")));
}

QString DashboardApiClient::baseUrl() const {
    return BackendProcessManager::activeApiBaseUrl();
}

QCoro::Task<DashboardSummary> DashboardApiClient::getSummary(QString token, QString businessId,
                                                             DashboardPeriodRequest request) const {
    api::ApiCall call = api::makeCall("GET", QStringLiteral("/dashboard/summary"), token, businessId);
    call.query.append({QStringLiteral("period"), request.period});
    // Sent as a calendar day: 23:59 local time on 1 February 2025 becomes start=2025-02-01.
    if (request.start) {
        call.query.append({QStringLiteral("start"), api::localDateText(*request.start, true)});
    }
    if (request.end) {
        call.query.append({QStringLiteral("end"), api::localDateText(*request.end, true)});
    }
    const QJsonObject answer = co_await api::sendJson<DashboardApiException>(call, kFrame);
    co_return DashboardSummary::fromJson(answer);
}
