#pragma once

// A JSON value for request bodies that keeps the order in which an object's
// keys were put (QJsonObject sorts them), so each draft is sent with its keys
// in the order the back end's documentation lists them.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>
#include <variant>
#include <vector>

class JsonOut {
public:
    JsonOut() = default;
    JsonOut(std::nullptr_t) {}
    JsonOut(bool value) : m_value(value) {}
    JsonOut(int value) : m_value(static_cast<double>(value)) {}
    JsonOut(qint64 value) : m_value(static_cast<double>(value)) {}
    JsonOut(double value) : m_value(value) {}
    JsonOut(const char* value) : m_value(QString::fromUtf8(value)) {}
    JsonOut(const QString& value) : m_value(value) {}

    static JsonOut object();
    static JsonOut array();
    /// An array of the texts, in order.
    static JsonOut texts(const QStringList& values);

    /// Appends a key to an object (the value must be an object).
    JsonOut& put(const QString& key, JsonOut value);
    /// Appends an entry to an array (the value must be an array).
    JsonOut& append(JsonOut value);

    bool isObject() const { return std::holds_alternative<Object>(m_value); }
    /// The keys of an object, in order.
    QStringList keys() const;

    /// Compact UTF-8 JSON text.
    QByteArray toJson() const;

private:
    struct Array {
        std::vector<JsonOut> items;
    };
    struct Object {
        std::vector<std::pair<QString, JsonOut>> members;
    };

    void write(QByteArray& out) const;

    std::variant<std::monostate, bool, double, QString, Array, Object> m_value;
};
