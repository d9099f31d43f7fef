#include "platform/linux/LinuxDesktopSession.h"

#include "platform/linux/PortalRequest.h"

#include <QDBusError>
#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

namespace {

// How long `loginctl lock-session` may take before it is ended.
constexpr auto loginctlWait = std::chrono::seconds(5);

bool isMissingService(const QDBusError& error)
{
    return error.type() == QDBusError::ServiceUnknown || error.type() == QDBusError::UnknownObject ||
           error.type() == QDBusError::UnknownInterface || error.type() == QDBusError::UnknownMethod;
}

} // namespace

LinuxDesktopSession::LinuxDesktopSession(ProcessRunner& processes, QObject* parent)
    : QObject(parent), m_processes(processes), m_dbus(defaultAnswerWait)
{
}

LinuxDesktopSession::LinuxDesktopSession(ProcessRunner& processes, const QDBusConnection& bus,
                                         std::chrono::milliseconds answerWait, QObject* parent)
    : QObject(parent), m_processes(processes), m_dbus(bus, answerWait)
{
}

void LinuxDesktopSession::answerLater(Done done, std::optional<QString> error)
{
    QTimer::singleShot(0, this, [done = std::move(done), error = std::move(error)] { done(error); });
}

void LinuxDesktopSession::lockScreen(Done done)
{
    if (!m_dbus.bus().isConnected())
        return lockWithLoginctl(std::move(done));
    const QDBusMessage lock = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Lock"));
    m_dbus.call(lock, this, [this, done](const QDBusPendingCall& reply) {
        if (reply.isError())
            return lockWithLoginctl(done);
        done(std::nullopt);
    });
}

void LinuxDesktopSession::lockWithLoginctl(Done done)
{
    const auto loginctl = ProcessRunner::findOnPath(QStringLiteral("loginctl"));
    if (!loginctl)
        return answerLater(std::move(done),
                           tr("Couldn't lock the screen: the session has no screen saver and there is no "
                              "loginctl."));
    ProcessRunner::Options options;
    options.timeout = loginctlWait;
    m_processes.run(*loginctl, {QStringLiteral("lock-session")}, options,
                    [done](Expected<ProcessRunner::Result, QString> outcome) {
                        if (!outcome)
                            return done(tr("Couldn't lock the screen: %1").arg(outcome.error()));
                        const ProcessRunner::Result& result = outcome.value();
                        if (result.timedOut)
                            return done(tr("Couldn't lock the screen: loginctl did not finish."));
                        if (result.status != 0)
                            return done(tr("Couldn't lock the screen: %1")
                                            .arg(result.standardError.isEmpty()
                                                     ? tr("loginctl ended with status %1").arg(result.status)
                                                     : result.standardError));
                        done(std::nullopt);
                    });
}

void LinuxDesktopSession::startAreaScreenshot(Done done)
{
    if (!m_dbus.bus().isConnected())
        return answerLater(std::move(done), tr("there is no session bus"));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"));
    // The request's answer may come before the call's reply: listen first, on the path the token makes.
    const QString token = QStringLiteral("pallisor%1").arg(++m_requests);
    QPointer<PortalRequest> request = new PortalRequest(
        m_dbus.bus(), [this](uint response, const QVariantMap& results) { pictureTaken(response, results); },
        this);
    request->listen(PortalRequest::pathFor(m_dbus.bus(), token));
    call << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("interactive"), true},
                        {QStringLiteral("modal"), false}};
    m_dbus.call(call, this, [done, request](const QDBusPendingCall& answer) {
        const QDBusPendingReply<QDBusObjectPath> reply = answer;
        if (!reply.isError()) {
            // A portal older than handle tokens names another request object.
            if (request)
                request->listen(reply.value().path());
            return done(std::nullopt);
        }
        if (request)
            request->deleteLater();
        const QDBusError error = reply.error();
        if (isMissingService(error))
            return done(tr("the desktop has no screenshot portal"));
        if (error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout)
            return done(tr("the screenshot portal did not answer"));
        done(error.message().isEmpty() ? error.name() : error.message());
    });
}

void LinuxDesktopSession::pictureTaken(uint response, const QVariantMap& results)
{
    // 0 is a picture taken; a cancelled or failed capture leaves nothing to mark up.
    const QUrl picture(results.value(QStringLiteral("uri")).toString());
    if (response != 0 || !picture.isLocalFile() || !m_openPicture)
        return;
    m_openPicture(picture);
}
