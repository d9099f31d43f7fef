#pragma once

#include "base/JSONValue.h"
#include "model/ActionDefinition.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The tab controls of a profile: the identifiers of its own actions that move between tabs.
struct TabControl {
    QString next{};
    QString previous{};
    std::optional<QString> label{};

    static TabControl fromJson(const JSONValue& value, const QString& path);
    JSONValue toJson() const;

    bool operator==(const TabControl&) const = default;
};

// The keys the phone shows while a particular application, or a particular kind of window, is in front.
struct Profile {
    QString id{};
    QString name{};
    QString symbol{};
    QStringList matchBundleIDs{};      // matched exactly
    QStringList matchWindowTitles{};   // looked for in the window title, ignoring case
    QList<ActionDefinition> actions{}; // the default keys, slot 0 first
    QList<ActionDefinition> more{};    // further actions, on no slot by default
    bool isMeeting = false;
    bool yieldsToWindowTitles = false; // a bundle match gives way to another profile's title match
    std::optional<TabControl> tabs{};

    // `actions` followed by `more`.
    QList<ActionDefinition> availableActions() const { return actions + more; }
    QList<ActionDefinition> allActions() const { return availableActions(); }

    static Profile fromJson(const JSONValue& value, const QString& path);
    JSONValue toJson() const;

    bool operator==(const Profile&) const = default;
};
