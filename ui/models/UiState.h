#pragma once

#include "agents/hooks/HookInstaller.h"
#include "bridge/BridgeStatus.h"
#include "bridge/phones/BridgeServer.h"
#include "bridge/phones/PairedPhone.h"
#include "bridge/stores/BridgeConfig.h"
#include "model/AgentSession.h"
#include "protocol/AllowRule.h"
#include "protocol/PairingInvite.h"
#include "ui/models/ChatCatalogue.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class BridgeCommands;

using SetupTestState = BridgeStatus::SetupTest;

// A plain copy of everything the windows show, taken from the bridge's status (and the few fixed facts
// beside it) whenever the status changes. The view-models are pure functions of it, so what each window
// shows is tested without a display.
struct UiState {
    struct Phone {
        QString phoneID;
        QString name;
        bool operator==(const Phone&) const = default;
    };

    BridgeServer::State serverState;
    QList<Phone> sessions; // the phones connected and authenticated now, in connection order
    QList<PairedPhone> pairedPhones;
    bool accessibilityGranted = false;
    std::optional<QString> frontmostAppName;
    std::optional<QString> activeProfileName;
    int profileCount = 0;
    std::optional<QString> profilesError;
    std::optional<QString> mockPlaying;
    bool mockEnabled = false; // launched with the demo option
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
    QList<ChatOffer> chatCatalogue;
    SetupTestState setupTest;
    std::optional<bool> setupFinished;
    QString macName;
    // Codex's hooks were installed or re-pointed and Codex has not run one since: it holds new hooks back
    // until the user trusts them in its own hooks screen.
    bool codexAwaitingTrust = false;

    static UiState from(const BridgeCommands& bridge, QList<ChatOffer> chatCatalogue);
};
