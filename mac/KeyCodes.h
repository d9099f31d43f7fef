#pragma once

#include <QString>

#include <optional>
#include <utility>

// Key names to virtual key codes. No keyboard layout is wired in yet: no name has a code.
namespace KeyCodes {

struct Stroke {
    quint16 keyCode = 0;
    quint64 extraModifierFlags = 0;
    bool operator==(const Stroke&) const = default;
};

// The named keys ("return", "f5", …) and their virtual key codes; absent for any other name.
inline std::optional<quint16> namedKeyCode(const QString& name)
{
    static const std::pair<const char*, quint16> named[] = {
        {"return", 36},  {"enter", 76},     {"tab", 48},
        {"space", 49},   {"delete", 51},    {"backspace", 51},
        {"escape", 53},  {"esc", 53},       {"forwarddelete", 117},
        {"left", 123},   {"right", 124},    {"up", 126},
        {"down", 125},   {"home", 115},     {"end", 119},
        {"pageup", 116}, {"pagedown", 121}, {"f1", 122},
        {"f2", 120},     {"f3", 99},        {"f4", 118},
        {"f5", 96},      {"f6", 97},        {"f7", 98},
        {"f8", 100},     {"f9", 101},       {"f10", 109},
        {"f11", 103},    {"f12", 111}};
    for (const auto& [known, code] : named)
        if (name == QLatin1String(known))
            return code;
    return std::nullopt;
}

// The name of a named key's code, trying f1 to f12 first, then the other names in the table's order, so
// that the alternative names "backspace" and "esc" are never given; absent for any other code.
inline std::optional<QString> name(quint16 keyCode)
{
    static const char* const order[] = {
        "f1",     "f2",   "f3",    "f4",     "f5",    "f6",   "f7",    "f8",     "f9",
        "f10",    "f11",  "f12",   "return", "enter", "tab",  "space", "delete", "forwarddelete",
        "escape", "left", "right", "up",     "down",  "home", "end",   "pageup", "pagedown"};
    for (const char* candidate : order) {
        const QString text = QString::fromLatin1(candidate);
        if (namedKeyCode(text) == keyCode)
            return text;
    }
    return std::nullopt;
}

inline std::optional<Stroke> stroke(const QString& /*keyName*/)
{
    return std::nullopt;
}

} // namespace KeyCodes
