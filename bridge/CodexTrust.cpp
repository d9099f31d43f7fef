#include "bridge/CodexTrust.h"

#include "model/AgentRef.h"

CodexTrust::CodexTrust(BridgeStatus& status, QObject* parent) : QObject(parent), m_status(status) {}

QHash<QString, QDateTime> CodexTrust::codexSessions() const
{
    QHash<QString, QDateTime> sessions;
    for (const AgentSession& session : m_sessions) {
        if (session.agent.id == AgentRef::codex.id)
            sessions.insert(session.id, session.updatedAt);
    }
    return sessions;
}

void CodexTrust::hooksWritten()
{
    m_atWriting = codexSessions();
    m_status.set(&BridgeState::codexAwaitingTrust, true);
}

void CodexTrust::sessionsChanged(const QList<AgentSession>& sessions)
{
    m_sessions = sessions;
    if (!m_status.state().codexAwaitingTrust)
        return;
    // A session that is new or was updated since: Codex ran a hook. A session that went away says nothing.
    const QHash<QString, QDateTime> now = codexSessions();
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        const auto before = m_atWriting.constFind(it.key());
        if (before == m_atWriting.cend() || before.value() != it.value()) {
            m_status.set(&BridgeState::codexAwaitingTrust, false);
            return;
        }
    }
}
