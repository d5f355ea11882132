#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltmark::text {

/// Trims blanks, tabs, carriage returns and line feeds (and the other ASCII
/// white space) from both ends.
std::string_view trim(std::string_view s);
std::string trimmed(std::string_view s);

std::string toLower(std::string_view s);
std::string toUpper(std::string_view s);

/// ASCII comparison without regard to case.
bool iequals(std::string_view a, std::string_view b);
bool startsWith(std::string_view s, std::string_view prefix);
bool istartsWith(std::string_view s, std::string_view prefix);
bool contains(std::string_view s, std::string_view needle);

/// Whether `id` is the text of a uuid (canonical form, either case): the only
/// form a record id takes.
bool isUuid(std::string_view id);

std::vector<std::string> split(std::string_view s, char sep);

/// Splits at runs of white space and joins the words with single blanks; when
/// `maxBytes` is given and the result is longer, keeps that many bytes and
/// adds "...".
std::string collapseWhitespace(std::string_view s, std::optional<std::size_t> maxBytes = {});

/// A text in double quotes with quotes, backslashes and control characters
/// escaped (\n, \t, \x01, \u2028 ...); printable UTF-8 is kept as it is and
/// bytes that are not UTF-8 come out as \xNN.
std::string quote(std::string_view s);

/// A duration rounded to whole milliseconds: "0s", "153ms", "1.204s",
/// "2m3.5s", "1h2m3s".
std::string duration(std::chrono::nanoseconds d);

/// The shortest decimal text that reads back as the same double, without an
/// exponent for ordinary magnitudes: 250, 0.1, 1234.5, 1e+21.
std::string number(double v);

/// Room `writeNumber` may need.
inline constexpr std::size_t kNumberSize = 32;
/// Writes `number(v)` at `out`, which has room for `kNumberSize` characters;
/// gives the end of what was written.
char* writeNumber(char* out, double v);
/// Puts in `out` the decimal text ("-12.50", as PostgreSQL writes a numeric)
/// as `number` writes the double it reads as ("-12.5"), straight from its
/// digits; false, `out` untouched, for a text it cannot tell that way: other
/// shapes, more than 15 significant digits, magnitudes from 1e21 or below
/// 1e-6, negative zero.
bool decimalNumber(std::string_view decimal, std::string& out);

/// Reads a leading decimal integer the forgiving way: leading blanks skipped,
/// an optional sign, then digits; anything after the digits ignored.
/// Nothing when no digit follows.
std::optional<std::int64_t> leadingInt(std::string_view s);

/// True when the text is valid UTF-8.
bool validUtf8(std::string_view s);

/// The text on one log line: line feeds and carriage returns written as \n
/// and \r, so values a request carries cannot start a line of their own.
std::string oneLine(std::string_view s);

/// Lower-case hexadecimal of the bytes.
std::string hex(std::string_view bytes);

} // namespace veltmark::text
