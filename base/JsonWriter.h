#pragma once

#include "base/JSONValue.h"

#include <QByteArray>

#include <optional>

// The one JSON writer. Keys are sorted at every level in all styles; non-ASCII text is written as UTF-8.
//  - Wire: compact, every "/" written as "\/" (the phone protocol and rules.json).
//  - Compact: compact, slashes as they are (texts shown to people, audit.jsonl).
//  - Pretty: two-space indent, " : " between name and value, slashes as they are (config and profile files).
// Writing fails (nullopt) on a non-finite number or on text holding a lone surrogate.
class JsonWriter {
public:
    enum class Style { Wire, Compact, Pretty };

    static std::optional<QByteArray> write(const JSONValue& value, Style style);
    // The same as text (Compact or Pretty for people to read); the empty text when it cannot be written.
    static QString text(const JSONValue& value, Style style = Style::Compact);

    // How a number is written: an integer literal exactly; an integral double below 10^15 in magnitude as an
    // integer; anything else in the shortest form that reads back to the same double.
    static std::optional<QByteArray> numberText(const JSONValue::Number& number);
};
