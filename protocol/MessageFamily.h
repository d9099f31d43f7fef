#pragma once

#include "base/EnumText.h"
#include "protocol/ProtocolError.h"

#include <QString>
#include <QStringView>

// The type texts that both message families share the handling of: a family names its kinds in its
// EnumNames table, and the envelope carries the kind's name as "type" ("mac.context", "action.invoke").
// Message is the family's class, which has a Kind and a kind().
template <typename Message>
class MessageFamily {
public:
    // The message's type text.
    QString type() const { return typeText(static_cast<const Message&>(*this).kind()); }
    template <typename Kind>
    static QString typeText(Kind kind)
    {
        return enumText(kind);
    }
    // The kind a type text names; absent for a text that names none.
    static auto kindForType(QStringView type) { return enumFromText<typename Message::Kind>(type); }

    bool operator==(const MessageFamily&) const = default;

protected:
    // The kind an envelope's type names, before any payload is read; a text that names none is the
    // unknown-type failure.
    static auto requiredKind(const QString& type)
    {
        const auto kind = kindForType(type);
        if (!kind)
            throw UnknownTypeFailure(type);
        return *kind;
    }
};
