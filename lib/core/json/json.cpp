#include "lib/core/json/json.hpp"

#include "lib/core/support/text.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/parse_options.hpp>
#include <boost/json/value_stack.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace veltmark::json {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// What `writeString` does with each byte: 0 copies it as it is, 1 escapes
// it, 2 starts a multi-byte character (or is not UTF-8).
constexpr std::array<unsigned char, 256> kByteClass = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) {
        t[c] = c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&' ? 1 : c >= 0x80 ? 2 : 0;
    }
    return t;
}();

void writeEscape(std::string& out, unsigned char c) {
    switch (c) {
    case '"': out.append("\\\""); return;
    case '\\': out.append("\\\\"); return;
    case '\n': out.append("\\n"); return;
    case '\r': out.append("\\r"); return;
    case '\t': out.append("\\t"); return;
    case '\b': out.append("\\b"); return;
    case '\f': out.append("\\f"); return;
    default: {
        // Control characters, and the HTML-sensitive <, > and &.
        const char buf[6] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
        out.append(buf, sizeof buf);
    }
    }
}

/// `before`, then the text in quotes when it needs no escaping, in one
/// append; false (nothing written) when it needs escaping or is long.
bool writePlain(std::string& out, std::string_view before, std::string_view s) {
    constexpr std::size_t kRoom = 256;
    if (before.size() + s.size() + 2 > kRoom) {
        return false;
    }
    for (const char c : s) {
        if (kByteClass[static_cast<unsigned char>(c)] != 0) {
            return false;
        }
    }
    char buf[kRoom];
    char* p = std::copy(before.begin(), before.end(), buf);
    *p++ = '"';
    p = std::copy(s.begin(), s.end(), p);
    *p++ = '"';
    out.append(buf, static_cast<std::size_t>(p - buf));
    return true;
}

void writeString(std::string& out, std::string_view s) {
    if (writePlain(out, {}, s)) {
        return;
    }
    out.push_back('"');
    const std::size_t size = s.size();
    std::size_t i = 0;
    std::size_t runStart = 0;
    auto flush = [&](std::size_t upTo) { out.append(s.data() + runStart, upTo - runStart); };
    while (i < size) {
        const auto c = static_cast<unsigned char>(s[i]);
        const unsigned char kind = kByteClass[c];
        if (kind == 0) {
            ++i;
            continue;
        }
        if (kind == 1) {
            flush(i);
            writeEscape(out, c);
            runStart = ++i;
            continue;
        }
        // Multi-byte: keep valid UTF-8, escape U+2028/U+2029 (line breaks to
        // JavaScript) and replace invalid bytes by U+FFFD.
        std::size_t len = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
        }
        if (len == 0 || i + len > size || !text::validUtf8(s.substr(i, len))) {
            flush(i);
            out.append("\\ufffd");
            runStart = ++i;
            continue;
        }
        if (len == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
            flush(i);
            out.append(static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029");
            i += 3;
            runStart = i;
            continue;
        }
        i += len;
    }
    flush(size);
    out.push_back('"');
}

// JSON has no NaN or infinity; null is the only honest spelling.
void appendNumber(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out.append("null");
        return;
    }
    char buf[text::kNumberSize];
    out.append(buf, text::writeNumber(buf, d));
}

void writeValue(std::string& out, const Value& v) {
    switch (v.kind()) {
    case boost::json::kind::null:
        out.append("null");
        break;
    case boost::json::kind::bool_:
        out.append(v.get_bool() ? "true" : "false");
        break;
    case boost::json::kind::int64:
        out.append(std::to_string(v.get_int64()));
        break;
    case boost::json::kind::uint64:
        out.append(std::to_string(v.get_uint64()));
        break;
    case boost::json::kind::double_: {
        double d = v.get_double();
        appendNumber(out, d);
        break;
    }
    case boost::json::kind::string: {
        const auto& s = v.get_string();
        writeString(out, std::string_view(s.data(), s.size()));
        break;
    }
    case boost::json::kind::array: {
        out.push_back('[');
        bool first = true;
        for (const Value& e : v.get_array()) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            writeValue(out, e);
        }
        out.push_back(']');
        break;
    }
    case boost::json::kind::object: {
        out.push_back('{');
        bool first = true;
        for (const auto& kv : v.get_object()) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            writeString(out, std::string_view(kv.key().data(), kv.key().size()));
            out.push_back(':');
            writeValue(out, kv.value());
        }
        out.push_back('}');
        break;
    }
    }
}

