/*
 * Turns loosely typed JSON values into Qt types, and dates and ids back into text. The free read
 * functions are tolerant: a value they can't use gives the caller's fallback or an empty optional.
 * The JsonReader methods look up one key of the object they hold and treat a missing key and a
 * null alike, while a wrong type may end in an ApiFormatError. The formatting functions at the end
 * differ mainly in which time zone decides the calendar day.
 */
#include "app/core/backend/json_reader.hpp"

#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace api {

double readDouble(const QJsonValue& value, double fallback) {
    if (value.isDouble()) {
        return value.toDouble();
    }
    if (value.isString()) {
        bool ok = false;
        const double parsed = value.toString().trimmed().toDouble(&ok);
        if (ok) {
            return parsed;
        }
    }
    return fallback;
}

// Numbers are cut toward zero and clamped to the int range, so 3.9 gives 3 and 1e12 gives the
// largest int. Strings are stricter: "3.9" or an overflowing "99999999999" gives the fallback.
int readInt(const QJsonValue& value, int fallback) {
    if (value.isDouble()) {
        const double d = std::trunc(value.toDouble());
        if (!std::isfinite(d)) {
            return fallback;
        }
        // The range checks must come before the cast, since converting an out-of-range double to
        // int is undefined behaviour.
        if (d >= static_cast<double>(std::numeric_limits<int>::max())) {
            return std::numeric_limits<int>::max();
        }
        if (d <= static_cast<double>(std::numeric_limits<int>::min())) {
            return std::numeric_limits<int>::min();
        }
        return static_cast<int>(d);
    }
    if (value.isString()) {
        bool ok = false;
        const int parsed = value.toString().trimmed().toInt(&ok, 10);
        if (ok) {
            return parsed;
        }
    }
    return fallback;
}

std::optional<QDateTime> readDate(const QJsonValue& value) {
    if (!value.isString()) {
        return std::nullopt;
    }
    const QString text = value.toString().trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // Date, optional time with optional fraction, optional zone: the forms
    // RFC 3339 and the back end's plain dates use.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d))"
        R"((?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)? ?([zZ]|[+-]\d\d(?::?\d\d)?)?)?$)"));
    // Groups 1 to 3 hold the date, 4 to 7 hour, minute, second and fraction, and 8 the zone; a
    // part left out is captured as an empty string.
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid()) {
        return std::nullopt;
    }
    int msec = 0;
    if (const QString fraction = m.captured(7); !fraction.isEmpty()) {
        // Padding, then cutting to three digits, reads the fraction as milliseconds: "5" becomes
        // "500", and "123456" becomes 123 without rounding.
        msec = (fraction + QStringLiteral("00")).left(3).toInt();
    }
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    const QTime time(hour, minute, second, msec);
    if (!time.isValid()) {
        return std::nullopt;
    }
    const QString zone = m.captured(8);
    // Without a zone the text is taken as local time, so a plain date means local midnight.
    if (zone.isEmpty()) {
        const QDateTime local(date, time, Qt::LocalTime);
        return local.isValid() ? std::optional(local) : std::nullopt;
    }
    int offsetSeconds = 0;
    if (zone.compare(QLatin1String("z"), Qt::CaseInsensitive) != 0) {
        QString digits = zone.mid(1);
        digits.remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
        offsetSeconds = (hours * 3600 + minutes * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    // The offset is subtracted to reach UTC: 12:00 with "+05:30" has an offset of 19800 seconds
    // and becomes 06:30 UTC.
    const QDateTime instant = QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
    return instant.isValid() ? std::optional(instant) : std::nullopt;
}

std::optional<QDateTime> readLocalDate(const QJsonValue& value) {
    std::optional<QDateTime> parsed = readDate(value);
    if (parsed) {
        *parsed = parsed->toLocalTime();
    }
    return parsed;
}

QJsonValue JsonReader::value(const char* key) const {
    return m_object.value(QLatin1String(key));
}

// Has to throw: callers carry on after it as if the type were right, and text() would otherwise
// return an empty string for a number.
void JsonReader::fail(const char* key) const {
    throw ApiFormatError(QStringLiteral("The Veltmark server sent an unexpected value for \"%1\".")
                             .arg(QLatin1String(key)));
}

QString JsonReader::text(const char* key, const QString& fallback) const {
    const QJsonValue v = value(key);
    if (v.isUndefined() || v.isNull()) {
        return fallback;
    }
    if (!v.isString()) {
        fail(key);
    }
    return v.toString();
}

bool JsonReader::flag(const char* key, bool fallback) const {
    const QJsonValue v = value(key);
    if (v.isUndefined() || v.isNull()) {
        return fallback;
    }
    if (!v.isBool()) {
        fail(key);
    }
    return v.toBool();
}

// Unlike flag(), this doesn't throw; the string "true" and the number 1 both count as false.
bool JsonReader::isTrue(const char* key) const {
    const QJsonValue v = value(key);
    return v.isBool() && v.toBool();
}

// The fallback serves only a missing or null key; a non-array under the lenient rule gives an
// empty list instead. Entries that aren't strings are dropped under either rule, so positions may
// shift.
QStringList JsonReader::texts(const char* key, ListRule rule, const QStringList& fallback) const {
    const QJsonValue v = value(key);
    if (v.isUndefined() || v.isNull()) {
        return fallback;
    }
    if (!v.isArray()) {
        if (rule == ListRule::Lenient) {
            return {};
        }
        fail(key);
    }
    QStringList out;
    for (const QJsonValue& entry : v.toArray()) {
        if (entry.isString()) {
            out.append(entry.toString());
        }
    }
    return out;
}

QList<QJsonObject> JsonReader::objects(const char* key, ListRule rule) const {
    const QJsonValue v = value(key);
    if (v.isUndefined() || v.isNull()) {
        return {};
    }
    if (!v.isArray()) {
        if (rule == ListRule::Lenient) {
            return {};
        }
        fail(key);
    }
    QList<QJsonObject> out;
    for (const QJsonValue& entry : v.toArray()) {
        if (entry.isObject()) {
            out.append(entry.toObject());
        }
    }
    return out;
}

// A non-blank code wins. Otherwise an id above 8 characters is shortened, so prefix "C-" and
// "ab12cd34ef" give "C-AB12CD34"; a shorter id comes back unchanged, without the prefix.
QString displayId(const QString& code, const QString& prefix, const QString& id) {
    if (const QString trimmed = code.trimmed(); !trimmed.isEmpty()) {
        return trimmed;
    }
    if (id.size() > 8) {
        return prefix + id.left(8).toUpper();
    }
    return id;
}

namespace {

QString dateText(const QDate& date, bool padYear) {
    if (!date.isValid()) {
        return {};
    }
    const QString year = padYear ? QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'))
                                 : QString::number(date.year());
    return QStringLiteral("%1-%2-%3")
        .arg(year)
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

} // namespace

// Takes the day in the value's own time zone, whereas localDateText converts first: 23:30 UTC on
// the 15th stays the 15th here but is the 16th there on a machine at UTC+2.
QString apiDate(const QDateTime& date) {
    return date.isValid() ? dateText(date.date(), false) : QString();
}

QString localDateText(const QDateTime& date, bool padYear) {
    return date.isValid() ? dateText(date.toLocalTime().date(), padYear) : QString();
}

// The quoted Z is literal text, true only because of the conversion to UTC before it. An invalid
// time gives an empty string.
QString utcTimestamp(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

} // namespace api
