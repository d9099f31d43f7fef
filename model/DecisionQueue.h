#pragma once

#include "model/DecisionRequest.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QUuid>

#include <optional>

// The pending decision requests in the order they are put before the user: most dangerous first, then
// oldest first, ties in order of arrival. Each id is queued at most once; the first request with an id
// wins. Snoozes put a request off until a time; they are kept by id, so a snooze may come before its
// request, and they go only when their request is removed. In memory only: no JSON form.
class DecisionQueue {
public:
    DecisionQueue() = default;
    explicit DecisionQueue(const QList<DecisionRequest>& requests);

    const QList<DecisionRequest>& items() const { return m_items; }
    const QHash<QUuid, QDateTime>& snoozedUntil() const { return m_snoozedUntil; }
    bool isEmpty() const { return m_items.isEmpty(); }

    // Adds a request unless one with its id is queued (then nothing changes, even if the new one differs).
    void insert(const DecisionRequest& request);
    // Drops the id's snooze, queued or not, then takes the request out.
    std::optional<DecisionRequest> remove(const QUuid& id);

    // Queue order as a test: higher tier first, then earlier requestedAt.
    static bool precedes(const DecisionRequest& a, const DecisionRequest& b);

    // Replaces any earlier snooze for the id.
    void snooze(const QUuid& id, const QDateTime& until);
    // A snooze counts while its time is strictly later than now.
    bool isSnoozed(const QUuid& id, const QDateTime& now) const;

    // The first request not snoozed at now; in a meeting, routine requests don't take over either.
    std::optional<DecisionRequest> takeoverCandidate(const QDateTime& now, bool inMeeting) const;
    // The first request, snoozed or not.
    std::optional<DecisionRequest> mostUrgent() const;

    bool operator==(const DecisionQueue&) const = default;

private:
    bool contains(const QUuid& id) const;

    QList<DecisionRequest> m_items;
    QHash<QUuid, QDateTime> m_snoozedUntil;
};
