#pragma once

#include "kit/models/EnumText.h"
#include "kit/models/JSONValue.h"

#include <optional>

// Writing an optional field of a record: an absent value writes no key at all, never a null.
inline void setOptional(JSONValue::Object& object, const QString& key, const std::optional<QString>& value)
{
    if (value)
        object[key] = *value;
}

template <typename E>
requires std::is_enum_v<E>
void setOptional(JSONValue::Object& object, const QString& key, const std::optional<E>& value)
{
    if (value)
        object[key] = enumText(*value);
}
