#pragma once

#include "agents/hooks/HookSocketServer.h"
#include "agents/hub/ChatAgent.h"
#include "kit/models/ActionResult.h"
#include "kit/models/AgentSession.h"
#include "kit/models/AuditEntry.h"
#include "kit/models/DecisionOutcome.h"
#include "kit/models/DecisionRequest.h"
#include "kit/protocol/AllowRule.h"
#include "kit/protocol/BridgeMessage.h"
#include "kit/protocol/PayloadRecords.h"
#include "kit/protocol/TaskDispatch.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>

// The hub of agent sessions, pending decisions and allow rules. Only its hook socket is wired in yet: the
// socket listens, and every hook event is answered with no decision, so each agent asks in its own terminal
// as it would without the bridge. No session, rule or decision is ever held.
class AgentHub {
public:
    // What the hub keeps for a decision an agent waits for.
    struct PendingDecision {
        DecisionRequest request;
        HookConnectionPtr connection;
    };
    using Completion = std::function<void(ActionResult::Status, std::optional<QString>)>;

    explicit AgentHub(const QString& directory);

    std::function<bool()> hasConnectedPhone = [] { return false; };
    std::function<void(const DecisionRequest&)> ask = [](const DecisionRequest&) {};
    std::function<void(const QUuid&)> cancel = [](const QUuid&) {};
    std::function<void(const BridgeMessage&)> broadcast = [](const BridgeMessage&) {};
    std::function<void(const AuditEntry&)> record = [](const AuditEntry&) {};
    std::function<void()> onChange = [] {};

    const std::map<QString, AgentSession>& sessions() const { return m_sessions; }
    const QList<AllowRule>& rules() const { return m_rules; }
    const std::map<QUuid, PendingDecision>& pending() const { return m_pending; }
    HookSocketServer& server() { return m_server; }

    void start(const QString& socketPath);
    void resolve(const DecisionRequest& request, DecisionOutcome outcome,
                 const std::optional<DecisionReply>& reply);
    void dispatch(const TaskDispatch& task, const QString& phoneID, Completion done);
    void reveal(const QString& sessionID, const QString& phoneID, Completion done);
    void revokeRule(const QUuid& id, const std::optional<QString>& phoneID);
    void pruneStaleSessions(const QDateTime& now);
    void syncChatSessions(const QList<ChatAgent>& agents);

private:
    QString m_directory;
    HookSocketServer m_server;
    std::map<QString, AgentSession> m_sessions;
    QList<AllowRule> m_rules;
    std::map<QUuid, PendingDecision> m_pending;
    QList<ChatAgent> m_chatAgents;
};
