/*
 * Holds the decisions behind the settings forms as free functions without widgets: typed text is
 * checked and turned into values, and stored values are turned back into choices and display text.
 * Validators return an empty optional for good input and otherwise the message to show, whereas
 * parsers and choice builders return an empty optional when there is nothing usable. Unknown
 * stored words for template types and filters fall back to a default. Addresses made by the custom
 * printer builders can be taken apart again by initialSelectorFields. The tables are static, built
 * at first use and returned by reference.
 */
#include "app/settings/ui/settings_rules.hpp"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace settings_ui {

QStringList currencyLabels() {
    return {kDefaultCurrencyLabel, QStringLiteral("USD - US dollar"), QStringLiteral("KES - Kenyan shilling"),
            QStringLiteral("TZS - Tanzanian shilling"), QStringLiteral("RWF - Rwandan franc")};
}

QString currencyCodeOf(const QString& label) {
    // The code is what stands before the first spaced dash: "USD - US dollar" has it at position 3
    // and gives "USD". A label without one is taken to be a bare code and returned whole.
    const qsizetype dash = label.indexOf(QStringLiteral(" - "));
    return dash < 0 ? label : label.left(dash);
}

QString _formatPercent(double value) {
    // Whole numbers are printed without a decimal part, so 18.0 gives "18". Infinity equals its
    // own trunc, and converting it to an integer is undefined, hence the isfinite test.
    if (std::isfinite(value) && value == std::trunc(value)) {
        return QString::number(static_cast<qint64>(value));
    }
    // Other values are rounded to three places and then lose their trailing zeros: 7.25 becomes
    // "7.250" and then "7.25". The point always stops the loop, so 100.0001 goes from "100.000" to
    // "100." and ends as "100", not "1". A tiny negative value would end as "-0", which the last
    // line turns into "0".
    QString text = QString::number(value, 'f', 3);
    while (text.endsWith(QLatin1Char('0'))) {
        text.chop(1);
    }
    if (text.endsWith(QLatin1Char('.'))) {
        text.chop(1);
    }
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

QString _initials(const QString& businessName) {
    // Runs of blanks count as one separator. "Kampala Hardware" gives "KH", a third word is
    // ignored, and a single word gives one letter. A blank name gets the fixed pair of letters.
    const QStringList words = businessName.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        return QStringLiteral("VK");
    }
    if (words.size() == 1) {
        return words[0].left(1).toUpper();
    }
    return (words[0].left(1) + words[1].left(1)).toUpper();
}

