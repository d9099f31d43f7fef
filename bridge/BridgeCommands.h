#pragma once

#include "agents/hooks/HookInstaller.h"
#include "bridge/BridgeOptions.h"
#include "bridge/BridgeStatus.h"
#include "protocol/PairingInvite.h"

#include <QString>
#include <QUuid>

#include <optional>

// What the windows and the menu ask of the running bridge, beside the status they read. The bridge
// controller is the real one; a window's test can stand a fake in its place.
class BridgeCommands {
public:
    virtual ~BridgeCommands() = default;

    virtual const BridgeStatus& status() const = 0;
    // The fixed facts beside the status: how the bridge was launched (its data folder, the demo), the
    // computer's name as the phones see it, and where the audit log is written.
    virtual const BridgeOptions& options() const = 0;
    virtual const QString& macName() const = 0;
    virtual QString auditLogPath() const = 0;
    // The installer for the agent's settings file, naming this executable and hook socket: the hooks
    // window shows its path and the entries it adds.
    virtual HookInstaller hookInstaller(AgentRef::Vendor target) const = 0;
    // A new pairing code, shown at once through the status' invite; absent while the bridge can't pair.
    virtual std::optional<PairingInvite> makeInvite() = 0;
    // The pairing window closed: its code stops working and the invite goes away.
    virtual void withdrawInvite() = 0;
    virtual void setSetupTest(BridgeStatus::SetupTest test) = 0;
    // The end-to-end setup test: a harmless approval through hook mode, hook socket, hub and phone. Nothing
    // while one is running; the outcome arrives in the status' setup test.
    virtual void runSetupTest() = 0;
    // The setup window closed or its "Done" was pressed: the configuration records setup as finished.
    virtual void finishSetup() = 0;
    // The menu's reload: the profile files read again, the phones sent the new definitions and context.
    virtual void reloadProfiles() = 0;
    // The menu's demo items: the agents' waiting decisions end, then the tour or the burst of five plays.
    virtual void playDemo(bool burst) = 0;
    // The menu's Stop: the demo and every waiting decision end, and the phones see the live context again.
    virtual void stopDemo() = 0;
    // The hooks windows' buttons: the bridge's hook entries into the agent's settings, or out again; a
    // failure shows in the status' hooks error.
    virtual void installHooks(AgentRef::Vendor target) = 0;
    virtual void removeHooks(AgentRef::Vendor target) = 0;
    // The device row's Unpair: the phone is forgotten and its open connections are refused.
    virtual void unpair(const QString& phoneID) = 0;
    // The setup window's chat keys: a chat application chosen (with a label, when given) or not.
    virtual void setChatAgent(const QString& id, bool enabled, const std::optional<QString>& name) = 0;
    // The panel's revoke: the allow rule goes, on every phone too.
    virtual void revokeRule(const QUuid& ruleID) = 0;
};
