#pragma once

#include <QByteArray>

// Which of Qt's platform plugins the bridge's windows use, chosen before Qt chooses one itself: the X11
// plugin ends the process when DISPLAY names a server it cannot reach (a stale variable from a remote login
// is enough), Qt's Wayland plugin likewise for a compositor that is gone, and the bridge must serve phones
// all the same.
namespace DisplayCheck {

// True when a connection to `display` (in DISPLAY's form) can be opened and set up.
bool reachable(const QByteArray& display);
// True when a Wayland compositor takes a connection at `display` (in WAYLAND_DISPLAY's form).
bool compositorAnswers(const QByteArray& display);

enum class Platform {
    asSet,     // QT_QPA_PLATFORM was set by whoever started the bridge: it wins
    wayland,   // Qt's Wayland plugin (then X11 through XWayland, then offscreen, should it be missing)
    x11,       // Qt's own choice for an X11 session, as without a compositor
    offscreen, // no display answers
};

// Call before the application object exists; sets QT_QPA_PLATFORM unless it was set. A display that is
// named but doesn't answer is said in one line on standard error.
Platform choosePlatform();

} // namespace DisplayCheck
