#include "platform/linux/gnome/RemoteDesktopKeyPoster.h"

#include "platform/MacKeys.h"
#include "platform/linux/PrivateSessionBus.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QThread>

namespace {

const QString rootPath = QStringLiteral("/org/gnome/Mutter/RemoteDesktop");
const QString rootInterface = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString sessionInterface = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");

// Mutter answers on the local bus in milliseconds; a compositor that takes longer is as good as gone.
constexpr int answerWaitMs = 1000;
// Mutter drops the events a new session sends before its virtual keyboard has joined the seat, which takes a
// moment after the first event: a Shift press and release go first, and the real keys after this pause.
constexpr unsigned long keyboardJoinMs = 100;
constexpr quint16 evdevLeftShift = 42;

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
    for (const bool press : {true, false}) {
        QDBusMessage key = sessionCall(QStringLiteral("NotifyKeyboardKeycode"));
        key << uint(evdevLeftShift) << press;
        m_bus.call(key, QDBus::Block, answerWaitMs);
    }
    QThread::msleep(keyboardJoinMs);
    return !m_session.isEmpty();
}

bool RemoteDesktopKeyPoster::send(quint16 evdev, bool press)
{
    QDBusMessage key = sessionCall(QStringLiteral("NotifyKeyboardKeycode"));
    key << uint(evdev) << press;
    // Sent in order on the one connection, without waiting for each answer; a release goes out even after a
    // press failed to, so nothing is left held down.
    return m_bus.send(key);
}

bool RemoteDesktopKeyPoster::postKey(quint16 macKeyCode, quint64 flags)
{
    const auto key = MacKeys::evdevCode(macKeyCode);
    if (!key || !ensureSession())
        return false;
    bool sent = true;
    MacKeys::pressChord(*key, flags, [&](quint16 evdev, bool press) { sent = send(evdev, press) && sent; });
    return sent;
}

void RemoteDesktopKeyPoster::postMediaKey(MediaKey)
{
    if (!ensureSession())
        return;
    MacKeys::pressChord(MacKeys::evdevPlayPause, 0,
                        [this](quint16 evdev, bool press) { send(evdev, press); });
}
