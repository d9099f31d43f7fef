#include "platform/linux/X11Connection.h"

#include <QAbstractEventDispatcher>

#include <xcb/xcb.h>
#include <xcb/xtest.h>
// The XKB protocol header names a field "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>

#include <cstdlib>
#include <cstring>

X11Connection::X11Connection(const QString& display, QObject* parent) : QObject(parent)
{
    const QByteArray name = display.toLocal8Bit();
    if (display.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    int screenNumber = 0;
    m_connection = xcb_connect(display.isEmpty() ? nullptr : name.constData(), &screenNumber);
    if (xcb_connection_has_error(m_connection)) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    m_root = screens.data->root;

    // The active window lives in a root property: its changes are the activations.
    const uint32_t rootEvents[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, rootEvents);

    auto* xtest = xcb_test_get_version_reply(m_connection, xcb_test_get_version(m_connection, 2, 2), nullptr);
    m_xtest = xtest != nullptr;
    std::free(xtest);

    if (xkb_x11_setup_xkb_extension(m_connection, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                    XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS,
                                    nullptr, nullptr, &m_xkbEventBase, nullptr)) {
        const auto events = uint16_t(XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                                     XCB_XKB_EVENT_TYPE_STATE_NOTIFY);
        const auto maps =
            uint16_t(XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
                     XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS |
                     XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP);
        xcb_xkb_select_events(m_connection, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, maps, maps, nullptr);
    } else {
        m_xkbEventBase = 0;
    }
    xcb_flush(m_connection);

    m_notifier =
        std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11Connection::processPendingEvents);
    // A reply read for a request can bring events along that the socket will not announce again. They are
    // taken before the loop blocks, and on every pass that does not block (processEvents() without
    // WaitForMoreEvents, as a nested wait runs it), which never announces that it is about to block.
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                &X11Connection::processPendingEvents);
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, &X11Connection::processPendingEvents);
    }
}

X11Connection::~X11Connection()
{
    m_notifier.reset();
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool X11Connection::isOpen() const
{
    return m_connection && !m_lost && !xcb_connection_has_error(m_connection);
}

quint32 X11Connection::atom(const char* name)
{
    const QByteArray key(name);
    if (auto it = m_atoms.constFind(key); it != m_atoms.cend())
        return *it;
    if (!isOpen())
        return XCB_ATOM_NONE;
    auto* reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const quint32 value = reply ? reply->atom : quint32(XCB_ATOM_NONE);
    std::free(reply);
    if (value != XCB_ATOM_NONE)
        m_atoms.insert(key, value);
    return value;
}

std::optional<QByteArray> X11Connection::property(quint32 window, quint32 property, quint32 type,
                                                  quint32 maxBytes)
{
    if (!isOpen() || window == XCB_NONE)
        return std::nullopt;
    auto* reply = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, property, type, 0, (maxBytes + 3) / 4),
        nullptr);
    if (!reply || reply->type == XCB_NONE) {
        std::free(reply);
        return std::nullopt;
    }
    const QByteArray bytes(static_cast<const char*>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply));
    std::free(reply);
    return bytes;
}

void X11Connection::processPendingEvents()
{
    if (!m_connection || m_lost)
        return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        handle(event);
        std::free(event);
    }
    if (xcb_connection_has_error(m_connection)) {
        m_lost = true;
        m_notifier->setEnabled(false);
        Q_EMIT lost();
    }
}

void X11Connection::handle(const void* data)
{
    const auto* event = static_cast<const xcb_generic_event_t*>(data);
    const quint8 type = event->response_type & 0x7f;
    if (type == XCB_PROPERTY_NOTIFY) {
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        Q_EMIT propertyChanged(notify->window, notify->atom);
        return;
    }
    if (m_xkbEventBase && type == m_xkbEventBase) {
        // Every XKB event shares the base number; its own kind is the second byte.
        const quint8 xkbType = reinterpret_cast<const quint8*>(event)[1];
        if (xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkbType == XCB_XKB_MAP_NOTIFY)
            Q_EMIT keyboardChanged();
        else if (xkbType == XCB_XKB_STATE_NOTIFY) {
            const auto* state = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
            if (state->changed & XCB_XKB_STATE_PART_GROUP_STATE)
                Q_EMIT keyboardChanged();
        }
    }
}
