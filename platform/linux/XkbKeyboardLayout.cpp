/*
 * Keeps the X server's current keymap and group for translating key codes. keyboardChanged leads
 * to reload(), which replaces both, while current() and translate() read them, possibly from other
 * threads, so the mutex guards the keymap, group and generation together.
 */
#include "platform/linux/XkbKeyboardLayout.h"

#include "platform/linux/X11Connection.h"
#include "platform/linux/XkbKeys.h"

// The xcb header names a struct field explicit, a C++ keyword, so it is renamed while that header
// is read.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>

#include <QThread>

#include <cstdlib>

XkbKeyboardLayout::XkbKeyboardLayout(X11Connection& x, QObject* parent)
    : QObject(parent), m_x(x), m_context(xkb_context_new(XKB_CONTEXT_NO_FLAGS))
{
    connect(&m_x, &X11Connection::keyboardChanged, this, &XkbKeyboardLayout::reload);
    reload();
}

XkbKeyboardLayout::~XkbKeyboardLayout()
{
    if (m_keymap)
        xkb_keymap_unref(m_keymap);
    if (m_context)
        xkb_context_unref(m_context);
}

void XkbKeyboardLayout::reload()
{
    QMutexLocker lock(&m_mutex);
    if (m_keymap) {
        xkb_keymap_unref(m_keymap);
        m_keymap = nullptr;
    }
    // Counted before the early returns, so a reload that finds no keymap also uses up a generation
    // and ids are not reused.
    ++m_generation;
    if (!m_x.isOpen() || !m_x.xkbEventBase() || !m_context)
        return;
    xcb_connection_t* connection = m_x.connection();
    const int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (device < 0)
        return;
    m_keymap = xkb_x11_keymap_new_from_device(m_context, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    auto* state =
        xcb_xkb_get_state_reply(connection, xcb_xkb_get_state(connection, XCB_XKB_ID_USE_CORE_KBD), nullptr);
    m_group = state ? state->group : 0;
    std::free(state);
}

std::optional<KeyboardLayout::Source> XkbKeyboardLayout::current()
{
    // On the main loop, first take in what the server said since the last turn (a layout switched a
    // moment ago); a worker thread reads what is known.
    if (QThread::currentThread() == thread())
        m_x.processPendingEvents();
    // Locked only after the events are processed: they can call reload() on this same thread,
    // which takes this non-recursive mutex and would deadlock.
    QMutexLocker lock(&m_mutex);
    if (!m_keymap)
        return std::nullopt;
    return Source{XkbKeys::sourceID(m_keymap, m_group, m_generation), true};
}

std::optional<QString> XkbKeyboardLayout::translate(quint16 macKeyCode, bool shift)
{
    QMutexLocker lock(&m_mutex);
    return XkbKeys::text(m_keymap, m_group, macKeyCode, shift);
}