const Value& nullValue() {
    static const Value v;
    return v;
}

std::string kindName(const Value& v) {
    switch (v.kind()) {
    case boost::json::kind::null: return "null";
    case boost::json::kind::bool_: return "boolean";
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_: return "number";
    case boost::json::kind::string: return "string";
    case boost::json::kind::array: return "array";
    case boost::json::kind::object: return "object";
    }
    return "value";
}

[[noreturn]] void wrongType(std::string_view key, const Value& v, std::string_view want) {
    throw BindError("json: cannot read " + kindName(v) + " into field \"" + std::string(key) + "\" of type " +
                    std::string(want));
}

bool isNumber(const Value& v) {
    return v.is_int64() || v.is_uint64() || v.is_double();
}

double toDouble(const Value& v) {
    if (v.is_int64()) {
        return static_cast<double>(v.get_int64());
    }
    if (v.is_uint64()) {
        return static_cast<double>(v.get_uint64());
    }
    return v.get_double();
}

std::int64_t toInteger(std::string_view key, const Value& v) {
    if (v.is_int64()) {
        return v.get_int64();
    }
    if (v.is_uint64()) {
        if (v.get_uint64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw BindError("json: number out of range for field \"" + std::string(key) + "\"");
        }
        return static_cast<std::int64_t>(v.get_uint64());
    }
    if (v.is_double()) {
        double d = v.get_double();
        // 2^63 is the first double above the int64 range.
        if (std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
            throw BindError("json: cannot read " + text::number(d) + " into integer field \"" + std::string(key) +
                            "\"");
        }
        return static_cast<std::int64_t>(d);
    }
    wrongType(key, v, "integer");
}

} // namespace

Array stringArray(const std::vector<std::string>& texts) {
    Array out;
    out.reserve(texts.size());
    for (const auto& t : texts) {
        out.emplace_back(t);
    }
    return out;
}

void Writer::separate() {
    if (!m_first) {
        m_out.push_back(',');
    }
    m_first = false;
}

void Writer::beginObject() {
    separate();
    m_out.push_back('{');
    m_first = true;
}

void Writer::endObject() {
    m_out.push_back('}');
    m_first = false;
}

void Writer::beginArray() {
    separate();
    m_out.push_back('[');
    m_first = true;
}

void Writer::endArray() {
    m_out.push_back(']');
    m_first = false;
}

void Writer::key(std::string_view k) {
    // The comma and the key in one append when the key is plain.
    if (!writePlain(m_out, m_first ? std::string_view() : std::string_view(","), k)) {
        separate();
        writeString(m_out, k);
    }
    m_out.push_back(':');
    // The value that follows takes no comma of its own.
    m_first = true;
}

void Writer::quotedKey(std::string_view quoted) {
    separate();
    m_out.append(quoted);
    // The value that follows takes no comma of its own.
    m_first = true;
}

void Writer::string(std::string_view v) {
    separate();
    writeString(m_out, v);
}

void Writer::number(double v) {
    separate();
    appendNumber(m_out, v);
}

void Writer::numberText(std::string_view text) {
    separate();
    m_out.append(text);
}

void Writer::boolean(bool v) {
    separate();
    m_out.append(v ? "true" : "false");
}

void Writer::value(const Value& v) {
    separate();
    writeValue(m_out, v);
}

void Writer::members(std::string_view written) {
    if (written.empty()) {
        return;
    }
    separate();
    m_out.append(written);
}

