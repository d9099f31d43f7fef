#pragma once

#include "base/EnumText.h"
#include "base/Expected.h"
#include "base/JSONValue.h"
#include "base/JsonReader.h"
#include "base/TextCodecs.h"
#include "protocol/ProtocolError.h"
#include "protocol/ProtocolHash.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <QUuid>

#include <array>
#include <concepts>
#include <optional>

// The JSON keys of an envelope. "agentId" and "sessionId" end in a lower-case d, unlike the fields.
enum class EnvelopeKeys { id, type, timestamp, payload, agentId, sessionId, project };

template <>
struct EnumNames<EnvelopeKeys> {
    static constexpr std::array names{std::pair{EnvelopeKeys::id, std::string_view("id")},
                                      std::pair{EnvelopeKeys::type, std::string_view("type")},
                                      std::pair{EnvelopeKeys::timestamp, std::string_view("timestamp")},
                                      std::pair{EnvelopeKeys::payload, std::string_view("payload")},
                                      std::pair{EnvelopeKeys::agentId, std::string_view("agentId")},
                                      std::pair{EnvelopeKeys::sessionId, std::string_view("sessionId")},
                                      std::pair{EnvelopeKeys::project, std::string_view("project")}};
};

// A message family (the Mac's messages, the phone's messages): each message names its kind by a type text
// and writes its own "payload" into the envelope's object; reading picks the kind by the exact type text
// and throws UnknownTypeFailure for a text that names none, before any payload is read.
template <typename P>
concept WirePayload = std::equality_comparable<P> &&
    requires(const P& message, JSONValue::Object& envelope, const QString& type, const JsonReader& reader)
{
    {
        message.type()
        } -> std::convertible_to<QString>;
    message.encodePayload(envelope);
    {
        P::decodePayload(type, reader)
        } -> std::same_as<P>;
};

// Every application message between phone and Mac travels in one of these; its wire JSON is the body of a
// signed frame. Freshness and replay are judged on the frame, never on the envelope's own id or time.
template <WirePayload P>
struct Envelope {
    QUuid id;
    QDateTime timestamp;
    P payload;
    std::optional<QString> agentID;
    std::optional<QString> sessionID;
    std::optional<QString> project;

    // What the Mac sends: a fresh id, the sender's time, no optional fields.
    static Envelope make(P payload, const QDateTime& now)
    {
        return Envelope{TextCodecs::randomUuid(), now, std::move(payload), {}, {}, {}};
    }

    QString type() const { return payload.type(); }

    JSONValue toJson() const
    {
        JSONValue::Object object;
        object[key(EnvelopeKeys::id)] = TextCodecs::uuidText(id);
        object[key(EnvelopeKeys::type)] = payload.type();
        object[key(EnvelopeKeys::timestamp)] = TextCodecs::isoDateText(timestamp);
        payload.encodePayload(object);
        // Absent means no key at all, never a null.
        if (agentID)
            object[key(EnvelopeKeys::agentId)] = *agentID;
        if (sessionID)
            object[key(EnvelopeKeys::sessionId)] = *sessionID;
        if (project)
            object[key(EnvelopeKeys::project)] = *project;
        return JSONValue(std::move(object));
    }

    static Envelope fromJson(const JSONValue& value, const QString& path)
    {
        auto envelope = fromJsonOfKnownType(value, path);
        if (!envelope)
            throw UnknownTypeFailure(envelope.error().unknownType);
        return std::move(envelope).value();
    }

    // The same, but a type text that names no kind of the family comes back as the unknown-type error
    // instead of being thrown: a peer sending a flood of kinds this side doesn't know costs no unwinding.
    // A malformed envelope still throws DecodeFailure.
    static Expected<Envelope, ProtocolError> fromJsonOfKnownType(const JSONValue& value, const QString& path)
    {
        const JsonReader reader(value, path);
        QUuid id = reader.uuid(key(EnvelopeKeys::id));
        QDateTime timestamp = reader.date(key(EnvelopeKeys::timestamp));
        const QString type = reader.string(key(EnvelopeKeys::type));
        if constexpr (requires { P::kindForType(type); }) {
            if (!P::kindForType(type))
                return Unexpected{ProtocolError::unknown(type)};
        }
        P payload = P::decodePayload(type, reader);
        return Envelope{std::move(id),
                        std::move(timestamp),
                        std::move(payload),
                        reader.optionalString(key(EnvelopeKeys::agentId)),
                        reader.optionalString(key(EnvelopeKeys::sessionId)),
                        reader.optionalString(key(EnvelopeKeys::project))};
    }

    bool operator==(const Envelope&) const = default;

    // Made once: every message read or written looks its keys up.
    static const QString& key(EnvelopeKeys k)
    {
        static const auto keys = [] {
            std::array<QString, EnumNames<EnvelopeKeys>::names.size()> texts;
            for (const auto& entry : EnumNames<EnvelopeKeys>::names)
                texts[std::size_t(entry.first)] = enumText(entry.first);
            return texts;
        }();
        return keys[std::size_t(k)];
    }
};

template <WirePayload P>
size_t qHash(const Envelope<P>& e, size_t seed = 0)
{
    seed = qHashMulti(seed, e.id, e.timestamp, e.payload);
    seed = qHashOptional(e.agentID, seed);
    seed = qHashOptional(e.sessionID, seed);
    return qHashOptional(e.project, seed);
}
