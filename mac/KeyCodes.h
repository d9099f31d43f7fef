#pragma once

#include <QString>

#include <optional>

// Key names to virtual key codes. No keyboard layout is wired in yet: no name has a code.
namespace KeyCodes {

struct Stroke {
    quint16 keyCode = 0;
    quint64 extraModifierFlags = 0;
    bool operator==(const Stroke&) const = default;
};

inline std::optional<Stroke> stroke(const QString& /*keyName*/)
{
    return std::nullopt;
}

} // namespace KeyCodes