std::string stringify(const Value& v) {
    std::string out;
    writeValue(out, v);
    return out;
}

namespace {

// Builds the value as Boost.JSON's own parser does, except for numbers with a
// fraction or an exponent: Boost's conversion of those may land one step away
// from the nearest double (1128.1100000000001 reads as 1128.1099999999999),
// so their text is converted again, correctly rounded.
struct ValueBuilder {
    static constexpr std::size_t max_object_size = boost::json::object::max_size();
    static constexpr std::size_t max_array_size = boost::json::array::max_size();
    static constexpr std::size_t max_key_size = boost::json::string::max_size();
    static constexpr std::size_t max_string_size = boost::json::string::max_size();
    using string_view = boost::json::string_view;
    using error_code = boost::json::error_code;

    boost::json::value_stack st;
    // A number's text when it arrives in pieces.
    std::string number;
    // Texts of a request body may not hold NUL (written \u0000): no column
    // can store one.
    bool refuseNul = false;

    bool textAllowed(string_view s, error_code& ec) const {
        if (refuseNul && std::memchr(s.data(), 0, s.size()) != nullptr) {
            ec = boost::json::error::syntax;
            return false;
        }
        return true;
    }

    // The bounds of the body, when it has them, and what the parse has
    // read against them: the values of each open object or list (innermost
    // last) and of the whole body. Why the parse stopped at one.
    const Limits* limits = nullptr;
    std::vector<std::size_t> open;
    std::size_t values = 0;
    std::string exceeded;
    // The key of the top object's member being read, and where the parse
    // stood when it stopped (see `LimitExceeded`).
    std::string member;
    std::string stoppedIn;
    std::size_t stoppedAt = 0;

    void stop(std::string why) {
        exceeded = std::move(why);
        stoppedIn = member;
        stoppedAt = open.size() >= 2 ? open[1] : 0;
    }
    // A key, or its next part, of the top object (only counted bodies track it).
    void memberKey(string_view s, std::size_t n) {
        if (open.size() != 1) {
            return;
        }
        if (n == s.size()) {
            member.clear();
        }
        member.append(s.data(), s.size());
    }

