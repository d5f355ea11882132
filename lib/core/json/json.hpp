#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltmark::json {

using Value = boost::json::value;
using Object = boost::json::object;
using Array = boost::json::array;

/// Compact JSON text as every answer of the system is written: object keys in
/// the order they were inserted, whole doubles without a fraction (250, not
/// 250.0), other numbers in their shortest round-trip form, strings escaped
/// the HTML-safe way (<, > and & as \u003c, \u003e, \u0026; U+2028 and U+2029
/// escaped too).
std::string stringify(const Value& v);

/// Writes JSON text straight into one buffer by the rules of `stringify`, for
/// answers too large to build as a tree first (long lists). Commas between
/// members and elements are placed by the writer; a key is followed by
/// exactly one value.
class Writer {
public:
    explicit Writer(std::string& out) : m_out(out) {}

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(std::string_view k);
    /// A key already written as JSON with its colon (`"name":`), for keys
    /// written many times over.
    void quotedKey(std::string_view quoted);
    void string(std::string_view v);
    void number(double v);
    /// A number already written as `number` writes it.
    void numberText(std::string_view text);
    void boolean(bool v);
    /// A whole value (a small record's tree) written as `stringify` writes it.
    void value(const Value& v);
    /// Members of the open object already written as JSON (`"a":1,"b":2`,
    /// no braces); nothing for an empty text.
    void members(std::string_view written);

private:
    void separate();
    std::string& m_out;
    bool m_first = true;
};

/// A JSON list of the texts.
Array stringArray(const std::vector<std::string>& texts);

/// Thrown for a body that cannot be read: not JSON, not UTF-8, nested deeper
/// than 64 levels (or its `Limits`), or a value of the wrong type for the key
/// asked.
class BindError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Thrown by `Reader::fromBody` for a body past one of its `Limits`; its
/// message says which, and it tells where the parse stood, so that a route
/// can name the rule of its own that the body had broken by then.
class LimitExceeded : public BindError {
public:
    explicit LimitExceeded(const std::string& message, std::string member = {}, std::size_t elements = 0)
        : BindError(message), m_member(std::move(member)), m_elements(elements) {}
    /// The key of the top object's member the parse was in when it stopped;
    /// empty when it was in none.
    const std::string& member() const { return m_member; }
    /// The elements of that member's list or object read by then, the one
    /// under way included; 0 when the member is no list or object.
    std::size_t elements() const { return m_elements; }

private:
    std::string m_member;
    std::size_t m_elements;
};

/// Thrown by `Reader::fromBody` for a text longer than its key may be (see
/// `maxTextBytes`); its message tells the client which key and how long:
/// `Field "source" must be at most 1000 bytes.`
class TextTooLong : public BindError {
public:
    TextTooLong(std::string_view key, std::size_t maxBytes);
};

/// What one request body may hold, checked while it is parsed: the parse
/// stops at the first value past a bound, so a body costs little more memory
/// than its own bytes whatever it holds. Each route sets its own; these are
/// the bounds of a small body.
struct Limits {
    /// Objects and lists nested in one another.
    std::size_t maxDepth = 16;
    /// Members of one object or elements of one list.
    std::size_t maxElements = 1000;
    /// Values of the whole body, objects and lists included.
    std::size_t maxValues = 10000;
    /// Bytes of one text, key or number.
    std::size_t maxTextBytes = 64 * 1024;
};

/// The most bytes a text of a request body may hold under `key` (compared
/// without regard to case, as the reader finds keys), or nothing when the key
/// has no bound of its own. Texts the database keeps in an index are bounded
/// so that their entry fits: request and device ids at 255 bytes, as their
/// header forms, the others at 1000.
std::optional<std::size_t> maxTextBytes(std::string_view key);

/// Parses a request body. An empty body is an error.
Value parse(std::string_view body);

/// A lenient, case-insensitive view over one JSON object of a request body:
/// keys match without regard to case (an exact match wins), unknown keys are
/// ignored, a missing key or null reads as the zero value (or the default
/// given), and a value of the wrong type throws `BindError`.
class Reader {
public:
    /// An object, or null which reads as an object without keys. Anything
    /// else throws `BindError`.
    explicit Reader(const Value& v);
    /// Parses a request body and requires an object at the top: a text that
    /// holds NUL makes it unreadable (`BindError`), and one longer than its
    /// key's `maxTextBytes`, anywhere in the body, lists of texts included,
    /// throws `TextTooLong`.
    static Reader fromBody(std::string_view body);
    /// The same, stopping with `LimitExceeded` at the first value past
    /// `limits`.
    static Reader fromBody(std::string_view body, const Limits& limits);

    const Value* find(std::string_view key) const;
    /// Present and not null.
    bool has(std::string_view key) const;

    std::string string(std::string_view key, std::string_view fallback = {}) const;
    double number(std::string_view key, double fallback = 0) const;
    /// A number that is whole (1 and 1.0 both read as 1); 1.5 throws.
    std::int64_t integer(std::string_view key, std::int64_t fallback = 0) const;
    bool boolean(std::string_view key, bool fallback = false) const;

    std::optional<std::string> optString(std::string_view key) const;
    std::optional<double> optNumber(std::string_view key) const;
    std::optional<std::int64_t> optInteger(std::string_view key) const;
    std::optional<bool> optBoolean(std::string_view key) const;

    /// A list of objects; missing or null reads as empty.
    std::vector<Reader> objects(std::string_view key) const;
    /// A list of texts; missing or null reads as empty.
    std::vector<std::string> strings(std::string_view key) const;
    /// A nested object; missing or null reads as an empty one.
    Reader object(std::string_view key) const;

    const Value& raw() const { return *m_value; }

private:
    static Reader fromBody(std::string_view body, const Limits* limits);
    // Holds the parsed document when built by fromBody, so views stay valid.
    std::shared_ptr<const Value> m_owned;
    const Value* m_value;
};

} // namespace veltmark::json
