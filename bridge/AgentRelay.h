#pragma once

#include "agents/hub/AgentHub.h"
#include "bridge/BridgeStatus.h"
#include "bridge/phones/PhoneLink.h"
#include "bridge/stores/AuditLog.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

// Carries the agents' side to the phones and back: what the hub has for the phones goes to every phone,
// its audit entries to the log, a decision's end is audited with the deciding phone's name, the hub's
// sessions and rules are mirrored into the status, and a new phone is told what the agents are doing.
class AgentRelay : public QObject {
    Q_OBJECT
public:
    AgentRelay(AgentHub& hub, PhoneLink& link, BridgeStatus& status, AuditLog& audit,
               QObject* parent = nullptr);

    // Wires the hub and starts its hook socket.
    void start(const QString& hookSocketPath, const QList<BridgeConfig::ChatChoice>& chatChoices);
    // What a new session gets after the context: the agent sessions, the rules and every pending decision.
    void greet(const QString& phoneID, const QUuid& connectionID);
    // The demo player's message: a demo decision waits and times out like a real one, but its end is not
    // audited, as no agent asked it.
    void relayDemoMessage(const BridgeMessage& message);
    bool hasDemoDecisions() const { return !m_demoDecisions.isEmpty(); }
    // Ends the demo's decisions still waiting, without a decision.
    void withdrawDemoDecisions();

Q_SIGNALS:
    // The hub's sessions, in display order, whenever the hub changed.
    void sessionsChanged(const QList<AgentSession>& sessions);

private:
    void decisionEnded(const DecisionRequest& request, DecisionOutcome outcome,
                       const std::optional<QString>& phoneID);
    void mirrorLists();
    // Through the log's writer thread, as the phones' lines go: an agent never waits for the disk. A line
    // that cannot be written is dropped.
    void record(const AuditLog::Entry& entry) { m_audit.recordSoon(entry); }

    AgentHub& m_hub;
    PhoneLink& m_link;
    BridgeStatus& m_status;
    AuditLog& m_audit;
    QSet<QUuid> m_demoDecisions; // pending ones only
};
