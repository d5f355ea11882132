#pragma once

// The client of the back end's business settings (/settings) and till
// templates (/settings/pos-templates). Every call takes the session token
// and the business id first.

#include "app/core/backend/api_errors.hpp"
#include "app/settings/api/settings_models.hpp"

#include <QList>

#include <QCoro/QCoroTask>

class SettingsApiException : public ApiException {
public:
    using ApiException::ApiException;
    /// The back end's error message, else "Settings request failed.".
    static SettingsApiException fromResponse(const QByteArray& body, int status = 0);
};

class SettingsApiClient {
public:
    QString baseUrl() const;

    /// Without the logo data ("/settings?include_logo=false") when
    /// `includeLogo` is false.
    QCoro::Task<BusinessSettingsRecord> getSettings(QString token, QString businessId, bool includeLogo = true) const;
    /// Sends only the update's set keys; gives the whole stored settings.
    QCoro::Task<BusinessSettingsRecord> updateSettings(QString token, QString businessId,
                                                       BusinessSettingsUpdate update) const;
    QCoro::Task<QList<POSTemplateRecord>> listPOSTemplates(QString token, QString businessId) const;
    QCoro::Task<POSTemplateRecord> createPOSTemplate(QString token, QString businessId, POSTemplateDraft draft) const;
    QCoro::Task<POSTemplateRecord> updatePOSTemplate(QString token, QString businessId, POSTemplateDraft draft,
                                                     QString templateId) const;
    QCoro::Task<void> deletePOSTemplate(QString token, QString businessId, QString templateId) const;
};
