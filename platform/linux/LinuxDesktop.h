#pragma once

#include "platform/Desktop.h"
#include "platform/IconPainter.h"

#include <memory>

// The real desktop on Linux. Keys, the layout and the window in front come from the Wayland compositor that
// WAYLAND_DISPLAY names when one answers (the roads wlroots compositors and KWin offer, or GNOME's compositor
// and shell on the session bus), else from the X11 session DISPLAY names; either on a connection of the
// bridge's own. PulseAudio for sound, MPRIS players and the session's screen saver and portals on the session
// bus, AT-SPI for other applications' menus. Without a reachable display the keys, the layout and the window
// in front are simply unavailable. On Wayland, the programs it starts get an activation token for their first
// window where the compositor gives one. Applications' icons are drawn by the painter given, which outlives
// the desktop; without one there are none.
class LinuxDesktop final : public Desktop {
public:
    explicit LinuxDesktop(IconPainter* icons = nullptr);
    ~LinuxDesktop() override;

    Accessibility& accessibility() override;
    KeyPoster& keys() override;
    KeyboardLayout& layout() override;
    Workspace& workspace() override;
    AudioOutput& audio() override;
    MediaPlayers& mediaPlayers() override;
    DesktopSession& session() override;
    ProcessRunner& processes() override;
    // On Wayland, what the compositor lacks for keys; else what the X11 desktop does.
    QString permissionMessage() override;

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};
