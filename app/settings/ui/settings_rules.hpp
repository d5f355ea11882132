#pragma once

// The rules of the settings sections that need no widget: currency labels,
// the VAT, e-mail and PIN checks, logo initials and shrinking, the paper
// width, the notification rule groups, the till template checks, the printer
// selector's addresses and the API key texts.

#include <QByteArray>
#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace settings_ui {

// Business profile

inline const QString kDefaultCurrencyLabel = QStringLiteral("UGX - Ugandan shilling");
/// The five currencies offered.
QStringList currencyLabels();
/// The text before the first " - ".
QString currencyCodeOf(const QString& label);
/// 18 gives 18; 7.5 gives 7.5; 16.6667 gives 16.667.
QString _formatPercent(double value);
/// "VK" without words; one word's first letter; else the first two words' first letters.
QString _initials(const QString& businessName);
/// The VAT percentage's message, none when it passes.
std::optional<QString> _validateVatRate(const QString& text, bool vatEnabled);
std::optional<QString> validateEmail(const QString& text);
std::optional<QString> validateRequired(const QString& text);
/// The VAT rate sent: the trimmed text as a number, 0 when it is not one.
double vatRateOf(const QString& text);
inline constexpr qint64 kMaxLogoBytes = 5'242'880;
/// Decoded images wider or taller than 500 px shrink to 500 on the longer side
/// and are sent as PNG; bytes that do not decode come back unchanged.
QByteArray _compressLogo(const QByteArray& bytes);
/// The PIN field's message, none when 4 to 6 digits pass.
std::optional<QString> validatePin(const QString& text);

// Receipt settings

/// 58, 76 or 80; anything else counts as 80.
int effectivePaperWidth(std::optional<int> stored);
/// The logo of the preview: Base64 after the last comma; none when empty or invalid.
std::optional<QByteArray> _decodeLogoData(const QString& text);

// Notification rules

struct NotificationAction {
    QString key;
    QString label;
};
struct NotificationGroup {
    QString key;
    QString label;
    QString description;
    QList<NotificationAction> actions;
};
const QList<NotificationGroup>& notificationGroups();
/// Known rule keys kept, group keys expanded, anything else dropped.
QSet<QString> _normalizeRules(const QStringList& stored);
/// The enabled rules as saved: sorted by character codes.
QStringList sortedRules(const QSet<QString>& rules);

// Till templates

enum class TemplateFieldType { text, number, select, date, image, notes };
TemplateFieldType _templateFieldTypeFromApiValue(const QString& value);
QString templateFieldWire(TemplateFieldType type);
QString templateFieldLabel(TemplateFieldType type);
enum class TemplateFilter { all, standard, custom };
TemplateFilter _templateFilterFromApiValue(const QString& value);
QString templateFilterWire(TemplateFilter filter);

struct TemplateFieldRow {
    QString label;
    TemplateFieldType type = TemplateFieldType::text;
};
/// The form's check: the error toast's text, none when the template can be saved.
/// `fields` receives the rows with a label, trimmed.
std::optional<QString> checkTemplateForm(const QString& name, const QList<TemplateFieldRow>& rows,
                                         QList<TemplateFieldRow>* fields = nullptr);

// Printer selector

enum class PrinterConnectionType { system, bluetooth, network };
PrinterConnectionType _detectConnectionType(const QString& address);
struct PrinterPreset {
    QString label;
    QString url;
};
const QList<PrinterPreset>& bluetoothPresets();
const QList<PrinterPreset>& networkPresets();
bool isPreset(const QList<PrinterPreset>& presets, const QString& url);

/// The selector's fields for a stored printer.
struct SelectorFields {
    PrinterConnectionType type = PrinterConnectionType::system;
    QString btName = QStringLiteral("MPT-II");
    QString btAddress = QStringLiteral("00:11:22:33:44:55");
    QString netIp = QStringLiteral("192.168.1.100");
    QString netPort = QStringLiteral("9100");
    bool customBluetooth = false;
    bool customNetwork = false;
};
SelectorFields initialSelectorFields(const QString& selectedUrl, const QString& selectedName);

struct PrinterChoice {
    QString name;
    QString url;
};
/// "Save Custom Bluetooth": none when the name is blank.
std::optional<PrinterChoice> customBluetoothChoice(const QString& name, const QString& address);
/// "Save Custom Network": none when the IP is blank.
std::optional<PrinterChoice> customNetworkChoice(const QString& ip, const QString& port);

// API keys

/// "Mar 5, 2026" of an ISO 8601 time stamp (read in UTC); empty when unreadable.
QString keyCreatedText(const QString& createdAt);
/// A listed key is active when its `revoked_at` is absent, null or empty.
bool isActiveKey(const QJsonObject& key);
QString keyName(const QJsonObject& key);
bool isPublishableKey(const QJsonObject& key);
/// The sample request for the storefront products.
QString integrationSnippet(const QString& cloudAddress);

} // namespace settings_ui
