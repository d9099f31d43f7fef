/*
 * Ties each message kind to its payload type and moves payloads between the variant and JSON.
 * payloadIndex() holds that pairing: make() uses it to refuse a mismatched payload, and
 * decodePayload() uses it to choose which type to read. Encoding and hashing need no table, as
 * they visit whatever alternative the message holds.
 */
#include "protocol/BridgeMessage.h"

#include "base/JsonLists.h"
#include "protocol/ProtocolError.h"

namespace {

const QString kPayload = QStringLiteral("payload");

using Kind = BridgeMessage::Kind;

// The index of the payload type a kind carries, in BridgeMessage::Payload.
std::size_t payloadIndex(Kind kind)
{
    // The numbers are positions in BridgeMessage::Payload, so reordering the variant means
    // renumbering here. For example, sessionPaused gives 3, and alternative 3, counted from 0, is
    // AgentSession.
    switch (kind) {
    case Kind::macContext:
        return 0;
    case Kind::profileDefinitions:
        return 1;
    case Kind::actionResult:
        return 2;
    case Kind::sessionStarted:
    case Kind::sessionStatus:
    case Kind::sessionCompleted:
    case Kind::sessionFailed:
    case Kind::sessionPaused:
    case Kind::sessionEnded:
        return 3;
    case Kind::approvalRequested:
    case Kind::questionAsked:
        return 4;
    case Kind::decisionResolved:
        return 5;
    case Kind::bridgeHealth:
        return 6;
    case Kind::rulesList:
        return 7;
    case Kind::shortcutStatus:
        return 8;
    }
    return std::variant_npos;
}

// Turns a run-time index into a compile-time type by stepping through the alternatives. Index 3
// passes I = 0, 1 and 2, then stops at I = 3, where T is AgentSession.
template <std::size_t I = 0>
BridgeMessage::Payload readPayload(std::size_t index, const JSONValue& value, const QString& path)
{
    if constexpr (I < std::variant_size_v<BridgeMessage::Payload>) {
        using T = std::variant_alternative_t<I, BridgeMessage::Payload>;
        if (index != I)
            return readPayload<I + 1>(index, value, path);
        if constexpr (std::is_same_v<T, QList<AllowRule>>)
            return listFromJson<AllowRule>(value, path);
        else
            return T::fromJson(value, path);
    } else {
        Q_UNREACHABLE();
    }
}

JSONValue payloadJson(const BridgeMessage::Payload& payload)
{
    return std::visit(
        [](const auto& p) -> JSONValue {
            if constexpr (std::is_same_v<std::decay_t<decltype(p)>, QList<AllowRule>>)
                return listToJson(p);
            else
                return p.toJson();
        },
        payload);
}

} // namespace

std::optional<BridgeMessage> BridgeMessage::make(Kind kind, Payload payload)
{
    if (payload.index() != payloadIndex(kind))
        return std::nullopt;
    return BridgeMessage(kind, std::move(payload));
}

void BridgeMessage::encodePayload(JSONValue::Object& envelope) const
{
    envelope[kPayload] = payloadJson(m_payload);
}

BridgeMessage BridgeMessage::decodePayload(const QString& type, const JsonReader& envelope)
{
    const Kind kind = requiredKind(type);
    const JSONValue& payload = envelope.required(kPayload);
    // Takes the index from the same table as make(), so the payload read already has the kind's
    // type.
    return BridgeMessage(kind, readPayload(payloadIndex(kind), payload, envelope.pathOf(kPayload)));
}

size_t qHash(const BridgeMessage& message, size_t seed)
{
    // Two messages with the same AgentSession differ here by kind alone: sessionStarted adds 3,
    // sessionPaused 9.
    seed = qHashMulti(seed, int(message.kind()));
    return std::visit(
        [seed](const auto& p) -> size_t {
            if constexpr (requires { qHash(p, seed); })
                return qHash(p, seed);
            else
                return payloadJson(BridgeMessage::Payload(p)).hash(seed);
        },
        message.payload());
}
