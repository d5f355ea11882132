#pragma once

// Lenient reading of the back end's JSON answers into records.
//
// Numbers, times and lists are read leniently: a number or a numeric text
// (else 0), a parsable date text (else none), a missing list as empty. Texts
// and booleans are strict: a missing or null key gives the field's default,
// a value of another kind fails the read of the whole answer (ApiFormatError).

#include "app/core/backend/api_errors.hpp"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace api {

/// A number, or a text that parses as one; else 0 (or `fallback`).
double readDouble(const QJsonValue& value, double fallback = 0);
/// An integer; another number cut toward zero; a text that parses as a whole
/// number; else 0 (or `fallback`).
int readInt(const QJsonValue& value, int fallback = 0);
/// A non-empty text that parses as an ISO 8601 date or date and time. A text
/// with "Z" or an offset gives that instant in UTC, one without a zone a
/// local time, as written.
std::optional<QDateTime> readDate(const QJsonValue& value);
/// `readDate` turned into local time.
std::optional<QDateTime> readLocalDate(const QJsonValue& value);

/// Whether a key that should hold a list and holds something else fails the
/// read (Strict) or reads as empty (Lenient).
enum class ListRule { Strict, Lenient };

/// One JSON object read key by key with the rules above.
class JsonReader {
public:
    explicit JsonReader(QJsonObject object) : m_object(std::move(object)) {}

    const QJsonObject& object() const { return m_object; }
    QJsonValue value(const char* key) const;

    /// Text or absent/null (the default); another kind fails the read.
    QString text(const char* key, const QString& fallback = {}) const;
    /// Boolean or absent/null (the default); another kind fails the read.
    bool flag(const char* key, bool fallback = false) const;
    /// True only when the value is the JSON literal true; never fails.
    bool isTrue(const char* key) const;
    double number(const char* key, double fallback = 0) const { return readDouble(value(key), fallback); }
    int integer(const char* key, int fallback = 0) const { return readInt(value(key), fallback); }
    std::optional<QDateTime> time(const char* key) const { return readDate(value(key)); }
    std::optional<QDateTime> localTime(const char* key) const { return readLocalDate(value(key)); }

    /// The text entries of a list (others skipped); absent/null gives
    /// `fallback`; a value that is not a list fails (Strict) or gives empty.
    QStringList texts(const char* key, ListRule rule = ListRule::Strict, const QStringList& fallback = {}) const;
    /// The object entries of a list, in order (others skipped).
    QList<QJsonObject> objects(const char* key, ListRule rule = ListRule::Strict) const;

    /// The entries of a list read as records by `read`.
    template <class Reader>
    auto records(const char* key, Reader read, ListRule rule = ListRule::Strict) const {
        using Record = decltype(read(QJsonObject{}));
        QList<Record> out;
        for (const QJsonObject& entry : objects(key, rule)) {
            out.append(read(entry));
        }
        return out;
    }

    /// Checks that a key the record does not keep holds text or nothing.
    void expectText(const char* key) const { (void)text(key); }

private:
    [[noreturn]] void fail(const char* key) const;

    QJsonObject m_object;
};

/// The answer's list under `key` read as records, the answer being one object.
template <class Reader>
auto readList(const QJsonObject& answer, const char* key, Reader read, ListRule rule = ListRule::Strict) {
    return JsonReader(answer).records(key, read, rule);
}

/// What a record shows as its id: its code trimmed when not empty, else the
/// prefix and the id's first 8 characters in upper case when the id is
/// longer than 8 characters, else the id.
QString displayId(const QString& code, const QString& prefix, const QString& id);

// Dates sent to the back end.

/// "YYYY-MM-DD" from the date's own calendar fields (no zone conversion), the
/// year without padding; "" for an invalid date.
QString apiDate(const QDateTime& date);
/// "YYYY-MM-DD" of the date's local calendar day; the year padded to four
/// digits when `padYear` is set. "" for an invalid date.
QString localDateText(const QDateTime& date, bool padYear);
/// The instant in UTC as ISO 8601 with milliseconds and a closing "Z".
QString utcTimestamp(const QDateTime& time);

} // namespace api
