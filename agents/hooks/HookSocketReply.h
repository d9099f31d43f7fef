#pragma once

#include "base/JSONValue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The bridge's one-line answer on the hook socket: the text the hook prints for the agent, if any.
// JSON: {"stdout": text} or {} when there is nothing to print.
struct HookSocketReply {
    // JSON key "stdout" (the C library reserves that name for a macro).
    std::optional<QString> stdoutText;

    static HookSocketReply fromJson(const JSONValue& value, const QString& path);
    JSONValue toJson() const;

    // The reply as it travels: wire-style JSON followed by one line feed; nullopt when it cannot be written.
    std::optional<QByteArray> line() const;
    // Reads the bytes of a reply line (without its line feed); nullopt when they are not a reply.
    static std::optional<HookSocketReply> fromLine(QByteArrayView bytes);

    bool operator==(const HookSocketReply&) const = default;
};
