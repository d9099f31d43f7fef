#include "platform/linux/gnome/RemoteDesktopKeyPoster.h"

#include "platform/MacKeys.h"
#include "platform/linux/PrivateSessionBus.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QThread>

#include <utility>

namespace {

const QString rootPath = QStringLiteral("/org/gnome/Mutter/RemoteDesktop");
const QString rootInterface = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString sessionInterface = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");

// Mutter answers on the local bus in milliseconds; a compositor that takes longer is as good as gone.
constexpr int answerWaitMs = 1000;
// Mutter drops the events a new session sends before its virtual keyboard has joined the seat, which takes a
// moment after the first event: a Shift press and release go first, and the real keys after this pause.
constexpr unsigned long keyboardJoinMs = 100;

} // namespace

RemoteDesktopKeyPoster::RemoteDesktopKeyPoster(const PrivateSessionBus& bus, QObject* parent)
    : QObject(parent), m_bus(bus.connection()),
      m_offered(bus.hasOwner(service, std::chrono::milliseconds(answerWaitMs)))
{
    if (!m_bus.isConnected())
        return;
    m_watcher = new QDBusServiceWatcher(service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                // A compositor that went (or was replaced) took its sessions with it.
                forgetSession();
                m_offered = !owner.isEmpty();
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

void RemoteDesktopKeyPoster::sessionClosed()
{
    forgetSession();
}

void RemoteDesktopKeyPoster::forgetSession()
{
    if (m_session.isEmpty())
        return;
    m_bus.disconnect(service, m_session, sessionInterface, QStringLiteral("Closed"), this,
                     SLOT(sessionClosed()));
    m_session.clear();
}

bool RemoteDesktopKeyPoster::ensureSession()
{
    if (!m_session.isEmpty())
        return true;
    if (!canPost())
        return false;
    const QDBusMessage created = m_bus.call(
        QDBusMessage::createMethodCall(service, rootPath, rootInterface, QStringLiteral("CreateSession")),
        QDBus::Block, answerWaitMs);
    const QString path = created.type() == QDBusMessage::ReplyMessage
                             ? created.arguments().value(0).value<QDBusObjectPath>().path()
                             : QString();
    if (path.isEmpty())
        return false;
    m_session = path;
    m_bus.connect(service, m_session, sessionInterface, QStringLiteral("Closed"), this,
                  SLOT(sessionClosed()));
    const QDBusMessage started = m_bus.call(sessionCall(QStringLiteral("Start")), QDBus::Block, answerWaitMs);
    if (started.type() != QDBusMessage::ReplyMessage) {
        m_bus.send(sessionCall(QStringLiteral("Stop")));
        forgetSession();
        return false;
    }
    for (const bool press : {true, false})
        m_bus.call(keyEvent(MacKeys::evdevLeftShift, press), QDBus::Block, answerWaitMs);
    QThread::msleep(keyboardJoinMs);
    return !m_session.isEmpty();
}

QDBusMessage RemoteDesktopKeyPoster::keyEvent(quint16 evdev, bool press) const
{
    QDBusMessage key = sessionCall(QStringLiteral("NotifyKeyboardKeycode"));
    key << uint(evdev) << press;
    return key;
}

bool RemoteDesktopKeyPoster::sendChord(quint16 evdev, quint64 flags)
{
    // The first event waits for mutter's answer, which says whether the session still stands (mutter may
    // have closed it with its word still on the way); the others follow in order on the one connection
    // without waiting. A release goes out even after a press failed to, so nothing is left held down.
    bool first = true;
    bool sent = true;
    MacKeys::pressChord(evdev, flags, [&](quint16 key, bool press) {
        if (std::exchange(first, false))
            sent = m_bus.call(keyEvent(key, press), QDBus::Block, answerWaitMs).type() ==
                   QDBusMessage::ReplyMessage;
        else if (sent)
            sent = m_bus.send(keyEvent(key, press));
    });
    return sent;
}

bool RemoteDesktopKeyPoster::postChord(quint16 evdev, quint64 flags)
{
    // A session mutter no longer knows is made again, once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!ensureSession())
            return false;
        if (sendChord(evdev, flags))
            return true;
        forgetSession();
    }
    return false;
}

bool RemoteDesktopKeyPoster::postKey(quint16 macKeyCode, quint64 flags)
{
    const auto key = MacKeys::evdevCode(macKeyCode);
    return key && postChord(*key, flags);
}

void RemoteDesktopKeyPoster::postMediaKey(MediaKey)
{
    postChord(MacKeys::evdevPlayPause, 0);
}
