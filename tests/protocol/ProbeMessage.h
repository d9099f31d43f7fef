/*
 * Gives the envelope templates a small payload type with what they call for: a type text, a
 * payload writer, a reader that picks the kind by that text, equality and a hash. type() and
 * decodePayload() hold the same two texts and must change together, or a written message no longer
 * reads back.
 */
#pragma once

#include "base/JsonReader.h"
#include "protocol/Envelope.h"
#include "protocol/ProtocolError.h"

// A two-kind message family for testing the envelope and the signer apart from the real families.
struct ProbeMessage {
    enum class Kind { note, ping };
    Kind kind = Kind::ping;
    QString text; // the note's text

    QString type() const
    {
        return kind == Kind::note ? QStringLiteral("probe.note") : QStringLiteral("probe.ping");
    }

    // A ping still writes the key, as an empty object, so both kinds have a payload in the JSON.
    void encodePayload(JSONValue::Object& envelope) const
    {
        envelope[QStringLiteral("payload")] =
            kind == Kind::note ? JSONValue(JSONValue::Object{{QStringLiteral("text"), text}})
                               : JSONValue(JSONValue::Object{});
    }

    // The text must match exactly, case and blanks included. A ping returns before the payload is
    // looked at, so a ping without one still reads; a note needs an object with a string under
    // "text".
    static ProbeMessage decodePayload(const QString& type, const JsonReader& envelope)
    {
        if (type == u"probe.ping")
            return ProbeMessage{Kind::ping, {}};
        if (type == u"probe.note")
            return ProbeMessage{Kind::note,
                                envelope.object(QStringLiteral("payload")).string(QStringLiteral("text"))};
        throw UnknownTypeFailure(type);
    }

    bool operator==(const ProbeMessage&) const = default;
};

inline size_t qHash(const ProbeMessage& m, size_t seed = 0)
{
    // Takes in the same two members that equality compares, so equal messages hash alike.
    return qHashMulti(seed, int(m.kind), m.text);
}
