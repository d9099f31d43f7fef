#include "agents/hub/DecisionBroker.h"

#include <QTimer>

#include <algorithm>
#include <limits>

DecisionBroker::DecisionBroker(const Clock& clock, QObject* parent) : QObject(parent), m_clock(clock) {}

DecisionBroker::~DecisionBroker() = default; // the timers are children and go with the broker

QList<DecisionRequest> DecisionBroker::pendingRequests() const
{
    QList<DecisionRequest> requests;
    for (const auto& [id, decision] : m_pending)
        requests.append(decision.request);
    return requests;
}

void DecisionBroker::track(const DecisionRequest& request, std::optional<HookWait> hook)
{
    m_pending[request.id] = PendingDecision{request, std::move(hook)};
    cancelTimeout(request.id);

    const qint64 deadline = request.requestedAt.toMSecsSinceEpoch() + request.timeoutSeconds * 1000;
    const qint64 delay =
        std::clamp<qint64>(deadline - m_clock.nowMillis(), 0, std::numeric_limits<int>::max());
    // Precise: a coarse timer may fire 5 % early, and the hook gives up 20 s after the 300 s time-out.
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    const QUuid id = request.id;
    connect(timer, &QTimer::timeout, this, [this, id, timer] { expire(id, timer); });
    m_timeouts[id] = timer;
    timer->start(int(delay)); // even a delay of 0 fires on a later turn of the loop
}

void DecisionBroker::expire(const QUuid& id, QTimer* timer)
{
    const auto current = m_timeouts.find(id);
    if (current == m_timeouts.end() || current->second != timer)
        return; // replaced or ended by another path since
    m_timeouts.erase(current);
    timer->deleteLater();
    const auto found = m_pending.find(id);
    if (found == m_pending.end())
        return;
    const PendingDecision decision = std::move(found->second);
    m_pending.erase(found);
    Q_EMIT resolved(decision, DecisionOutcome::noDecision, std::nullopt, std::nullopt);
}

void DecisionBroker::cancelTimeout(const QUuid& id)
{
    const auto found = m_timeouts.find(id);
    if (found == m_timeouts.end())
        return;
    found->second->stop();
    found->second->deleteLater();
    m_timeouts.erase(found);
}

std::optional<DecisionRequest> DecisionBroker::resolve(const QUuid& id, DecisionOutcome outcome,
                                                       const std::optional<QString>& phoneID,
                                                       const std::optional<DecisionReply>& reply)
{
    const auto found = m_pending.find(id);
    if (found == m_pending.end())
        return std::nullopt;
    const PendingDecision decision = std::move(found->second);
    m_pending.erase(found);
    cancelTimeout(id);
    Q_EMIT resolved(decision, outcome, phoneID, reply);
    return decision.request;
}

bool DecisionBroker::withdraw(const QUuid& id)
{
    return resolve(id, DecisionOutcome::noDecision, std::nullopt, std::nullopt).has_value();
}

void DecisionBroker::cancelAll()
{
    // A snapshot: handlers of resolved() may change the table while the pass runs.
    QList<QUuid> ids;
    for (const auto& [id, request] : m_pending)
        ids.append(id);
    for (const QUuid& id : ids)
        withdraw(id);
}
