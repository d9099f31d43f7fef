/*
 * Stateless helpers that turn a keymap and group into typed text or a layout id. The caller keeps
 * ownership of the keymap and must keep it alive during the call.
 */
#include "platform/linux/XkbKeys.h"

#include "platform/MacKeys.h"

#include <xkbcommon/xkbcommon.h>

std::optional<QString> XkbKeys::text(xkb_keymap* keymap, quint32 group, quint16 macKeyCode, bool shift)
{
    const auto evdev = MacKeys::evdevCode(macKeyCode);
    if (!keymap || !evdev)
        return std::nullopt;
    xkb_state* state = xkb_state_new(keymap);
    if (!state)
        return std::nullopt;
    const xkb_mod_index_t shiftIndex = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
    const xkb_mod_mask_t mods = shift && shiftIndex != XKB_MOD_INVALID ? (1u << shiftIndex) : 0;
    // The fresh state has only Shift held, if asked for, and the group locked, so keys or locks
    // active on the real keyboard do not affect the text.
    xkb_state_update_mask(state, mods, 0, 0, 0, 0, group);
    char text[16] = {};
    const int length =
        xkb_state_key_get_utf8(state, xkb_keycode_t(*evdev + MacKeys::xKeycodeOffset), text, sizeof text);
    xkb_state_unref(state);
    if (length < 0)
        return std::nullopt;
    return QString::fromUtf8(text, length); // empty for a dead key, which types nothing by itself
}

QString XkbKeys::sourceID(xkb_keymap* keymap, quint32 group, quint64 generation)
{
    // Unlike text(), this needs a non-null keymap. A layout named German in group 1 at generation
    // 3 gives "German#1@3"; an unnamed one gives "#1@3".
    const char* name = xkb_keymap_layout_get_name(keymap, group);
    return QString::fromUtf8(name ? name : "") + QLatin1Char('#') + QString::number(group) +
           QLatin1Char('@') + QString::number(generation);
}
