#pragma once

#include "bridge/BridgeStatus.h"
#include "model/AgentSession.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>

// Codex runs new or changed hooks only once the user trusts them in its own hooks screen, and it ties that
// trust to each hook's exact definition: after every install, reinstall or re-pointing the hooks may sit
// idle without a word. This keeps the status' "awaiting trust" flag from the moment Codex's hooks are written
// until a Codex session moves, which only a hook Codex ran can make it do.
class CodexTrust : public QObject {
    Q_OBJECT
public:
    explicit CodexTrust(BridgeStatus& status, QObject* parent = nullptr);

    // Codex's hook entries were just written.
    void hooksWritten();
    // The agents' sessions as they are now.
    void sessionsChanged(const QList<AgentSession>& sessions);

private:
    QHash<QString, QDateTime> codexSessions() const;

    BridgeStatus& m_status;
    QList<AgentSession> m_sessions;
    QHash<QString, QDateTime> m_atWriting; // each Codex session's last update when the hooks were written
};
