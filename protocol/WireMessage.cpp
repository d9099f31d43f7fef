/*
 * Maps the body variant to a kind text by its index and back again. Reading finds the text's
 * position first, then builds the alternative at that position, so the text table and the variant
 * must keep the same order.
 */
#include "protocol/WireMessage.h"

#include "base/JsonReader.h"
#include "protocol/WireCoding.h"

#include <array>

namespace {

const QString kKind = QStringLiteral("kind");
const QString kBody = QStringLiteral("body");

// In the order of the variant's alternatives.
const std::array<QString, 6> kindTexts{QStringLiteral("pair"),  QStringLiteral("paired"),
                                       QStringLiteral("hello"), QStringLiteral("welcome"),
                                       QStringLiteral("frame"), QStringLiteral("rejected")};

template <std::size_t I = 0>
WireMessage::Body readBody(std::size_t index, const JSONValue& body, const QString& path)
{
    if constexpr (I < std::variant_size_v<WireMessage::Body>) {
        if (index == I)
            return std::variant_alternative_t<I, WireMessage::Body>::fromJson(body, path);
        return readBody<I + 1>(index, body, path);
    } else {
        Q_UNREACHABLE();
    }
}

} // namespace

QString WireMessage::kind() const
{
    return kindTexts[m_body.index()];
}

JSONValue WireMessage::toJson() const
{
    // Each record is wrapped in a JSONValue because std::visit needs one return type for all
    // alternatives.
    return JSONValue::Object{
        {kKind, kind()}, {kBody, std::visit([](const auto& r) { return JSONValue(r.toJson()); }, m_body)}};
}

WireMessage WireMessage::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader reader(value, path);
    const QString kind = reader.string(kKind);
    // The body is required only after the kind matches, so an unknown kind is reported even
    // without a body.
    for (std::size_t i = 0; i < kindTexts.size(); ++i)
        if (kind == kindTexts[i])
            return WireMessage(readBody(i, reader.required(kBody), reader.pathOf(kBody)));
    throw UnknownTypeFailure(kind);
}

std::optional<QByteArray> WireMessage::encoded() const
{
    return WireCoding::encoder().encode(*this);
}

Expected<WireMessage, WireError> WireMessage::decode(QByteArrayView bytes)
{
    return WireCoding::decoder().decode<WireMessage>(bytes);
}

size_t qHash(const WireMessage& message, size_t seed)
{
    seed = qHashMulti(seed, message.caseNumber());
    return std::visit([seed](const auto& r) { return qHash(r, seed); }, message.body());
}
