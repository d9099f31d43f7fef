#pragma once

#include <QByteArray>

// Whether an X server answers at a display name, asked before Qt chooses its platform plugin: the X11
// plugin ends the process when DISPLAY names a server it cannot reach (a stale variable from a remote
// login is enough), and the bridge must serve phones all the same.
namespace DisplayCheck {

// True when a connection to `display` (in DISPLAY's form) can be opened and set up.
bool reachable(const QByteArray& display);

// Call before the application object exists. With no platform chosen, no Wayland display and a DISPLAY
// that no X server answers, chooses the offscreen platform and says so in one line on standard error.
// True when it did.
bool fallBackWhenUnreachable();

} // namespace DisplayCheck
