#include "platform/linux/wayland/WaylandKeyPoster.h"

#include "platform/MacKeys.h"
#include "platform/linux/wayland/WaylandConnection.h"
#include "platform/linux/wayland/WaylandKeyboardLayout.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <ctime>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

namespace {

quint32 nowMillis()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return quint32(quint64(now.tv_sec) * 1000 + quint64(now.tv_nsec) / 1000000);
}

// The keymap as the compositor takes it: a file holding the text and its closing NUL. -1 on failure.
int keymapFile(const QByteArray& text)
{
    const int fd = ::memfd_create("pallisor-keymap", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    const char* bytes = text.constData();
    qsizetype left = text.size() + 1;
    while (left > 0) {
        const ssize_t written = ::write(fd, bytes, size_t(left));
        if (written <= 0) {
            ::close(fd);
            return -1;
        }
        bytes += written;
        left -= written;
    }
    return fd;
}

} // namespace

WaylandKeyPoster::WaylandKeyPoster(WaylandConnection& wayland, WaylandKeyboardLayout& layout)
    : m_wayland(wayland), m_layout(layout), m_context(xkb_context_new(XKB_CONTEXT_NO_FLAGS)),
      m_manager(static_cast<zwp_virtual_keyboard_manager_v1*>(
          wayland.bind(zwp_virtual_keyboard_manager_v1_interface, 1)))
{
}

WaylandKeyPoster::~WaylandKeyPoster()
{
    if (m_keyboard)
        zwp_virtual_keyboard_v1_destroy(m_keyboard);
    if (m_manager)
        zwp_virtual_keyboard_manager_v1_destroy(m_manager);
    m_wayland.flush();
    if (m_state)
        xkb_state_unref(m_state);
    if (m_keymap)
        xkb_keymap_unref(m_keymap);
    if (m_context)
        xkb_context_unref(m_context);
}

bool WaylandKeyPoster::canPost()
{
    return m_wayland.isOpen() && m_manager && m_wayland.seat() && m_context;
}

bool WaylandKeyPoster::prepare()
{
    if (!canPost())
        return false;
    if (!m_keyboard)
        m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(m_manager, m_wayland.seat());
    const WaylandKeyboardLayout::Keymap keymap = m_layout.keymap();
    if (m_uploaded && keymap.generation == m_generation)
        return m_state != nullptr;
    xkb_keymap* compiled =
        xkb_keymap_new_from_buffer(m_context, keymap.text.constData(), size_t(keymap.text.size()),
                                   XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    const int fd = compiled ? keymapFile(keymap.text) : -1;
    if (fd < 0) {
        if (compiled)
            xkb_keymap_unref(compiled);
        return false;
    }
    zwp_virtual_keyboard_v1_keymap(m_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   quint32(keymap.text.size() + 1));
    ::close(fd);
    if (m_state)
        xkb_state_unref(m_state);
    if (m_keymap)
        xkb_keymap_unref(m_keymap);
    m_keymap = compiled;
    m_state = xkb_state_new(m_keymap);
    if (m_state)
        xkb_state_update_mask(m_state, 0, 0, 0, 0, 0, keymap.group);
    m_generation = keymap.generation;
    m_uploaded = true;
    return m_state != nullptr;
}

void WaylandKeyPoster::send(quint16 evdev, bool press)
{
    zwp_virtual_keyboard_v1_key(m_keyboard, nowMillis(), evdev,
                                press ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    const xkb_state_component changed =
        xkb_state_update_key(m_state, evdev + MacKeys::xKeycodeOffset, press ? XKB_KEY_DOWN : XKB_KEY_UP);
    if (changed == 0)
        return;
    zwp_virtual_keyboard_v1_modifiers(m_keyboard, xkb_state_serialize_mods(m_state, XKB_STATE_MODS_DEPRESSED),
                                      xkb_state_serialize_mods(m_state, XKB_STATE_MODS_LATCHED),
                                      xkb_state_serialize_mods(m_state, XKB_STATE_MODS_LOCKED),
                                      xkb_state_serialize_layout(m_state, XKB_STATE_LAYOUT_EFFECTIVE));
}

bool WaylandKeyPoster::postKey(quint16 macKeyCode, quint64 flags)
{
    const auto key = MacKeys::evdevCode(macKeyCode);
    if (!key || !prepare())
        return false;
    // The whole sequence goes out in one flush, releases included, so nothing is left held down.
    MacKeys::pressChord(*key, flags, [this](quint16 evdev, bool press) { send(evdev, press); });
    return m_wayland.flush();
}

void WaylandKeyPoster::postMediaKey(MediaKey)
{
    if (!prepare())
        return;
    MacKeys::pressChord(MacKeys::evdevPlayPause, 0,
                        [this](quint16 evdev, bool press) { send(evdev, press); });
    m_wayland.flush();
}
