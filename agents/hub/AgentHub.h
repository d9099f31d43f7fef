#pragma once

#include "agents/hooks/HookInput.h"
#include "agents/hooks/HookProject.h"
#include "agents/hooks/SessionUpdate.h"
#include "agents/hub/AllowRules.h"
#include "agents/hub/ChatAgent.h"
#include "agents/hub/DecisionBroker.h"
#include "agents/hub/HookSocketServer.h"
#include "agents/hub/SessionHost.h"
#include "agents/hub/SessionTable.h"
#include "agents/hub/TaskRouter.h"
#include "base/Clock.h"
#include "model/ActionResult.h"
#include "model/AgentSession.h"
#include "model/AuditEntry.h"
#include "model/DecisionOutcome.h"
#include "model/DecisionRequest.h"
#include "protocol/AllowRule.h"
#include "protocol/BridgeMessage.h"
#include "protocol/PayloadRecords.h"
#include "protocol/TaskDispatch.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

// The one holder of what the bridge knows about the coding agents: their sessions (one record each, with
// where it runs and what waits for its next stop), the decisions waiting for a phone (through its decision
// broker) and the allow rules. It owns the hook road: its socket server hands it every hook request, and it
// answers the agent at once or when the phone decides; the phone's instructions go through its task
// router. It reports upward by signals only; main loop only.
class AgentHub : public QObject {
    Q_OBJECT
public:
    using Completion = TaskRouter::Completion;

    struct Settings {
        std::chrono::milliseconds codexContinueDelay = std::chrono::seconds(1);
        std::chrono::milliseconds replyWriteDeadline = HookTimeouts::writeDeadline;
        // Starts the agents' programs; none can be started when null.
        std::shared_ptr<AgentLaunchers> launchers;
    };

    static constexpr qint64 staleSessionSeconds = SessionTable::staleSessionSeconds;
    static constexpr qsizetype headlineLimit = SessionTable::headlineLimit;

    AgentHub(const QString& dataDirectory, const Clock& clock, Settings settings, QObject* parent = nullptr);
    AgentHub(const QString& dataDirectory, const Clock& clock, QObject* parent = nullptr);
    ~AgentHub() override;

    // State, read-only.
    const SessionTable& sessions() const { return m_sessions; }
    const AgentSession* session(const QString& id) const { return m_sessions.shown(id); }
    // Newest update first; equal times by the greater id first.
    QList<AgentSession> sessionsInDisplayOrder() const { return m_sessions.inDisplayOrder(); }
    const QList<AllowRule>& rules() const { return m_rules.list(); }
    const std::map<QUuid, PendingDecision>& pending() const { return m_broker.pending(); }
    QList<DecisionRequest> pendingRequests() const { return m_broker.pendingRequests(); }
    std::optional<SessionHost> host(const QString& sessionID) const { return m_sessions.host(sessionID); }
    QStringList queued(const QString& sessionID) const { return m_sessions.queued(sessionID); }
    std::optional<QString> cwd(const QString& sessionID) const { return m_sessions.cwd(sessionID); }
    std::optional<ChatAgent> chatAgent(const QString& id) const { return m_sessions.chatAgent(id); }
    HookSocketServer& server() { return m_server; }
    QString rulesPath() const { return m_rules.path(); }

    // Listens on the hook socket; the outcome is in server().error().
    void start(const QString& socketPath);

    // Phones. The hub asks the phones only while one is connected; when the last one leaves, every decision
    // an agent waits for is withdrawn, so each agent asks in its own terminal.
    void phoneArrived();
    void lastPhoneLeft();

    // A phone's outcome for a pending decision; false when it is no longer pending.
    bool decide(const QUuid& id, DecisionOutcome outcome, const std::optional<QString>& phoneID,
                const std::optional<DecisionReply>& reply);
    // A decision no agent waits on (the demo's): held with its time-out like the others, answered to no one,
    // never matched against or made into a rule. The caller tells the phones about it.
    void track(const DecisionRequest& request);
    // Ends every pending decision, the demo's too, without a decision.
    void withdrawAll();

    void revokeRule(const QUuid& id, const std::optional<QString>& phoneID);
    void pruneStaleSessions(const QDateTime& now);
    void syncChatSessions(const QList<ChatAgent>& agents) { m_sessions.syncChats(agents); }

    // The phone's instruction for an agent, and its wish to see where a session runs. Each answers once,
    // later on the loop, with the status and the message for the phone.
    void dispatch(const TaskDispatch& task, const std::optional<QString>& phoneID, Completion done)
    {
        m_router.dispatch(task, phoneID, std::move(done));
    }
    void reveal(const QString& sessionID, const std::optional<QString>& phoneID, Completion done)
    {
        m_router.reveal(sessionID, phoneID, std::move(done));
    }

    // Parts of the hook road that the tests drive directly.
    HookProject project(const QString& cwd) { return m_sessions.project(cwd); }
    void apply(const SessionUpdate& update) { m_sessions.apply(update); }
    void setStatus(const QString& sessionID, AgentSession::Status status, const QString& headline)
    {
        m_sessions.setStatus(sessionID, status, headline);
    }
    // The headline a status change shows: the first non-empty line, at most 90 characters.
    static QString headline(const QString& text) { return SessionTable::headline(text); }
    // The request as the phones are shown it: when its JSON would be larger than requestBytesLimit, the
    // exact action (then the offered answers) are cut to fit and marked, and no allow rule can be made from
    // what was cut. A phone drops a connection whose message is too large for it, and with the last phone
    // every waiting decision.
    static constexpr qsizetype requestBytesLimit = 256 * 1024;
    static DecisionRequest fittedForPhones(DecisionRequest request);

Q_SIGNALS:
    // Sessions or rules changed.
    void changed();
    // For every connected phone.
    void messageForPhones(const BridgeMessage& message);
    // For the audit log.
    void auditEntry(const AuditEntry& entry);
    // A hook's decision went to the phones (they are told by messageForPhones as well).
    void decisionAsked(const DecisionRequest& request);
    // A pending decision ended, before its agent is answered; the decision's own audit line belongs to
    // whoever knows the phones' names.
    void decisionEnded(const DecisionRequest& request, DecisionOutcome outcome,
                       const std::optional<QString>& phoneID);

private:
    void handle(const HookConnectionPtr& connection, const QByteArray& line);
    void connectionClosed(const HookConnectionPtr& connection);
    void decisionStep(const HookInput& input, const HookConnectionPtr& connection,
                      const HookProject& project);
    void decisionResolved(const PendingDecision& decision, DecisionOutcome outcome,
                          const std::optional<QString>& phoneID, const std::optional<DecisionReply>& reply);
    void addRule(const AllowRule& rule);
    void rulesChanged();
    void record(AuditEntry entry);
    QDateTime now() const { return m_clock.now(); }

    const Clock& m_clock;
    Settings m_settings;
    AllowRules m_rules;
    SessionTable m_sessions;
    TaskRouter m_router;
    bool m_phoneConnected = false;
    HookSocketServer m_server;
    DecisionBroker m_broker;
};
