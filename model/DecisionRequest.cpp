/*
 * Builds permission requests, works out when they expire, and converts them to and from JSON. A
 * request made in code goes through the long constructor, which settles whether an allow rule may
 * be offered; one read from JSON is filled field by field and bypasses that step.
 */
#include "model/DecisionRequest.h"

#include "base/JsonObjectBuilder.h"
#include "base/JsonReader.h"

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

// Inside the initialisers a name shared by a parameter and a field means the parameter, so one
// that has been moved from must not be read again. The eligibility flag reads riskTier, which is
// only copied.
DecisionRequest::DecisionRequest(QUuid id, Kind kind, AgentRef agent, QString sessionID, QString project,
                                 QString summary, QString actionKind, QString exactAction, QString reason,
                                 RiskTier riskTier, std::optional<QString> scopeLabel, QStringList options,
                                 qint64 timeoutSeconds, std::optional<bool> allowRuleEligible,
                                 QDateTime requestedAt, std::optional<QString> rulePattern)
    : id(id), kind(kind), agent(std::move(agent)), sessionID(std::move(sessionID)),
      project(std::move(project)), summary(std::move(summary)), actionKind(std::move(actionKind)),
      exactAction(std::move(exactAction)), reason(std::move(reason)), riskTier(riskTier),
      scopeLabel(std::move(scopeLabel)), options(std::move(options)), timeoutSeconds(timeoutSeconds),
      allowRuleEligible(allowRuleEligible.value_or(true) && riskTier == RiskTier::routine),
      requestedAt(std::move(requestedAt)), rulePattern(std::move(rulePattern))
{
}

// A request made at 1,000,000 ms with a time-out of 30 seconds expires at 1,030,000 ms.
QDateTime DecisionRequest::expiresAt() const
{
    // A time-out from outside can be any 64-bit number: saturate instead of overflowing the milliseconds.
    constexpr qint64 limit = std::numeric_limits<qint64>::max() / 4;
    qint64 ms = 0;
    // The addition runs only when the product fits. It can overflow only if both parts have the
    // same sign, so the sign of the time-out alone tells which end to saturate to.
    if (__builtin_mul_overflow(timeoutSeconds, qint64(1000), &ms) ||
        __builtin_add_overflow(ms, requestedAt.toMSecsSinceEpoch(), &ms))
        ms = timeoutSeconds < 0 ? -limit : limit;
    // A sum can fit into 64 bits and still lie past the limit, so every result is clamped:
    // 5,000,000,000,000,000 seconds give 5·10^18 ms, which is cut to about 2.3·10^18.
    return QDateTime::fromMSecsSinceEpoch(std::clamp(ms, -limit, limit), Qt::UTC);
}

QString DecisionRequest::effectiveRulePattern() const
{
    return rulePattern.value_or(exactAction);
}

DecisionRequest DecisionRequest::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader r(value, path);
    // Starts from the default constructor because the long one would recompute allowRuleEligible:
    // a stored true with a tier above routine would turn into false, and writing the request again
    // would change it.
    DecisionRequest request;
    request.id = r.uuid(u"id"_s);
    request.kind = r.enumeration<Kind>(u"kind"_s);
    request.agent = AgentRef::fromJson(r.required(u"agent"_s), r.pathOf(u"agent"_s));
    request.sessionID = r.string(u"sessionID"_s);
    request.project = r.string(u"project"_s);
    request.summary = r.string(u"summary"_s);
    request.actionKind = r.string(u"actionKind"_s);
    request.exactAction = r.string(u"exactAction"_s);
    request.reason = r.string(u"reason"_s);
    request.riskTier = r.enumeration<RiskTier>(u"riskTier"_s);
    request.scopeLabel = r.optionalString(u"scopeLabel"_s);
    request.options = r.strings(u"options"_s);
    request.timeoutSeconds = r.int64(u"timeoutSeconds"_s);
    request.allowRuleEligible = r.boolean(u"allowRuleEligible"_s);
    request.requestedAt = r.date(u"requestedAt"_s);
    request.rulePattern = r.optionalString(u"rulePattern"_s);
    return request;
}

// Writes rulePattern as stored, not the effective pattern, so a request without one doesn't gain a
// copy of exactAction.
JSONValue DecisionRequest::toJson() const
{
    return JsonObjectBuilder()
        .add(u"id"_s, id)
        .add(u"kind"_s, kind)
        .add(u"agent"_s, agent)
        .add(u"sessionID"_s, sessionID)
        .add(u"project"_s, project)
        .add(u"summary"_s, summary)
        .add(u"actionKind"_s, actionKind)
        .add(u"exactAction"_s, exactAction)
        .add(u"reason"_s, reason)
        .add(u"riskTier"_s, riskTier)
        .add(u"scopeLabel"_s, scopeLabel)
        .add(u"options"_s, options)
        .add(u"timeoutSeconds"_s, timeoutSeconds)
        .add(u"allowRuleEligible"_s, allowRuleEligible)
        .add(u"requestedAt"_s, requestedAt)
        .add(u"rulePattern"_s, rulePattern);
}
