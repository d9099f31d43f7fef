#include "ui/models/UiState.h"

#include "bridge/BridgeCommands.h"

UiState UiState::from(const BridgeCommands& bridge, QList<ChatOffer> chatCatalogue)
{
    const BridgeStatus& status = bridge.status();
    UiState state;
    state.serverState = status.serverState();
    for (const PhoneSession& session : status.sessions())
        state.sessions.append({session.phoneID, session.name});
    state.pairedPhones = status.pairedPhones();
    state.accessibilityGranted = status.accessibilityGranted();
    state.frontmostAppName = status.frontmostAppName();
    state.activeProfileName = status.activeProfileName();
    state.profileCount = status.profileCount();
    state.profilesError = status.profilesError();
    state.mockPlaying = status.mockPlaying();
    state.mockEnabled = bridge.options().mock.has_value();
    state.startupError = status.startupError();
    state.invite = status.invite();
    state.lastPairedPhoneName = status.lastPairedPhoneName();
    state.agentSessions = status.agentSessions();
    state.allowRules = status.allowRules();
    state.hooksStatus = status.hooksStatus();
    state.codexHooksStatus = status.codexHooksStatus();
    state.hooksError = status.hooksError();
    state.hookSocketError = status.hookSocketError();
    state.chatChoices = status.chatChoices();
    state.chatCatalogue = std::move(chatCatalogue);
    state.setupTest = status.setupTest();
    state.setupFinished = status.setupFinished();
    state.codexAwaitingTrust = status.codexAwaitingTrust();
    state.macName = bridge.macName();
    return state;
}