    // One more value in the open object or list, checked before it is kept.
    bool counted(error_code& ec) {
        if (limits == nullptr) {
            return true;
        }
        if (++values > limits->maxValues) {
            stop("Request body holds more than " + std::to_string(limits->maxValues) + " values.");
            ec = boost::json::error::array_too_large;
            return false;
        }
        if (!open.empty() && ++open.back() > limits->maxElements) {
            stop("Request body holds a list or object of more than " + std::to_string(limits->maxElements) +
                 " elements.");
            ec = boost::json::error::array_too_large;
            return false;
        }
        return true;
    }
    // A text, key or number of `size` bytes so far.
    bool textFits(std::size_t size, error_code& ec) {
        if (limits != nullptr && size > limits->maxTextBytes) {
            stop("Request body holds a text of more than " + std::to_string(limits->maxTextBytes) + " bytes.");
            ec = boost::json::error::string_too_large;
            return false;
        }
        return true;
    }
    bool opened(error_code& ec) {
        if (!counted(ec)) {
            return false;
        }
        if (limits != nullptr) {
            open.push_back(0);
        }
        return true;
    }
    void closed() {
        if (limits != nullptr) {
            open.pop_back();
        }
    }

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_object_begin(error_code& ec) { return opened(ec); }
    bool on_object_end(std::size_t n, error_code&) {
        closed();
        st.push_object(n);
        return true;
    }
    bool on_array_begin(error_code& ec) { return opened(ec); }
    bool on_array_end(std::size_t n, error_code&) {
        closed();
        st.push_array(n);
        return true;
    }
    bool on_key_part(string_view s, std::size_t n, error_code& ec) {
        if (!textAllowed(s, ec) || !textFits(n, ec)) {
            return false;
        }
        memberKey(s, n);
        st.push_chars(s);
        return true;
    }
    // A member is counted by its value.
    bool on_key(string_view s, std::size_t n, error_code& ec) {
        if (!textAllowed(s, ec) || !textFits(n, ec)) {
            return false;
        }
        memberKey(s, n);
        st.push_key(s);
        return true;
    }
    bool on_string_part(string_view s, std::size_t n, error_code& ec) {
        if (!textAllowed(s, ec) || !textFits(n, ec)) {
            return false;
        }
        st.push_chars(s);
        return true;
    }
    bool on_string(string_view s, std::size_t n, error_code& ec) {
        if (!textAllowed(s, ec) || !textFits(n, ec) || !counted(ec)) {
            return false;
        }
        st.push_string(s);
        return true;
    }
    bool on_number_part(string_view s, error_code& ec) {
        number.append(s.data(), s.size());
        return textFits(number.size(), ec);
    }
    bool on_int64(std::int64_t i, string_view s, error_code& ec) {
        const std::size_t size = number.size() + s.size();
        number.clear();
        if (!textFits(size, ec) || !counted(ec)) {
            return false;
        }
        st.push_int64(i);
        return true;
    }
    bool on_uint64(std::uint64_t u, string_view s, error_code& ec) {
        const std::size_t size = number.size() + s.size();
        number.clear();
        if (!textFits(size, ec) || !counted(ec)) {
            return false;
        }
        st.push_uint64(u);
        return true;
    }
    bool on_double(double d, string_view s, error_code& ec) {
        if (!textFits(number.size() + s.size(), ec) || !counted(ec)) {
            return false;
        }
        number.append(s.data(), s.size());
        double precise = 0;
        auto [end, converted] = std::from_chars(number.data(), number.data() + number.size(), precise);
        // Out of double's range Boost's infinity (or zero) stands.
        if (converted == std::errc() && end == number.data() + number.size()) {
            d = precise;
        }
        number.clear();
        st.push_double(d);
        return true;
    }
    bool on_bool(bool b, error_code& ec) {
        if (!counted(ec)) {
            return false;
        }
        st.push_bool(b);
        return true;
    }
    bool on_null(error_code& ec) {
        if (!counted(ec)) {
            return false;
        }
        st.push_null();
        return true;
    }
    bool on_comment_part(string_view, error_code&) { return true; }
    bool on_comment(string_view, error_code&) { return true; }
};

} // namespace

namespace {

// With `limits`, the parser stops at the first value past them, before it
// has built more of the tree.
Value parseText(std::string_view body, bool refuseNul, const Limits* limits = nullptr) {
    if (text::trim(body).empty()) {
        throw BindError("json: empty body");
    }
    boost::json::parse_options opts;
    opts.max_depth = limits != nullptr ? limits->maxDepth : 64;
    boost::json::basic_parser<ValueBuilder> parser(opts);
    ValueBuilder& builder = parser.handler();
    builder.refuseNul = refuseNul;
    builder.limits = limits;
    builder.st.reset();
    boost::json::error_code ec;
    const std::size_t used = parser.write_some(false, body.data(), body.size(), ec);
    if (!ec && used < body.size()) {
        ec = boost::json::error::extra_data;
    }
    if (ec == boost::json::error::too_deep && builder.exceeded.empty() && limits != nullptr) {
        builder.stop("Request body nests more than " + std::to_string(limits->maxDepth) + " levels.");
    }
    if (!builder.exceeded.empty()) {
        throw LimitExceeded(builder.exceeded, builder.stoppedIn, builder.stoppedAt);
    }
    if (ec) {
        throw BindError("json: " + ec.message());
    }
    return builder.st.release();
}

} // namespace

Value parse(std::string_view body) {
    return parseText(body, false);
}

