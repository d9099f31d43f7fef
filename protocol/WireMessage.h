#pragma once

#include "protocol/HandshakeRecords.h"
#include "protocol/SignedFrame.h"
#include "protocol/WireError.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>

// One WebSocket message between phone and Mac: {"kind": ..., "body": {...}}. The kind texts are compared
// exactly, letter case included; an unknown kind is the unknown-type error, while a known kind whose body
// does not fit is a decoding error.
class WireMessage {
public:
    using Body = std::variant<PairRequest, PairResponse, Hello, Welcome, SignedFrame, Rejection>;

    WireMessage(Body body) : m_body(std::move(body)) {}
    WireMessage(PairRequest r) : m_body(std::move(r)) {}
    WireMessage(PairResponse r) : m_body(std::move(r)) {}
    WireMessage(Hello r) : m_body(std::move(r)) {}
    WireMessage(Welcome r) : m_body(std::move(r)) {}
    WireMessage(SignedFrame r) : m_body(std::move(r)) {}
    WireMessage(Rejection r) : m_body(std::move(r)) {}

    // "pair", "paired", "hello", "welcome", "frame" or "rejected".
    QString kind() const;
    // The case number, 0 to 5, in the order above.
    int caseNumber() const { return int(m_body.index()); }
    const Body& body() const { return m_body; }

    template <typename R>
    const R* as() const
    {
        return std::get_if<R>(&m_body);
    }

    JSONValue toJson() const;
    static WireMessage fromJson(const JSONValue& value, const QString& path);

    // The wire writer's bytes; nullopt only when a record cannot be written.
    std::optional<QByteArray> encoded() const;
    static Expected<WireMessage, WireError> decode(QByteArrayView bytes);

    bool operator==(const WireMessage&) const = default;

private:
    Body m_body;
};

size_t qHash(const WireMessage& message, size_t seed = 0);
