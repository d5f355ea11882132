// Values crossing the libpq boundary: errors, parameters as text, and rows
// read back by type. The pool and the connections are in pool.cpp.

#include "lib/core/database/database.hpp"

#include <libpq-fe.h>

#include <fmt/format.h>

#include <charconv>
#include <climits>
#include <cmath>

namespace veltmark::db {
namespace {

using namespace std::chrono;

/// "YYYY-MM-DD HH:MM:SS.ffffff+00", which PostgreSQL reads for timestamptz.
std::string formatUtc(timefmt::TimePoint t) {
    const auto day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss<microseconds> tod{t - day};
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:06}+00", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), tod.hours().count(),
                       tod.minutes().count(), tod.seconds().count(), tod.subseconds().count());
}

/// Reads `n` digits at `pos`; nothing when any is not a digit.
std::optional<int> digits(std::string_view s, std::size_t pos, std::size_t n) {
    if (pos + n > s.size()) {
        return std::nullopt;
    }
    int v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') {
            return std::nullopt;
        }
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

/// Reads PostgreSQL's ISO output of timestamptz ("2026-01-02 03:04:05.123+00",
/// any offset such as "+05:30"); a value without an offset counts as UTC.
std::optional<timefmt::TimePoint> parseTimestamp(std::string_view s) {
    auto y = digits(s, 0, 4);
    auto mo = digits(s, 5, 2);
    auto d = digits(s, 8, 2);
    auto h = digits(s, 11, 2);
    auto mi = digits(s, 14, 2);
    auto se = digits(s, 17, 2);
    if (!y || !mo || !d || !h || !mi || !se || s[4] != '-' || s[7] != '-' || (s[10] != ' ' && s[10] != 'T') ||
        s[13] != ':' || s[16] != ':') {
        return std::nullopt;
    }
    const year_month_day ymd{year(*y), month(static_cast<unsigned>(*mo)), day(static_cast<unsigned>(*d))};
    if (!ymd.ok()) {
        return std::nullopt;
    }
    std::size_t pos = 19;
    microseconds frac{0};
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        int scale = 100000;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            frac += microseconds((s[pos] - '0') * scale);
            scale /= 10;
            ++pos;
        }
    }
    seconds offset{0};
    if (pos < s.size()) {
        const char sign = s[pos];
        if (sign != '+' && sign != '-') {
            return std::nullopt;
        }
        auto oh = digits(s, pos + 1, 2);
        if (!oh) {
            return std::nullopt;
        }
        offset = hours(*oh);
        pos += 3;
        // Minutes and seconds of the offset, each after a colon.
        for (int part = 0; part < 2 && pos < s.size(); ++part) {
            auto v = digits(s, pos + 1, 2);
            if (s[pos] != ':' || !v) {
                return std::nullopt;
            }
            offset += part == 0 ? seconds(minutes(*v)) : seconds(*v);
            pos += 3;
        }
        if (pos != s.size()) {
            return std::nullopt;
        }
        if (sign == '-') {
            offset = -offset;
        }
    }
    const auto local = sys_days(ymd) + hours(*h) + minutes(*mi) + seconds(*se) + frac;
    return timefmt::TimePoint(local - offset);
}

std::string arrayLiteral(const std::vector<std::string>& items) {
    std::string out = "{";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        out += '"';
        for (char c : items[i]) {
            if (c == '"' || c == '\\') {
                out += '\\';
            }
            out += c;
        }
        out += '"';
    }
    out += '}';
    return out;
}

