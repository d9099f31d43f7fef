#pragma once

#include "base/EnumText.h"
#include "base/JSONValue.h"
#include "model/AgentRef.h"
#include "model/RiskTier.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <optional>

// An agent's request for permission, or its question, put before the user on the phone.
struct DecisionRequest {
    enum class Kind { approval, question };

    QUuid id; // replies and resolutions name it
    Kind kind = Kind::approval;
    AgentRef agent;
    QString sessionID; // the asking session's id (JSON key "sessionID", unlike the envelope's "sessionId")
    QString project;
    QString summary;     // one line saying what is asked
    QString actionKind;  // as the risk classifier names it, such as "bash"
    QString exactAction; // such as the full command line
    QString reason;
    RiskTier riskTier = RiskTier::routine;
    std::optional<QString> scopeLabel; // what the action touches
    QStringList options;               // the offered answers of a question
    qint64 timeoutSeconds = 0;
    bool allowRuleEligible = false;
    QDateTime requestedAt;
    std::optional<QString> rulePattern; // what an allow rule made from this request matches

    DecisionRequest() = default;
    // Only a routine request can ever be eligible for an allow rule, whatever the caller passes; without a
    // value a routine request is eligible. (Reading keeps the stored flag as it is.)
    DecisionRequest(QUuid id, Kind kind, AgentRef agent, QString sessionID, QString project, QString summary,
                    QString actionKind, QString exactAction, QString reason, RiskTier riskTier,
                    std::optional<QString> scopeLabel, QStringList options, qint64 timeoutSeconds,
                    std::optional<bool> allowRuleEligible, QDateTime requestedAt,
                    std::optional<QString> rulePattern = std::nullopt);

    // When the bridge stops waiting for the phone's answer: requestedAt plus timeoutSeconds.
    QDateTime expiresAt() const;
    // rulePattern when present (even when empty), else exactAction.
    QString effectiveRulePattern() const;

    static DecisionRequest fromJson(const JSONValue& value, const QString& path);
    JSONValue toJson() const;
    bool operator==(const DecisionRequest&) const = default;
};

template <>
struct EnumNames<DecisionRequest::Kind> {
    static constexpr std::array names{
        std::pair{DecisionRequest::Kind::approval, std::string_view("approval")},
        std::pair{DecisionRequest::Kind::question, std::string_view("question")}};
};
