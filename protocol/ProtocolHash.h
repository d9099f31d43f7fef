#pragma once

#include <QHashFunctions>

#include <optional>

// How the protocol's records hash an optional field: 0 when absent; 1 followed by the value when present,
// so an absent field and a present empty one hash apart.
template <typename T>
size_t qHashOptional(const std::optional<T>& value, size_t seed)
{
    return value ? qHashMulti(seed, 1, *value) : qHashMulti(seed, 0);
}
