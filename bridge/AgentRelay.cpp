#include "bridge/AgentRelay.h"

#include "kit/models/DecisionQueue.h"

#include <QPointer>

#include <algorithm>

namespace {

// Agent sessions newest first; equal times by the greater id first.
QList<AgentSession> inHubOrder(const std::map<QString, AgentSession>& byID)
{
    QList<AgentSession> sessions;
    for (const auto& [id, session] : byID)
        sessions.append(session);
    std::stable_sort(sessions.begin(), sessions.end(), [](const AgentSession& a, const AgentSession& b) {
        if (a.updatedAt != b.updatedAt)
            return a.updatedAt > b.updatedAt;
        return a.id > b.id;
    });
    return sessions;
}

BridgeMessage asking(const DecisionRequest& request)
{
    return request.kind == DecisionRequest::Kind::question ? BridgeMessage::questionAsked(request)
                                                           : BridgeMessage::approvalRequested(request);
}

} // namespace

AgentRelay::AgentRelay(AgentHub& hub, DecisionBroker& decisions, PhoneLink& link, BridgeStatus& status,
                       AuditLog& audit, QObject* parent)
    : QObject(parent), m_hub(hub), m_decisions(decisions), m_link(link), m_status(status), m_audit(audit)
{
}

void AgentRelay::start(const QString& hookSocketPath, const QList<BridgeConfig::ChatChoice>& chatChoices)
{
    QPointer<AgentRelay> self(this);
    m_hub.hasConnectedPhone = [self] { return self && !self->m_link.sessions().isEmpty(); };
    m_hub.ask = [self](const DecisionRequest& request) {
        if (!self)
            return;
        self->m_decisions.track(request);
        self->m_link.broadcast(asking(request));
    };
    m_hub.cancel = [self](const QUuid& id) {
        if (self)
            self->m_decisions.withdraw(id);
    };
    m_hub.broadcast = [self](const BridgeMessage& message) {
        if (self)
            self->m_link.broadcast(message);
    };
    m_hub.record = [self](const AuditLog::Entry& entry) {
        if (self)
            self->record(entry);
    };
    m_hub.onChange = [self] {
        if (self)
            self->mirrorLists();
    };

    m_hub.start(hookSocketPath);
    m_status.setHookSocketError(m_hub.server().error());
    m_status.setChatChoices(chatChoices);
    m_hub.syncChatSessions(ChatAgent::enabled(chatChoices));
    mirrorLists();
}

void AgentRelay::mirrorLists()
{
    m_status.setAgentSessions(inHubOrder(m_hub.sessions()));
    m_status.setAllowRules(m_hub.rules());
}

void AgentRelay::greet(const QString& phoneID, const QUuid& connectionID)
{
    for (const AgentSession& session : inHubOrder(m_hub.sessions()))
        m_link.send(BridgeMessage::sessionStatus(session), phoneID, connectionID);
    m_link.send(BridgeMessage::rulesList(m_hub.rules()), phoneID, connectionID);
    DecisionQueue queue;
    for (const auto& [id, request] : m_decisions.pending())
        queue.insert(request);
    for (const DecisionRequest& request : queue.items())
        m_link.send(asking(request), phoneID, connectionID);
}

void AgentRelay::withdrawPending()
{
    QList<QUuid> pending;
    for (const auto& [decisionID, record] : m_hub.pending())
        pending.append(decisionID);
    for (const QUuid& decisionID : pending)
        if (m_hub.cancel)
            m_hub.cancel(decisionID);
}

void AgentRelay::relayDemoMessage(const BridgeMessage& message)
{
    const bool asks = message.kind() == BridgeMessage::Kind::approvalRequested ||
                      message.kind() == BridgeMessage::Kind::questionAsked;
    if (const DecisionRequest* request = message.as<DecisionRequest>(); asks && request)
        m_decisions.track(*request);
    m_link.broadcast(message);
}

void AgentRelay::decisionResolved(const DecisionRequest& request, DecisionOutcome outcome,
                                  const std::optional<QString>& phoneID,
                                  const std::optional<DecisionReply>& reply)
{
    AuditLog::Entry entry = m_audit.entry(AuditLog::Entry::Event::decision);
    entry.phoneID = phoneID;
    if (phoneID)
        entry.phoneName = m_link.phoneName(*phoneID);
    entry.actionID = request.actionKind;
    entry.invocationID = request.id;
    entry.status = enumText(outcome);
    entry.message =
        QStringList{request.agent.name, request.project, enumText(request.riskTier), request.summary}.join(
            QStringLiteral(" · "));
    record(entry);

    m_hub.resolve(request, outcome, reply);
    m_link.broadcast(BridgeMessage::decisionResolved(DecisionResolved{request.id, outcome}));
}
