#include "platform/linux/wayland/WaylandConnection.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

namespace {

// Keymaps are a few dozen kilobytes; anything far larger is not one.
constexpr quint32 largestKeymap = 4 * 1024 * 1024;

QByteArray readKeymap(int fd, quint32 size)
{
    QByteArray text;
    if (size == 0 || size > largestKeymap)
        return text;
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED)
        return text;
    const char* bytes = static_cast<const char*>(mapped);
    text = QByteArray(bytes, qsizetype(qstrnlen(bytes, size)));
    ::munmap(mapped, size);
    return text;
}

} // namespace

struct WaylandConnection::Listeners {
    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t version)
    {
        auto* self = static_cast<WaylandConnection*>(data);
        const QByteArray which(interface);
        if (which == wl_seat_interface.name && !self->m_seat) {
            self->m_seat = static_cast<wl_seat*>(
                wl_registry_bind(registry, name, &wl_seat_interface, qMin<uint32_t>(version, 5)));
            wl_seat_add_listener(self->m_seat, &seatListener, self);
        } else if (!self->m_globals.contains(which)) {
            self->m_globals.insert(which, Global{name, version});
        }
    }
    static void globalRemove(void* data, wl_registry*, uint32_t name)
    {
        auto* self = static_cast<WaylandConnection*>(data);
        for (auto it = self->m_globals.begin(); it != self->m_globals.end(); ++it) {
            if (it->name == name) {
                self->m_globals.erase(it);
                return;
            }
        }
    }
    static constexpr wl_registry_listener registryListener{global, globalRemove};

    static void capabilities(void* data, wl_seat* seat, uint32_t capabilities)
    {
        auto* self = static_cast<WaylandConnection*>(data);
        const bool hasKeyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
        if (hasKeyboard && !self->m_keyboard) {
            self->m_keyboard = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(self->m_keyboard, &keyboardListener, self);
        } else if (!hasKeyboard && self->m_keyboard) {
            wl_keyboard_release(self->m_keyboard);
            self->m_keyboard = nullptr;
        }
    }
    static void seatName(void*, wl_seat*, const char*) {}
    static constexpr wl_seat_listener seatListener{capabilities, seatName};

    static void keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size)
    {
        auto* self = static_cast<WaylandConnection*>(data);
        const QByteArray text =
            format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 ? readKeymap(fd, size) : QByteArray();
        ::close(fd);
        if (text.isEmpty())
            return;
        self->m_keymap = text;
        Q_EMIT self->keymapReceived(text);
    }
    static void enter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
    static void leave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
    static void key(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {}
    static void modifiers(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t group)
    {
        auto* self = static_cast<WaylandConnection*>(data);
        if (group == self->m_group)
            return;
        self->m_group = group;
        Q_EMIT self->groupChanged(group);
    }
    static void repeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}
    static constexpr wl_keyboard_listener keyboardListener{keymap, enter, leave, key, modifiers, repeatInfo};

    static void synced(void* data, wl_callback* callback, uint32_t)
    {
        *static_cast<bool*>(data) = true;
        wl_callback_destroy(callback);
    }
    static constexpr wl_callback_listener syncListener{synced};
};

WaylandConnection::WaylandConnection(const QString& display, QObject* parent) : QObject(parent)
{
    const QByteArray name = display.isEmpty() ? qgetenv("WAYLAND_DISPLAY") : QFile::encodeName(display);
    if (name.isEmpty())
        return;
    // libwayland takes an absolute path as the socket itself, a plain name as one in XDG_RUNTIME_DIR.
    m_display = wl_display_connect(name.constData());
    if (!m_display)
        return;
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &Listeners::registryListener, this);
    // The globals, then what binding the seat brought: its capabilities, then the keyboard's keymap.
    if (!roundtrip(2000) || !roundtrip(2000) || !roundtrip(2000)) {
        m_lost = true;
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(m_display), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &WaylandConnection::processPendingEvents);
}

WaylandConnection::~WaylandConnection()
{
    m_notifier.reset();
    if (!m_display)
        return;
    if (m_keyboard)
        wl_keyboard_destroy(m_keyboard);
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_registry)
        wl_registry_destroy(m_registry);
    wl_display_flush(m_display);
    wl_display_disconnect(m_display);
}

bool WaylandConnection::isOpen() const
{
    return m_display && !m_lost;
}

bool WaylandConnection::offers(const wl_interface& interface) const
{
    return isOpen() && m_globals.contains(QByteArray(interface.name));
}

void* WaylandConnection::bind(const wl_interface& interface, quint32 maxVersion)
{
    if (!offers(interface))
        return nullptr;
    const Global global = m_globals.value(QByteArray(interface.name));
    return wl_registry_bind(m_registry, global.name, &interface, qMin(global.version, maxVersion));
}

bool WaylandConnection::check()
{
    if (m_lost)
        return false;
    if (wl_display_get_error(m_display) == 0)
        return true;
    m_lost = true;
    if (m_notifier)
        m_notifier->setEnabled(false);
    Q_EMIT lost();
    return false;
}

void WaylandConnection::processPendingEvents()
{
    if (!isOpen())
        return;
    while (wl_display_prepare_read(m_display) != 0)
        wl_display_dispatch_pending(m_display);
    wl_display_flush(m_display);
    pollfd socket{wl_display_get_fd(m_display), POLLIN, 0};
    if (::poll(&socket, 1, 0) > 0)
        wl_display_read_events(m_display);
    else
        wl_display_cancel_read(m_display);
    wl_display_dispatch_pending(m_display);
    check();
}

bool WaylandConnection::flush()
{
    if (!isOpen())
        return false;
    // A full buffer (EAGAIN) goes out as the socket drains; only a broken connection is a failure.
    if (wl_display_flush(m_display) < 0 && errno != EAGAIN) {
        m_lost = true;
        Q_EMIT lost();
        return false;
    }
    return check();
}

bool WaylandConnection::roundtrip(int timeoutMs)
{
    if (!isOpen())
        return false;
    bool done = false;
    wl_callback* callback = wl_display_sync(m_display);
    wl_callback_add_listener(callback, &Listeners::syncListener, &done);
    QDeadlineTimer deadline(timeoutMs);
    while (!done && check()) {
        while (wl_display_prepare_read(m_display) != 0)
            wl_display_dispatch_pending(m_display);
        if (done) {
            wl_display_cancel_read(m_display);
            break;
        }
        wl_display_flush(m_display);
        pollfd socket{wl_display_get_fd(m_display), POLLIN, 0};
        const int ready = ::poll(&socket, 1, int(qMax<qint64>(0, deadline.remainingTime())));
        if (ready > 0) {
            if (wl_display_read_events(m_display) < 0)
                break;
        } else {
            wl_display_cancel_read(m_display);
            if (ready == 0)
                break;
        }
        wl_display_dispatch_pending(m_display);
    }
    // A callback the compositor never answered stays behind; it only ever writes to `done` when it fires, so
    // give it a place that outlives this call.
    if (!done) {
        static bool late = false;
        wl_callback_set_user_data(callback, &late);
    }
    return done && check();
}