/// Reads a one-dimensional array in PostgreSQL's text output. NULL elements
/// read as empty texts.
std::optional<std::vector<std::string>> parseArray(std::string_view s) {
    if (s.size() < 2 || s.front() != '{' || s.back() != '}') {
        return std::nullopt;
    }
    std::vector<std::string> out;
    std::size_t i = 1;
    const std::size_t end = s.size() - 1;
    if (i == end) {
        return out;
    }
    while (i <= end) {
        std::string item;
        if (s[i] == '"') {
            ++i;
            while (i < end && s[i] != '"') {
                if (s[i] == '\\' && i + 1 < end) {
                    ++i;
                }
                item += s[i++];
            }
            if (i >= end) {
                return std::nullopt;
            }
            ++i; // closing quote
        } else if (s[i] == '{') {
            return std::nullopt; // more than one dimension
        } else {
            std::size_t start = i;
            while (i < end && s[i] != ',') {
                ++i;
            }
            item = std::string(s.substr(start, i - start));
            if (item == "NULL") {
                item.clear();
            }
        }
        out.push_back(std::move(item));
        if (i == end) {
            break;
        }
        if (s[i] != ',') {
            return std::nullopt;
        }
        ++i;
    }
    return out;
}

template <typename T>
struct Decoder;

template <>
struct Decoder<std::string> {
    static constexpr const char* kName = "text";
    static std::optional<std::string> decode(std::string_view s) { return std::string(s); }
};

template <>
struct Decoder<std::int64_t> {
    static constexpr const char* kName = "an integer";
    static std::optional<std::int64_t> decode(std::string_view s) {
        std::int64_t v = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec != std::errc() || p != s.data() + s.size()) {
            return std::nullopt;
        }
        return v;
    }
};

template <>
struct Decoder<int> {
    static constexpr const char* kName = "a 32-bit integer";
    static std::optional<int> decode(std::string_view s) {
        auto v = Decoder<std::int64_t>::decode(s);
        if (!v || *v < INT_MIN || *v > INT_MAX) {
            return std::nullopt;
        }
        return static_cast<int>(*v);
    }
};

template <>
struct Decoder<double> {
    static constexpr const char* kName = "a number";
    static std::optional<double> decode(std::string_view s) {
        double v = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec != std::errc() || p != s.data() + s.size()) {
            return std::nullopt;
        }
        return v;
    }
};

template <>
struct Decoder<bool> {
    static constexpr const char* kName = "a boolean";
    static std::optional<bool> decode(std::string_view s) {
        if (s == "t" || s == "true") {
            return true;
        }
        if (s == "f" || s == "false") {
            return false;
        }
        return std::nullopt;
    }
};

template <>
struct Decoder<timefmt::TimePoint> {
    static constexpr const char* kName = "a timestamp";
    static std::optional<timefmt::TimePoint> decode(std::string_view s) { return parseTimestamp(s); }
};

template <>
struct Decoder<std::vector<std::string>> {
    static constexpr const char* kName = "a text array";
    static std::optional<std::vector<std::string>> decode(std::string_view s) { return parseArray(s); }
};

std::string columnName(PGresult* res, int col) {
    const char* name = res != nullptr ? PQfname(res, col) : nullptr;
    return name != nullptr ? std::string(name) : std::to_string(col);
}

} // namespace

DbError::DbError(std::string message, std::string sqlState, std::string constraint, bool connectionLost)
    : std::runtime_error(std::move(message)), m_sqlState(std::move(sqlState)), m_constraint(std::move(constraint)),
      m_connectionLost(connectionLost) {}

bool DbError::isConnectionLost() const {
    // Class 08 is "connection exception"; 57P01..57P03 end the session.
    return m_connectionLost || m_sqlState.starts_with("08") || m_sqlState == "57P01" || m_sqlState == "57P02" ||
           m_sqlState == "57P03";
}

Param::Param(double v) {
    if (std::isnan(v)) {
        m_text = "NaN";
    } else if (std::isinf(v)) {
        m_text = v > 0 ? "Infinity" : "-Infinity";
    } else {
        char buf[64];
        auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
        m_text = std::string(buf, p);
    }
}

Param::Param(const std::vector<std::string>& array) : m_text(arrayLiteral(array)) {}

Param::Param(timefmt::TimePoint t) : m_text(formatUtc(t)) {}

Result::Result(PGresult* res) : m_res(res) {}

Result::Result(Result&& other) noexcept : m_res(other.m_res) {
    other.m_res = nullptr;
}

