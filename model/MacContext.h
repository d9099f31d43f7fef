#pragma once

#include "base/JSONValue.h"
#include "model/MeetingState.h"
#include "model/OutputVolume.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

// The Mac as one phone should see it, shown above the keys. The bridge sends a context only when it differs
// from the last one sent to that phone, so equality covers every field, the icon bytes and the volume
// included.
struct MacContext {
    QString macName;
    std::optional<QString> frontmostBundleID{};
    std::optional<QString> frontmostAppName{};
    std::optional<QString> activeProfileID{}; // the profile in force for this phone
    std::optional<MeetingState> meeting{};    // demo data only
    QMap<QString, bool> actionStates{};       // on/off states keys display, such as "system.muted"
    bool accessibilityGranted = false;
    std::optional<QString> nextEvent{};  // "Design review · 15:30"; demo data only
    std::optional<QByteArray> appIcon{}; // PNG
    OutputVolume outputVolume{};
    std::optional<QString> tabTitle{};

    // The frontmost window's title without the application's name ("Inbox – Mail – Google Chrome" becomes
    // "Inbox – Mail"); absent when nothing useful is left.
    static std::optional<QString> tabTitleFromWindow(const std::optional<QString>& windowTitle,
                                                     const std::optional<QString>& appName);

    static MacContext fromJson(const JSONValue& value, const QString& path);
    JSONValue toJson() const;
    bool operator==(const MacContext&) const = default;
};
