// Request bodies as the handlers bind them: json::parse, then every accessor
// of json::Reader on every key (and on keys of other letter cases), then the
// answer writer. Besides the sanitizers' own findings it checks that a body
// either binds or throws BindError (never anything else), that what binds
// holds no value a handler could not store (a non-finite number, text that
// is not UTF-8 or holds NUL), that only a body with NUL in a text is refused
// whole, and that what the writer produces reads back as the same value.

#include "lib/core/json/json.hpp"
#include "lib/core/support/text.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace veltmark;

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "json_fuzz: %s %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

/// Numbers are equal by value whatever their kind (2, 2.0 and -0 == 0); a
/// number beyond double's range, which the parser reads as infinity, is
/// written as null.
bool sameValue(const json::Value& a, const json::Value& b) {
    if (a.is_double() && !std::isfinite(a.get_double())) {
        return b.is_null();
    }
    auto isNumber = [](const json::Value& v) { return v.is_int64() || v.is_uint64() || v.is_double(); };
    if (isNumber(a) && isNumber(b)) {
        if (a.is_double() || b.is_double()) {
            return a.to_number<double>() == b.to_number<double>();
        }
        if (a.is_int64() && b.is_int64()) {
            return a.get_int64() == b.get_int64();
        }
        if (a.is_uint64() && b.is_uint64()) {
            return a.get_uint64() == b.get_uint64();
        }
        const auto& s = a.is_int64() ? a : b;
        const auto& u = a.is_int64() ? b : a;
        return s.get_int64() >= 0 && static_cast<std::uint64_t>(s.get_int64()) == u.get_uint64();
    }
    if (a.kind() != b.kind()) {
        return false;
    }
    switch (a.kind()) {
    case boost::json::kind::array: {
        const auto& x = a.get_array();
        const auto& y = b.get_array();
        if (x.size() != y.size()) {
            return false;
        }
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (!sameValue(x[i], y[i])) {
                return false;
            }
        }
        return true;
    }
    case boost::json::kind::object: {
        const auto& x = a.get_object();
        const auto& y = b.get_object();
        if (x.size() != y.size()) {
            return false;
        }
        for (const auto& kv : x) {
            const json::Value* other = y.if_contains(kv.key());
            if (other == nullptr || !sameValue(kv.value(), *other)) {
                return false;
            }
        }
        return true;
    }
    default:
        return a == b;
    }
}

void checkText(const std::string& s) {
    if (!text::validUtf8(s) || s.find('\0') != std::string_view::npos) {
        fail("bound text is not UTF-8 without NUL");
    }
}

/// Every accessor on one key; only BindError may come out.
/// True when a key or a text anywhere in the value holds NUL.
bool holdsNul(const json::Value& v) {
    const auto nul = [](const boost::json::string_view s) { return s.find('\0') != boost::json::string_view::npos; };
    if (v.is_string()) {
        return nul(v.get_string());
    }
    if (v.is_array()) {
        for (const json::Value& e : v.get_array()) {
            if (holdsNul(e)) {
                return true;
            }
        }
    }
    if (v.is_object()) {
        for (const auto& kv : v.get_object()) {
            if (nul(kv.key()) || holdsNul(kv.value())) {
                return true;
            }
        }
    }
    return false;
}

// Whether the body writes NUL (\u0000) in any text, a key or value that a
// later duplicate key drops from the parsed value included.
bool writesNul(std::string_view body) {
    for (std::size_t at = body.find("\\u0000"); at != std::string_view::npos; at = body.find("\\u0000", at + 1)) {
        std::size_t backslashes = 0;
        while (backslashes < at && body[at - 1 - backslashes] == '\\') {
            ++backslashes;
        }
        if (backslashes % 2 == 0) {
            return true;
        }
    }
    return false;
}

void readKey(const json::Reader& r, std::string_view key, int depth) {
    try {
        checkText(r.string(key));
    } catch (const json::BindError&) {
    }
    try {
        if (auto n = r.optNumber(key); n && !std::isfinite(*n)) {
            fail("a number bound as non-finite");
        }
    } catch (const json::BindError&) {
    }
    try {
        (void)r.optInteger(key);
    } catch (const json::BindError&) {
    }
    try {
        (void)r.optBoolean(key);
    } catch (const json::BindError&) {
    }
    try {
        for (const std::string& s : r.strings(key)) {
            checkText(s);
        }
    } catch (const json::BindError&) {
    }
    if (depth > 3) {
        return;
    }
    auto walk = [depth](const json::Reader& nested) {
        if (!nested.raw().is_object()) {
            return;
        }
        for (const auto& kv : nested.raw().get_object()) {
            readKey(nested, std::string_view(kv.key().data(), kv.key().size()), depth + 1);
        }
    };
    try {
        for (const json::Reader& nested : r.objects(key)) {
            walk(nested);
        }
    } catch (const json::BindError&) {
    }
    try {
        walk(r.object(key));
    } catch (const json::BindError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    json::Value value;
    try {
        value = json::parse(body);
    } catch (const json::BindError&) {
        return 0;
    }

    // What the writer makes of it reads back as the same value, and writing
    // that again gives the same text.
    const std::string written = json::stringify(value);
    json::Value reread;
    try {
        reread = json::parse(written);
    } catch (const json::BindError& e) {
        fail("the writer's output does not parse:", e.what());
    }
    if (!sameValue(value, reread)) {
        fail("the writer changed the value:", written);
    }
    // Only the sign of a zero may be lost on the way (-0 reads back as 0).
    if (json::stringify(reread) != written && written.find("-0") == std::string::npos) {
        fail("writing is not stable:", written);
    }

    try {
        json::Reader reader = json::Reader::fromBody(body);
        if (holdsNul(value) || writesNul(body)) {
            fail("a body with NUL in a text was bound");
        }
        for (const auto& kv : reader.raw().get_object()) {
            const std::string key(kv.key().data(), kv.key().size());
            readKey(reader, key, 0);
            readKey(reader, text::toLower(key), 0);
            readKey(reader, text::toUpper(key), 0);
        }
        readKey(reader, "absent", 0);
    } catch (const json::BindError&) {
        if (value.is_object() && !holdsNul(value) && !writesNul(body)) {
            fail("an object body was refused");
        }
    }
    return 0;
}
