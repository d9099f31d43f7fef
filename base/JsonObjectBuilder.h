#pragma once

#include "base/EnumText.h"
#include "base/JSONValue.h"
#include "base/TextCodecs.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>
#include <type_traits>

// The JSON form of each field type of the shared records, so that a record's toJson() only lists its keys:
// dates as whole-second ISO text, UUIDs upper-case, bytes as padded base64, enumerations as their names,
// records through their own toJson().
namespace JsonForm {

inline JSONValue of(const JSONValue& value)
{
    return value;
}
inline JSONValue of(const QString& text)
{
    return JSONValue(text);
}
JSONValue of(const char*) = delete; // would silently become a bool
inline JSONValue of(bool flag)
{
    return JSONValue(flag);
}
inline JSONValue of(int number)
{
    return JSONValue(qint64(number));
}
inline JSONValue of(qint64 number)
{
    return JSONValue(number);
}
inline JSONValue of(double number)
{
    return JSONValue(number);
}
inline JSONValue of(const QUuid& id)
{
    return JSONValue(TextCodecs::uuidText(id));
}
inline JSONValue of(const QDateTime& time)
{
    return JSONValue(TextCodecs::isoDateText(time));
}
inline JSONValue of(const QByteArray& bytes)
{
    return JSONValue(TextCodecs::base64Text(bytes));
}
template <typename E>
requires std::is_enum_v<E> JSONValue of(E value)
{
    return JSONValue(enumText(value));
}
template <typename T>
requires requires(const T& record)
{
    record.toJson();
}
JSONValue of(const T& record)
{
    return JSONValue(record.toJson());
}
template <typename T>
JSONValue of(const QList<T>& list)
{
    JSONValue::Array array;
    array.reserve(list.size());
    for (const T& element : list)
        array.append(of(element));
    return JSONValue(std::move(array));
}
template <typename T>
JSONValue of(const QMap<QString, T>& map)
{
    JSONValue::Object object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.emplace(it.key(), of(it.value()));
    return JSONValue(std::move(object));
}

} // namespace JsonForm

// Builds one record's JSON object. An absent optional field is left out, never written as null.
class JsonObjectBuilder {
public:
    template <typename T>
    JsonObjectBuilder& add(const QString& key, const T& value)
    {
        m_object.insert_or_assign(key, JsonForm::of(value));
        return *this;
    }
    template <typename T>
    JsonObjectBuilder& add(const QString& key, const std::optional<T>& value)
    {
        if (value)
            add(key, *value);
        return *this;
    }

    JSONValue build() const { return JSONValue(m_object); }
    operator JSONValue() const { return build(); }

private:
    JSONValue::Object m_object;
};
