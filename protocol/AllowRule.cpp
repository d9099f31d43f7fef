/*
 * Makes standing rules from approved requests, tests later requests against them, and carries
 * rules to and from JSON. Making and matching share one gate, qualifies(), and one source of the
 * action text, effectiveRulePattern(), so the two sides compare like with like.
 */
#include "protocol/AllowRule.h"

#include "base/JsonObjectBuilder.h"
#include "base/JsonReader.h"
#include "protocol/ProtocolHash.h"

namespace {

const QString kId = QStringLiteral("id");
const QString kProject = QStringLiteral("project");
const QString kAgentID = QStringLiteral("agentID");
const QString kActionKind = QStringLiteral("actionKind");
const QString kPattern = QStringLiteral("pattern");
const QString kCreatedAt = QStringLiteral("createdAt");
const QString kProjectPath = QStringLiteral("projectPath");

} // namespace

bool AllowRule::qualifies(const DecisionRequest& decision)
{
    return decision.kind == DecisionRequest::Kind::approval && decision.allowRuleEligible &&
           decision.riskTier == RiskTier::routine;
}

std::optional<AllowRule> AllowRule::from(const DecisionRequest& decision,
                                         const std::optional<QString>& projectPath, const QDateTime& now)
{
    if (!qualifies(decision))
        return std::nullopt;
    // The values follow the field order of AllowRule. Several neighbours are plain QString, so two
    // swapped values would still compile and give a rule that matches the wrong requests.
    return AllowRule{decision.id,
                     decision.project,
                     decision.agent.id,
                     decision.actionKind,
                     decision.effectiveRulePattern(),
                     now,
                     projectPath};
}

bool AllowRule::matches(const DecisionRequest& decision, const std::optional<QString>& requestPath) const
{
    if (!qualifies(decision))
        return false;
    // With paths /a/app and /b/app, two projects both named "app" stay apart. If either path is
    // absent, the names are compared instead, and the same two match.
    const bool samePlace =
        projectPath && requestPath ? *projectPath == *requestPath : project == decision.project;
    return samePlace && agentID == decision.agent.id && actionKind == decision.actionKind &&
           pattern == decision.effectiveRulePattern();
}

JSONValue AllowRule::toJson() const
{
    return JsonObjectBuilder()
        .add(kId, id)
        .add(kProject, project)
        .add(kAgentID, agentID)
        .add(kActionKind, actionKind)
        .add(kPattern, pattern)
        .add(kCreatedAt, createdAt)
        .add(kProjectPath, projectPath);
}

AllowRule AllowRule::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader r(value, path);
    return AllowRule{r.uuid(kId),
                     r.string(kProject),
                     r.string(kAgentID),
                     r.string(kActionKind),
                     r.string(kPattern),
                     r.date(kCreatedAt),
                     r.optionalString(kProjectPath)};
}

size_t qHash(const AllowRule& rule, size_t seed)
{
    // Covers the fields that operator== compares, so equal rules hash alike. The optional path is
    // folded in last, with the running seed.
    seed =
        qHashMulti(seed, rule.id, rule.project, rule.agentID, rule.actionKind, rule.pattern, rule.createdAt);
    return qHashOptional(rule.projectPath, seed);
}
