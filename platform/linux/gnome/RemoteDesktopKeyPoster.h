#pragma once

#include "platform/KeyPoster.h"
#include "platform/linux/DBusCaller.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>

class QDBusPendingCall;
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
//
// Mutter is another program, so nothing here waits for it: a press joins an ordered queue and its chord goes
// out once the session stands, one chord at a time, each with a deadline for mutter's answer.
class RemoteDesktopKeyPoster final : public QObject, public KeyPoster {
    Q_OBJECT
public:
    static inline const QString service = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
    // The chords that may wait at most; a press beyond them is refused, so a compositor that hangs can't grow
    // the queue.
    static constexpr std::size_t queueLimit = 32;

    // bus: the session bus GNOME's compositor is on.
    explicit RemoteDesktopKeyPoster(const PrivateSessionBus& bus, QObject* parent = nullptr);
    ~RemoteDesktopKeyPoster() override;

    // Whether the compositor offers the interface on the bus (at the start, and as it comes and goes).
    bool canPost() override;
    // Queues the chord and answers at once: false when no compositor offers the interface or the queue is
    // full.
    bool postKey(quint16 macKeyCode, quint64 flags) override;
    void postMediaKey(MediaKey key) override;

private Q_SLOTS:
    void sessionClosed();

private:
    struct Chord {
        quint16 evdev;
        quint64 flags;
        bool resent = false; // it went out once on a session mutter no longer knew
    };
    enum class SessionState { none, creating, starting, joining, ready };

    bool enqueue(quint16 evdev, quint64 flags);
    // Sends the first chord waiting, or makes the session it needs; nothing while a chord awaits its answer.
    void sendNext();
    void makeSession();
    void sessionCreated(const QDBusPendingCall& reply);
    void sessionStarted(const QDBusPendingCall& reply);
    void chordAnswered(const QDBusPendingCall& reply, quint64 attempt);
    // Drops the chords no session can take, all but the one on its way, whose answer is still to come.
    void dropWaitingChords();
    void forgetSession();
    QDBusMessage sessionCall(const QString& method) const;
    QDBusMessage keyEvent(quint16 evdev, bool press) const;

    QDBusConnection m_bus;
    DBusCaller m_caller;
    QDBusServiceWatcher* m_watcher = nullptr;
    QTimer m_keyboardJoin;
    bool m_offered = false;
    SessionState m_state = SessionState::none;
    QString m_session;     // the session's object path; empty while there is none
    quint64 m_attempt = 0; // counts the sessions begun, so that the answers about a forgotten one are dropped
    std::deque<Chord> m_chords; // in the order pressed; the first is on its way while m_chordSent
    bool m_chordSent = false;
};
