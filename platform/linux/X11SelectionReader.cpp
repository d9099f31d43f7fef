/*
 * Takes a snapshot of the clipboard by playing the requestor's side of the X selection protocol. A
 * Reader opens its connection and an unmapped window, asks the owner for TARGETS, picks the
 * formats worth having, then converts them one after another into a single property on that
 * window. Since the transfers share that property, each value is taken and deleted before the next
 * is requested. One deadline covers the waits for events, and running out of it drops the formats
 * gathered so far.
 */
#include "platform/linux/X11SelectionReader.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include <poll.h>

namespace {

// xcb hands out replies and events as malloc'ed memory owned by the caller, so they are released
// with free, not delete.
struct Freed {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, Freed>;

// One selection transfer at a time on a connection and window of its own.
class Reader {
public:
    // Any failure here leaves m_ok false, which read() turns into an absent result.
    Reader(const QByteArray& display, QDeadlineTimer deadline) : m_deadline(deadline)
    {
        // xcb_connect returns an object even when it fails, so the error is asked for separately
        // and the destructor disconnects in either case.
        m_connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        // Without property events the window would never learn that the next piece of an
        // incremental transfer has arrived.
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK, &events);
        m_clipboard = atom("CLIPBOARD");
        m_targets = atom("TARGETS");
        m_incr = atom("INCR");
        m_utf8 = atom("UTF8_STRING");
        m_property = atom("PALLISOR_SELECTION");
        m_ok = m_clipboard && m_targets && m_incr && m_utf8 && m_property;
    }
    ~Reader()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    std::optional<X11SelectionReader::Formats> read()
    {
        if (!m_ok)
            return std::nullopt;
        Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, m_clipboard), nullptr));
        if (!owner)
            return std::nullopt;
        X11SelectionReader::Formats formats;
        // No owner is a successful read of an empty clipboard, hence an empty list and not an
        // absent one.
        if (owner->owner == XCB_NONE)
            return formats;
        // A refused TARGETS comes back as a null array, which yields no targets and so an empty
        // list.
        const auto offered = convert(m_targets);
        if (!offered)
            return std::nullopt;
        QList<xcb_atom_t> targets;
        // The value is a packed array of 32-bit atoms. The bound drops a partial one at the end:
        // 10 bytes give two atoms.
        for (qsizetype at = 0; at + qsizetype(sizeof(xcb_atom_t)) <= offered->size();
             at += sizeof(xcb_atom_t))
            targets.append(*reinterpret_cast<const xcb_atom_t*>(offered->constData() + at));
        const xcb_atom_t text = targets.contains(m_utf8)            ? m_utf8
                                : targets.contains(XCB_ATOM_STRING) ? xcb_atom_t(XCB_ATOM_STRING)
                                                                    : xcb_atom_t(XCB_NONE);
        QList<QPair<QString, xcb_atom_t>> wanted;
        if (text != XCB_NONE)
            wanted.append({QStringLiteral("text/plain"), text});
        for (const xcb_atom_t target : targets) {
            const QString name = atomName(target);
            // The text was already queued above under its X target, so a plain text/plain target
            // is skipped to avoid listing that format twice. A name such as
            // text/plain;charset=utf-8 differs and is kept as its own format.
            if (name.contains(u'/') && name != QStringLiteral("text/plain"))
                wanted.append({name, target});
        }
        for (const auto& [name, target] : wanted) {
            const auto data = convert(target);
            if (!data)
                return std::nullopt; // not delivered in time: no snapshot at all
            // Only a refused target is null and left out; a format whose value is merely empty
            // stays in the list with no data.
            if (!data->isNull())
                formats.append({name, *data});
        }
        return formats;
    }

