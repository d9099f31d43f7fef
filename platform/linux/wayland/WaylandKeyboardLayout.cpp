#include "platform/linux/wayland/WaylandKeyboardLayout.h"

#include "platform/linux/XkbKeys.h"
#include "platform/linux/wayland/WaylandConnection.h"

#include <QThread>

#include <cstdlib>
#include <xkbcommon/xkbcommon.h>

WaylandKeyboardLayout::WaylandKeyboardLayout(WaylandConnection& wayland, QObject* parent)
    : QObject(parent), m_wayland(wayland), m_context(xkb_context_new(XKB_CONTEXT_NO_FLAGS))
{
    connect(&m_wayland, &WaylandConnection::keymapReceived, this, &WaylandKeyboardLayout::take);
    connect(&m_wayland, &WaylandConnection::groupChanged, this, &WaylandKeyboardLayout::setGroup);
    // xkbcommon's default keymap (its XKB_DEFAULT_* variables, else a US layout) until the seat sends one.
    if (m_context) {
        if (xkb_keymap* fallback =
                xkb_keymap_new_from_names(m_context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS)) {
            char* text = xkb_keymap_get_as_string(fallback, XKB_KEYMAP_FORMAT_TEXT_V1);
            m_text = QByteArray(text ? text : "");
            std::free(text);
            m_keymap = fallback;
        }
    }
    // What the seat's keyboard already said.
    if (!m_wayland.keymap().isEmpty())
        take(m_wayland.keymap());
    setGroup(m_wayland.group());
}

WaylandKeyboardLayout::~WaylandKeyboardLayout()
{
    if (m_keymap)
        xkb_keymap_unref(m_keymap);
    if (m_context)
        xkb_context_unref(m_context);
}

void WaylandKeyboardLayout::take(const QByteArray& text)
{
    QMutexLocker lock(&m_mutex);
    // The bridge's own virtual keyboard comes back as the seat's keyboard each time it types; that is the
    // keymap already in use.
    if (text == m_text || !m_context)
        return;
    xkb_keymap* keymap = xkb_keymap_new_from_buffer(m_context, text.constData(), size_t(text.size()),
                                                    XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap)
        return;
    if (m_keymap)
        xkb_keymap_unref(m_keymap);
    m_keymap = keymap;
    m_text = text;
    m_group = 0;
    ++m_generation;
}

void WaylandKeyboardLayout::setGroup(quint32 group)
{
    QMutexLocker lock(&m_mutex);
    if (group == m_group)
        return;
    m_group = group;
    ++m_generation;
}

WaylandKeyboardLayout::Keymap WaylandKeyboardLayout::keymap()
{
    if (QThread::currentThread() == thread())
        m_wayland.processPendingEvents();
    QMutexLocker lock(&m_mutex);
    return Keymap{m_text, m_group, m_generation};
}

std::optional<KeyboardLayout::Source> WaylandKeyboardLayout::current()
{
    // On the main loop, first take in what the compositor said since the last turn; a worker thread reads
    // what is known.
    if (QThread::currentThread() == thread())
        m_wayland.processPendingEvents();
    QMutexLocker lock(&m_mutex);
    if (!m_keymap)
        return std::nullopt;
    return Source{XkbKeys::sourceID(m_keymap, m_group, m_generation), true};
}

std::optional<QString> WaylandKeyboardLayout::translate(quint16 macKeyCode, bool shift)
{
    QMutexLocker lock(&m_mutex);
    return XkbKeys::text(m_keymap, m_group, macKeyCode, shift);
}
