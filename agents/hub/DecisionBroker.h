#pragma once

#include "agents/hooks/HookInput.h"
#include "agents/hooks/HookProject.h"
#include "agents/hub/HookSocketServer.h"
#include "base/Clock.h"
#include "model/DecisionOutcome.h"
#include "model/DecisionRequest.h"
#include "protocol/PayloadRecords.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>

class QTimer;

// The agent that waits on a decision: its hook event, the connection to answer and the project it works in.
struct HookWait {
    HookInput input;
    HookConnectionPtr connection;
    HookProject project;
};

// A decision that waits for a phone's answer. Decisions from elsewhere (the demo) have no hook waiting.
struct PendingDecision {
    DecisionRequest request;
    std::optional<HookWait> hook;
};

// The one holder of the decisions waiting for a phone's answer, with the time-out of each. However a
// decision ends (the phone's answer, its deadline, the agent going away, the clearing of all), it ends
// exactly once, through resolved(); an expired or withdrawn one ends with noDecision, so the agent asks in
// its own terminal. Runs on the main loop: a deadline is reported on a later turn of the loop, never inside
// track().
class DecisionBroker : public QObject {
    Q_OBJECT
public:
    explicit DecisionBroker(const Clock& clock, QObject* parent = nullptr);
    ~DecisionBroker() override;

    const std::map<QUuid, PendingDecision>& pending() const { return m_pending; }
    QList<DecisionRequest> pendingRequests() const;
    qsizetype timeoutCount() const { return qsizetype(m_timeouts.size()); }

    // Starts waiting for the request, replacing an earlier one with the same id and its time-out. The
    // deadline is the request's own requestedAt plus timeoutSeconds, not the moment of tracking.
    void track(const DecisionRequest& request, std::optional<HookWait> hook = std::nullopt);
    // Ends the request with the phone's outcome; nullopt when it was no longer pending (then nothing
    // happens).
    std::optional<DecisionRequest> resolve(const QUuid& id, DecisionOutcome outcome,
                                           const std::optional<QString>& phoneID,
                                           const std::optional<DecisionReply>& reply);
    // Ends the request with noDecision; false when it was not pending.
    bool withdraw(const QUuid& id);
    // Ends every pending request with noDecision.
    void cancelAll();

Q_SIGNALS:
    // A decision ended; it is no longer pending when this is emitted.
    void resolved(const PendingDecision& decision, DecisionOutcome outcome,
                  const std::optional<QString>& phoneID, const std::optional<DecisionReply>& reply);

private:
    void expire(const QUuid& id, QTimer* timer);
    void cancelTimeout(const QUuid& id);

    const Clock& m_clock;
    std::map<QUuid, PendingDecision> m_pending;
    std::map<QUuid, QTimer*> m_timeouts;
};
