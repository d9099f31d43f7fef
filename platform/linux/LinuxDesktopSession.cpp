#include "platform/linux/LinuxDesktopSession.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>
#include <QVariantMap>

namespace {

constexpr int callTimeoutMs = 2000;

} // namespace

void LinuxDesktopSession::lockScreen(Done done)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return lockWithLoginctl(std::move(done));
    QDBusMessage lock = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Lock"));
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(lock, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, done](QDBusPendingCallWatcher* w) {
        const bool failed = w->isError();
        w->deleteLater();
        if (failed)
            return lockWithLoginctl(done);
        done(std::nullopt);
    });
}

void LinuxDesktopSession::lockWithLoginctl(Done done)
{
    const auto loginctl = ProcessRunner::findOnPath(QStringLiteral("loginctl"));
    if (!loginctl) {
        QTimer::singleShot(0, this, [done] { done(tr("This desktop has no screen lock to ask.")); });
        return;
    }
    ProcessRunner::Options options;
    options.timeout = std::chrono::seconds(5);
    m_processes.run(*loginctl, {QStringLiteral("lock-session")}, options,
                    [done](Expected<ProcessRunner::Result, QString> outcome) {
                        if (!outcome)
                            return done(outcome.error());
                        if (outcome.value().status != 0)
                            return done(outcome.value().standardError.isEmpty()
                                            ? tr("The screen could not be locked.")
                                            : outcome.value().standardError);
                        done(std::nullopt);
                    });
}

void LinuxDesktopSession::startAreaScreenshot(Done done)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QTimer::singleShot(0, this, [done] { done(tr("there is no session bus")); });
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"));
    // The portal saves the picture where the user's desktop keeps them; the bridge writes no file.
    call << QString() << QVariantMap{{QStringLiteral("interactive"), true}, {QStringLiteral("modal"), false}};
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [done](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        w->deleteLater();
        if (reply.isError())
            return done(reply.error().message().isEmpty() ? reply.error().name() : reply.error().message());
        done(std::nullopt);
    });
}
