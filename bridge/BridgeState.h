#pragma once

#include "agents/hooks/HookInstaller.h"
#include "bridge/phones/BridgeServer.h"
#include "bridge/phones/PairedPhone.h"
#include "bridge/stores/BridgeConfig.h"
#include "model/AgentSession.h"
#include "protocol/AllowRule.h"
#include "protocol/PairingInvite.h"

#include <QList>
#include <QString>

#include <optional>

// Everything the user interface shows of the running bridge, as a plain value: the bridge status holds the
// one current copy and says when it changes, and the windows' state is a copy of it with what only they
// need beside it.
struct BridgeState {
    // The state of the end-to-end setup test.
    struct SetupTest {
        enum class Kind { failed, idle, waiting, approved, rejected, noAnswer };
        Kind kind = Kind::idle;
        QString message; // for failed
        bool operator==(const SetupTest&) const = default;
    };

    BridgeServer::State serverState;
    QList<PairedPhone> pairedPhones;
    bool accessibilityGranted = false;
    std::optional<QString> frontmostAppName;
    std::optional<QString> activeProfileName;
    int profileCount = 0;
    std::optional<QString> profilesError;
    std::optional<QString> mockPlaying;
    std::optional<QString> startupError;
    std::optional<PairingInvite> invite;
    std::optional<QString> lastPairedPhoneName;
    QList<AgentSession> agentSessions; // in display order
    QList<AllowRule> allowRules;
    HookInstaller::Status hooksStatus;
    HookInstaller::Status codexHooksStatus;
    std::optional<QString> hooksError;
    std::optional<QString> hookSocketError;
    QList<BridgeConfig::ChatChoice> chatChoices;
    SetupTest setupTest;
    // Whether the configuration says the first-run setup is done (absent: it says nothing).
    std::optional<bool> setupFinished;
    // Codex's hooks were written and Codex hasn't run one since: it may be holding them for the user's trust.
    bool codexAwaitingTrust = false;

    // The hooks status of that agent.
    const HookInstaller::Status& hooks(AgentRef::Vendor target) const
    {
        return target == AgentRef::Vendor::claudeCode ? hooksStatus : codexHooksStatus;
    }
    // The first-run setup is due: unfinished, no phone paired, or no accessibility.
    bool needsSetup() const
    {
        return setupFinished == std::optional(false) || pairedPhones.isEmpty() || !accessibilityGranted;
    }

    bool operator==(const BridgeState&) const = default;
};
