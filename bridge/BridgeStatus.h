#pragma once

#include "agents/hooks/HookInstaller.h"
#include "bridge/phones/BridgeServer.h"
#include "bridge/phones/PairedPhone.h"
#include "bridge/phones/PhoneLink.h"
#include "bridge/stores/BridgeConfig.h"
#include "model/AgentSession.h"
#include "protocol/AllowRule.h"
#include "protocol/PairingInvite.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// Everything the user interface shows of the running bridge, in one place, with one change signal. The
// windows get it read-only; the bridge's own parts write it, each its own fields. A write of a value equal
// to the current one stores nothing and says nothing; the session list notifies on every change.
class BridgeStatus : public QObject {
    Q_OBJECT
public:
    // The state of the end-to-end setup test.
    struct SetupTest {
        enum class Kind { failed, idle, waiting, approved, rejected, noAnswer };
        Kind kind = Kind::idle;
        QString message; // for failed
        bool operator==(const SetupTest&) const = default;
    };

    explicit BridgeStatus(QObject* parent = nullptr);

    const BridgeServer::State& serverState() const { return m_serverState; }
    // The phone sessions as the phone link holds them now.
    const QList<PhoneSession>& sessions() const;
    const QList<PairedPhone>& pairedPhones() const { return m_pairedPhones; }
    bool accessibilityGranted() const { return m_accessibilityGranted; }
    const std::optional<QString>& frontmostAppName() const { return m_frontmostAppName; }
    const std::optional<QString>& activeProfileName() const { return m_activeProfileName; }
    int profileCount() const { return m_profileCount; }
    const std::optional<QString>& profilesError() const { return m_profilesError; }
    const std::optional<QString>& mockPlaying() const { return m_mockPlaying; }
    const std::optional<QString>& startupError() const { return m_startupError; }
    const std::optional<PairingInvite>& invite() const { return m_invite; }
    const std::optional<QString>& lastPairedPhoneName() const { return m_lastPairedPhoneName; }
    const QList<AgentSession>& agentSessions() const { return m_agentSessions; }
    const QList<AllowRule>& allowRules() const { return m_allowRules; }
    const HookInstaller::Status& hooksStatus() const { return m_hooksStatus; }
    const HookInstaller::Status& codexHooksStatus() const { return m_codexHooksStatus; }
    const HookInstaller::Status& hooksStatus(HookInstaller::Target target) const
    {
        return target == HookInstaller::Target::claudeCode ? m_hooksStatus : m_codexHooksStatus;
    }
    const std::optional<QString>& hooksError() const { return m_hooksError; }
    const std::optional<QString>& hookSocketError() const { return m_hookSocketError; }
    const QList<BridgeConfig::ChatChoice>& chatChoices() const { return m_chatChoices; }
    const SetupTest& setupTest() const { return m_setupTest; }
    // Whether the configuration says the first-run setup is done (absent: it says nothing).
    const std::optional<bool>& setupFinished() const { return m_setupFinished; }
    // Codex's hooks were written and Codex hasn't run one since: it may be holding them for the user's trust.
    bool codexAwaitingTrust() const { return m_codexAwaitingTrust; }

    // The first-run setup is due: unfinished, no phone paired, or no accessibility.
    bool needsSetup() const;

    // Writers, for the bridge's own parts.
    void followSessions(const PhoneLink* link);
    void sessionsChanged();
    void setServerState(BridgeServer::State value) { update(m_serverState, std::move(value), "serverState"); }
    void setPairedPhones(QList<PairedPhone> value)
    {
        update(m_pairedPhones, std::move(value), "pairedPhones");
    }
    void setAccessibilityGranted(bool value)
    {
        update(m_accessibilityGranted, value, "accessibilityGranted");
    }
    void setFrontmostAppName(std::optional<QString> value)
    {
        update(m_frontmostAppName, std::move(value), "frontmostAppName");
    }
    void setActiveProfileName(std::optional<QString> value)
    {
        update(m_activeProfileName, std::move(value), "activeProfileName");
    }
    void setProfileCount(int value) { update(m_profileCount, value, "profileCount"); }
    void setProfilesError(std::optional<QString> value)
    {
        update(m_profilesError, std::move(value), "profilesError");
    }
    void setMockPlaying(std::optional<QString> value)
    {
        update(m_mockPlaying, std::move(value), "mockPlaying");
    }
    void setStartupError(std::optional<QString> value)
    {
        update(m_startupError, std::move(value), "startupError");
    }
    void setInvite(std::optional<PairingInvite> value) { update(m_invite, std::move(value), "invite"); }
    void setLastPairedPhoneName(std::optional<QString> value)
    {
        update(m_lastPairedPhoneName, std::move(value), "lastPairedPhoneName");
    }
    void setAgentSessions(QList<AgentSession> value)
    {
        update(m_agentSessions, std::move(value), "agentSessions");
    }
    void setAllowRules(QList<AllowRule> value) { update(m_allowRules, std::move(value), "allowRules"); }
    void setHooksStatus(HookInstaller::Target target, HookInstaller::Status value)
    {
        if (target == HookInstaller::Target::claudeCode)
            update(m_hooksStatus, std::move(value), "hooksStatus");
        else
            update(m_codexHooksStatus, std::move(value), "codexHooksStatus");
    }
    void setHooksError(std::optional<QString> value) { update(m_hooksError, std::move(value), "hooksError"); }
    void setHookSocketError(std::optional<QString> value)
    {
        update(m_hookSocketError, std::move(value), "hookSocketError");
    }
    void setChatChoices(QList<BridgeConfig::ChatChoice> value)
    {
        update(m_chatChoices, std::move(value), "chatChoices");
    }
    void setSetupTest(SetupTest value) { update(m_setupTest, std::move(value), "setupTest"); }
    void setSetupFinished(std::optional<bool> value) { update(m_setupFinished, value, "setupFinished"); }
    void setCodexAwaitingTrust(bool value) { update(m_codexAwaitingTrust, value, "codexAwaitingTrust"); }

Q_SIGNALS:
    // A property changed; the name is the property's, as its reader is named.
    void changed(const QString& property);

private:
    template <typename T>
    void update(T& field, T value, const char* property)
    {
        if (field == value)
            return;
        field = std::move(value);
        Q_EMIT changed(QString::fromLatin1(property));
    }

    const PhoneLink* m_link = nullptr;
    BridgeServer::State m_serverState;
    QList<PairedPhone> m_pairedPhones;
    bool m_accessibilityGranted = false;
    std::optional<QString> m_frontmostAppName;
    std::optional<QString> m_activeProfileName;
    int m_profileCount = 0;
    std::optional<QString> m_profilesError;
    std::optional<QString> m_mockPlaying;
    std::optional<QString> m_startupError;
    std::optional<PairingInvite> m_invite;
    std::optional<QString> m_lastPairedPhoneName;
    QList<AgentSession> m_agentSessions;
    QList<AllowRule> m_allowRules;
    HookInstaller::Status m_hooksStatus;
    HookInstaller::Status m_codexHooksStatus;
    std::optional<QString> m_hooksError;
    std::optional<QString> m_hookSocketError;
    QList<BridgeConfig::ChatChoice> m_chatChoices;
    SetupTest m_setupTest;
    std::optional<bool> m_setupFinished;
    bool m_codexAwaitingTrust = false;
};
