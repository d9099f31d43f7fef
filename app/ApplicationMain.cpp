// The application's entry, in the application library: the one place that makes the desktop, the map of
// its keyboard layout, the clipboard and the bridge controller, and hands them to the windows.
#include "ui/PallisorBridgeApp.h"
#include "ui/ReopenChannel.h"
#include "ui/SystemClipboard.h"
#include "ui/models/UiText.h"
#include "ui/widgets/Painting.h"
#include "ui/widgets/ShortcutRecorderPanel.h"
#include "ui/widgets/UiPalette.h"

#include "actions/KeyCodes.h"
#include "base/AtomicFile.h"
#include "base/Clock.h"
#include "bridge/BridgeController.h"
#include "bridge/BridgeOptions.h"
#include "bridge/StopSignals.h"
#include "platform/linux/DisplayCheck.h"
#include "platform/linux/LinuxDesktop.h"

#include <QApplication>
#include <QDir>
#include <QLockFile>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

const QString lockFileName = QStringLiteral("bridge.lock");

// What Qt says about itself while a screenless application starts (its runtime folder, say) is not the
// bridge's to print: a headless start prints only what the bridge means to say.
QtMessageHandler previousHandler = nullptr;
void dropQtStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg && previousHandler)
        previousHandler(type, context, message);
}

QString tr(const char* text)
{
    return QCoreApplication::translate("ApplicationMain", text);
}

// One line on standard error, for whoever started the process.
void say(const QString& line)
{
    std::fprintf(stderr, "%s\n", qPrintable(line));
}

} // namespace

// Looked up by the executable when it is not in hook mode.
extern "C" Q_DECL_EXPORT int pallisorApplicationMain(int argc, char** argv);

int pallisorApplicationMain(int argc, char** argv)
{
    // Without a display the bridge still serves phones: Qt's offscreen platform stands in for the desktop.
    const DisplayCheck::Platform platform = DisplayCheck::choosePlatform();
    const bool headless =
        platform == DisplayCheck::Platform::offscreen ||
        (platform == DisplayCheck::Platform::asSet && qgetenv("QT_QPA_PLATFORM") == "offscreen");
    if (headless)
        previousHandler = qInstallMessageHandler(dropQtStartupMessage);
    QApplication application(argc, argv);
    if (headless)
        qInstallMessageHandler(previousHandler);
    // The choice was the bridge's own, not one for the applications and terminals it starts.
    if (platform != DisplayCheck::Platform::asSet)
        qunsetenv("QT_QPA_PLATFORM");
    QApplication::setApplicationName(QStringLiteral("Pallisor Bridge"));
    QApplication::setOrganizationName(QStringLiteral("Pallisor"));
    // The installed desktop entry's name: the desktop matches the windows and the tray item to it.
    QGuiApplication::setDesktopFileName(QStringLiteral("pallisor-bridge"));
    QApplication::setQuitOnLastWindowClosed(false);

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
    // the map of its keyboard layout, and the clipboard deliveries of phone texts paste through: made here
    // once, handed to everything that uses them.
    LinuxDesktop desktop;
    LayoutMap layoutMap(desktop.layout());
    SystemClipboard clipboard;
    ShortcutRecorderPanel recorderPanel; // outlives the controller, whose recorder uses it

    BridgeController::Settings settings;
    settings.desktop = &desktop;
    settings.layoutMap = &layoutMap;
    settings.clipboard = &clipboard;
    settings.recorderPanel = &recorderPanel;
    BridgeController controller(options, Clock::system(), settings);
    // The pairing lines are for whoever started the process; the server reports listening on a later turn
    // of the loop, after this connection is made.
    QObject::connect(&controller, &BridgeController::pairingPrinted, &controller,
                     [](const QString& url, const QString& auditLogPath) {
                         std::fprintf(stdout, "PALLISOR_PAIRING_URL %s\nPALLISOR_AUDIT_LOG %s\n",
                                      qPrintable(url), qPrintable(auditLogPath));
                         std::fflush(stdout);
                     });

    // The tray item and the windows come after the pairing line: the server's report that it listens is
    // already queued, and this runs after it.
    std::unique_ptr<PallisorBridgeApp> app;
    QTimer::singleShot(0, &controller, [&] {
        UiText::EnglishPlurals::install();
        UiPalette::applyDarkScheme(application);
        QApplication::setWindowIcon(Painting::appIcon());
        app = std::make_unique<PallisorBridgeApp>(controller, desktop, Clock::system());
        app->start();
    });
    // SIGTERM and SIGINT stop the bridge cleanly and end the process with 0.
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::received, &controller, &BridgeController::stop);
    QObject::connect(&controller, &BridgeController::stopped, &application,
                     [] { QCoreApplication::exit(0); });
    return application.exec();
}
