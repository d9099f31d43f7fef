#pragma once

#include "base/JSONValue.h"
#include "base/JsonReader.h"

#include <QList>
#include <QString>

// Lists of records as JSON arrays, in order, for any T with fromJson(value, path) and toJson().
template <typename T>
QList<T> listFromJson(const JSONValue& value, const QString& path)
{
    return JsonReader::listValue<T>(value, path, &T::fromJson);
}

template <typename T>
JSONValue listToJson(const QList<T>& records)
{
    JSONValue::Array array;
    array.reserve(records.size());
    for (const T& record : records)
        array.append(record.toJson());
    return array;
}

// Lists of enumerations as arrays of their texts.
template <typename E>
JSONValue enumListToJson(const QList<E>& values)
{
    JSONValue::Array array;
    array.reserve(values.size());
    for (E value : values)
        array.append(enumText(value));
    return array;
}

inline JSONValue stringListToJson(const QStringList& texts)
{
    JSONValue::Array array;
    array.reserve(texts.size());
    for (const QString& text : texts)
        array.append(text);
    return array;
}
