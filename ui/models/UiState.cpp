#include "ui/models/UiState.h"

#include "agents/hub/ChatAgent.h"
#include "base/Clock.h"
#include "bridge/BridgeController.h"
#include "platform/Desktop.h"
#include "platform/Workspace.h"

namespace {

// How long a look at the installed applications counts: the chat keys need it, but not on every repaint.
constexpr qint64 catalogueSeconds = 30;

// The chat-agent catalogue with what is installed, looked at again at most every half minute.
QList<ChatOffer> installedChats()
{
    static QList<ChatOffer> offers;
    static QDateTime taken;
    const QDateTime now = Clock::system().now();
    if (!taken.isValid() || taken.secsTo(now) >= catalogueSeconds) {
        offers.clear();
        for (const ChatAgent& chat : ChatAgent::all()) {
            const bool web = chat.home.kind == ChatAgent::Home::Kind::web;
            const bool available = web || chat.installedApplication(Desktop::system().workspace());
            offers.append({chat.agent.id, chat.agent.name, chat.place, web, available});
        }
        taken = now;
    }
    return offers;
}

} // namespace

UiState UiState::from(BridgeController& controller)
{
    const BridgeStatus& status = controller.status();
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
    state.mockEnabled = controller.options().mock.has_value();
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
    state.chatCatalogue = installedChats();
    state.setupTest = status.setupTest();
    state.setupFinished = status.setupFinished();
    state.codexAwaitingTrust = status.codexAwaitingTrust();
    state.macName = controller.macName();
    return state;
}
