#include "platform/linux/wayland/FakeInputKeyPoster.h"

#include "platform/MacKeys.h"
#include "platform/linux/wayland/WaylandConnection.h"

#include "fake-input-client-protocol.h"

#include <QCoreApplication>

#include <wayland-client.h>

namespace {

// Keys came to the protocol in its fourth version.
constexpr quint32 keyboardVersion = 4;

} // namespace

FakeInputKeyPoster::FakeInputKeyPoster(WaylandConnection& wayland)
    : m_wayland(wayland),
      m_input(static_cast<org_kde_kwin_fake_input*>(wayland.bind(org_kde_kwin_fake_input_interface, 4)))
{
    if (!m_input)
        return;
    org_kde_kwin_fake_input_authenticate(
        m_input, QCoreApplication::applicationName().toUtf8().constData(),
        QCoreApplication::translate("Desktop", "Presses the keys of the actions a paired phone asks for.")
            .toUtf8()
            .constData());
    m_wayland.flush();
}

FakeInputKeyPoster::~FakeInputKeyPoster()
{
    if (m_input) {
        org_kde_kwin_fake_input_destroy(m_input);
        m_wayland.flush();
    }
}

bool FakeInputKeyPoster::canPost()
{
    return m_input && m_wayland.isOpen() &&
           wl_proxy_get_version(reinterpret_cast<wl_proxy*>(m_input)) >= keyboardVersion;
}

void FakeInputKeyPoster::send(quint16 evdev, bool press)
{
    org_kde_kwin_fake_input_keyboard_key(
        m_input, evdev, press ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

bool FakeInputKeyPoster::postKey(quint16 macKeyCode, quint64 flags)
{
    const auto key = MacKeys::evdevCode(macKeyCode);
    if (!key || !canPost())
        return false;
    // The whole sequence goes out in one flush, releases included, so nothing is left held down.
    MacKeys::pressChord(*key, flags, [this](quint16 evdev, bool press) { send(evdev, press); });
    return m_wayland.flush();
}

void FakeInputKeyPoster::postMediaKey(MediaKey)
{
    if (!canPost())
        return;
    MacKeys::pressChord(MacKeys::evdevPlayPause, 0,
                        [this](quint16 evdev, bool press) { send(evdev, press); });
    m_wayland.flush();
}
