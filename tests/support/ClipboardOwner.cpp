/*
 * Plays an X client that owns the clipboard, on a private connection. The constructor takes the
 * selection and then hands the connection's socket to a notifier, so requests are answered from
 * serve() whenever the Qt event loop runs. A test that blocks that loop gets no answers in the
 * meantime. When the connection fails, the constructor returns before there is a window or
 * notifier, and isOwner() reports false.
 */
#include "tests/support/ClipboardOwner.h"

#include <xcb/xcb.h>

#include <cstdlib>

ClipboardOwner::ClipboardOwner(const QByteArray& display, QList<Target> targets)
{
    m_connection = xcb_connect(display.constData(), nullptr);
    if (xcb_connection_has_error(m_connection))
        return;
    // The first screen's root serves as parent. The window is never mapped: it exists because a
    // selection belongs to a window, and requests are delivered to the client that owns it.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    m_window = xcb_generate_id(m_connection);
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
    m_clipboard = atom("CLIPBOARD");
    m_targetsAtom = atom("TARGETS");
    // Names become atoms once, here, so serve() can compare numbers without a round trip per
    // request.
    for (const auto& [name, data] : targets)
        m_targets.append({atom(name), data});
    // Ownership is taken after the targets are in place, so the first request already finds the
    // full list. The flush is needed because xcb buffers requests.
    xcb_set_selection_owner(m_connection, m_window, m_clipboard, XCB_CURRENT_TIME);
    xcb_flush(m_connection);
    m_notifier =
        std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { serve(); });
}

ClipboardOwner::~ClipboardOwner()
{
    // The notifier goes first, since it watches the descriptor that xcb_disconnect() closes.
    m_notifier.reset();
    if (m_connection)
        xcb_disconnect(m_connection);
}

// Waits for the server's reply. The 0 passed as only_if_exists makes the server create an unknown
// name, and a failed request yields 0, which is no atom.
quint32 ClipboardOwner::atom(const QByteArray& name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, uint16_t(name.size()), name.constData()), nullptr);
    const quint32 found = reply ? reply->atom : 0;
    std::free(reply);
    return found;
}

bool ClipboardOwner::isOwner() const
{
    if (!m_connection || xcb_connection_has_error(m_connection))
        return false;
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, m_clipboard), nullptr);
    const bool owner = reply && reply->owner == m_window;
    std::free(reply);
    return owner;
}

void ClipboardOwner::serve()
{
    // Drains the queue, because xcb may read several events at once and the socket would not
    // signal again for those already in memory. Each event is freed by the caller.
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        // The mask drops the top bit, which marks events sent by another client through SendEvent.
        if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
            const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
            xcb_atom_t property = request->property == XCB_NONE ? request->target : request->property;
            bool answer = true;
            if (request->target == m_targetsAtom) {
                QList<xcb_atom_t> atoms{m_targetsAtom};
                for (const auto& target : m_targets)
                    atoms.append(target.first);
                xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request->requestor, property,
                                    XCB_ATOM_ATOM, 32, uint32_t(atoms.size()), atoms.constData());
            } else {
                // A target that isn't offered keeps XCB_NONE here, which tells the requestor that
                // the conversion was refused. That is still an answer, unlike the silence for a
                // target without data.
                property = XCB_NONE;
                for (const auto& [target, data] : m_targets) {
                    if (target != request->target)
                        continue;
                    if (!data) {
                        answer = false;
                        break;
                    }
                    property = request->property;
                    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request->requestor, property,
                                        target, 8, uint32_t(data->size()), data->constData());
                }
            }
            if (answer) {
                // Sent after the property has been written, since the requestor reads the property
                // as soon as it is notified.
                xcb_selection_notify_event_t notify{};
                notify.response_type = XCB_SELECTION_NOTIFY;
                notify.time = request->time;
                notify.requestor = request->requestor;
                notify.selection = request->selection;
                notify.target = request->target;
                notify.property = property;
                xcb_send_event(m_connection, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                               reinterpret_cast<const char*>(&notify));
            } else {
                ++m_ignored;
            }
        }
        std::free(event);
    }
    xcb_flush(m_connection);
}