namespace {

// Request-body texts that the database keeps in an index, by the keys that
// carry them. A btree entry holds at most 2704 bytes and lower() may widen a
// text by half, so 1000 bytes leave room beside the other columns of each
// index; request and device ids take the bound of their header forms.
struct BoundedText {
    std::string_view key;
    std::size_t maxBytes;
};
constexpr std::size_t kIdBytes = 255;
constexpr std::size_t kIndexedBytes = 1000;
constexpr std::array<BoundedText, 14> kBoundedTexts{{
    {"request_id", kIdBytes},        // idempotency_keys' primary key
    {"device_id", kIdBytes},         //
    {"name", kIndexedBytes},         // stock_items (business_id, lower(name))
    {"item_name", kIndexedBytes},    // purchase lines become stock items when received
    {"category", kIndexedBytes},     // stock_items, suppliers (business_id, category)
    {"source", kIndexedBytes},       // customers (business_id, source)
    {"status", kIndexedBytes},       // customers, suppliers, employees (business_id, status)
    {"department", kIndexedBytes},   // employees (business_id, department)
    {"email", kIndexedBytes},        // users, otp_challenges, employees (business_id, lower(email))
    {"module", kIndexedBytes},       // business_membership_permissions' primary key
    {"action", kIndexedBytes},       //
    {"platform", kIndexedBytes},     // notification_devices' unique key
    {"device_token", kIndexedBytes}, //
    {"serials", kIndexedBytes},      // stock_movements' serial keys, one per serial
}};

/// Throws `TextTooLong` for the first text of `v`, at any depth, that is
/// longer than its key allows.
void checkTextBounds(const Value& v) {
    if (v.is_array()) {
        for (const Value& e : v.get_array()) {
            checkTextBounds(e);
        }
        return;
    }
    if (!v.is_object()) {
        return;
    }
    for (const auto& member : v.get_object()) {
        const std::string_view key(member.key().data(), member.key().size());
        const Value& value = member.value();
        if (std::optional<std::size_t> bound = maxTextBytes(key)) {
            const auto tooLong = [&](const Value& text) {
                return text.is_string() && text.get_string().size() > *bound;
            };
            bool refused = tooLong(value);
            if (value.is_array()) {
                const Array& list = value.get_array();
                refused = std::any_of(list.begin(), list.end(), tooLong);
            }
            if (refused) {
                throw TextTooLong(key, *bound);
            }
        }
        checkTextBounds(value);
    }
}

} // namespace

TextTooLong::TextTooLong(std::string_view key, std::size_t maxBytes)
    : BindError("Field \"" + std::string(key) + "\" must be at most " + std::to_string(maxBytes) + " bytes.") {}

std::optional<std::size_t> maxTextBytes(std::string_view key) {
    for (const BoundedText& bounded : kBoundedTexts) {
        if (text::iequals(key, bounded.key)) {
            return bounded.maxBytes;
        }
    }
    return std::nullopt;
}

Reader::Reader(const Value& v) : m_value(&v) {
    if (!v.is_object() && !v.is_null()) {
        throw BindError("json: expected an object, got " + kindName(v));
    }
}

// A request body's texts are stored or compared in the database, which holds
// no NUL: one in any key or value makes the body unreadable. Those it keeps
// in an index must also fit the index's entry.
Reader Reader::fromBody(std::string_view body) {
    return fromBody(body, nullptr);
}

Reader Reader::fromBody(std::string_view body, const Limits& limits) {
    return fromBody(body, &limits);
}

Reader Reader::fromBody(std::string_view body, const Limits* limits) {
    auto doc = std::make_shared<const Value>(parseText(body, true, limits));
    if (!doc->is_object()) {
        throw BindError("json: expected an object, got " + kindName(*doc));
    }
    checkTextBounds(*doc);
    Reader r(*doc);
    r.m_owned = std::move(doc);
    return r;
}

