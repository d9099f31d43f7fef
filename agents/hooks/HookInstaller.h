#pragma once

#include "agents/hooks/HookEvent.h"
#include "base/EnumText.h"
#include "base/Expected.h"
#include "base/JSONValue.h"
#include "model/AgentRef.h"

#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QString>

#include <array>
#include <optional>

// Writes, repairs and removes the bridge's hook entries in an agent's settings file without ever losing the
// user's own settings: everything it does not own is carried through, a one-time backup keeps the file as
// it was before the bridge first touched it, and removing the hooks restores that backup byte for byte when
// nothing else changed. A small value, made on demand for one agent.
class HookInstaller {
public:
    // The option words of the hook command, shared with the hook mode and the program's entry.
    static constexpr const char* hookFlag = "--pallisor-hook";
    static constexpr const char* socketFlag = "--socket";
    static constexpr const char* agentFlag = "--agent";

    struct Status {
        enum class Kind { unreadable, notInstalled, installed, outdated };
        Kind kind = Kind::notInstalled;
        QString message; // why, for unreadable only

        static Status unreadable(QString message) { return {Kind::unreadable, std::move(message)}; }
        static Status notInstalled() { return {Kind::notInstalled, {}}; }
        static Status installed() { return {Kind::installed, {}}; }
        static Status outdated() { return {Kind::outdated, {}}; }
        bool isInstalled() const { return kind == Kind::installed; }
        bool operator==(const Status&) const = default;
    };

    enum class InstallError { notJSON, notAnObject };
    // The text for the agent's own file: "Your Codex hooks file isn't valid JSON, …".
    static QString description(InstallError error, AgentRef::Vendor target);

    // The settings file of each agent. Codex's follows CODEX_HOME; an unset, empty or blank value means
    // ~/.codex, never a "hooks.json" relative to the bridge's working folder.
    static QString defaultClaudeSettingsPath();
    static QString defaultCodexHooksPath();
    // What the hook command should start: this executable, by its absolute path.
    static QString runningExecutablePath();

    HookInstaller(QString settingsPath, QString executablePath, QString socketPath, AgentRef::Vendor target)
        : settingsPath(std::move(settingsPath)), executablePath(std::move(executablePath)),
          socketPath(std::move(socketPath)), target(target)
    {
    }

    QString settingsPath;    // the agent's settings file
    QString executablePath;  // the executable the hook command starts
    QString socketPath;      // the hook socket the command names
    AgentRef::Vendor target; // claudeCode or codex

    // Never fails: a file that cannot be read or parsed is unreadable with the reason.
    Status status() const;
    // The backup's path when this call made it.
    Expected<std::optional<QString>, QString> install() const;
    Expected<Done, QString> uninstall() const;
    // The executables named by the bridge's hook commands in the file; empty on any failure.
    QSet<QString> installedExecutablePaths() const;
    // The exact entries installing adds, as the settings file would show them.
    QString snippet() const;

    QList<HookEvent> events() const;
    QString hookCommand() const;
    JSONValue hookEntries() const;
    QString backupPath() const { return settingsPath + QStringLiteral(".before-pallisor"); }

    // The pure steps, public for their tests.
    Expected<JSONValue, QString> parseSettings(QByteArrayView bytes) const;
    static QSet<QString> ownCommands(const JSONValue& settings);
    static bool hasOwnHook(HookEvent event, const JSONValue& settings);
    static JSONValue removingOwnHooks(const JSONValue& settings);
    static std::optional<QString> unquoteFirstWord(const QString& command);
    // Pretty-printed, sorted keys, slashes as they are, one trailing line feed; nullopt when the object
    // cannot be written (then nothing may be written at all).
    static std::optional<QByteArray> jsonText(const JSONValue& settings);

private:
    int timeoutSeconds(HookEvent event) const;
};