namespace {

std::optional<double> decimalOf(const QString& text) {
    static const QRegularExpression decimal(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
    const QString trimmed = text.trimmed();
    if (!decimal.match(trimmed).hasMatch()) {
        return std::nullopt;
    }
    return trimmed.toDouble();
}

} // namespace

std::optional<QString> _validateVatRate(const QString& text, bool vatEnabled) {
    // A blank rate is accepted only while VAT is off. Text that is there gets checked even then,
    // so "abc" is refused in both states.
    if (!vatEnabled && text.trimmed().isEmpty()) {
        return std::nullopt;
    }
    const std::optional<double> value = decimalOf(text);
    if (!value) {
        return QStringLiteral("Enter a valid percentage");
    }
    // Both ends are allowed: 0 and 100 pass, while "-1" and "100.5" are readable numbers and get
    // this message rather than the one above.
    if (*value < 0 || *value > 100) {
        return QStringLiteral("Use a value from 0 to 100");
    }
    return std::nullopt;
}

std::optional<QString> validateEmail(const QString& text) {
    const QString trimmed = text.trimmed();
    // Blank text passes, which lets the field stay empty; other text needs an @ sign.
    if (trimmed.isEmpty() || trimmed.contains(QLatin1Char('@'))) {
        return std::nullopt;
    }
    return QStringLiteral("Enter a valid email");
}

std::optional<QString> validateRequired(const QString& text) {
    if (text.trimmed().isEmpty()) {
        return QStringLiteral("Required");
    }
    return std::nullopt;
}

double vatRateOf(const QString& text) {
    // Text that is not a number counts as 0. The range is not checked here, so _validateVatRate
    // has to come first.
    return decimalOf(text).value_or(0);
}

QByteArray _compressLogo(const QByteArray& bytes) {
    QImage image;
    // Bytes that Qt cannot read as an image are handed back unchanged, as they are when writing
    // the PNG fails below, so the caller receives its own data and not an empty result.
    if (!image.loadFromData(bytes) || image.isNull()) {
        return bytes;
    }
    // The longer side is brought down to 500 and the other follows in proportion: 1000 x 400
    // becomes 500 x 200. A square such as 600 x 600 takes the height branch and gives 500 x 500.
    // Smaller images keep their size but are still written anew as PNG.
    if (image.width() > 500 || image.height() > 500) {
        image = image.width() > image.height() ? image.scaledToWidth(500, Qt::SmoothTransformation)
                                               : image.scaledToHeight(500, Qt::SmoothTransformation);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || png.isEmpty()) {
        return bytes;
    }
    return png;
}

std::optional<QString> validatePin(const QString& text) {
    if (text.trimmed().isEmpty()) {
        return QStringLiteral("PIN is required");
    }
    // Blanks at either end do not count towards the four.
    if (text.trimmed().size() < 4) {
        return QStringLiteral("Must be at least 4 digits");
    }
    return std::nullopt;
}

int effectivePaperWidth(std::optional<int> stored) {
    // A missing width and one other than 58, 76 or 80 both give 80, so callers always receive one
    // of these three.
    if (stored && (*stored == 58 || *stored == 76 || *stored == 80)) {
        return *stored;
    }
    return 80;
}

std::optional<QByteArray> _decodeLogoData(const QString& text) {
    QString data = text.trimmed();
    if (data.isEmpty()) {
        return std::nullopt;
    }
    // In a data URL the payload follows the comma, so "data:image/png;base64,aGk=" is cut to
    // "aGk=". The comma is not part of the Base64 alphabet, so plain Base64 text has none and is
    // used whole.
    const qsizetype comma = data.lastIndexOf(QLatin1Char(','));
    if (comma >= 0) {
        data = data.mid(comma + 1);
    }
    // Without the abort option Qt skips characters outside the alphabet and would return bytes
    // even for damaged text. Here such text gives no logo, as does a payload that decodes to
    // nothing.
    const auto decoded =
        QByteArray::fromBase64Encoding(data.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        return std::nullopt;
    }
    return decoded.decoded;
}

const QList<NotificationGroup>& notificationGroups() {
    static const QList<NotificationGroup> groups = {
        {"sales", "Sales", "New sales, edited sales, cancelled sales, and payments.",
         {{"sales.created", "Sale created"},
          {"sales.edited", "Sale edited"},
          {"sales.deleted", "Sale deleted"},
          {"sales.payment_recorded", "Payment recorded"},
          {"sales.credit_due", "Credit balance due"}}},
        {"purchasing", "Purchase Orders", "Created purchase orders, edits, received stock, and vendor payments.",
         {{"purchasing.created", "Purchase created"},
          {"purchasing.edited", "Purchase edited"},
          {"purchasing.received", "Stock received"},
          {"purchasing.deleted", "Purchase deleted"},
          {"purchasing.payment_recorded", "Supplier payment"}}},
        {"stock", "Stock", "Low stock alerts, restocks, imports, and item changes.",
         {{"stock.low_stock", "Low stock"},
          {"stock.created", "Item created"},
          {"stock.edited", "Item edited"},
          {"stock.restocked", "Restocked"},
          {"stock.imported", "Bulk import"},
          {"stock.deleted", "Item deleted"}}},
        {"finance", "Finance", "New transactions, overdue amounts, ledger updates, and deleted records.",
         {{"finance.transaction_created", "Transaction added"},
          {"finance.transaction_edited", "Transaction edited"},
          {"finance.transaction_deleted", "Transaction deleted"},
          {"finance.backfill_completed", "Ledger sync done"}}},
        {"contacts", "Customers & Suppliers", "Created profiles, edits, balances, and contact changes.",
         {{"customers.created", "Customer created"},
          {"customers.edited", "Customer edited"},
          {"customers.deleted", "Customer deleted"},
          {"suppliers.created", "Supplier created"},
          {"suppliers.edited", "Supplier edited"},
          {"suppliers.deleted", "Supplier deleted"}}},
        {"settings", "Settings", "Business profile, templates, receipt setup, and driver changes.",
         {{"settings.business_updated", "Business updated"},
          {"settings.template_created", "Template created"},
          {"settings.template_edited", "Template edited"},
          {"settings.template_deleted", "Template deleted"}}},
    };
    return groups;
}

QSet<QString> _normalizeRules(const QStringList& stored) {
    QSet<QString> rules;
    for (const QString& text : stored) {
        for (const NotificationGroup& group : notificationGroups()) {
            for (const NotificationAction& action : group.actions) {
                // A stored group key stands for all the actions in its group, so "stock" expands
                // to its six. An action key stands for itself, and text that matches neither is
                // dropped. The set absorbs overlaps: "stock" together with "stock.created" still
                // gives six.
                if (text == group.key || text == action.key) {
                    rules.insert(action.key);
                }
            }
        }
    }
    return rules;
}

QStringList sortedRules(const QSet<QString>& rules) {
    QStringList list(rules.begin(), rules.end());
    // A QSet has no fixed order, so the list is sorted to make equal sets give equal lists. The
    // comparison goes by character codes and does not depend on the user's language.
    std::sort(list.begin(), list.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    return list;
}

TemplateFieldType _templateFieldTypeFromApiValue(const QString& value) {
    if (value == QLatin1String("number")) {
        return TemplateFieldType::number;
    }
    if (value == QLatin1String("select")) {
        return TemplateFieldType::select;
    }
    if (value == QLatin1String("date")) {
        return TemplateFieldType::date;
    }
    if (value == QLatin1String("image")) {
        return TemplateFieldType::image;
    }
    if (value == QLatin1String("notes")) {
        return TemplateFieldType::notes;
    }
    // An unknown or empty word is treated as a text field. For the words templateFieldWire writes,
    // the two functions undo each other.
    return TemplateFieldType::text;
}

QString templateFieldWire(TemplateFieldType type) {
    switch (type) {
    case TemplateFieldType::number: return QStringLiteral("number");
    case TemplateFieldType::select: return QStringLiteral("select");
    case TemplateFieldType::date: return QStringLiteral("date");
    case TemplateFieldType::image: return QStringLiteral("image");
    case TemplateFieldType::notes: return QStringLiteral("notes");
    case TemplateFieldType::text: break;
    }
    return QStringLiteral("text");
}

QString templateFieldLabel(TemplateFieldType type) {
    QString wire = templateFieldWire(type);
    // templateFieldWire does not return an empty string, so there is a first character to change:
    // "notes" becomes "Notes".
    wire[0] = wire[0].toUpper();
    return wire;
}

TemplateFilter _templateFilterFromApiValue(const QString& value) {
    if (value == QLatin1String("standard")) {
        return TemplateFilter::standard;
    }
    if (value == QLatin1String("custom")) {
        return TemplateFilter::custom;
    }
    // An unknown word shows all templates rather than none.
    return TemplateFilter::all;
}

QString templateFilterWire(TemplateFilter filter) {
    switch (filter) {
    case TemplateFilter::standard: return QStringLiteral("standard");
    case TemplateFilter::custom: return QStringLiteral("custom");
    case TemplateFilter::all: break;
    }
    return QStringLiteral("all");
}

std::optional<QString> checkTemplateForm(const QString& name, const QList<TemplateFieldRow>& rows,
                                         QList<TemplateFieldRow>* fields) {
    QList<TemplateFieldRow> candidates;
    // Rows with a blank label are dropped without a message, and the labels of the others are
    // trimmed.
    for (const TemplateFieldRow& row : rows) {
        if (!row.label.trimmed().isEmpty()) {
            candidates.append({row.label.trimmed(), row.type});
        }
    }
    // The caller gets the cleaned rows even when a check below fails, so the returned message, not
    // this list, tells whether the form may be saved. Null is allowed for callers that want the
    // check alone.
    if (fields != nullptr) {
        *fields = candidates;
    }
    if (name.trimmed().isEmpty()) {
        return QStringLiteral("Template name is required.");
    }
    if (candidates.isEmpty()) {
        return QStringLiteral("Add at least one field.");
    }
    // The names are in lower case because the label is lowered before the search. " Unit Price "
    // is trimmed to "Unit Price", matches "unit price" and is refused, with the message quoting
    // the label as typed. Only a whole label counts, so "Price note" passes.
    static const QStringList builtIn = {"quantity", "qty", "price", "unit price", "unit_price", "item price", "cost"};
    for (const TemplateFieldRow& field : candidates) {
        if (builtIn.contains(field.label.toLower())) {
            return QLatin1Char('"') + field.label + QStringLiteral("\" is already included by default on all orders.");
        }
    }
    return std::nullopt;
}

PrinterConnectionType _detectConnectionType(const QString& address) {
    // The type is told by the prefix alone, and the comparison is case-sensitive. An empty address
    // or one with another prefix belongs to a system printer.
    if (address.startsWith(QLatin1String("bt://")) || address.startsWith(QLatin1String("bluetooth:"))) {
        return PrinterConnectionType::bluetooth;
    }
    if (address.startsWith(QLatin1String("tcp://")) || address.startsWith(QLatin1String("net://"))) {
        return PrinterConnectionType::network;
    }
    return PrinterConnectionType::system;
}

const QList<PrinterPreset>& bluetoothPresets() {
    static const QList<PrinterPreset> presets = {
        {"MPT-II (58mm Mobile Bluetooth)", "bt://MPT-II"},
        {"RongTa RPP02N (Bluetooth Thermal)", "bt://RPP02N"},
        {"POS-5802 / POS-58 (Mini Bluetooth)", "bt://POS-5802"},
        {"Xprinter Bluetooth (XP-58 / XP-80)", "bt://Xprinter"},
        {"ZJiang ZJ-5802 (Bluetooth POS)", "bt://ZJ-5802"},
        {"Sunmi Handheld POS Wireless", "bt://Sunmi"},
    };
    return presets;
}

const QList<PrinterPreset>& networkPresets() {
    static const QList<PrinterPreset> presets = {
        {"Default LAN Thermal (192.168.1.100:9100)", "tcp://192.168.1.100:9100"},
        {"POS Counter Thermal (192.168.1.200:9100)", "tcp://192.168.1.200:9100"},
        {"Kitchen Thermal (192.168.1.150:9100)", "tcp://192.168.1.150:9100"},
        {"Subnet 0 Thermal (192.168.0.100:9100)", "tcp://192.168.0.100:9100"},
        {"Office LAN Thermal (10.0.0.100:9100)", "tcp://10.0.0.100:9100"},
    };
    return presets;
}

bool isPreset(const QList<PrinterPreset>& presets, const QString& url) {
    return std::any_of(presets.begin(), presets.end(), [&](const PrinterPreset& p) { return p.url == url; });
}

SelectorFields initialSelectorFields(const QString& selectedUrl, const QString& selectedName) {
    SelectorFields fields;
    // The type decides which group of fields is filled. For a system printer, and so for an empty
    // address, they keep their initial values.
    fields.type = _detectConnectionType(selectedUrl);
    if (fields.type == PrinterConnectionType::bluetooth) {
        static const QRegularExpression head(QStringLiteral("^(bt|bluetooth)://"));
        QString address = selectedUrl;
        address.remove(head);
        fields.btName = selectedName.isEmpty() ? QStringLiteral("MPT-II") : selectedName;
        // An address with nothing after its prefix gets the sample value, so the field is not left
        // empty.
        fields.btAddress = address.isEmpty() ? QStringLiteral("00:11:22:33:44:55") : address;
        fields.customBluetooth = !selectedUrl.isEmpty() && !isPreset(bluetoothPresets(), selectedUrl);
    } else if (fields.type == PrinterConnectionType::network) {
        static const QRegularExpression head(QStringLiteral("^(tcp|net)://"));
        QString rest = selectedUrl;
        rest.remove(head);
        // The rest splits into host and port: "printer:9101" gives both, while "printer" alone has
        // one part and gets port 9100. value(0) gives an empty string when there is no such part,
        // and an empty host is replaced by the default.
        const QStringList parts = rest.split(QLatin1Char(':'));
        fields.netIp = parts.value(0).isEmpty() ? QStringLiteral("192.168.1.100") : parts.value(0);
        fields.netPort = parts.size() >= 2 ? parts[1] : QStringLiteral("9100");
        // An address that is not among the presets opens the custom panel, so what the user
        // entered by hand can be seen and changed again.
        fields.customNetwork = !selectedUrl.isEmpty() && !isPreset(networkPresets(), selectedUrl);
    }
    return fields;
}

std::optional<PrinterChoice> customBluetoothChoice(const QString& name, const QString& address) {
    const QString trimmedName = name.trimmed();
    const QString trimmedAddress = address.trimmed();
    if (trimmedName.isEmpty()) {
        return std::nullopt;
    }
    return PrinterChoice{trimmedName, QStringLiteral("bt://") + (trimmedAddress.isEmpty() ? trimmedName : trimmedAddress)};
}

std::optional<PrinterChoice> customNetworkChoice(const QString& ip, const QString& port) {
    const QString host = ip.trimmed();
    // A blank port means 9100. It appears in the display name as well as in the address, so the
    // two agree.
    const QString number = port.trimmed().isEmpty() ? QStringLiteral("9100") : port.trimmed();
    if (host.isEmpty()) {
        return std::nullopt;
    }
    return PrinterChoice{QStringLiteral("Network Thermal (") + host + QLatin1Char(':') + number + QLatin1Char(')'),
                         QStringLiteral("tcp://") + host + QLatin1Char(':') + number};
}

QString keyCreatedText(const QString& createdAt) {
    const QString text = createdAt.trimmed();
    if (text.isEmpty()) {
        return {};
    }
    QDateTime stamp = QDateTime::fromString(text, Qt::ISODateWithMs);
    // The second format is tried when the first does not fit; text that fits neither gives an
    // empty string, as blank text does.
    if (!stamp.isValid()) {
        stamp = QDateTime::fromString(text, Qt::ISODate);
    }
    if (!stamp.isValid()) {
        return {};
    }
    // A time with an offset is moved to UTC before its date is taken: half past one in the morning
    // at +03:00 is 22:30 UTC, so the day before is shown. Text without an offset is read as local
    // time and keeps its date as written.
    if (stamp.timeSpec() != Qt::LocalTime) {
        stamp = stamp.toUTC();
    }
    // The locale is fixed so that month names stay English whatever the system's language.
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(stamp.date(), QStringLiteral("MMM d, yyyy"));
}

bool isActiveKey(const QJsonObject& key) {
    const QJsonValue revoked = key.value(QStringLiteral("revoked_at"));
    // A key is active while its revocation is missing, null or an empty string. Other values, even
    // one that is not a string, count as revoked.
    return revoked.isUndefined() || revoked.isNull() || (revoked.isString() && revoked.toString().isEmpty());
}

QString keyName(const QJsonObject& key) {
    const QJsonValue name = key.value(QStringLiteral("name"));
    // The fallback is for a missing name or one that is not a string; an empty string is returned
    // as it is.
    return name.isString() ? name.toString() : QStringLiteral("Storefront Key");
}

bool isPublishableKey(const QJsonObject& key) {
    const QJsonValue type = key.value(QStringLiteral("key_type"));
    // A key without a readable type counts as publishable; a string must match exactly.
    return !type.isString() || type.toString() == QLatin1String("publishable");
}

QString integrationSnippet(const QString& cloudAddress) {
    // The address is put in front of the path as given, and the path begins with a slash, so it
    // should come without one at its end.
    return QStringLiteral("fetch(\"%1/api/v1/storefront/products\", {\n"
                          "  headers: { \"Authorization\": \"Bearer vlt_pk_live_...\" }\n"
                          "});")
        .arg(cloudAddress);
}

} // namespace settings_ui
