/*
 * Converts a frame to and from its four-key JSON object.
 */
#include "protocol/SignedFrame.h"

#include "base/JsonObjectBuilder.h"
#include "base/JsonReader.h"

JSONValue SignedFrame::toJson() const
{
    return JsonObjectBuilder()
        .add(QStringLiteral("body"), body)
        .add(QStringLiteral("nonce"), nonce)
        .add(QStringLiteral("timestampMillis"), timestampMillis)
        .add(QStringLiteral("signature"), signature);
}

SignedFrame SignedFrame::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader reader(value, path);
    // Braces evaluate left to right, so the fields are read in the struct's order.
    return SignedFrame{reader.bytes(QStringLiteral("body")), reader.string(QStringLiteral("nonce")),
                       reader.int64(QStringLiteral("timestampMillis")),
                       reader.string(QStringLiteral("signature"))};
}

size_t qHash(const SignedFrame& frame, size_t seed)
{
    // Covers the same four fields as the defaulted comparison, so equal frames hash alike.
    return qHashMulti(seed, frame.body, frame.nonce, frame.timestampMillis, frame.signature);
}
