#include "platform/linux/PrivateSessionBus.h"

#include <QAtomicInteger>
#include <QDBusMessage>

namespace {

QAtomicInteger<quint64> connectionCounter;

} // namespace

PrivateSessionBus::PrivateSessionBus()
    : m_name(QStringLiteral("pallisor-session-%1").arg(connectionCounter.fetchAndAddRelaxed(1))),
      m_connection(QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), m_name))
{
}

PrivateSessionBus::~PrivateSessionBus()
{
    QDBusConnection::disconnectFromBus(m_name);
}

bool PrivateSessionBus::hasOwner(const QString& name, std::chrono::milliseconds wait) const
{
    if (!isConnected())
        return false;
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << name;
    const QDBusMessage reply = m_connection.call(ask, QDBus::Block, int(wait.count()));
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}
