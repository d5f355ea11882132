/*
 * Turns the settings and receipt template operations into back end calls and their JSON answers
 * into records. Each method builds a call with the token and business id, passes it through the
 * shared send helper and parses what comes back. Writes first await an identity step and send its
 * result. The client holds no state of its own between calls.
 */
#include "app/settings/api/settings_api_client.hpp"

#include "app/core/backend/api_frame.hpp"
#include "app/core/backend/backend_process_manager.hpp"
#include "app/core/backend/json_reader.hpp"

namespace {

const api::FrameOptions kFrame{.answerLimit = std::chrono::seconds(15)};

// Every call in this client goes through here, so the 15 second answer limit and the
// SettingsApiException type apply to all of them. It returns the task of sendJson directly and is
// no coroutine itself.
QCoro::Task<QJsonObject> send(api::ApiCall call) {
    return api::sendJson<SettingsApiException>(std::move(call), kFrame);
}

QString templatePath(const QString& id) {
    return QStringLiteral("/settings/pos-templates/") + api::segment(id);
}

} // namespace

SettingsApiException SettingsApiException::fromResponse(const QByteArray& body, int) {
    // The fixed text is used when no message can be read from the body. The status code is
    // ignored, so callers can tell failures apart by message only.
    return SettingsApiException(api::errorAnswerMessage(body).value_or(QStringLiteral("Settings request failed.")));
}

QString SettingsApiClient::baseUrl() const {
    return BackendProcessManager::activeApiBaseUrl();
}

QCoro::Task<BusinessSettingsRecord> SettingsApiClient::getSettings(QString token, QString businessId,
                                                                   bool includeLogo) const {
    // The logo is part of the plain path's answer; only leaving it out needs the query.
    const QString path = includeLogo ? QStringLiteral("/settings") : QStringLiteral("/settings?include_logo=false");
    co_return BusinessSettingsRecord::fromJson(co_await send(api::makeCall("GET", path, token, businessId)));
}

QCoro::Task<BusinessSettingsRecord> SettingsApiClient::updateSettings(QString token, QString businessId,
                                                                      BusinessSettingsUpdate update) const {
    // The body is built from `ready`, not from `update`, so the identity step has to finish first.
    // The parameters are taken by value because the coroutine still needs them after it suspends,
    // when the caller's own objects may be gone.
    const BusinessSettingsUpdate ready = co_await update.withLocalIdentity();
    co_return BusinessSettingsRecord::fromJson(
        co_await send(api::makeCall("PATCH", QStringLiteral("/settings"), token, businessId, ready.toJson())));
}

QCoro::Task<QList<POSTemplateRecord>> SettingsApiClient::listPOSTemplates(QString token, QString businessId) const {
    const QJsonObject answer =
        co_await send(api::makeCall("GET", QStringLiteral("/settings/pos-templates"), token, businessId));
    // The list sits under the "templates" key of the answer object, and each entry is parsed by
    // the same fromJson as a single template.
    co_return api::readList(answer, "templates", &POSTemplateRecord::fromJson);
}

QCoro::Task<POSTemplateRecord> SettingsApiClient::createPOSTemplate(QString token, QString businessId,
                                                                    POSTemplateDraft draft) const {
    const POSTemplateDraft ready = co_await draft.withLocalIdentity();
    co_return POSTemplateRecord::fromJson(co_await send(
        api::makeCall("POST", QStringLiteral("/settings/pos-templates"), token, businessId, ready.toJson())));
}

QCoro::Task<POSTemplateRecord> SettingsApiClient::updatePOSTemplate(QString token, QString businessId,
                                                                    POSTemplateDraft draft, QString templateId) const {
    // Same draft type as for creating; the template to change is named by the path alone.
    const POSTemplateDraft ready = co_await draft.withLocalIdentity();
    co_return POSTemplateRecord::fromJson(
        co_await send(api::makeCall("PATCH", templatePath(templateId), token, businessId, ready.toJson())));
}

QCoro::Task<void> SettingsApiClient::deletePOSTemplate(QString token, QString businessId, QString templateId) const {
    // A delete has no draft to carry an identity, so one is created for each call. The answer's
    // content is dropped, and a failure reaches the caller as an exception.
    const auto identity = co_await SettingsRequestIdentity::create();
    co_await send(api::deleteCall(templatePath(templateId), token, businessId, identity));
}
