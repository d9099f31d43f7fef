#pragma once

#include "base/JSONValue.h"
#include "base/JsonReader.h"
#include "base/JsonWriter.h"
#include "protocol/WireError.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// The protocol's one JSON writing and reading configuration: compact, keys sorted at every level, "/"
// escaped, times as whole-second ISO-8601 in UTC, UUIDs in upper case, bytes as padded base64 (the records'
// toJson produce those forms; the writer here fixes the rest). Envelopes, wire messages, the pairing invite
// and "rules.json" are all written with it. Stateless: any thread may use it.
struct WireEncoder {
    // Fails only when the value cannot be written (a non-finite number, a lone surrogate in a text).
    std::optional<QByteArray> encode(const JSONValue& value) const
    {
        return JsonWriter::write(value, JsonWriter::Style::Wire);
    }
    template <typename T>
    std::optional<QByteArray> encode(const T& record) const
    {
        return encode(JSONValue(record.toJson()));
    }
};

struct WireDecoder {
    // Reads a whole document with T::fromJson. Malformed JSON (deep nesting, bad UTF-8 included) and a
    // record that does not fit are decoding errors; a type text that names no kind is the unknown-type error.
    template <typename T>
    Expected<T, WireError> decode(QByteArrayView bytes) const
    {
        DecodeError error;
        auto document = parseJsonDocument(bytes, &error);
        if (!document)
            return Unexpected{WireError{error}};
        return decodeValue<T>(*document);
    }

    template <typename T>
    Expected<T, WireError> decodeValue(const JSONValue& value) const
    {
        try {
            if constexpr (requires { T::fromJsonOfKnownType(value, QString()); }) {
                auto known = T::fromJsonOfKnownType(value, QString());
                if (!known)
                    return Unexpected{WireError{known.error()}};
                return std::move(known).value();
            } else {
                return T::fromJson(value, QString());
            }
        } catch (const DecodeFailure& failure) {
            return Unexpected{WireError{failure.error}};
        } catch (const UnknownTypeFailure& failure) {
            return Unexpected{WireError{failure.error}};
        }
    }
};

namespace WireCoding {
inline WireEncoder encoder()
{
    return {};
}
inline WireDecoder decoder()
{
    return {};
}
} // namespace WireCoding
