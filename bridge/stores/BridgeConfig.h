#pragma once

#include "base/AtomicFile.h"
#include "base/Clock.h"
#include "base/JSONValue.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The bridge's own few settings, "config.json" in the data folder: the identifier phones know this computer
// by, an optional default project folder, the chosen chat applications and whether setup was gone through.
// Written pretty-printed with sorted keys; read once at start.
struct BridgeConfig {
    static constexpr auto fileName = "config.json";

    struct ChatChoice {
        QString id;   // a chat agent of the catalogue, "chat.claude"
        QString name; // the label the user sees

        static ChatChoice fromJson(const JSONValue& value, const QString& path);
        JSONValue toJson() const;
        bool operator==(const ChatChoice&) const = default;
    };

    QString macID;
    std::optional<QString> devProjectDirectory; // a leading "~" stands for the home folder
    std::optional<QList<ChatChoice>> chatAgents;
    std::optional<bool> setupFinished;

    static BridgeConfig fromJson(const JSONValue& value, const QString& path);
    JSONValue toJson() const;
    bool operator==(const BridgeConfig&) const = default;

    // The chat choices a new configuration starts with: the catalogue's application-hosted chat agents that
    // are installed, in catalogue order (the agent hub's catalogue knows them).
    using InstalledChatChoices = std::function<QList<ChatChoice>()>;

    // A fresh configuration: a new identifier, the installed chat choices, setup not finished.
    static BridgeConfig fresh(const InstalledChatChoices& installedChatChoices = {});

    // The configuration in the file, used as it is and not rewritten. When the file is missing, a fresh one
    // is made and saved. When it exists but can't be read or decoded, it is first moved aside
    // ("config.json.unreadable-<time>", reported on standard error) so a typo never silently costs the
    // user's settings; then a fresh one is made and saved.
    static BridgeConfig load(const QString& path, const Clock& clock,
                             const InstalledChatChoices& installedChatChoices = {});

    // Writes the file atomically. The caller may ignore a failure: the settings stay in memory and the next
    // save writes them all.
    Expected<Done, QString> save(const QString& path) const;
};
