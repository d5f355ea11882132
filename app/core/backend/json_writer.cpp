/*
 * Builds a tree of JSON values and turns it into compact UTF-8 text. The factories choose the
 * object or array alternative, which put() and append() then rely on. toJson() starts an empty
 * buffer and write() passes it down the tree, so the output follows the order in which members and
 * items were added.
 */
#include "app/core/backend/json_writer.hpp"

#include <QLocale>

#include <cmath>

namespace {

// Escapes byte by byte, which is sound for UTF-8: each byte of a multi-byte character is 0x80 or
// above and cannot be mistaken for a quote, backslash or control character.
void writeString(QByteArray& out, const QString& text) {
    out.append('"');
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        // char may be signed; without the cast a byte such as 0xC3 would be negative and pass the
        // test for control characters.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (u < 0x20) {
                out.append("\\u00");
                out.append("0123456789abcdef"[u >> 4]);
                out.append("0123456789abcdef"[u & 0xF]);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
}

void writeNumber(QByteArray& out, double value) {
    if (!std::isfinite(value)) {
        // JSON has no form for NaN or infinity.
        out.append("null");
        return;
    }
    // Whole numbers are written without a fraction, as JSON encoders do.
    if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
        // The magnitude is below 2^53 here, so the cast is exact and cannot overflow; -0.0 comes
        // out as 0.
        out.append(QByteArray::number(static_cast<qint64>(value)));
        return;
    }
    // Uses the fewest digits that read back as the same double, so 0.1 stays 0.1. Larger whole
    // numbers also land here and may get an exponent.
    out.append(QByteArray::number(value, 'g', QLocale::FloatingPointShortest));
}

} // namespace

JsonOut JsonOut::object() {
    JsonOut v;
    v.m_value = Object{};
    return v;
}

JsonOut JsonOut::array() {
    JsonOut v;
    v.m_value = Array{};
    return v;
}

JsonOut JsonOut::texts(const QStringList& values) {
    JsonOut v = array();
    for (const QString& value : values) {
        v.append(value);
    }
    return v;
}

// Throws std::bad_variant_access when the value is not an object. Keys are not compared, so
// putting one twice writes it twice.
JsonOut& JsonOut::put(const QString& key, JsonOut value) {
    std::get<Object>(m_value).members.emplace_back(key, std::move(value));
    return *this;
}

JsonOut& JsonOut::append(JsonOut value) {
    std::get<Array>(m_value).items.push_back(std::move(value));
    return *this;
}

// Unlike put(), accepts a value of another kind and gives an empty list for it.
QStringList JsonOut::keys() const {
    QStringList out;
    if (const auto* object = std::get_if<Object>(&m_value)) {
        for (const auto& [key, value] : object->members) {
            out.append(key);
        }
    }
    return out;
}

QByteArray JsonOut::toJson() const {
    QByteArray out;
    write(out);
    return out;
}

void JsonOut::write(QByteArray& out) const {
    if (std::holds_alternative<std::monostate>(m_value)) {
        out.append("null");
    } else if (const auto* b = std::get_if<bool>(&m_value)) {
        out.append(*b ? "true" : "false");
    } else if (const auto* d = std::get_if<double>(&m_value)) {
        writeNumber(out, *d);
    } else if (const auto* s = std::get_if<QString>(&m_value)) {
        writeString(out, *s);
    } else if (const auto* a = std::get_if<Array>(&m_value)) {
        out.append('[');
        bool first = true;
        for (const JsonOut& item : a->items) {
            if (!first) {
                out.append(',');
            }
            first = false;
            item.write(out);
        }
        out.append(']');
    } else if (const auto* o = std::get_if<Object>(&m_value)) {
        out.append('{');
        bool first = true;
        for (const auto& [key, value] : o->members) {
            if (!first) {
                out.append(',');
            }
            first = false;
            writeString(out, key);
            out.append(':');
            value.write(out);
        }
        out.append('}');
    }
}
