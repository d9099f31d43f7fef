#pragma once

#include "model/Profile.h"
#include "platform/Desktop.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

// PNG icons of installed applications, 256 by 256 with alpha, rendered once per application and kept for
// the life of the process (a miss is asked again next time).
class AppIcons {
public:
    static constexpr int size = 256;

    explicit AppIcons(Desktop& desktop) : m_desktop(desktop) {}

    std::optional<QByteArray> png(const QString& bundleID) const;
    // The icon that stands for the profile in front: the profile's own application's when it names exactly
    // one other than the one in front, else the frontmost application's.
    std::optional<QByteArray> icon(const Profile* profile, const std::optional<QString>& bundleID) const;

private:
    Desktop& m_desktop;
    mutable QHash<QString, QByteArray> m_cache; // filled on demand, never emptied
};
