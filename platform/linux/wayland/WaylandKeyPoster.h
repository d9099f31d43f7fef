#pragma once

#include "platform/KeyPoster.h"

#include <QtGlobal>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct zwp_virtual_keyboard_v1;
struct zwp_virtual_keyboard_manager_v1;

class WaylandConnection;
class WaylandKeyboardLayout;

// Key events through a virtual keyboard of the seat (zwp_virtual_keyboard_v1, which wlroots compositors
// offer), to whatever surface has the keyboard focus. It types with the seat's own keymap, uploaded again
// whenever the layout changes, so a key means to the focused window what it means to the user. A Mac key code
// is sent at its key position (evdev), and since a virtual keyboard's modifiers are whatever it says they
// are, each modifier key is followed by the modifier state xkbcommon computes for it. "command" and "control"
// hold Control, "option" holds Alt, "shift" holds Shift, "function" holds nothing.
class WaylandKeyPoster final : public KeyPoster {
public:
    WaylandKeyPoster(WaylandConnection& wayland, WaylandKeyboardLayout& layout);
    ~WaylandKeyPoster() override;

    bool canPost() override;
    bool postKey(quint16 macKeyCode, quint64 flags) override;
    void postMediaKey(MediaKey key) override;

private:
    // The virtual keyboard, made on first use, with the layout's current keymap; false when it can't be had.
    bool prepare();
    void send(quint16 evdev, bool press);

    WaylandConnection& m_wayland;
    WaylandKeyboardLayout& m_layout;
    xkb_context* m_context = nullptr;
    zwp_virtual_keyboard_manager_v1* m_manager = nullptr;
    zwp_virtual_keyboard_v1* m_keyboard = nullptr;
    xkb_keymap* m_keymap = nullptr;
    xkb_state* m_state = nullptr;
    quint64 m_generation = 0;
    bool m_uploaded = false;
};
