#include "platform/linux/DisplayCheck.h"

#include <QtGlobal>

#include <cstdio>
#include <xcb/xcb.h>

namespace DisplayCheck {

bool reachable(const QByteArray& display)
{
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(display.constData(), &screen);
    // xcb never gives a null connection, only one in an error state.
    const bool open = connection && xcb_connection_has_error(connection) == 0;
    if (connection)
        xcb_disconnect(connection);
    return open;
}

bool fallBackWhenUnreachable()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty() || reachable(display))
        return false;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::fprintf(stderr, "Pallisor Bridge: no X server answers at DISPLAY=%s; running without a display.\n",
                 display.constData());
    return true;
}

} // namespace DisplayCheck
