#pragma once

#include "actions/AppIcons.h"
#include "actions/Builtins.h"
#include "actions/ContextMonitor.h"
#include "actions/ProfileStore.h"
#include "agents/hooks/HookInstaller.h"
#include "base/Clock.h"
#include "bridge/BridgeStatus.h"
#include "bridge/phones/PhoneLink.h"
#include "demo/MockHarness.h"
#include "model/MacContext.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

// Tells the phones what this computer is doing: follows the frontmost application to its profile, builds
// each phone's Mac context (its pinned profile or the followed one) and pushes it when it changed, and
// reports the bridge's health. It mirrors the profiles' and the frontmost application's state into the
// bridge status. While a demo script plays, the script's contexts reach the phones instead.
class ContextPublisher : public QObject {
    Q_OBJECT
public:
    struct Sources {
        ProfileStore& profiles;
        ContextMonitor& monitor;
        Builtins& builtins;
        const MockHarness& mock;
    };

    // The uptime in the health is counted from startedAt.
    ContextPublisher(PhoneLink& link, Sources sources, BridgeStatus& status, const Clock& clock,
                     QString macName, QDateTime startedAt, QObject* parent = nullptr);

    const std::optional<QString>& lastResolvedProfileID() const { return m_lastResolvedProfileID; }

    // The profile count and load error into the status.
    void refreshProfileStatus();
    // Follows the frontmost application, then pushes each phone's context when it changed.
    void refreshContext();
    // The demo stopped: each phone last saw the demo's context, so it gets the live one, changed or not.
    void showLiveContext();
    // The accessibility trust changed: the status, every phone's health, then the context.
    void accessibilityChanged();
    // Reloads the user's profile file when it changed on disk; then the phones get the new definitions and
    // contexts.
    void reloadIfChanged();
    // Sends the session's context unless it equals the last one sent to it (always, when forced).
    void pushContext(const QUuid& connectionID, bool force);
    // Pins the session to the profile; an id that names no profile unpins it.
    void pin(const QUuid& connectionID, const std::optional<QString>& profileID);
    // What a new session gets first: the profile definitions, the health and the context.
    void greet(const QString& phoneID, const QUuid& connectionID);
    void broadcastHealth();
    // The agents whose hooks are installed, as the hooks' upkeep reports them: into every phone's health.
    void hooksInstalledChanged(const QList<AgentRef::Vendor>& installed);

    MacContext buildContext(const std::optional<QString>& pinnedProfileID) const;
    BridgeHealth bridgeHealth() const;

private:
    // Follows the frontmost application to its profile and mirrors both into the status.
    void follow();
    // The phone sessions' connections, copied: a push may change the list.
    QList<QUuid> connections() const;

    PhoneLink& m_link;
    Sources m_sources;
    BridgeStatus& m_status;
    const Clock& m_clock;
    QString m_macName;
    QDateTime m_startedAt;
    AppIcons m_icons; // of the builtins' desktop
    QList<AgentRef::Vendor> m_hooksInstalled;
    // Only a profile that resolves changes it: an application without one keeps the last in force.
    std::optional<QString> m_lastResolvedProfileID;
};
