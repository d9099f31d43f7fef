#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <memory>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_keyboard;
struct wl_interface;

// The desktop layer's own connection to the Wayland compositor named by WAYLAND_DISPLAY (a socket name in
// XDG_RUNTIME_DIR, or an absolute path), apart from Qt's platform plugin. It binds the seat, whose keyboard
// says which keymap the user types with, and lists the other globals the compositor offers for the roads to
// bind. Its events are read on the main loop when the socket has data; a compositor that cannot be reached,
// or is lost, counts as none.
class WaylandConnection : public QObject {
    Q_OBJECT
public:
    // Connects to display (WAYLAND_DISPLAY when empty; none at all when that is unset).
    explicit WaylandConnection(const QString& display = QString(), QObject* parent = nullptr);
    ~WaylandConnection() override;

    // Whether a compositor answered, and the connection still stands.
    bool isOpen() const;
    wl_display* display() const { return m_display; }
    wl_seat* seat() const { return m_seat; }
    // The keymap the seat's keyboard sent last (XKB text form), and its active layout group; empty before one
    // came.
    QByteArray keymap() const { return m_keymap; }
    quint32 group() const { return m_group; }
    // Whether the compositor offers a global of that interface to this client.
    bool offers(const wl_interface& interface) const;
    // Binds the compositor's global of that interface at its version, or maxVersion if that is lower; null
    // when it offers none. The caller adds its listener before the next events are read.
    void* bind(const wl_interface& interface, quint32 maxVersion);

    // Reads and hands on every event already received, so a caller sees the compositor's latest state (a
    // focus change a moment ago) before it acts.
    void processPendingEvents();
    // Sends what was asked; false when the connection broke.
    bool flush();
    // Waits (at most timeoutMs) until the compositor has handled everything sent so far, handing on the
    // events it sent meanwhile.
    bool roundtrip(int timeoutMs = 1000);

Q_SIGNALS:
    // The seat's keyboard got a keymap (XKB text form): at the start, and whenever another keyboard or
    // layout becomes the one the seat types with.
    void keymapReceived(const QByteArray& keymap);
    // The seat's keyboard switched to another layout group of its keymap.
    void groupChanged(quint32 group);
    // The connection broke; isOpen() is false from now on.
    void lost();

private:
    struct Listeners;
    friend struct Listeners;

    bool check();

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    wl_keyboard* m_keyboard = nullptr;
    struct Global {
        quint32 name = 0;
        quint32 version = 0;
    };
    QHash<QByteArray, Global> m_globals; // by interface name
    QByteArray m_keymap;
    quint32 m_group = 0;
    bool m_lost = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
