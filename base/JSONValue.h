#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <map>
#include <optional>
#include <variant>

// Any JSON document or fragment as a plain value, so that data without a fixed schema (an agent's tool
// input) passes through the shared records unchanged. An integer literal keeps its exact 64-bit value beside
// its double, so a number above 2^53 or an integral 1000000000000000 comes back as it arrived; equality and
// hashing stay numeric.
class JSONValue {
public:
    enum class Type { Null, Bool, Number, String, Array, Object };
    using Array = QList<JSONValue>;
    using Object = std::map<QString, JSONValue>;

    struct Number {
        double value = 0;
        std::optional<qint64> exactInteger; // set when the value came from (or was built as) an integer
    };

    JSONValue() = default; // null
    JSONValue(std::nullptr_t) {}
    JSONValue(bool value) : m_value(value) {}
    JSONValue(double value) : m_value(Number{value, std::nullopt}) {}
    JSONValue(int value) : JSONValue(qint64(value)) {}
    JSONValue(qint64 value) : m_value(Number{double(value), value}) {}
    JSONValue(const QString& value) : m_value(value) {}
    JSONValue(const char* utf8) : m_value(QString::fromUtf8(utf8)) {}
    JSONValue(Array value) : m_value(std::move(value)) {}
    JSONValue(Object value) : m_value(std::move(value)) {}
    static JSONValue number(Number n);

    Type type() const { return Type(m_value.index()); }
    bool isNull() const { return type() == Type::Null; }

    const Object* object() const { return std::get_if<Object>(&m_value); }
    const Array* array() const { return std::get_if<Array>(&m_value); }
    const QString* string() const { return std::get_if<QString>(&m_value); }
    std::optional<bool> boolean() const;
    const Number* numberValue() const { return std::get_if<Number>(&m_value); }

    // The member's value when this is an object holding it, else nullptr (for every other alternative too).
    const JSONValue* operator[](const QString& member) const;
    // Sets (or replaces) a member; a value that is not an object becomes one first.
    void set(const QString& member, JSONValue value);

    // As a field of a record: every JSON value is a JSONValue, so reading never fails.
    static JSONValue fromJson(const JSONValue& value, const QString& /*path*/) { return value; }
    const JSONValue& toJson() const { return *this; }

    bool operator==(const JSONValue& other) const;
    size_t hash(size_t seed = 0) const;

private:
    std::variant<std::monostate, bool, Number, QString, Array, Object> m_value;
};

inline size_t qHash(const JSONValue& value, size_t seed = 0)
{
    return value.hash(seed);
}
