#pragma once

#include "base/JSONValue.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

// The one JSON reader: strict RFC 8259 text (UTF-8, no trailing data) into a JSONValue. It never recurses
// deeper than maxDepth, so a hostile document of nested brackets is an error, not a crash. Integer literals
// keep their exact value; a number too large for a double is an error.
class JsonParser {
public:
    static constexpr int maxDepth = 512;

    static std::optional<JSONValue> parse(QByteArrayView text, QString* error = nullptr);
};
