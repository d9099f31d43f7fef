#pragma once

#include "base/Expected.h"
#include "base/JsonReader.h"
#include "protocol/ProtocolError.h"
#include "protocol/SignatureError.h"

#include <optional>
#include <variant>

// Why reading or verifying something that came from a peer failed: a malformed value, a type text that names
// no known kind, or a refused signature. Its text never holds the peer's bytes or a secret.
struct WireError {
    std::variant<DecodeError, ProtocolError, SignatureError> cause;

    const DecodeError* decoding() const { return std::get_if<DecodeError>(&cause); }
    const ProtocolError* unknownType() const { return std::get_if<ProtocolError>(&cause); }
    std::optional<SignatureError> signature() const
    {
        const SignatureError* e = std::get_if<SignatureError>(&cause);
        return e ? std::optional(*e) : std::nullopt;
    }
    QString text() const;
};
