#include "platform/linux/gnome/RemoteDesktopKeyPoster.h"

#include "platform/MacKeys.h"
#include "platform/linux/PrivateSessionBus.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

#include <utility>

namespace {

const QString rootPath = QStringLiteral("/org/gnome/Mutter/RemoteDesktop");
const QString rootInterface = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString sessionInterface = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");

// Mutter answers on the local bus in milliseconds; a compositor that takes longer is as good as gone.
constexpr auto answerWait = std::chrono::milliseconds(1000);
// Mutter drops the events a new session sends before its virtual keyboard has joined the seat, which takes a
// moment after the first event: a Shift press and release go first, and the real keys after this pause.
constexpr auto keyboardJoinWait = std::chrono::milliseconds(100);

// An error that says mutter never answered (the deadline passed, or it left the bus with the call unread),
// rather than that it refused: it may still have typed the keys.
bool unanswered(const QDBusError& error)
{
    return error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout ||
           error.type() == QDBusError::TimedOut;
}

} // namespace

RemoteDesktopKeyPoster::RemoteDesktopKeyPoster(const PrivateSessionBus& bus, QObject* parent)
    : QObject(parent), m_bus(bus.connection()), m_caller(m_bus, answerWait),
      m_offered(bus.hasOwner(service, answerWait))
{
    m_keyboardJoin.setSingleShot(true);
    m_keyboardJoin.setInterval(keyboardJoinWait);
    connect(&m_keyboardJoin, &QTimer::timeout, this, [this] {
        m_state = SessionState::ready;
        sendNext();
    });
    if (!m_bus.isConnected())
        return;
    m_watcher = new QDBusServiceWatcher(service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                // A compositor that went (or was replaced) took its sessions with it.
                forgetSession();
                m_offered = !owner.isEmpty();
                if (m_offered)
                    sendNext();
                else
                    dropWaitingChords();
            });
}

RemoteDesktopKeyPoster::~RemoteDesktopKeyPoster()
{
    // Mutter would close the session when this connection goes; stopping it says so at once.
    if (!m_session.isEmpty())
        m_bus.send(sessionCall(QStringLiteral("Stop")));
}

bool RemoteDesktopKeyPoster::canPost()
{
    return m_offered && m_bus.isConnected();
}

QDBusMessage RemoteDesktopKeyPoster::sessionCall(const QString& method) const
{
    return QDBusMessage::createMethodCall(service, m_session, sessionInterface, method);
}

QDBusMessage RemoteDesktopKeyPoster::keyEvent(quint16 evdev, bool press) const
{
    QDBusMessage key = sessionCall(QStringLiteral("NotifyKeyboardKeycode"));
    key << uint(evdev) << press;
    return key;
}

void RemoteDesktopKeyPoster::sessionClosed()
{
    // Closed before it could take a key: the chords waiting would only make one session after another.
    const bool closedUnused = m_state != SessionState::ready;
    forgetSession();
    if (closedUnused)
        dropWaitingChords();
    sendNext();
}

void RemoteDesktopKeyPoster::forgetSession()
{
    if (!m_session.isEmpty())
        m_bus.disconnect(service, m_session, sessionInterface, QStringLiteral("Closed"), this,
                         SLOT(sessionClosed()));
    m_session.clear();
    m_state = SessionState::none;
    m_keyboardJoin.stop();
    ++m_attempt;
}

void RemoteDesktopKeyPoster::dropWaitingChords()
{
    m_chords.erase(m_chords.begin() + (m_chordSent ? 1 : 0), m_chords.end());
}

bool RemoteDesktopKeyPoster::enqueue(quint16 evdev, quint64 flags)
{
    if (!canPost() || m_chords.size() >= queueLimit)
        return false;
    m_chords.push_back({evdev, flags});
    sendNext();
    return true;
}

bool RemoteDesktopKeyPoster::postKey(quint16 macKeyCode, quint64 flags)
{
    const auto key = MacKeys::evdevCode(macKeyCode);
    return key && enqueue(*key, flags);
}

