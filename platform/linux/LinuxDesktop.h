#pragma once

#include "platform/Desktop.h"

#include <memory>

// The real desktop on Linux: an X11 session for keys, the layout and the window in front (DISPLAY names it,
// on a connection of the bridge's own), PulseAudio for sound, MPRIS players and the session's screen saver
// and portals on the session bus, AT-SPI for other applications' menus. Without a reachable display the
// keys, the layout and the window in front are simply unavailable.
class LinuxDesktop final : public Desktop {
public:
    LinuxDesktop();
    ~LinuxDesktop() override;

    Accessibility& accessibility() override;
    KeyPoster& keys() override;
    KeyboardLayout& layout() override;
    Workspace& workspace() override;
    AudioOutput& audio() override;
    MediaPlayers& mediaPlayers() override;
    DesktopSession& session() override;
    ProcessRunner& processes() override;

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};
