#include "platform/linux/DisplayCheck.h"

#include <QtGlobal>

#include <cstdio>
#include <wayland-client.h>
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

bool compositorAnswers(const QByteArray& display)
{
    if (display.isEmpty())
        return false;
    wl_display* connection = wl_display_connect(display.constData());
    if (connection)
        wl_display_disconnect(connection);
    return connection != nullptr;
}

Platform choosePlatform()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return Platform::asSet;
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    const QByteArray x = qgetenv("DISPLAY");
    const bool xAnswers = !x.isEmpty() && reachable(x);
    if (compositorAnswers(wayland)) {
        // A list: Qt takes the first plugin that loads and connects.
        qputenv("QT_QPA_PLATFORM", xAnswers ? "wayland;xcb;offscreen" : "wayland;offscreen");
        return Platform::wayland;
    }
    if (xAnswers) {
        // Qt would follow XDG_SESSION_TYPE=wayland to a compositor that is gone, and end the process.
        if (!wayland.isEmpty())
            qputenv("QT_QPA_PLATFORM", "xcb");
        return Platform::x11;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!wayland.isEmpty())
        std::fprintf(stderr,
                     "Pallisor Bridge: no compositor answers at WAYLAND_DISPLAY=%s; running without a "
                     "display.\n",
                     wayland.constData());
    if (!x.isEmpty())
        std::fprintf(stderr,
                     "Pallisor Bridge: no X server answers at DISPLAY=%s; running without a display.\n",
                     x.constData());
    return Platform::offscreen;
}

} // namespace DisplayCheck
