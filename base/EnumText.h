#pragma once

#include <QString>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

// The JSON text of an enumeration without payload is its case name, read case-sensitively. Each enumeration
// declares its names once by specialising EnumNames:
//
//   template <> struct EnumNames<RiskTier> {
//       static constexpr std::array names{std::pair{RiskTier::Routine, std::string_view("routine")}, ...};
//   };
template <typename E>
struct EnumNames;

template <typename E>
QString enumText(E value)
{
    for (const auto& [candidate, name] : EnumNames<E>::names)
        if (candidate == value)
            return QString::fromLatin1(name.data(), qsizetype(name.size()));
    return {};
}

template <typename E>
std::optional<E> enumFromText(QStringView text)
{
    for (const auto& [candidate, name] : EnumNames<E>::names)
        if (text == QLatin1StringView(name.data(), qsizetype(name.size())))
            return candidate;
    return std::nullopt;
}
