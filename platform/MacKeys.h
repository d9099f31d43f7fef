#pragma once

#include <QVarLengthArray>
#include <QtGlobal>

#include <optional>

// The bridge's internal key space: Mac virtual key codes and Mac event flags, which the profiles, the key
// tables, the recorder and the menu search all speak, and the fixed table from those codes to physical key
// positions (Linux evdev codes; an X keycode is the evdev code + 8). Which character a position types is
// the keyboard layout's business, not this table's.
namespace MacKeys {

inline constexpr quint64 shiftFlag = 0x20000;
inline constexpr quint64 controlFlag = 0x40000;
inline constexpr quint64 optionFlag = 0x80000;
inline constexpr quint64 commandFlag = 0x100000;
inline constexpr quint64 functionFlag = 0x800000;

// The key position of a Mac virtual key code; absent for a code with no key on a PC keyboard.
std::optional<quint16> evdevCode(quint16 macKeyCode);
// The Mac virtual key code of a key position; absent for a key the Mac code space lacks.
std::optional<quint16> macKeyCode(quint16 evdevCode);

// Key positions of the modifiers and the media key that stand in for the Mac's.
inline constexpr quint16 evdevLeftControl = 29;
inline constexpr quint16 evdevLeftShift = 42;
inline constexpr quint16 evdevLeftAlt = 56;
inline constexpr quint16 evdevPlayPause = 164;
inline constexpr quint16 xKeycodeOffset = 8;

// The modifier keys that the flags hold down, in the order they go down: "command" and "control" hold
// Control, "option" Alt, "shift" Shift; "function" holds nothing.
QVarLengthArray<quint16, 3> evdevModifiers(quint64 flags);
// Presses and releases the key at that position with the flags' modifiers held, each through send(position,
// pressed): the modifiers go down first and come up last, in reverse order.
template <typename Send>
void pressChord(quint16 evdevKey, quint64 flags, Send send)
{
    const auto modifiers = evdevModifiers(flags);
    for (quint16 modifier : modifiers)
        send(modifier, true);
    send(evdevKey, true);
    send(evdevKey, false);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        send(*it, false);
}

} // namespace MacKeys
