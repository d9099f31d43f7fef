/*
 * Writes a phone message's payload into its envelope, reads it back and hashes the message. The
 * kind decides which alternative the payload variant holds, and encoding relies on that pairing
 * while decoding establishes it from the type text. Kinds that carry a bare identifier use a
 * one-key object, profileUnpin an empty one, and the others the record's own toJson() and
 * fromJson().
 */
#include "protocol/PhoneMessage.h"

#include "base/JsonObjectBuilder.h"
#include "protocol/ProtocolError.h"

namespace {

const QString kPayload = QStringLiteral("payload");
// The one-key payloads of the kinds that carry a bare identifier.
const QString kProfileId = QStringLiteral("profileId");
const QString kSessionId = QStringLiteral("sessionId");
const QString kRuleId = QStringLiteral("ruleId");

using Kind = PhoneMessage::Kind;

} // namespace

void PhoneMessage::encodePayload(JSONValue::Object& envelope) const
{
    JSONValue payload;
    switch (m_kind) {
    case Kind::profileUnpin:
        // An empty object, not null: a default JSONValue would leave a different payload on the
        // wire.
        payload = JSONValue::Object{};
        break;
    case Kind::profilePin:
        // std::get throws std::bad_variant_access if the payload does not hold the alternative
        // that belongs to the kind.
        payload = JsonObjectBuilder().add(kProfileId, std::get<QString>(m_payload));
        break;
    case Kind::sessionPause:
    case Kind::sessionResume:
    case Kind::sessionReveal:
        payload = JsonObjectBuilder().add(kSessionId, std::get<QString>(m_payload));
        break;
    case Kind::ruleRevoke:
        payload = JsonObjectBuilder().add(kRuleId, std::get<QUuid>(m_payload));
        break;
    default:
        payload = std::visit(
            [](const auto& record) -> JSONValue {
                // The lambda is compiled for every alternative, including QString and QUuid, which
                // have no toJson(). A new kind with a bare identifier needs its own case above, or
                // it would be written as a null payload.
                if constexpr (requires { record.toJson(); })
                    return record.toJson();
                else
                    return JSONValue(); // not reached: the remaining kinds all carry a record
            },
            m_payload);
        break;
    }
    envelope[kPayload] = std::move(payload);
}

PhoneMessage PhoneMessage::decodePayload(const QString& type, const JsonReader& envelope)
{
    // Throws for an unknown type before the payload is looked at.
    const Kind kind = requiredKind(type);
    if (kind == Kind::profileUnpin)
        return profileUnpin(); // carries nothing, so whatever "payload" holds is not read

    const QString path = envelope.pathOf(kPayload);
    const JSONValue& payload = envelope.required(kPayload);
    switch (kind) {
    case Kind::actionInvoke:
        return actionInvoke(ActionInvoke::fromJson(payload, path));
    case Kind::profilePin:
        return profilePin(JsonReader(payload, path).string(kProfileId));
    case Kind::profileUnpin:
        break;
    case Kind::decisionApprove:
    case Kind::decisionReject:
    case Kind::decisionAnswer:
    case Kind::decisionSnooze:
        // Four kinds share this record, so the kind is passed along; the record alone cannot tell
        // an approval from a rejection.
        return PhoneMessage(kind, DecisionReply::fromJson(payload, path));
    case Kind::taskDispatch:
        return taskDispatch(TaskDispatch::fromJson(payload, path));
    case Kind::sessionPause:
    case Kind::sessionResume:
    case Kind::sessionReveal:
        return PhoneMessage(kind, JsonReader(payload, path).string(kSessionId));
    case Kind::ruleCreate:
        return ruleCreate(AllowRule::fromJson(payload, path));
    case Kind::ruleRevoke:
        return ruleRevoke(JsonReader(payload, path).uuid(kRuleId));
    case Kind::shortcutRecord:
    case Kind::shortcutSave:
    case Kind::shortcutCancel:
        return PhoneMessage(kind, ShortcutRequest::fromJson(payload, path));
    }
    // Follows the break of profileUnpin, a kind already returned above; its case stays so that the
    // switch names each kind without a default.
    return profileUnpin();
}

size_t qHash(const PhoneMessage& message, size_t seed)
{
    // The kind goes in first because sessionPause and sessionResume for one session hold the same
    // payload.
    seed = qHashMulti(seed, int(message.kind()));
    return std::visit(
        [seed](const auto& value) -> size_t {
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::monostate>)
                return seed; // profileUnpin adds nothing after its number
            else
                return qHash(value, seed);
        },
        message.payload());
}
