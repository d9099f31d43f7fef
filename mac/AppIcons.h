#pragma once

#include "kit/models/Profile.h"

#include <QByteArray>
#include <QString>

#include <optional>

// PNG icons of installed applications, 256 by 256. No icon source is wired in yet: always absent.
class AppIcons {
public:
    std::optional<QByteArray> icon(const Profile* /*profile*/,
                                   const std::optional<QString>& /*bundleID*/) const
    {
        return std::nullopt;
    }
};
