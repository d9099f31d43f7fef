#pragma once

#include "kit/models/JsonReader.h"
#include "kit/protocol/ProtocolError.h"
#include "kit/protocol/SignatureError.h"

#include <optional>
#include <utility>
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

// A value or the error that kept it from being made. Errors are values at the protocol's boundary: nothing
// is thrown past it.
template <typename T, typename E = WireError>
class ProtocolResult {
public:
    ProtocolResult(T value) : m_data(std::in_place_index<0>, std::move(value)) {}
    ProtocolResult(E error) : m_data(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<0>(m_data); }
    T&& value() && { return std::get<0>(std::move(m_data)); }
    const T& operator*() const& { return value(); }
    const T* operator->() const { return &value(); }
    std::optional<T> optional() const { return ok() ? std::optional<T>(value()) : std::nullopt; }

    const E& error() const { return std::get<1>(m_data); }

private:
    std::variant<T, E> m_data;
};
