#pragma once

#include "platform/KeyPoster.h"

struct org_kde_kwin_fake_input;

class WaylandConnection;

// Key events through KWin's fake input (org_kde_kwin_fake_input), which KWin offers only to a client its
// desktop entry allows it to. KWin types them with its own keymap and keeps the modifiers itself, as for a
// keyboard of its own. A Mac key code is sent at its key position (evdev); "command" and "control" hold
// Control, "option" holds Alt, "shift" holds Shift, "function" holds nothing.
class FakeInputKeyPoster final : public KeyPoster {
public:
    explicit FakeInputKeyPoster(WaylandConnection& wayland);
    ~FakeInputKeyPoster() override;

    bool canPost() override;
    bool postKey(quint16 macKeyCode, quint64 flags) override;
    void postMediaKey(MediaKey key) override;

private:
    void send(quint16 evdev, bool press);

    WaylandConnection& m_wayland;
    org_kde_kwin_fake_input* m_input = nullptr;
};
