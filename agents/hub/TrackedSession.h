#pragma once

#include "agents/hub/SessionHost.h"
#include "model/AgentSession.h"

#include <QString>
#include <QStringList>

#include <optional>

// All the hub keeps about one agent session, so that it comes and goes as a whole.
struct TrackedSession {
    std::optional<AgentSession> shown; // what the phones see; none before it starts and after it ends
    QString cwd;                       // the folder its latest hook event reported
    std::optional<SessionHost> host;   // where it runs, as its hook events told; dropped when it ends
    QStringList queued;                // instructions for its next stops, oldest first
    quint64 lastReport = 0;            // the table's count of hook events at its latest one

    bool listed() const { return shown.has_value(); }
};
