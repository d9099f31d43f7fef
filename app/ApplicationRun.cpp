#include "app/ApplicationRun.h"

#include "app/ReopenChannel.h"

#include "base/AtomicFile.h"
#include "base/Clock.h"
#include "bridge/BridgeController.h"
#include "bridge/BridgeOptions.h"
#include "bridge/StopSignals.h"
#include "platform/linux/LinuxDesktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QLockFile>
#include <QTimer>

#include <cstdio>

namespace {

const QString lockFileName = QStringLiteral("bridge.lock");

QString tr(const char* text)
{
    return QCoreApplication::translate("ApplicationMain", text);
}

// One line on standard error, for whoever started the process.
void say(const QString& line)
{
    std::fprintf(stderr, "%s\n", qPrintable(line));
}

// Said once on standard error the first time the phone server can't listen; the panel shows it for the
// desktop.
void reportListenFailures(const BridgeController& controller)
{
    auto reported = std::make_shared<bool>(false);
    const auto report = [&controller, reported] {
        const BridgeServer::State& state = controller.status().state().serverState;
        if (state.kind != BridgeServer::State::Kind::failed || *reported)
            return;
        *reported = true;
        const std::optional<quint16> port = controller.options().port;
        const QString where = port ? tr("port %1").arg(*port) : tr("a free port");
        say(tr("Pallisor Bridge can't serve phones on %1. %2").arg(where, state.message));
    };
    QObject::connect(&controller.status(), &BridgeStatus::changed, &controller, report);
    // The controller starts its server as it is made: a port already taken has failed by now.
    report();
}

} // namespace

namespace ApplicationRun {

bool onScreenlessPlatform()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    return platform == "offscreen" || platform == "minimal";
}

int exec(QCoreApplication& application, const Face& face)
{
    QCoreApplication::setApplicationName(QStringLiteral("Pallisor Bridge"));
    QCoreApplication::setOrganizationName(QStringLiteral("Pallisor"));

    // A second bridge on the same data folder would take over the first one's hook socket: it asks the
    // running one to show its setup window instead, and leaves.
    const BridgeOptions options = BridgeOptions::parse(application.arguments());
    AtomicFile::ensureFolder(options.dataDirectory, 0700);
    QLockFile lock(QDir(options.dataDirectory).filePath(lockFileName));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        if (lock.error() != QLockFile::LockFailedError) {
            say(tr("Pallisor Bridge can't write to its data folder %1.").arg(options.dataDirectory));
            return 1;
        }
        if (ReopenChannel::askRunningInstance(options.dataDirectory)) {
            say(tr("Pallisor Bridge is already running with the data folder %1: its setup window is shown.")
                    .arg(options.dataDirectory));
            return 0;
        }
        say(tr("Pallisor Bridge is already running with the data folder %1.").arg(options.dataDirectory));
        return 1;
    }

    // The desktop the bridge controls, on connections of its own (DISPLAY, the session bus, PulseAudio),
    // and the map of its keyboard layout: made here once, handed to everything that uses them.
    LinuxDesktop desktop(face.icons);
    LayoutMap layoutMap(desktop.layout());

    BridgeController::Settings settings;
    settings.desktop = &desktop;
    settings.layoutMap = &layoutMap;
    settings.clipboard = face.clipboard;
    settings.recorderPanel = face.recorderPanel;
    BridgeController controller(options, Clock::system(), settings);
    // The pairing lines are for whoever started the process; the server reports listening on a later turn
    // of the loop, after this connection is made.
    QObject::connect(&controller, &BridgeController::pairingPrinted, &controller,
                     [](const QString& url, const QString& auditLogPath) {
                         std::fprintf(stdout, "PALLISOR_PAIRING_URL %s\nPALLISOR_AUDIT_LOG %s\n",
                                      qPrintable(url), qPrintable(auditLogPath));
                         std::fflush(stdout);
                     });

    // The windows and the second-launch channel come after the pairing line: the server's report that it
    // listens is already queued, and this runs after it.
    ReopenChannel reopen(options.dataDirectory);
    std::unique_ptr<QObject> windows;
    QTimer::singleShot(0, &controller, [&] {
        reportListenFailures(controller);
        if (face.start)
            windows = face.start(controller, desktop, reopen);
        if (!reopen.listen())
            say(tr("Pallisor Bridge can't listen for a second launch at %1.").arg(reopen.path()));
    });
    // SIGTERM and SIGINT stop the bridge cleanly and end the process with 0.
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::received, &controller, &BridgeController::stop);
    QObject::connect(&controller, &BridgeController::stopped, &application,
                     [] { QCoreApplication::exit(0); });
    return application.exec();
}

} // namespace ApplicationRun
