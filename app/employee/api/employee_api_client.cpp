/*
 * Builds requests for the employee routes, sends them through one shared helper and turns the JSON
 * answers into records or department names. Creating and editing first await a draft with local
 * identity and send it as the body; deleting awaits a separate identity and passes it to the call
 * builder. The client keeps no state, so the token and business id come with the call.
 */
#include "app/employee/api/employee_api_client.hpp"

#include "app/core/backend/api_frame.hpp"
#include "app/core/backend/backend_process_manager.hpp"
#include "app/core/backend/json_reader.hpp"

#include <QJsonDocument>

namespace {

const api::FrameOptions kFrame{.answerLimit = std::chrono::seconds(30)};

// Returns the task without awaiting it. The call is moved on because this function's own parameter
// does not last as long as the request.
QCoro::Task<QJsonObject> send(api::ApiCall call) {
    return api::sendJson<EmployeeApiException>(std::move(call), kFrame);
}

// Id "e1" gives "/employee/e1"; the "/api" seen in the tests' targets is not added here.
QString employeePath(const QString& id) {
    return QStringLiteral("/employee/") + api::segment(id);
}

} // namespace

// Expects {"error":{"message":"..."}}. The status number is ignored, and a wrong type at any level
// leads to the fallback text.
EmployeeApiException EmployeeApiException::fromResponse(const QByteArray& body, int) {
    const QString fallback = QStringLiteral("Employee request failed.");
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject()) {
        return EmployeeApiException(fallback);
    }
    const QJsonValue error = doc.object().value(QLatin1String("error"));
    if (!error.isObject()) {
        return EmployeeApiException(fallback);
    }
    const QJsonValue message = error.toObject().value(QLatin1String("message"));
    if (!message.isString() || message.toString().trimmed().isEmpty()) {
        return EmployeeApiException(fallback);
    }
    // Trimming serves the blank test alone; the message keeps its own outer spaces.
    return EmployeeApiException(message.toString());
}

QString EmployeeApiClient::baseUrl() const {
    return BackendProcessManager::activeApiBaseUrl();
}

QCoro::Task<QList<EmployeeRecord>> EmployeeApiClient::listEmployees(QString token, QString businessId) const {
    const QJsonObject answer = co_await send(api::makeCall("GET", QStringLiteral("/employee"), token, businessId));
    co_return api::readList(answer, "employees", &EmployeeRecord::fromJson);
}

QCoro::Task<QStringList> EmployeeApiClient::listDepartments(QString token, QString businessId) const {
    const QJsonObject answer =
        co_await send(api::makeCall("GET", QStringLiteral("/employee/departments"), token, businessId));
    // Entries that are not text are skipped: ["Sales",1,"Admin"] gives Sales and Admin.
    co_return api::JsonReader(answer).texts("departments");
}

QCoro::Task<EmployeeRecord> EmployeeApiClient::getEmployee(QString token, QString businessId, QString employeeId) const {
    co_return EmployeeRecord::fromJson(co_await send(api::makeCall("GET", employeePath(employeeId), token, businessId)));
}

QCoro::Task<EmployeeRecord> EmployeeApiClient::createEmployee(QString token, QString businessId,
                                                              EmployeeDraft draft) const {
    const EmployeeDraft ready = co_await draft.withLocalIdentity();
    co_return EmployeeRecord::fromJson(
        co_await send(api::makeCall("POST", QStringLiteral("/employee"), token, businessId, ready.toJson())));
}

QCoro::Task<EmployeeRecord> EmployeeApiClient::updateEmployee(QString token, QString businessId, EmployeeDraft draft,
                                                              QString employeeId) const {
    // The employee id travels in the path, as the draft has no field for it.
    const EmployeeDraft ready = co_await draft.withLocalIdentity();
    co_return EmployeeRecord::fromJson(
        co_await send(api::makeCall("PATCH", employeePath(employeeId), token, businessId, ready.toJson())));
}

QCoro::Task<void> EmployeeApiClient::deleteEmployee(QString token, QString businessId, QString employeeId) const {
    const auto identity = co_await EmployeeRequestIdentity::create();
    co_await send(api::deleteCall(employeePath(employeeId), token, businessId, identity));
}
