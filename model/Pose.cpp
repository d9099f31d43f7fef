#include "model/Pose.h"

namespace Poses {

Pose resolve(double angleDegrees, std::optional<Pose> previous)
{
    if (angleDegrees < closedBelow)
        return Pose::closed;
    if (angleDegrees >= lPoseLowest && angleDegrees <= lPoseHighest)
        return Pose::lPose;
    if (angleDegrees > flatAbove)
        return Pose::flat;
    // In a band, or not a number at all (every comparison above is false for NaN).
    if (previous)
        return *previous;
    return angleDegrees < lPoseLowest ? Pose::lPose : Pose::flat;
}

} // namespace Poses
