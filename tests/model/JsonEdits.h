#pragma once

#include "base/JSONValue.h"
#include "base/JsonReader.h"

#include <QString>

// A record's JSON object with one member replaced by the given JSON text, or removed when the text is
// empty: the fixture of the reading-failure tables.
inline JSONValue withMember(const JSONValue& record, const QString& key, const QString& jsonText)
{
    JSONValue::Object object = *record.object();
    if (jsonText.isEmpty())
        object.erase(key);
    else
        object.insert_or_assign(key, *decodeJson<JSONValue>(jsonText.toUtf8()).value);
    return JSONValue(std::move(object));
}