Result& Result::operator=(Result&& other) noexcept {
    if (this != &other) {
        if (m_res != nullptr) {
            PQclear(m_res);
        }
        m_res = other.m_res;
        other.m_res = nullptr;
    }
    return *this;
}

Result::~Result() {
    if (m_res != nullptr) {
        PQclear(m_res);
    }
}

std::size_t Result::size() const {
    return m_res != nullptr ? static_cast<std::size_t>(PQntuples(m_res)) : 0;
}

Row Result::operator[](std::size_t row) const {
    if (row >= size()) {
        throw DbError(fmt::format("row {} out of range ({} rows)", row, size()));
    }
    return Row(this, m_res, row);
}

std::int64_t Result::affected() const {
    if (m_res == nullptr) {
        return 0;
    }
    const char* n = PQcmdTuples(m_res);
    return Decoder<std::int64_t>::decode(n != nullptr ? n : "").value_or(0);
}

std::string Result::commandTag() const {
    const char* tag = m_res != nullptr ? PQcmdStatus(m_res) : nullptr;
    return tag != nullptr ? std::string(tag) : std::string();
}

int Result::columnIndex(std::string_view name) const {
    if (m_res == nullptr) {
        return -1;
    }
    // PQfnumber folds unquoted names to lower case; compare exactly instead.
    const int n = PQnfields(m_res);
    for (int i = 0; i < n; ++i) {
        if (name == PQfname(m_res, i)) {
            return i;
        }
    }
    return -1;
}

Result::Iterator Result::begin() const {
    return Iterator(this, 0);
}

Result::Iterator Result::end() const {
    return Iterator(this, size());
}

int Row::index(std::string_view name) const {
    const int i = m_result->columnIndex(name);
    if (i < 0) {
        throw DbError(fmt::format("column \"{}\" is not in the result", name));
    }
    return i;
}

bool Row::isNull(int col) const {
    if (col < 0 || col >= PQnfields(m_res)) {
        throw DbError(fmt::format("column {} out of range", col));
    }
    return PQgetisnull(m_res, static_cast<int>(m_row), col) != 0;
}

std::string_view Row::raw(int col) const {
    if (isNull(col)) {
        return {};
    }
    return std::string_view(PQgetvalue(m_res, static_cast<int>(m_row), col),
                            static_cast<std::size_t>(PQgetlength(m_res, static_cast<int>(m_row), col)));
}

namespace {

template <typename T>
struct Reader {
    static T read(const Row& row, PGresult* res, int col) {
        if (row.isNull(col)) {
            throw DbError(fmt::format("column \"{}\" is null", columnName(res, col)));
        }
        std::string_view text = row.raw(col);
        auto v = Decoder<T>::decode(text);
        if (!v) {
            throw DbError(fmt::format("column \"{}\": cannot read \"{}\" as {}", columnName(res, col), text,
                                      Decoder<T>::kName));
        }
        return std::move(*v);
    }
};

template <typename T>
struct Reader<std::optional<T>> {
    static std::optional<T> read(const Row& row, PGresult* res, int col) {
        if (row.isNull(col)) {
            return std::nullopt;
        }
        return Reader<T>::read(row, res, col);
    }
};

} // namespace

template <typename T>
T Row::get(int col) const {
    return Reader<T>::read(*this, m_res, col);
}

#define VELTMARK_ROW_GET(T)                                                                                        \
    template T Row::get<T>(int) const;                                                                             \
    template std::optional<T> Row::get<std::optional<T>>(int) const;

VELTMARK_ROW_GET(std::string)
VELTMARK_ROW_GET(std::int64_t)
VELTMARK_ROW_GET(int)
VELTMARK_ROW_GET(double)
VELTMARK_ROW_GET(bool)
VELTMARK_ROW_GET(timefmt::TimePoint)
VELTMARK_ROW_GET(std::vector<std::string>)

#undef VELTMARK_ROW_GET

} // namespace veltmark::db
