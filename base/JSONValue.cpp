/*
 * Holds the parts of the JSON value that work on its variant: member access, equality and hashing.
 * type() is the variant's index cast to Type, so the switches here rely on the enumerators
 * standing in the same order as the alternatives. Equality and the hash must change together,
 * since equal values have to hash alike.
 */
#include "base/JSONValue.h"

#include <QHashFunctions>

// Takes both forms as given; whether the exact integer agrees with the double is not checked.
JSONValue JSONValue::number(Number n)
{
    JSONValue v;
    v.m_value = n;
    return v;
}

std::optional<bool> JSONValue::boolean() const
{
    if (const bool* b = std::get_if<bool>(&m_value))
        return *b;
    return std::nullopt;
}

const JSONValue* JSONValue::operator[](const QString& member) const
{
    const Object* members = object();
    if (!members)
        return nullptr;
    auto it = members->find(member);
    return it == members->end() ? nullptr : &it->second;
}

void JSONValue::set(const QString& member, JSONValue value)
{
    // Whatever the value held before, an array or a string included, is dropped here.
    if (!object())
        m_value = Object{};
    std::get<Object>(m_value)[member] = std::move(value);
}

bool JSONValue::operator==(const JSONValue& other) const
{
    if (m_value.index() != other.m_value.index())
        return false;
    switch (type()) {
    case Type::Null:
        return true;
    case Type::Bool:
        return std::get<bool>(m_value) == std::get<bool>(other.m_value);
    case Type::Number:
        // The exact integer takes no part, so 1 read as an integer equals 1.0; the hash leaves it
        // out too.
        return std::get<Number>(m_value).value == std::get<Number>(other.m_value).value;
    case Type::String:
        return std::get<QString>(m_value) == std::get<QString>(other.m_value);
    case Type::Array:
        return std::get<Array>(m_value) == std::get<Array>(other.m_value);
    case Type::Object:
        return std::get<Object>(m_value) == std::get<Object>(other.m_value);
    }
    return false;
}

size_t JSONValue::hash(size_t seed) const
{
    QtPrivate::QHashCombine combine;
    // The kind goes in first, so an empty array and an empty object feed different input to the
    // hash.
    size_t h = combine(seed, size_t(m_value.index()));
    switch (type()) {
    case Type::Null:
        return h;
    case Type::Bool:
        return combine(h, std::get<bool>(m_value));
    case Type::Number: {
        double d = std::get<Number>(m_value).value;
        return combine(h, d == 0 ? 0.0 : d); // 0 and -0 hash alike
    }
    case Type::String:
        return combine(h, std::get<QString>(m_value));
    case Type::Array:
        for (const JSONValue& element : std::get<Array>(m_value))
            h = element.hash(h);
        return h;
    case Type::Object:
        // Members are kept sorted by name, so the hash does not depend on the order they arrived in.
        for (const auto& [name, member] : std::get<Object>(m_value))
            h = member.hash(combine(h, name));
        return h;
    }
    return h;
}
