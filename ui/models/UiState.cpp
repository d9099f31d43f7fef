/*
 * Gathers the bridge's state, the connected phones and a few fixed facts into one UiState for the
 * view-models.
 */
#include "ui/models/UiState.h"

#include "bridge/BridgeCommands.h"

UiState UiState::from(const BridgeCommands& bridge, QList<ChatOffer> chatCatalogue)
{
    const BridgeStatus& status = bridge.status();
    UiState state;
    // Assigns the inherited part alone; the fields UiState adds are filled one by one below.
    static_cast<BridgeState&>(state) = status.state();
    for (const PhoneSession& session : status.sessions())
        state.sessions.append({session.phoneID, session.name});
    state.mockEnabled = bridge.options().mock.has_value();
    state.chatCatalogue = std::move(chatCatalogue);
    state.macName = bridge.macName();
    return state;
}
