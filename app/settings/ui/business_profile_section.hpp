#pragma once

// The business profile: logo, default currency, name and contacts, VAT and
// the location PIN switch. Loads once when shown (and on "Retry"), saves all
// its own keys in one partial update, and tells the shell about the saved
// profile.

#include "app/settings/api/settings_models.hpp"
#include "app/settings/ui/settings_page.hpp"
#include "app/settings/ui/settings_widgets.hpp"

#include <QCoro/QCoroTask>

#include <optional>

class QComboBox;

namespace settings_ui {

class LogoBox;

class BusinessProfileSection : public SectionContent {
    Q_OBJECT
public:
    explicit BusinessProfileSection(PageContext context, QWidget* parent = nullptr);

    /// Opens the file dialog over `parent`; `chosen` gets the picked path, and
    /// is not called when nothing is picked or `parent` is gone. Tests may
    /// replace it.
    using LogoPicker = std::function<void(QWidget* parent, std::function<void(QString)> chosen)>;
    static LogoPicker& logoFilePicker();

    QCoro::Task<void> loadSettings();
    QCoro::Task<void> saveForm();
    void resetForm();
    /// Takes the picked file as the logo (size check, shrink).
    void useLogoFile(const QString& path);
    void removeLogo();

    bool loading() const { return m_loading; }
    bool saving() const { return m_saving; }
    bool pinEnabled() const { return m_pinEnabled; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<BusinessSettingsRecord>& loadedSettings() const { return m_loaded; }
    std::optional<QByteArray> logoBytes() const { return m_logoBytes; }
    QString logoName() const { return m_logoName.value_or(QString()); }
    QString initials() const;

    LabeledField* nameField() const { return m_name; }
    LabeledField* websiteField() const { return m_website; }
    LabeledField* emailField() const { return m_email; }
    LabeledField* phoneField() const { return m_phone; }
    LabeledField* addressField() const { return m_address; }
    LabeledField* vatField() const { return m_vat; }
    QComboBox* currencyBox() const { return m_currency; }
    SwitchRow* vatSwitch() const { return m_vatSwitch; }
    SwitchRow* pricesSwitch() const { return m_pricesSwitch; }
    SwitchRow* pinSwitch() const { return m_pinSwitch; }
    QPushButton* changePinButton() const { return m_changePin; }
    QPushButton* saveButton() const { return m_save; }

    /// The PIN switch's handler and the "Change Location PIN" button.
    void handlePinToggle(bool value);
    void showSetPinModal(bool change);
    void showDisablePinModal();

signals:
    void loadFinished();
    void saveFinished();
    void pinChanged();

private:
    QWidget* buildForm();
    void applySettings(const BusinessSettingsRecord& record);
    void refreshState();
    void refreshSwitches();
    QCoro::Task<void> submitPin(std::optional<QString> currentPin, QString newPin, bool enabled);

    bool m_loading = true;
    bool m_saving = false;
    std::optional<QString> m_error;
    std::optional<BusinessSettingsRecord> m_loaded;
    std::optional<QByteArray> m_logoBytes;
    std::optional<QString> m_logoName;
    /// The logo was picked or removed since the last load or save.
    bool m_logoTouched = false;
    bool m_vatEnabled = false;
    bool m_pricesIncludeVat = false;
    bool m_pinEnabled = false;
    RetryIdentity m_identity;

    SectionStates* m_states = nullptr;
    LogoBox* m_logo = nullptr;
    QComboBox* m_currency = nullptr;
    LabeledField* m_name = nullptr;
    LabeledField* m_website = nullptr;
    LabeledField* m_email = nullptr;
    LabeledField* m_phone = nullptr;
    LabeledField* m_address = nullptr;
    LabeledField* m_vat = nullptr;
    SwitchRow* m_vatSwitch = nullptr;
    SwitchRow* m_pricesSwitch = nullptr;
    SwitchRow* m_pinSwitch = nullptr;
    QPushButton* m_changePin = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
};

} // namespace settings_ui
