#pragma once

#include "base/EnumText.h"
#include "base/JSONValue.h"
#include "base/JsonReader.h"
#include "model/ActionResult.h"
#include "model/AgentSession.h"
#include "model/BridgeHealth.h"
#include "model/DecisionRequest.h"
#include "model/MacContext.h"
#include "model/ProfileSet.h"
#include "protocol/AllowRule.h"
#include "protocol/MessageFamily.h"
#include "protocol/PayloadRecords.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <variant>

// A message from the Mac to the phone after the handshake. Each kind carries exactly one payload, written
// directly as the envelope's "payload"; the kind travels only as the envelope's "type". Several kinds share
// a payload type (six carry an AgentSession), so a message is its kind plus its payload.
class BridgeMessage : public MessageFamily<BridgeMessage> {
public:
    // In wire order; the position is the kind's number in hashing.
    enum class Kind {
        macContext,
        profileDefinitions,
        actionResult,
        sessionStarted,
        sessionStatus,
        approvalRequested,
        questionAsked,
        sessionCompleted,
        sessionFailed,
        sessionPaused,
        decisionResolved,
        bridgeHealth,
        sessionEnded,
        rulesList,
        shortcutStatus,
    };
    using Payload = std::variant<MacContext, ProfileSet, ActionResult, AgentSession, DecisionRequest,
                                 DecisionResolved, BridgeHealth, QList<AllowRule>, ShortcutStatus>;

    static BridgeMessage macContext(MacContext context) { return {Kind::macContext, std::move(context)}; }
    static BridgeMessage profileDefinitions(ProfileSet set)
    {
        return {Kind::profileDefinitions, std::move(set)};
    }
    static BridgeMessage actionResult(ActionResult result) { return {Kind::actionResult, std::move(result)}; }
    static BridgeMessage sessionStarted(AgentSession s) { return {Kind::sessionStarted, std::move(s)}; }
    static BridgeMessage sessionStatus(AgentSession s) { return {Kind::sessionStatus, std::move(s)}; }
    static BridgeMessage approvalRequested(DecisionRequest r)
    {
        return {Kind::approvalRequested, std::move(r)};
    }
    static BridgeMessage questionAsked(DecisionRequest r) { return {Kind::questionAsked, std::move(r)}; }
    // The phone's ask for a decision: question.asked for a question, approval.requested for the rest.
    static BridgeMessage asking(DecisionRequest r)
    {
        return r.kind == DecisionRequest::Kind::question ? questionAsked(std::move(r))
                                                         : approvalRequested(std::move(r));
    }
    static BridgeMessage sessionCompleted(AgentSession s) { return {Kind::sessionCompleted, std::move(s)}; }
    static BridgeMessage sessionFailed(AgentSession s) { return {Kind::sessionFailed, std::move(s)}; }
    static BridgeMessage sessionPaused(AgentSession s) { return {Kind::sessionPaused, std::move(s)}; }
    static BridgeMessage decisionResolved(DecisionResolved r)
    {
        return {Kind::decisionResolved, std::move(r)};
    }
    static BridgeMessage bridgeHealth(BridgeHealth health) { return {Kind::bridgeHealth, std::move(health)}; }
    static BridgeMessage sessionEnded(AgentSession s) { return {Kind::sessionEnded, std::move(s)}; }
    static BridgeMessage rulesList(QList<AllowRule> rules) { return {Kind::rulesList, std::move(rules)}; }
    static BridgeMessage shortcutStatus(ShortcutStatus status)
    {
        return {Kind::shortcutStatus, std::move(status)};
    }

    // The message of this kind with its payload; nullopt when the payload is not the kind's type (a
    // session kind needs an AgentSession, an approval or a question a DecisionRequest).
    static std::optional<BridgeMessage> make(Kind kind, Payload payload);

    Kind kind() const { return m_kind; }
    const Payload& payload() const { return m_payload; }
    template <typename T>
    const T* as() const
    {
        return std::get_if<T>(&m_payload);
    }

    void encodePayload(JSONValue::Object& envelope) const;
    // Throws UnknownTypeFailure for a type that names no kind (before reading anything), and DecodeFailure
    // for a missing, null or malformed payload.
    static BridgeMessage decodePayload(const QString& type, const JsonReader& envelope);

    bool operator==(const BridgeMessage&) const = default;

private:
    BridgeMessage(Kind kind, Payload payload) : m_kind(kind), m_payload(std::move(payload)) {}

    Kind m_kind;
    Payload m_payload;
};

template <>
struct EnumNames<BridgeMessage::Kind> {
    using K = BridgeMessage::Kind;
    static constexpr std::array names{
        std::pair{K::macContext, std::string_view("mac.context")},
        std::pair{K::profileDefinitions, std::string_view("profile.definitions")},
        std::pair{K::actionResult, std::string_view("action.result")},
        std::pair{K::sessionStarted, std::string_view("session.started")},
        std::pair{K::sessionStatus, std::string_view("session.status")},
        std::pair{K::approvalRequested, std::string_view("approval.requested")},
        std::pair{K::questionAsked, std::string_view("question.asked")},
        std::pair{K::sessionCompleted, std::string_view("session.completed")},
        std::pair{K::sessionFailed, std::string_view("session.failed")},
        std::pair{K::sessionPaused, std::string_view("session.paused")},
        std::pair{K::decisionResolved, std::string_view("decision.resolved")},
        std::pair{K::bridgeHealth, std::string_view("bridge.health")},
        std::pair{K::sessionEnded, std::string_view("session.ended")},
        std::pair{K::rulesList, std::string_view("rules.list")},
        std::pair{K::shortcutStatus, std::string_view("shortcut.status")}};
};

// The kind's number, then the payload. Payloads without a hash of their own hash by their JSON, which is
// equal exactly when they are.
size_t qHash(const BridgeMessage& message, size_t seed = 0);