void RemoteDesktopKeyPoster::postMediaKey(MediaKey)
{
    enqueue(MacKeys::evdevPlayPause, 0);
}

void RemoteDesktopKeyPoster::sendNext()
{
    if (m_chordSent || m_chords.empty())
        return;
    if (m_state == SessionState::none) {
        makeSession();
        return;
    }
    if (m_state != SessionState::ready)
        return;
    // The first event's answer says whether the session still stands (mutter may have closed it with its
    // word still on the way); the others follow in order on the one connection without one, releases
    // included, so that nothing is left held down whatever the answer.
    const Chord chord = m_chords.front();
    bool first = true;
    MacKeys::pressChord(chord.evdev, chord.flags, [&](quint16 key, bool press) {
        if (std::exchange(first, false))
            m_caller.call(keyEvent(key, press), this,
                          [this, attempt = m_attempt](const QDBusPendingCall& reply) {
                              chordAnswered(reply, attempt);
                          });
        else
            m_bus.send(keyEvent(key, press));
    });
    m_chordSent = true;
}

void RemoteDesktopKeyPoster::chordAnswered(const QDBusPendingCall& reply, quint64 attempt)
{
    m_chordSent = false;
    const bool onThisSession = attempt == m_attempt;
    if (!reply.isError()) {
        m_chords.pop_front();
    } else if (unanswered(reply.error())) {
        // Mutter may type it yet: it doesn't go out again, and the session is stopped behind it, so that a
        // mutter that wakes types it once and then lets the session go.
        m_chords.pop_front();
        if (onThisSession) {
            m_bus.send(sessionCall(QStringLiteral("Stop")));
            forgetSession();
        }
    } else {
        // A session mutter no longer knows: the chord goes out again, once, on a new one.
        if (onThisSession)
            forgetSession();
        if (std::exchange(m_chords.front().resent, true))
            m_chords.pop_front();
    }
    sendNext();
}

void RemoteDesktopKeyPoster::makeSession()
{
    if (!canPost()) {
        dropWaitingChords();
        return;
    }
    m_state = SessionState::creating;
    m_caller.call(
        QDBusMessage::createMethodCall(service, rootPath, rootInterface, QStringLiteral("CreateSession")),
        this, [this, attempt = m_attempt](const QDBusPendingCall& reply) {
            if (attempt == m_attempt)
                sessionCreated(reply);
        });
}

void RemoteDesktopKeyPoster::sessionCreated(const QDBusPendingCall& reply)
{
    const QDBusPendingReply<QDBusObjectPath> created = reply;
    const QString path = created.isError() ? QString() : created.value().path();
    if (path.isEmpty()) {
        // Mutter gives no session: the keys waiting for one are dropped, and the next press asks again.
        forgetSession();
        dropWaitingChords();
        return;
    }
    m_session = path;
    m_state = SessionState::starting;
    m_bus.connect(service, m_session, sessionInterface, QStringLiteral("Closed"), this,
                  SLOT(sessionClosed()));
    m_caller.call(sessionCall(QStringLiteral("Start")), this,
                  [this, attempt = m_attempt](const QDBusPendingCall& started) {
                      if (attempt == m_attempt)
                          sessionStarted(started);
                  });
}

void RemoteDesktopKeyPoster::sessionStarted(const QDBusPendingCall& reply)
{
    if (reply.isError()) {
        m_bus.send(sessionCall(QStringLiteral("Stop")));
        forgetSession();
        dropWaitingChords();
        return;
    }
    m_state = SessionState::joining;
    // The pause counts from mutter's answer to the release, when it has taken both events.
    m_bus.send(keyEvent(MacKeys::evdevLeftShift, true));
    m_caller.call(keyEvent(MacKeys::evdevLeftShift, false), this,
                  [this, attempt = m_attempt](const QDBusPendingCall&) {
                      if (attempt == m_attempt)
                          m_keyboardJoin.start();
                  });
}
