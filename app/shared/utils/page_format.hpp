#pragma once

// Texts and readers that every form, list and detail page of the app shares:
// money and quantity texts, the reading of typed amounts and form dates, the
// thousands separator of money inputs, empty-value and date texts, and the
// calendar days the back end sends and receives. All of them are pure
// functions without state.
//
//     ui::_fmt(1234.5)                      // "1,234.5"
//     ui::_currencyText(-40)                // "UGX -40"
//     ui::_parseAmount(" 1,250,000 ")       // 1250000
//     ui::_parseFormDate("22nd Sept, 2025") // QDate(2025, 9, 22)

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

namespace ui {

// Money and quantities.

/// Money text: the magnitude grouped with "," in threes; no decimals when it
/// is whole, else two decimals with trailing zeros (and a bare point)
/// removed; "-" before a negative amount that does not round to 0.
/// 1234.5 -> "1,234.5", 1000 -> "1,000", -1500 -> "-1,500", 2.999 -> "3".
QString _fmt(double amount);
/// The active currency code, a space and `_fmt` of the amount ("UGX 1,000").
QString _currencyText(double amount);
/// The compact amount text of the stock pages and the sales history: from
/// 1,000,000 the magnitude in millions with one decimal and "M", from 1,000
/// in thousands with one decimal and "K", else whole or at most two decimals;
/// a half rounds away from zero; "-" before a negative amount; no grouping.
/// 1500 -> "1.5K", 2500000 -> "2.5M", 12.25 -> "12.25", -750 -> "-750".
QString compactAmount(double amount);
/// Quantity text: a whole number without decimals, else three decimals with
/// trailing zeros and a bare point removed; no grouping (2.5, 0.333, 1250).
QString _fmtQty(double quantity);
/// "," between the groups of three digits of a run of digits, from the
/// right ("0001000" -> "0,001,000"); other text is returned unchanged.
QString groupThousands(const QString& digits);

/// The text a money input shows after an edit (the thousands-separator
/// input formatter): empty stays empty; only ASCII digits and "." are kept;
/// the whole part (before the first ".") is grouped with ","; a "." and
/// the digits up to a second "." follow unchanged; no digits and no point
/// give the empty text. "1234.5678" -> "1,234.5678", "-12" -> "12",
/// "1.2.3" -> "1.2", "UGX 1,500" -> "1,500".
QString thousandsSeparated(const QString& text);

/// A typed amount: every "," removed, blanks around ignored, then a decimal
/// number with optional sign, fraction and exponent; anything else (the
/// empty text, "abc", "1.2.3", a lone ".") gives 0.
double _parseAmount(const QString& text);
/// The document and employee forms' reader; the same rules as `_parseAmount`.
inline double _readMoney(const QString& text) { return _parseAmount(text); }

// Months and form dates.

/// 1 to 12 for an English month name or its short form ("jan", "january",
/// "sept", ...), in any case; none for any other word.
std::optional<int> _monthNumber(const QString& word);
/// "Jan" ... "Dec" for 1 to 12; empty otherwise.
QString monthShortName(int month);
/// "January" ... "December" for 1 to 12; empty otherwise.
QString monthLongName(int month);

/// Reads the date text of a form field, as `DateFormatter::formatWithOrdinal`
/// writes it ("1st Jan, 2025"; also "01 jan 2025"): "," removed and trimmed,
/// then a day of one or two digits with an optional lower-case "st", "nd",
/// "rd" or "th", blanks, a month word of three or more letters known to
/// `_monthNumber`, blanks and a four-digit year. Days past the month's end
/// carry into the next month ("31st Feb, 2025" is 3 March); day 0 is the
/// previous month's last day. Anything else gives none.
std::optional<QDate> _parseFormDate(const QString& text);
/// The form families' names for the same reader.
inline std::optional<QDate> _parseCustomerDate(const QString& text) { return _parseFormDate(text); }
inline std::optional<QDate> _parseSupplierDate(const QString& text) { return _parseFormDate(text); }
inline std::optional<QDate> _parsePurchaseDate(const QString& text) { return _parseFormDate(text); }
inline std::optional<QDate> _parseFinanceDate(const QString& text) { return _parseFormDate(text); }

// Empty values and dates shown.

/// The text trimmed, or "-" when nothing is left.
QString _emptyDash(const QString& text);
/// "-" without a date, else `formatWithOrdinal` ("1st Jan, 2025").
QString _dateText(const std::optional<QDate>& date);
/// The same for the calendar day of a time as it is held (see `calendarDay`).
QString _dateText(const std::optional<QDateTime>& time);

// Calendar days (issue, due, since and expected dates) that must stay the
// same day in every time zone.

/// The day a record's date stands for: the calendar fields of the time as
/// the back end wrote it, with no conversion to local time, so "2025-03-05"
/// and "2025-03-05T00:00:00Z" are 5 March in New York and in Tokyo alike.
/// An invalid date without a time.
QDate calendarDay(const std::optional<QDateTime>& time);
QDate calendarDay(const QDateTime& time);
/// Local midnight of the day (the start of the day where midnight does not
/// exist): sent back through either of the clients' date writers it gives
/// the same day. An invalid time for an invalid date.
QDateTime dayTime(const QDate& day);
/// "YYYY-MM-DD" of the day, the year padded to four digits; "" when invalid.
QString wireDay(const QDate& day);

} // namespace ui
