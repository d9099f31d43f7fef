#pragma once

#include "actions/ActionExecutor.h"
#include "actions/Builtins.h"
#include "actions/ContextMonitor.h"
#include "actions/KeyCodes.h"
#include "actions/ProfileStore.h"
#include "actions/ShortcutRecorder.h"
#include "agents/hooks/HookInstaller.h"
#include "agents/hub/AgentHub.h"
#include "base/Clock.h"
#include "bridge/AgentRelay.h"
#include "bridge/BridgeCommands.h"
#include "bridge/BridgeOptions.h"
#include "bridge/BridgeStatus.h"
#include "bridge/CodexTrust.h"
#include "bridge/ContextPublisher.h"
#include "bridge/HookUpkeep.h"
#include "bridge/PairingInviter.h"
#include "bridge/PhoneMessageDispatcher.h"
#include "bridge/SetupTestRunner.h"
#include "bridge/ShortcutSession.h"
#include "bridge/phones/BridgeServer.h"
#include "bridge/phones/PairingStore.h"
#include "bridge/phones/PeerPhoneLink.h"
#include "bridge/phones/TLSIdentity.h"
#include "bridge/stores/AuditLog.h"
#include "bridge/stores/BridgeConfig.h"
#include "bridge/stores/KeychainSecretStore.h"
#include "bridge/stores/SecretStore.h"
#include "demo/MockHarness.h"
#include "demo/StepTimer.h"
#include "model/MacContext.h"
#include "platform/Desktop.h"
#include "protocol/BridgeMessage.h"
#include "protocol/PairingInvite.h"

#include <QObject>
#include <QTimer>

class DeliveryClipboard;

#include <chrono>
#include <memory>
#include <optional>

// The one central object of the running bridge. It builds every long-lived collaborator and the parts that
// do the work (the phone link, the message dispatcher, the context publisher, the shortcut session, the
// hooks' upkeep, the agent relay, the pairing inviter), wires them together at start-up, and exposes the
// status the user interface reads. It does no work of its own beyond that wiring and the housekeeping
// timer. Everything here lives on the main thread.
class BridgeController : public QObject, public BridgeCommands {
    Q_OBJECT
public:
    using SetupTest = BridgeStatus::SetupTest;

    // What the application makes once and hands in, and what tests replace: the clock, the limits, and where
    // secrets go when no data folder was given.
    struct Settings {
        // The desktop the bridge controls; a desktop with nothing to control when null.
        Desktop* desktop = nullptr;
        // The map of that desktop's keyboard layout; one of the controller's own when null.
        LayoutMap* layoutMap = nullptr;
        // The desktop's clipboard, through which phone texts are pasted; none when null (deliveries then
        // answer that they can't type).
        DeliveryClipboard* clipboard = nullptr;
        std::chrono::milliseconds handshakeTimeout = BridgeServer::defaultHandshakeTimeout;
        std::chrono::milliseconds housekeepingInterval = std::chrono::seconds(2);
        QString keychainService = KeychainSecretStore::defaultService();
        QString executablePath; // the bridge's own executable; /proc/self/exe when empty
        // What the agent hub starts; the desktop's (with the clipboard) when null.
        std::shared_ptr<AgentLaunchers> agentLaunchers;
        // Where a new shortcut is typed; none without a display (a recording then captures nothing).
        RecorderPanel* recorderPanel = nullptr;
        StepTimer* demoTimer = nullptr; // what the demo waits on, then owned here; the boot clock when null
    };

    BridgeController(BridgeOptions options, const Clock& clock, Settings settings, QObject* parent = nullptr);
    ~BridgeController() override;

    // The observable state, read-only.
    const BridgeStatus& status() const override { return m_status; }
    const BridgeOptions& options() const override { return m_options; }
    const QString& macName() const override { return m_macName; }
    QString auditLogPath() const override;
    HookInstaller hookInstaller(AgentRef::Vendor target) const override { return m_hooks->installer(target); }

    // The commands the windows call.
    std::optional<PairingInvite> makeInvite() override { return m_inviter->makeInvite(); }
    void withdrawInvite() override { m_inviter->withdraw(); }
    void setSetupTest(SetupTest test) override { m_status.set(&BridgeState::setupTest, std::move(test)); }
    void reloadProfiles() override;
    void playDemo(bool burst) override;
    void stopDemo() override;
    void installHooks(AgentRef::Vendor target) override;
    void removeHooks(AgentRef::Vendor target) override;
    void unpair(const QString& phoneID) override;
    void setChatAgent(const QString& id, bool enabled, const std::optional<QString>& name) override;
    void revokeRule(const QUuid& ruleID) override;
    void runSetupTest() override;
    void finishSetup() override;

    // What tests look into: the configuration, the listener, the identity, the agents and the phones.
    BridgeConfig& config() { return m_config; }
    QString configPath() const;
    QString hookSocketPath() const;
    BridgeServer& server() { return *m_server; }
    const TLSIdentity* identity() const { return m_identity ? &*m_identity : nullptr; }
    AgentHub& agents() { return *m_agents; }
    void broadcast(const BridgeMessage& message) { m_link->broadcast(message); }

    // Stops cleanly, as on SIGTERM: no new phones, every pending decision withdrawn (each agent asks in its
    // own terminal), the hook socket closed and its file removed, every phone closed with a normal close
    // frame and the audit log flushed. stopped() follows once the phones' connections are down.
    void stop();

Q_SIGNALS:
    // After stop(): every phone's connection has gone, or its time to go is up.
    void stopped();
    // With --print-pairing, a new listener's pairing link, for the application to print with the audit
    // log's path.
    void pairingPrinted(const QString& url, const QString& auditLogPath);

private:
    void openStores();
    void buildParts();
    void start();
    void serverStateChanged(const BridgeServer::State& state);
    void greet(const QString& phoneID, const QUuid& connectionID);
    void housekeepingTick();

    const Clock& m_clock;
    Settings m_settings;
    BridgeOptions m_options;
    BridgeStatus m_status;
    std::unique_ptr<Desktop> m_ownDesktop; // when the settings bring none
    Desktop& m_desktop;
    std::unique_ptr<LayoutMap> m_ownLayoutMap; // when the settings bring none
    LayoutMap& m_layoutMap;

    QString m_macName;
    BridgeConfig m_config;
    std::unique_ptr<BridgeServer> m_server;
    bool m_stopping = false;
    std::unique_ptr<SecretStore> m_secrets;
    std::unique_ptr<PairingStore> m_pairing;
    std::optional<TLSIdentity> m_identity;
    std::optional<QString> m_storeError; // why the pairing store or the identity isn't there
    ContextMonitor m_context;
    std::unique_ptr<ProfileStore> m_profiles;
    std::unique_ptr<AuditLog> m_audit;
    Builtins m_builtins;
    std::unique_ptr<MockHarness> m_mock;
    std::unique_ptr<AgentHub> m_agents;
    std::unique_ptr<ShortcutRecorder> m_recorder;
    QDateTime m_startedAt;

    std::unique_ptr<PeerPhoneLink> m_link;
    std::unique_ptr<HookUpkeep> m_hooks;
    std::unique_ptr<CodexTrust> m_codexTrust;
    std::unique_ptr<ContextPublisher> m_publisher;
    std::unique_ptr<ShortcutSession> m_shortcuts;
    std::unique_ptr<AgentRelay> m_relay;
    std::unique_ptr<PairingInviter> m_inviter;
    std::unique_ptr<PhoneMessageDispatcher> m_dispatcher;
    QTimer* m_housekeeping = nullptr;
    SetupTestRunner* m_setupTestRunner = nullptr;
};