const Value* Reader::find(std::string_view key) const {
    if (!m_value->is_object()) {
        return nullptr;
    }
    const Object& obj = m_value->get_object();
    if (const Value* exact = obj.if_contains(boost::json::string_view(key.data(), key.size()))) {
        return exact;
    }
    // As the standard decoders do, a later key of the same spelling overrides
    // an earlier one.
    const Value* found = nullptr;
    for (const auto& kv : obj) {
        if (text::iequals(std::string_view(kv.key().data(), kv.key().size()), key)) {
            found = &kv.value();
        }
    }
    return found;
}

bool Reader::has(std::string_view key) const {
    const Value* v = find(key);
    return v != nullptr && !v->is_null();
}

std::string Reader::string(std::string_view key, std::string_view fallback) const {
    auto v = optString(key);
    return v ? *v : std::string(fallback);
}

double Reader::number(std::string_view key, double fallback) const {
    return optNumber(key).value_or(fallback);
}

std::int64_t Reader::integer(std::string_view key, std::int64_t fallback) const {
    return optInteger(key).value_or(fallback);
}

bool Reader::boolean(std::string_view key, bool fallback) const {
    return optBoolean(key).value_or(fallback);
}

std::optional<std::string> Reader::optString(std::string_view key) const {
    const Value* v = find(key);
    if (v == nullptr || v->is_null()) {
        return std::nullopt;
    }
    if (!v->is_string()) {
        wrongType(key, *v, "string");
    }
    return std::string(v->get_string().data(), v->get_string().size());
}

std::optional<double> Reader::optNumber(std::string_view key) const {
    const Value* v = find(key);
    if (v == nullptr || v->is_null()) {
        return std::nullopt;
    }
    if (!isNumber(*v)) {
        wrongType(key, *v, "number");
    }
    // The parser reads a number beyond double's range (1e999) as infinity;
    // like any number that does not fit its field, it makes the body
    // unreadable.
    const double d = toDouble(*v);
    if (!std::isfinite(d)) {
        throw BindError("json: number out of range for field \"" + std::string(key) + "\"");
    }
    return d;
}

std::optional<std::int64_t> Reader::optInteger(std::string_view key) const {
    const Value* v = find(key);
    if (v == nullptr || v->is_null()) {
        return std::nullopt;
    }
    return toInteger(key, *v);
}

std::optional<bool> Reader::optBoolean(std::string_view key) const {
    const Value* v = find(key);
    if (v == nullptr || v->is_null()) {
        return std::nullopt;
    }
    if (!v->is_bool()) {
        wrongType(key, *v, "boolean");
    }
    return v->get_bool();
}

std::vector<Reader> Reader::objects(std::string_view key) const {
    std::vector<Reader> out;
    const Value* v = find(key);
    if (v == nullptr || v->is_null()) {
        return out;
    }
    if (!v->is_array()) {
        wrongType(key, *v, "list of objects");
    }
    out.reserve(v->get_array().size());
    for (const Value& e : v->get_array()) {
        if (!e.is_object() && !e.is_null()) {
            wrongType(key, e, "object");
        }
        Reader r(e);
        r.m_owned = m_owned;
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<std::string> Reader::strings(std::string_view key) const {
    std::vector<std::string> out;
    const Value* v = find(key);
    if (v == nullptr || v->is_null()) {
        return out;
    }
    if (!v->is_array()) {
        wrongType(key, *v, "list of strings");
    }
    out.reserve(v->get_array().size());
    for (const Value& e : v->get_array()) {
        if (e.is_null()) {
            out.emplace_back();
        } else if (e.is_string()) {
            out.emplace_back(e.get_string().data(), e.get_string().size());
        } else {
            wrongType(key, e, "string");
        }
    }
    return out;
}

Reader Reader::object(std::string_view key) const {
    const Value* v = find(key);
    if (v == nullptr || v->is_null()) {
        Reader r(nullValue());
        r.m_owned = m_owned;
        return r;
    }
    if (!v->is_object()) {
        wrongType(key, *v, "object");
    }
    Reader r(*v);
    r.m_owned = m_owned;
    return r;
}

} // namespace veltmark::json
