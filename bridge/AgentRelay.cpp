/*
 * Ties the hub's signals to the phone link, the status and the audit log, and keeps the ids of
 * demo decisions so that their ends leave no audit line. start() connects everything before it
 * opens the hook socket. greet() tells one new connection what the hub holds now, since earlier
 * broadcasts passed it by. Demo ids enter the set in relayDemoMessage() and leave it in
 * decisionEnded(), which the hub's signal of the same name calls.
 */
#include "bridge/AgentRelay.h"

#include "model/DecisionQueue.h"

AgentRelay::AgentRelay(AgentHub& hub, PhoneLink& link, BridgeStatus& status, AuditLog& audit, QObject* parent)
    : QObject(parent), m_hub(hub), m_link(link), m_status(status), m_audit(audit)
{
}

void AgentRelay::start(const QString& hookSocketPath, const QList<BridgeConfig::ChatChoice>& chatChoices)
{
    connect(&m_hub, &AgentHub::messageForPhones, this,
            [this](const BridgeMessage& m) { m_link.broadcast(m); });
    connect(&m_hub, &AgentHub::auditEntry, this, &AgentRelay::record);
    connect(&m_hub, &AgentHub::changed, this, &AgentRelay::mirrorLists);
    connect(&m_hub, &AgentHub::decisionEnded, this, &AgentRelay::decisionEnded);

    m_hub.start(hookSocketPath);
    // Read after start(), as the error belongs to that attempt to listen.
    m_status.set(&BridgeState::hookSocketError, m_hub.server().error());
    m_status.set(&BridgeState::chatChoices, chatChoices);
    m_hub.syncChatSessions(ChatAgent::enabled(chatChoices));
    // Fills the status once, even if nothing above made the hub emit changed.
    mirrorLists();
}

void AgentRelay::mirrorLists()
{
    const QList<AgentSession> sessions = m_hub.sessionsInDisplayOrder();
    m_status.set(&BridgeState::agentSessions, sessions);
    m_status.set(&BridgeState::allowRules, m_hub.rules());
    Q_EMIT sessionsChanged(sessions);
}

void AgentRelay::greet(const QString& phoneID, const QUuid& connectionID)
{
    for (const AgentSession& session : m_hub.sessionsInDisplayOrder())
        m_link.send(BridgeMessage::sessionStatus(session), phoneID, connectionID);
    m_link.send(BridgeMessage::rulesList(m_hub.rules()), phoneID, connectionID);
    const DecisionQueue queue(m_hub.pendingRequests());
    for (const DecisionRequest& request : queue.items())
        m_link.send(BridgeMessage::asking(request), phoneID, connectionID);
}

void AgentRelay::relayDemoMessage(const BridgeMessage& message)
{
    // A message that carries a request but is of another kind is only broadcast, not tracked.
    const bool asks = message.kind() == BridgeMessage::Kind::approvalRequested ||
                      message.kind() == BridgeMessage::Kind::questionAsked;
    if (const DecisionRequest* request = message.as<DecisionRequest>(); asks && request) {
        // Inserted before track(): an end emitted during that call must already find the id, or it
        // would be audited.
        m_demoDecisions.insert(request->id);
        m_hub.track(*request);
    }
    m_link.broadcast(message);
}

void AgentRelay::withdrawDemoDecisions()
{
    const QSet<QUuid> waiting = m_demoDecisions; // each end takes its id out
    for (const QUuid& id : waiting)
        m_hub.decide(id, DecisionOutcome::noDecision, std::nullopt, std::nullopt);
}

void AgentRelay::decisionEnded(const DecisionRequest& request, DecisionOutcome outcome,
                               const std::optional<QString>& phoneID)
{
    // remove() tests and forgets in one call: it is true only for an id still in the set.
    if (m_demoDecisions.remove(request.id))
        return;
    AuditLog::Entry entry =
        phoneID ? m_audit.entry(AuditLog::Entry::Event::decision, *phoneID, m_link.phoneName(*phoneID))
                : m_audit.entry(AuditLog::Entry::Event::decision);
    entry.actionID = request.actionKind;
    entry.invocationID = request.id;
    entry.status = enumText(outcome);
    // An empty project still leaves its separators, so the fields after it keep their positions.
    entry.message =
        QStringList{request.agent.name, request.project, enumText(request.riskTier), request.summary}.join(
            QStringLiteral(" · "));
    record(entry);
}
