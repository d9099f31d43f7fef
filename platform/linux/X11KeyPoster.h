#pragma once

#include "platform/KeyPoster.h"

class X11Connection;

// Key events through the XTest extension, to whatever window has the keyboard focus. A Mac key code is
// sent at its key position (X keycode = evdev code + 8); "command" and "control" hold Control, "option"
// holds Alt, "shift" holds Shift, "function" holds nothing.
class X11KeyPoster final : public KeyPoster {
public:
    explicit X11KeyPoster(X11Connection& x) : m_x(x) {}

    bool canPost() override;
    bool postKey(quint16 macKeyCode, quint64 flags) override;
    void postMediaKey(MediaKey key) override;

private:
    X11Connection& m_x;
};
