#pragma once

#include "agents/hooks/HookInstaller.h"
#include "bridge/BridgeStatus.h"
#include "bridge/stores/AuditLog.h"

#include <QObject>
#include <QString>

// Keeps the agents' hook entries pointing at this copy of the bridge and their installed status current in
// the bridge status: re-points hooks left by another copy at start-up, and reads both agents' settings on
// every refresh.
class HookUpkeep : public QObject {
    Q_OBJECT
public:
    HookUpkeep(BridgeStatus& status, AuditLog& audit, QString executablePath, QString hookSocketPath,
               QObject* parent = nullptr);

    // The installer for the agent's settings file, naming this executable and hook socket.
    HookInstaller installer(AgentRef::Vendor target) const;
    // Hooks that name a copy gone missing, or any other copy while this one is installed, are installed
    // again for this one, with a "repointed" audit entry.
    void repoint();
    // Reads both agents' settings files into the status.
    void refresh();
    // Merges the bridge's hook entries into the agent's settings file (or takes them out again), with an
    // "installed" ("uninstalled") audit entry; a failure becomes the status' hooks error. Either way the
    // status is read again.
    void install(AgentRef::Vendor target);
    void remove(AgentRef::Vendor target);

Q_SIGNALS:
    // The hooks of an agent became installed or stopped being so: the agents whose hooks are installed now.
    void installedChanged(const QList<AgentRef::Vendor>& installed);
    // The bridge's hook entries were written into that agent's settings (installed, reinstalled, re-pointed).
    void hooksWritten(AgentRef::Vendor target);

private:
    // After an installation or a removal: the error shown, or the change audited; the status read again.
    void changed(const std::optional<QString>& error, const QString& status, const QString& message);

    BridgeStatus& m_status;
    AuditLog& m_audit;
    QString m_executablePath;
    QString m_hookSocketPath;
};
