#pragma once

#include "base/JSONValue.h"
#include "model/RiskTier.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

// How dangerous an agent's tool call is, decided before the phone is asked: the tier, the kind of action that
// allow rules match on, and for destructive calls a label saying what makes it so. Fixed rules per tool; a
// pure function of its arguments.
namespace RiskClassifier {

struct Assessment {
    RiskTier tier = RiskTier::consequential;
    QString actionKind; // "bash", "edit", "write", "read", "todo", "agent", "network", "mcp", ...
    std::optional<QString> scopeLabel; // destructive only: "<label> · <scope suffix>"

    bool operator==(const Assessment&) const = default;
};

// Never fails: a missing input or member, or one of another type, reads as the empty text.
Assessment assess(const QString& toolName, const std::optional<JSONValue>& input, const QString& projectRoot,
                  const QString& cwd, const QString& scopeSuffix);

} // namespace RiskClassifier

inline size_t qHash(const RiskClassifier::Assessment& assessment, size_t seed = 0)
{
    return qHashMulti(seed, int(assessment.tier), assessment.actionKind,
                      assessment.scopeLabel.value_or(QString()), assessment.scopeLabel.has_value());
}
