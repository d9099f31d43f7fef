#pragma once

#include "base/JSONValue.h"
#include "model/ActionDefinition.h"
#include "model/HostPlatform.h"
#include "model/Profile.h"

#include <QList>
#include <QString>

#include <optional>

// All profiles together with the actions that belong to no profile: what the phone is sent as the profile
// definitions and what a pressed key is looked up in. Every lookup takes the first match, so identifiers
// are expected to be unique.
struct ProfileSet {
    qint64 version = 1;
    QList<Profile> profiles{}; // in priority order
    QList<ActionDefinition> system{};
    std::optional<HostPlatform> platform{};

    // The first profile with exactly this identifier; none for an absent identifier.
    std::optional<Profile> profile(const std::optional<QString>& id) const;
    // The profile to show for the frontmost application and its window title (each may be absent).
    std::optional<Profile> profileFor(const std::optional<QString>& bundleID,
                                      const std::optional<QString>& windowTitle) const;
    // The first action with this identifier: the system actions first, then each profile's actions and more.
    std::optional<ActionDefinition> action(const QString& id) const;

    // The built-in profile set, compiled into the program, decoded once on first use from any thread.
    static const ProfileSet& presets();
    // The built-in set's JSON text, as compiled in.
    static QByteArrayView presetsJson();

    static ProfileSet fromJson(const JSONValue& value, const QString& path);
    JSONValue toJson() const;

    bool operator==(const ProfileSet&) const = default;
};

// Whether a window-title pattern occurs in a title, ignoring case and Unicode normalisation differences.
// An empty pattern occurs in no title.
bool windowTitleContains(const QString& title, const QString& pattern);
