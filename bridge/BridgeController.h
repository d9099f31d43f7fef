#pragma once

#include "agents/hooks/ClaudeHookInstaller.h"
#include "agents/hooks/DecisionBroker.h"
#include "agents/hub/AgentHub.h"
#include "bridge/AuditLog.h"
#include "bridge/BridgeConfig.h"
#include "bridge/BridgeOptions.h"
#include "bridge/BridgeServer.h"
#include "bridge/KeychainSecretStore.h"
#include "bridge/PairingStore.h"
#include "bridge/PeerConnection.h"
#include "bridge/SecretStore.h"
#include "bridge/TLSIdentity.h"
#include "demo/MockHarness.h"
#include "kit/models/AgentSession.h"
#include "kit/models/MacContext.h"
#include "kit/protocol/AllowRule.h"
#include "kit/protocol/BridgeMessage.h"
#include "kit/protocol/HandshakeRecords.h"
#include "kit/protocol/PairingInvite.h"
#include "kit/protocol/PayloadRecords.h"
#include "kit/protocol/PhoneMessage.h"
#include "kit/protocol/WireMessage.h"
#include "mac/ActionExecutor.h"
#include "mac/AppIcons.h"
#include "mac/Builtins.h"
#include "mac/ContextMonitor.h"
#include "mac/ProfileStore.h"
#include "mac/ShortcutRecorder.h"
#include "platform/Clock.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <variant>

// The one central object of the running bridge: it owns every long-lived collaborator, holds the state the
// user interface shows, and runs the phone link from a connection's first message to its last. Everything
// here lives on the main thread.
class BridgeController : public QObject {
    Q_OBJECT
public:
    // One authenticated phone connection.
    struct PhoneSession {
        QPointer<PeerConnection> connection; // peers delete themselves once closed
        QUuid connectionID;                  // the connection's id: a session is known by it
        QString phoneID;
        QString name;
        QDateTime connectedAt;
        QDateTime lastSeen;
        std::optional<QString> pinnedProfileID;
        std::optional<MacContext> lastSentContext;
    };

    // The state of the end-to-end setup test.
    struct SetupTest {
        enum class Kind { failed, idle, waiting, approved, rejected, noAnswer };
        Kind kind = Kind::idle;
        QString message; // for failed
        bool operator==(const SetupTest&) const = default;
    };

    // What tests replace: the clock, the limits, and where secrets go when no data folder was given.
    struct Settings {
        const Clock* clock = &Clock::system();
        std::chrono::milliseconds handshakeTimeout = std::chrono::seconds(10);
        std::chrono::milliseconds housekeepingInterval = std::chrono::seconds(2);
        QString keychainService = KeychainSecretStore::defaultService();
        QString executablePath; // the bridge's own executable; /proc/self/exe when empty
    };

    explicit BridgeController(BridgeOptions options, QObject* parent = nullptr);
    BridgeController(BridgeOptions options, Settings settings, QObject* parent = nullptr);
    ~BridgeController() override;

    // Observable state. Every setter notifies through stateChanged() unless the value is unchanged.
    const BridgeServer::State& serverState() const { return m_serverState; }
    const QList<PhoneSession>& sessions() const { return m_sessions; }
    const QList<PairedPhone>& pairedPhones() const { return m_pairedPhones; }
    bool accessibilityGranted() const { return m_accessibilityGranted; }
    const std::optional<QString>& frontmostAppName() const { return m_frontmostAppName; }
    const std::optional<QString>& activeProfileName() const { return m_activeProfileName; }
    int profileCount() const { return m_profileCount; }
    const std::optional<QString>& profilesError() const { return m_profilesError; }
    const std::optional<QString>& mockPlaying() const { return m_mockPlaying; }
    const std::optional<QString>& startupError() const { return m_startupError; }
    const std::optional<PairingInvite>& invite() const { return m_invite; }
    void setInvite(std::optional<PairingInvite> invite);
    const std::optional<QString>& lastPairedPhoneName() const { return m_lastPairedPhoneName; }
    const QList<AgentSession>& agentSessions() const { return m_agentSessions; }
    const QList<AllowRule>& allowRules() const { return m_allowRules; }
    const ClaudeHookInstaller::Status& hooksStatus() const { return m_hooksStatus; }
    const ClaudeHookInstaller::Status& codexHooksStatus() const { return m_codexHooksStatus; }
    const std::optional<QString>& hooksError() const { return m_hooksError; }
    const std::optional<QString>& hookSocketError() const { return m_hookSocketError; }
    const QList<BridgeConfig::ChatChoice>& chatChoices() const { return m_chatChoices; }
    const SetupTest& setupTest() const { return m_setupTest; }
    void setSetupTest(SetupTest test);

    bool needsSetup() const;

    // Collaborators and plain state.
    const BridgeOptions& options() const { return m_options; }
    const QString& macName() const { return m_macName; }
    BridgeConfig& config() { return m_config; }
    QString configPath() const;
    BridgeServer& server() { return *m_server; }
    PairingStore* pairing() { return m_pairing.get(); }
    const TLSIdentity* identity() const { return m_identity ? &*m_identity : nullptr; }
    ProfileStore& profiles() { return *m_profiles; }
    AuditLog& audit() { return *m_audit; }
    ContextMonitor& context() { return m_context; }
    Builtins& builtins() { return m_builtins; }
    ActionExecutor& executor();
    DecisionBroker& decisions() { return *m_decisions; }
    MockHarness& mock() { return *m_mock; }
    AgentHub& agents() { return *m_agents; }
    ShortcutRecorder& recorder() { return m_recorder; }
    QString auditLogPath() const;
    QString hookSocketPath() const;

