/*
 * Builds the list of chat offers and keeps it between calls. The returned reference is to that
 * kept list, which a later call may rebuild in place.
 */
#include "ui/models/ChatCatalogue.h"

#include "agents/hub/ChatAgent.h"

const QList<ChatOffer>& ChatCatalogue::offers()
{
    const QDateTime now = m_clock.now();
    // m_taken starts invalid, so the first call builds the list. At 29 seconds the kept list is
    // returned; at 30 it is built again.
    if (m_taken.isValid() && m_taken.secsTo(now) < freshSeconds)
        return m_offers;
    m_offers.clear();
    for (const ChatAgent& chat : ChatAgent::all()) {
        const bool web = chat.home.kind == ChatAgent::Home::Kind::web;
        // A chat with a web home needs no installed application, so the workspace isn't asked.
        const bool available = web || chat.installedApplication(m_workspace);
        m_offers.append({chat.agent.id, chat.agent.name, chat.place, web, available});
    }
    m_taken = now;
    return m_offers;
}
