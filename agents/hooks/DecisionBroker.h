#pragma once

#include "kit/models/DecisionOutcome.h"
#include "kit/models/DecisionRequest.h"
#include "kit/protocol/PayloadRecords.h"
#include "platform/Clock.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>

class QTimer;

// Keeps the decisions waiting for a phone's answer and the time-out of each. However a decision ends (the
// phone's answer, its deadline, the agent going away, the clearing of all), it ends exactly once, through
// onResolved; an expired or withdrawn one ends with noDecision, so the agent asks in its own terminal.
// Runs on the main loop: a deadline is reported on a later turn of the loop, never inside track().
class DecisionBroker : public QObject {
    Q_OBJECT
public:
    using Resolved =
        std::function<void(const DecisionRequest& request, DecisionOutcome outcome,
                           const std::optional<QString>& phoneID, const std::optional<DecisionReply>& reply)>;

    explicit DecisionBroker(const Clock& clock, QObject* parent = nullptr);
    ~DecisionBroker() override;

    Resolved onResolved;

    const std::map<QUuid, DecisionRequest>& pending() const { return m_pending; }
    qsizetype timeoutCount() const { return qsizetype(m_timeouts.size()); }

    // Starts waiting for the request, replacing an earlier one with the same id and its time-out. The
    // deadline is the request's own requestedAt plus timeoutSeconds, not the moment of tracking.
    void track(const DecisionRequest& request);
    // Ends the request with the phone's outcome; nullopt when it was no longer pending (then nothing
    // happens).
    std::optional<DecisionRequest> resolve(const QUuid& id, DecisionOutcome outcome,
                                           const std::optional<QString>& phoneID,
                                           const std::optional<DecisionReply>& reply);
    // Ends the request with noDecision; false when it was not pending.
    bool withdraw(const QUuid& id);
    // Ends every pending request with noDecision.
    void cancelAll();

private:
    void expire(const QUuid& id, QTimer* timer);
    void cancelTimeout(const QUuid& id);

    const Clock& m_clock;
    std::map<QUuid, DecisionRequest> m_pending;
    std::map<QUuid, QTimer*> m_timeouts;
};