private:
    xcb_atom_t atom(const char* name)
    {
        // The 0 (only_if_exists) makes the server create an unknown atom, so XCB_NONE here means
        // the request itself failed.
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(qstrlen(name)), name), nullptr));
        return reply ? reply->atom : XCB_NONE;
    }

    QString atomName(xcb_atom_t atom)
    {
        Reply<xcb_get_atom_name_reply_t> reply(
            xcb_get_atom_name_reply(m_connection, xcb_get_atom_name(m_connection, atom), nullptr));
        if (!reply)
            return QString();
        // The name in the reply has no terminating NUL, so its length must be passed along.
        return QString::fromLatin1(xcb_get_atom_name_name(reply.get()),
                                   xcb_get_atom_name_name_length(reply.get()));
    }

    // The next event, waiting at most until the deadline; null when it passed or the connection broke.
    Reply<xcb_generic_event_t> nextEvent()
    {
        // The queue is looked at before the deadline, so an event that has already arrived is
        // still delivered when time has just run out.
        while (true) {
            if (xcb_generic_event_t* event = xcb_poll_for_event(m_connection))
                return Reply<xcb_generic_event_t>(event);
            if (xcb_connection_has_error(m_connection) || m_deadline.hasExpired())
                return nullptr;
            // At least 1 ms is waited, since a negative timeout would block poll() without limit:
            // a deadline that never expires reports -1 and becomes turns of 1 ms.
            pollfd socket{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            ::poll(&socket, 1, int(std::max<qint64>(1, m_deadline.remainingTime())));
        }
    }

    // The property's whole value, deleting it (which, during an incremental transfer, asks for the next
    // piece); the type is INCR when the owner sends it in pieces.
    std::optional<QByteArray> takeProperty(xcb_atom_t* type)
    {
        // The length counts 32-bit units, so this asks for up to just under 2 GiB. The server
        // deletes a property only when the read leaves nothing behind, so a short read would also
        // stall an incremental transfer.
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 1, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1fffffff),
            nullptr));
        if (!reply)
            return std::nullopt;
        *type = reply->type;
        return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                          xcb_get_property_value_length(reply.get()));
    }

    // Asks the owner for the target and waits for it. A null array: the owner refused that target.
    std::optional<QByteArray> convert(xcb_atom_t target)
    {
        xcb_convert_selection(m_connection, m_window, m_clipboard, target, m_property, XCB_CURRENT_TIME);
        // The request is still in xcb's buffer; unsent, it would leave the loop below waiting for
        // an answer until the deadline.
        xcb_flush(m_connection);
        while (true) {
            auto event = nextEvent();
            if (!event)
                return std::nullopt;
            // The top bit marks events sent by another client, as the owner's answer is: 159 &
            // 0x7f gives 31, XCB_SELECTION_NOTIFY.
            if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                continue;
            const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
            if (notify->requestor != m_window || notify->target != target)
                continue;
            if (notify->property == XCB_NONE)
                return QByteArray();
            xcb_atom_t type = XCB_NONE;
            auto value = takeProperty(&type);
            // For INCR the value just taken is only an announcement, and deleting it has told the
            // owner to start sending.
            if (!value || type != m_incr)
                return value;
            return incremental();
        }
    }

    // The pieces of an incremental transfer, each a new value of the property, until an empty one.
    std::optional<QByteArray> incremental()
    {
        QByteArray whole;
        while (true) {
            auto event = nextEvent();
            if (!event)
                return std::nullopt;
            if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                continue;
            const auto* changed = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            // Our own deletions raise property events on this window too; only a new value means a
            // piece is ready.
            if (changed->window != m_window || changed->atom != m_property ||
                changed->state != XCB_PROPERTY_NEW_VALUE)
                continue;
            xcb_atom_t type = XCB_NONE;
            const auto piece = takeProperty(&type);
            if (!piece)
                return std::nullopt;
            // A null array would read as a refusal in read(), so a transfer that ends without data
            // returns an empty, non-null one.
            if (piece->isEmpty())
                return whole.isNull() ? QByteArray("") : whole;
            whole += *piece;
        }
    }

    QDeadlineTimer m_deadline;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_clipboard = XCB_NONE;
    xcb_atom_t m_targets = XCB_NONE;
    xcb_atom_t m_incr = XCB_NONE;
    xcb_atom_t m_utf8 = XCB_NONE;
    xcb_atom_t m_property = XCB_NONE;
    bool m_ok = false;
};

} // namespace

namespace X11SelectionReader {

std::optional<Formats> read(const QByteArray& display, QDeadlineTimer deadline)
{
    Reader reader(display, deadline);
    return reader.read();
}

} // namespace X11SelectionReader
