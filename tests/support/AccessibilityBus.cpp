#include "AccessibilityBus.h"
#include "TestDesktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

namespace {

const QString launcherPath = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
// A bound, not a pause: a loaded machine may take a while to bring the bus and the fixture up.
constexpr int startTimeoutMs = 30000;

QDBusMessage busCall(QDBusConnection& session, const QString& interface, const QString& method,
                     const QList<QVariant>& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"),
                                                          QStringLiteral("/org/a11y/bus"), interface, method);
    message.setArguments(arguments);
    // Only the launcher started here may answer: the bus would otherwise start one of its own.
    message.setAutoStartService(false);
    return session.call(message, QDBus::Block, 2000);
}

} // namespace

AccessibilityBus::AccessibilityBus(const QProcessEnvironment& environment)
{
    if (!QFileInfo(launcherPath).isExecutable()) {
        m_error = QStringLiteral("%1 is not installed (at-spi2-core)").arg(launcherPath);
        m_missingProgram = true;
        return;
    }
    m_launcher.setProcessEnvironment(environment);
    m_launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_launcher.setStandardOutputFile(QProcess::nullDevice());
    m_launcher.start(launcherPath, {QStringLiteral("--launch-immediately")});
    if (!m_launcher.waitForStarted()) {
        m_error = QStringLiteral("at-spi-bus-launcher did not start: ") + m_launcher.errorString();
        return;
    }
    const QString connectionName = QStringLiteral("accessibility-bus-starter");
    QDBusConnection session = QDBusConnection::connectToBus(
        environment.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")), connectionName);
    QDeadlineTimer deadline(startTimeoutMs);
    while (!deadline.hasExpired() && m_launcher.state() == QProcess::Running) {
        const QDBusMessage reply =
            busCall(session, QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"), {});
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().value(0).toString().isEmpty()) {
            busCall(session, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                    {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                     QVariant::fromValue(QDBusVariant(true))});
            m_address = reply.arguments().value(0).toString();
            break;
        }
        QThread::msleep(20);
    }
    QDBusConnection::disconnectFromBus(connectionName);
    if (m_address.isEmpty())
        m_error = QStringLiteral("at-spi-bus-launcher gave no accessibility bus");
}

AccessibilityBus::~AccessibilityBus()
{
    stopTestProcess(m_launcher, 3000);
}
