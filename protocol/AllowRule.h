#pragma once

#include "base/JSONValue.h"
#include "model/DecisionRequest.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

// A standing approval for like requests, made when the phone approves with createRule. Only a routine,
// eligible approval can make or match one; every comparison is exact text, and the pattern is never a
// wildcard.
struct AllowRule {
    QUuid id; // a rule made from a decision has that decision's id
    QString project;
    QString agentID;
    QString actionKind;
    QString pattern; // the exact action text allowed
    QDateTime createdAt;
    std::optional<QString> projectPath{};

    // Whether a request can make or match a rule at all: an eligible approval of tier routine.
    static bool qualifies(const DecisionRequest& decision);

    // The rule made from an approved request, or nullopt when the request does not qualify.
    static std::optional<AllowRule> from(const DecisionRequest& decision,
                                         const std::optional<QString>& projectPath, const QDateTime& now);

    // When both paths are known they decide the place; otherwise the project names do.
    bool matches(const DecisionRequest& decision, const std::optional<QString>& projectPath) const;

    JSONValue toJson() const;
    static AllowRule fromJson(const JSONValue& value, const QString& path);
    bool operator==(const AllowRule&) const = default;
};

size_t qHash(const AllowRule& rule, size_t seed = 0);
