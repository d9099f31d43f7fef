#pragma once

#include "platform/KeyPoster.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusServiceWatcher;
class PrivateSessionBus;

// Key events through mutter's remote desktop interface (org.gnome.Mutter.RemoteDesktop on the session bus),
// which GNOME's compositor offers the programs of the user's session without asking. One session of it
// serves the process: made at the first press, and again at the press after mutter closed it (mutter closes
// a session when the user stops it, and when the compositor goes) or when mutter refuses a press for a
// session it no longer knows, which then goes out on the new one. Mutter types the keys with its own keymap
// and keeps the modifiers itself, as for a keyboard of its own. A Mac key code is sent at its key position
// (evdev); "command" and "control" hold Control, "option" holds Alt, "shift" holds Shift, "function" holds
// nothing.
class RemoteDesktopKeyPoster final : public QObject, public KeyPoster {
    Q_OBJECT
public:
    static inline const QString service = QStringLiteral("org.gnome.Mutter.RemoteDesktop");

    // bus: the session bus GNOME's compositor is on.
    explicit RemoteDesktopKeyPoster(const PrivateSessionBus& bus, QObject* parent = nullptr);
    ~RemoteDesktopKeyPoster() override;

    // Whether the compositor offers the interface on the bus (at the start, and as it comes and goes).
    bool canPost() override;
    bool postKey(quint16 macKeyCode, quint64 flags) override;
    void postMediaKey(MediaKey key) override;

private Q_SLOTS:
    void sessionClosed();

private:
    // The session, made and started if there is none; false when mutter would not give one.
    bool ensureSession();
    void forgetSession();
    // Presses the chord on the session there is, made first if need be; false when mutter took none of it.
    bool postChord(quint16 evdev, quint64 flags);
    bool sendChord(quint16 evdev, quint64 flags);
    QDBusMessage sessionCall(const QString& method) const;
    QDBusMessage keyEvent(quint16 evdev, bool press) const;

    QDBusConnection m_bus;
    QDBusServiceWatcher* m_watcher = nullptr;
    bool m_offered = false;
    QString m_session; // the session's object path; empty while there is none
};