    // Context, housekeeping and the invite.
    void refreshProfileStatus();
    void refreshContext();
    void housekeepingTick();
    std::optional<PairingInvite> makeInvite();

    // Outgoing messages: the only way anything reaches a phone after the handshake.
    void send(const BridgeMessage& message, const QString& phoneID, const QUuid& connectionID);
    void broadcast(const BridgeMessage& message);
    void pushContext(qsizetype sessionIndex, bool force);
    MacContext buildContext(const std::optional<QString>& pinnedProfileID) const;
    BridgeHealth bridgeHealth() const;
    std::optional<QString> phoneName(const QString& phoneID) const;

    // Hooks.
    ClaudeHookInstaller hookInstaller(ClaudeHookInstaller::Target target) const;
    const ClaudeHookInstaller::Status& hooksStatus(ClaudeHookInstaller::Target target) const;
    void refreshHooksStatus();

Q_SIGNALS:
    // An observable property changed; the name is the property's.
    void stateChanged(const QString& property);
    // The lines that --print-pairing writes, for whoever watches the process from inside.
    void pairingPrinted(const QString& url, const QString& auditLogPath);

private:
    void start();
    void repointHooks();
    void wireAgents();
    void accessibilityChanged();
    void decisionResolved(const DecisionRequest& request, DecisionOutcome outcome,
                          const std::optional<QString>& phoneID, const std::optional<DecisionReply>& reply);
    void recorderCaptured(const ShortcutRecorder::Session& session);
    void recorderCancelled(const ShortcutRecorder::Session& session);
    void mockEmitted(const BridgeMessage& message);
    void serverStateChanged(const BridgeServer::State& state);
    void acceptConnection(PeerConnection* connection);

    // The handshake and phone sessions.
    void handleWire(const WireMessage& message, PeerConnection& connection);
    void handlePair(const PairRequest& request, PeerConnection& connection);
    void handleHello(const Hello& hello, PeerConnection& connection);
    void handshakeTimedOut(PeerConnection& connection);
    void beginSession(PeerConnection& connection, const QString& phoneID, const QString& name);
    void connectionClosed(PeerConnection& connection);
    qsizetype sessionIndex(const QUuid& connectionID) const;

    // Signed frames in and dispatch.
    void handleFrame(const SignedFrame& frame, qsizetype sessionIndex);
    void rejectSignature(const WireError& error, PeerConnection* connection, const QString& phoneID);
    void handlePhoneMessage(const PhoneMessage& message, const QString& phoneID, const QUuid& connectionID);
    void resolveDecision(const DecisionReply& reply, DecisionOutcome outcome, const QString& phoneID,
                         const QUuid& connectionID);
    void invokeAction(const ActionInvoke& invoke, const QString& phoneID, const QUuid& connectionID);
    void pinProfile(const std::optional<QString>& profileID, const QUuid& connectionID);
    void recordShortcut(const ShortcutRequest& request, const QString& phoneID, const QUuid& connectionID);
    void cancelShortcut(const ShortcutRequest& request, const QString& phoneID, const QUuid& connectionID);
    void saveShortcut(const ShortcutRequest& request, const QString& phoneID, const QUuid& connectionID);
    void sendShortcutStatus(const ShortcutStatus& status, const QString& phoneID, const QUuid& connectionID);
    static QString stepSummary(const ActionStep& step);

    void record(AuditLog::Entry entry);
    QDateTime now() const { return m_settings.clock->now(); }
    void setAgentLists();
    QList<AgentSession> hubSessions() const;

    template <typename T>
    void update(T& field, T value, const char* property)
    {
        if (field == value)
            return;
        field = std::move(value);
        Q_EMIT stateChanged(QString::fromLatin1(property));
    }
    void setSessions(QList<PhoneSession> sessions);
    void setPairedPhonesFromStore();

    Settings m_settings;
    BridgeOptions m_options;

    BridgeServer::State m_serverState;
    QList<PhoneSession> m_sessions;
    QList<PairedPhone> m_pairedPhones;
    bool m_accessibilityGranted = false;
    std::optional<QString> m_frontmostAppName;
    std::optional<QString> m_activeProfileName;
    int m_profileCount = 0;
    std::optional<QString> m_profilesError;
    std::optional<QString> m_mockPlaying;
    std::optional<QString> m_startupError;
    std::optional<PairingInvite> m_invite;
    std::optional<QString> m_lastPairedPhoneName;
    QList<AgentSession> m_agentSessions;
    QList<AllowRule> m_allowRules;
    ClaudeHookInstaller::Status m_hooksStatus;
    ClaudeHookInstaller::Status m_codexHooksStatus;
    std::optional<QString> m_hooksError;
    std::optional<QString> m_hookSocketError;
    QList<BridgeConfig::ChatChoice> m_chatChoices;
    SetupTest m_setupTest;

    QString m_macName;
    BridgeConfig m_config;
    std::unique_ptr<BridgeServer> m_server;
    std::unique_ptr<SecretStore> m_secrets;
    std::unique_ptr<PairingStore> m_pairing;
    std::optional<TLSIdentity> m_identity;
    ContextMonitor m_context;
    std::unique_ptr<ProfileStore> m_profiles;
    std::unique_ptr<AuditLog> m_audit;
    Builtins m_builtins;
    std::unique_ptr<ActionExecutor> m_executor;
    std::unique_ptr<DecisionBroker> m_decisions;
    std::unique_ptr<MockHarness> m_mock;
    std::unique_ptr<AgentHub> m_agents;
    ShortcutRecorder m_recorder;
    AppIcons m_icons;
    QHash<QUuid, QPointer<PeerConnection>> m_unauthenticated;
    std::optional<QString> m_lastResolvedProfileID;
    QTimer* m_housekeeping = nullptr;
    QDateTime m_startedAt;
};
