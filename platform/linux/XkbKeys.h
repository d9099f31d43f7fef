#pragma once

#include <QString>

#include <optional>

struct xkb_keymap;

// What the X11 and Wayland layouts read alike from an xkbcommon keymap.
namespace XkbKeys {

// The text the key at a Mac virtual key code types in that group of the keymap, unshifted or with shift.
// Absent when it cannot be translated; empty for a dead key.
std::optional<QString> text(xkb_keymap* keymap, quint32 group, quint16 macKeyCode, bool shift);
// An id for the layout's source that changes with the group and with each new keymap (its generation).
QString sourceID(xkb_keymap* keymap, quint32 group, quint64 generation);

} // namespace XkbKeys
