/*
 * Turns Mac key codes and flags into XTest press and release events on the shared X11Connection.
 * Each call first checks canPost(), queues its events through fake(), and flushes once at the end,
 * because xcb only buffers requests until then.
 */
#include "platform/linux/X11KeyPoster.h"

#include "platform/MacKeys.h"
#include "platform/linux/X11Connection.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

void fake(xcb_connection_t* connection, quint8 type, quint16 evdev)
{
    xcb_test_fake_input(connection, type, quint8(evdev + MacKeys::xKeycodeOffset), XCB_CURRENT_TIME, XCB_NONE,
                        0, 0, 0);
}

} // namespace

bool X11KeyPoster::canPost()
{
    return m_x.isOpen() && m_x.hasXTest();
}

bool X11KeyPoster::postKey(quint16 macKeyCode, quint64 flags)
{
    if (!canPost())
        return false;
    // A key code with no evdev counterpart is refused before anything is queued, so a false from
    // here means no key was pressed.
    const auto key = MacKeys::evdevCode(macKeyCode);
    if (!key)
        return false;
    // The whole sequence goes out in one flush, releases included, so nothing is left held down.
    xcb_connection_t* connection = m_x.connection();
    MacKeys::pressChord(*key, flags, [connection](quint16 evdev, bool press) {
        fake(connection, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, evdev);
    });
    return xcb_flush(connection) > 0 && m_x.isOpen();
}

void X11KeyPoster::postMediaKey(MediaKey)
{
    if (!canPost())
        return;
    fake(m_x.connection(), XCB_KEY_PRESS, MacKeys::evdevPlayPause);
    fake(m_x.connection(), XCB_KEY_RELEASE, MacKeys::evdevPlayPause);
    xcb_flush(m_x.connection());
}
