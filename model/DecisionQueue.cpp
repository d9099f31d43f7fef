/*
 * Keeps the pending requests sorted, so the most urgent is simply the first, and a takeover is the
 * first that passes a filter. The constructor sorts once, insert places by the same comparison,
 * and removal can't disturb the order. Snoozes sit in a separate table and never move a request;
 * they only make takeoverCandidate pass over it.
 */
#include "model/DecisionQueue.h"

#include <algorithm>

DecisionQueue::DecisionQueue(const QList<DecisionRequest>& requests)
{
    // Duplicates go before the sort, so the earlier one in the given list wins even if a later one
    // has a higher tier.
    for (const DecisionRequest& request : requests)
        if (!contains(request.id))
            m_items.append(request);
    std::stable_sort(m_items.begin(), m_items.end(), &DecisionQueue::precedes);
}

bool DecisionQueue::contains(const QUuid& id) const
{
    return std::any_of(m_items.cbegin(), m_items.cend(),
                       [&](const DecisionRequest& r) { return r.id == id; });
}

void DecisionQueue::insert(const DecisionRequest& request)
{
    if (contains(request.id))
        return;
    // The queue is sorted, so a stable insertion after every request that does not come after the new one
    // is the stable sort of the whole list.
    const auto place = std::upper_bound(m_items.begin(), m_items.end(), request, &DecisionQueue::precedes);
    m_items.insert(place, request);
}

std::optional<DecisionRequest> DecisionQueue::remove(const QUuid& id)
{
    m_snoozedUntil.remove(id);
    const auto it =
        std::find_if(m_items.begin(), m_items.end(), [&](const DecisionRequest& r) { return r.id == id; });
    if (it == m_items.end())
        return std::nullopt;
    // Copied before the erase, which destroys the element and invalidates the iterator.
    DecisionRequest removed = *it;
    m_items.erase(it);
    return removed;
}

// Gives false both ways for equal tier and time, as the sort and upper_bound require; such ties
// then keep their arrival order.
bool DecisionQueue::precedes(const DecisionRequest& a, const DecisionRequest& b)
{
    if (a.riskTier != b.riskTier)
        return a.riskTier > b.riskTier;
    return a.requestedAt < b.requestedAt;
}

void DecisionQueue::snooze(const QUuid& id, const QDateTime& until)
{
    m_snoozedUntil.insert(id, until);
}

bool DecisionQueue::isSnoozed(const QUuid& id, const QDateTime& now) const
{
    const auto it = m_snoozedUntil.constFind(id);
    // A snooze until 12:00 still holds at 11:59 and is over at 12:00 exactly.
    return it != m_snoozedUntil.cend() && *it > now;
}

std::optional<DecisionRequest> DecisionQueue::takeoverCandidate(const QDateTime& now, bool inMeeting) const
{
    for (const DecisionRequest& request : m_items)
        if (!isSnoozed(request.id, now) && !(inMeeting && request.riskTier == RiskTier::routine))
            return request;
    return std::nullopt;
}

std::optional<DecisionRequest> DecisionQueue::mostUrgent() const
{
    if (m_items.isEmpty())
        return std::nullopt;
    return m_items.first();
}
