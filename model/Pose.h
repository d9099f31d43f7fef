#pragma once

#include "base/EnumText.h"

#include <QString>

#include <array>
#include <optional>

// How far the phone's device is opened: closed, opened to an L shape, or laid flat.
enum class Pose { closed, lPose, flat };

template <>
struct EnumNames<Pose> {
    static constexpr std::array names{std::pair{Pose::closed, std::string_view("closed")},
                                      std::pair{Pose::lPose, std::string_view("lPose")},
                                      std::pair{Pose::flat, std::string_view("flat")}};
};

namespace Poses {

// Opening angles in degrees. The gaps between the ranges are hysteresis bands: an angle there keeps the
// previous pose, so a hinge hovering near a border does not make the pose flicker.
inline constexpr double closedBelow = 20.0;
inline constexpr double lPoseLowest = 60.0;
inline constexpr double lPoseHighest = 130.0;
inline constexpr double flatAbove = 150.0;

Pose resolve(double angleDegrees, std::optional<Pose> previous = std::nullopt);

inline std::optional<Pose> fromText(QStringView text)
{
    return enumFromText<Pose>(text);
}

} // namespace Poses
