#pragma once

#include "agents/hooks/DecisionBroker.h"
#include "agents/hub/AgentHub.h"
#include "bridge/AuditLog.h"
#include "bridge/BridgeStatus.h"
#include "bridge/PhoneLink.h"
#include "demo/MockHarness.h"

#include <QObject>
#include <QString>
#include <QUuid>

// Carries the agents' side to the phones and back: the hub's questions and approvals go to every phone and
// wait in the decision broker, a decision's end is audited and handed back to the hub, the hub's sessions
// and rules are mirrored into the status, and a new phone is told what the agents are doing.
class AgentRelay : public QObject {
    Q_OBJECT
public:
    AgentRelay(AgentHub& hub, DecisionBroker& decisions, PhoneLink& link, BridgeStatus& status,
               AuditLog& audit, QObject* parent = nullptr);

    // Wires the hub and starts its hook socket.
    void start(const QString& hookSocketPath, const QList<BridgeConfig::ChatChoice>& chatChoices);
    // What a new session gets after the context: the agent sessions, the rules and every pending decision.
    void greet(const QString& phoneID, const QUuid& connectionID);
    // Nobody is left to answer: every waiting agent asks in its own terminal now.
    void withdrawPending();
    // The demo player's message: a demo decision waits and times out like a real one.
    void relayDemoMessage(const BridgeMessage& message);
    void decisionResolved(const DecisionRequest& request, DecisionOutcome outcome,
                          const std::optional<QString>& phoneID, const std::optional<DecisionReply>& reply);

private:
    void mirrorLists();
    void record(const AuditLog::Entry& entry) { m_audit.record(entry); } // a failed write is dropped

    AgentHub& m_hub;
    DecisionBroker& m_decisions;
    PhoneLink& m_link;
    BridgeStatus& m_status;
    AuditLog& m_audit;
};
