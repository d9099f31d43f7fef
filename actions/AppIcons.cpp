/*
 * Looks up an application by bundle id, has its icon drawn and encodes it; png() does this work,
 * and icon() only decides which bundle id to ask for.
 */
#include "actions/AppIcons.h"

#include "platform/PngEncoding.h"

std::optional<QByteArray> AppIcons::png(const QString& bundleID) const
{
    if (auto it = m_cache.constFind(bundleID); it != m_cache.cend())
        return *it;
    const auto path = m_desktop.workspace().applicationPath(bundleID);
    if (!path)
        return std::nullopt;
    const auto picture = m_desktop.workspace().applicationIcon(*path, size);
    // Only a full square of 4 bytes per pixel reaches the encoder: 256 × 256 × 4 = 262144 bytes.
    if (!picture || picture->width != size || picture->height != size ||
        picture->pixels.size() != qsizetype(size) * size * 4)
        return std::nullopt;
    const QByteArray bytes = PngEncoding::encode(*picture);
    if (bytes.isEmpty())
        return std::nullopt;
    m_cache.insert(bundleID, bytes);
    return bytes;
}

std::optional<QByteArray> AppIcons::icon(const Profile* profile, const std::optional<QString>& bundleID) const
{
    if (!bundleID)
        return std::nullopt;
    // When the profile's own application yields no icon, the one in front serves instead.
    if (profile && profile->matchBundleIDs.size() == 1 && !profile->matchBundleIDs.contains(*bundleID))
        if (auto own = png(profile->matchBundleIDs.first()))
            return own;
    return png(*bundleID);
}
