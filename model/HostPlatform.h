#pragma once

#include "base/EnumText.h"

#include <QHashFunctions>
#include <QString>

#include <array>

// The kind of computer that runs the bridge, as the phone reads it. This bridge always says "macos": the
// phone knows no other value for a desktop it can drive.
enum class HostPlatform { macos, windows };

template <>
struct EnumNames<HostPlatform> {
    static constexpr std::array names{std::pair{HostPlatform::macos, std::string_view("macos")},
                                      std::pair{HostPlatform::windows, std::string_view("windows")}};
};

namespace HostPlatforms {
inline constexpr std::array allCases{HostPlatform::macos, HostPlatform::windows};
inline QString rawValue(HostPlatform p)
{
    return enumText(p);
}
inline std::optional<HostPlatform> fromText(QStringView text)
{
    return enumFromText<HostPlatform>(text);
}
// The short name shown to the user: "Mac" or "PC".
inline QString computerName(HostPlatform p)
{
    return p == HostPlatform::macos ? QStringLiteral("Mac") : QStringLiteral("PC");
}
} // namespace HostPlatforms

inline size_t qHash(HostPlatform p, size_t seed = 0)
{
    return qHash(HostPlatforms::rawValue(p), seed);
}
