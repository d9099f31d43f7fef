#pragma once

#include "base/EnumText.h"
#include "base/JSONValue.h"
#include "base/JsonReader.h"
#include "protocol/AllowRule.h"
#include "protocol/MessageFamily.h"
#include "protocol/PayloadRecords.h"
#include "protocol/TaskDispatch.h"

#include <QString>
#include <QUuid>

#include <array>
#include <optional>
#include <variant>

// A message from the phone to the Mac after the handshake. Kinds that carry a bare identifier wrap it in a
// one-key object ("profileId", "sessionId", "ruleId": lower-case d); "profile.unpin" carries nothing and is
// written with an empty object, and its payload is never read.
class PhoneMessage : public MessageFamily<PhoneMessage> {
public:
    // In wire order; the position is the kind's number in hashing.
    enum class Kind {
        actionInvoke,
        profilePin,
        profileUnpin,
        decisionApprove,
        decisionReject,
        decisionAnswer,
        decisionSnooze,
        taskDispatch,
        sessionPause,
        sessionResume,
        sessionReveal,
        ruleCreate,
        ruleRevoke,
        shortcutRecord,
        shortcutSave,
        shortcutCancel,
    };
    // Nothing (profileUnpin), a record, an identifier text (profile or session), or a rule's UUID.
    using Payload = std::variant<std::monostate, ActionInvoke, QString, DecisionReply, TaskDispatch,
                                 AllowRule, QUuid, ShortcutRequest>;

    static PhoneMessage actionInvoke(ActionInvoke invoke) { return {Kind::actionInvoke, std::move(invoke)}; }
    static PhoneMessage profilePin(QString profileId) { return {Kind::profilePin, std::move(profileId)}; }
    static PhoneMessage profileUnpin() { return {Kind::profileUnpin, std::monostate{}}; }
    static PhoneMessage decisionApprove(DecisionReply r) { return {Kind::decisionApprove, std::move(r)}; }
    static PhoneMessage decisionReject(DecisionReply r) { return {Kind::decisionReject, std::move(r)}; }
    static PhoneMessage decisionAnswer(DecisionReply r) { return {Kind::decisionAnswer, std::move(r)}; }
    static PhoneMessage decisionSnooze(DecisionReply r) { return {Kind::decisionSnooze, std::move(r)}; }
    static PhoneMessage taskDispatch(TaskDispatch d) { return {Kind::taskDispatch, std::move(d)}; }
    static PhoneMessage sessionPause(QString sessionId) { return {Kind::sessionPause, std::move(sessionId)}; }
    static PhoneMessage sessionResume(QString sessionId)
    {
        return {Kind::sessionResume, std::move(sessionId)};
    }
    static PhoneMessage sessionReveal(QString sessionId)
    {
        return {Kind::sessionReveal, std::move(sessionId)};
    }
    static PhoneMessage ruleCreate(AllowRule rule) { return {Kind::ruleCreate, std::move(rule)}; }
    static PhoneMessage ruleRevoke(QUuid ruleId) { return {Kind::ruleRevoke, ruleId}; }
    static PhoneMessage shortcutRecord(ShortcutRequest r) { return {Kind::shortcutRecord, std::move(r)}; }
    static PhoneMessage shortcutSave(ShortcutRequest r) { return {Kind::shortcutSave, std::move(r)}; }
    static PhoneMessage shortcutCancel(ShortcutRequest r) { return {Kind::shortcutCancel, std::move(r)}; }

    Kind kind() const { return m_kind; }
    const Payload& payload() const { return m_payload; }
    template <typename T>
    const T* as() const
    {
        return std::get_if<T>(&m_payload);
    }
    // The profile id of profilePin, or the session id of sessionPause, sessionResume and sessionReveal.
    const QString* identifier() const { return as<QString>(); }

    void encodePayload(JSONValue::Object& envelope) const;
    // Throws UnknownTypeFailure for a type that names no kind (before reading anything), and DecodeFailure
    // for a missing, null or malformed payload of a kind that reads one.
    static PhoneMessage decodePayload(const QString& type, const JsonReader& envelope);

    bool operator==(const PhoneMessage&) const = default;

private:
    PhoneMessage(Kind kind, Payload payload) : m_kind(kind), m_payload(std::move(payload)) {}

    Kind m_kind;
    Payload m_payload;
};

template <>
struct EnumNames<PhoneMessage::Kind> {
    using K = PhoneMessage::Kind;
    static constexpr std::array names{std::pair{K::actionInvoke, std::string_view("action.invoke")},
                                      std::pair{K::profilePin, std::string_view("profile.pin")},
                                      std::pair{K::profileUnpin, std::string_view("profile.unpin")},
                                      std::pair{K::decisionApprove, std::string_view("decision.approve")},
                                      std::pair{K::decisionReject, std::string_view("decision.reject")},
                                      std::pair{K::decisionAnswer, std::string_view("decision.answer")},
                                      std::pair{K::decisionSnooze, std::string_view("decision.snooze")},
                                      std::pair{K::taskDispatch, std::string_view("task.dispatch")},
                                      std::pair{K::sessionPause, std::string_view("session.pause")},
                                      std::pair{K::sessionResume, std::string_view("session.resume")},
                                      std::pair{K::sessionReveal, std::string_view("session.reveal")},
                                      std::pair{K::ruleCreate, std::string_view("rule.create")},
                                      std::pair{K::ruleRevoke, std::string_view("rule.revoke")},
                                      std::pair{K::shortcutRecord, std::string_view("shortcut.record")},
                                      std::pair{K::shortcutSave, std::string_view("shortcut.save")},
                                      std::pair{K::shortcutCancel, std::string_view("shortcut.cancel")}};
};

size_t qHash(const PhoneMessage& message, size_t seed = 0);
