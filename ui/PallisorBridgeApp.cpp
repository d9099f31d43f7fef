#include "ui/PallisorBridgeApp.h"

#include "bridge/BridgeController.h"
#include "bridge/BridgeOptions.h"
#include "platform/AtomicFile.h"
#include "ui/ShortcutRecorderPanel.h"

#include <QApplication>
#include <QDir>
#include <QLockFile>

#include <cstdio>

PallisorBridgeApp::PallisorBridgeApp(const QStringList& arguments, QObject* parent)
    : QObject(parent), m_recorderPanel(std::make_unique<ShortcutRecorderPanel>())
{
    BridgeController::Settings settings;
    settings.recorderPanel = m_recorderPanel.get();
    m_controller = std::make_unique<BridgeController>(BridgeOptions::parse(arguments), settings);
    // The pairing lines are for whoever started the process; the server reports listening on a later turn
    // of the loop, after this connection is made.
    connect(m_controller.get(), &BridgeController::pairingPrinted, this,
            [](const QString& url, const QString& auditLogPath) {
                std::fprintf(stdout, "PALLISOR_PAIRING_URL %s\nPALLISOR_AUDIT_LOG %s\n", qPrintable(url),
                             qPrintable(auditLogPath));
                std::fflush(stdout);
            });
}

PallisorBridgeApp::~PallisorBridgeApp() = default;

namespace {

const QString lockFileName = QStringLiteral("bridge.lock");

// Without a display the bridge still serves phones: Qt's offscreen platform stands in for the desktop.
void chooseHeadlessPlatformWhenNoDisplay()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace

int pallisorApplicationMain(int argc, char** argv)
{
    chooseHeadlessPlatformWhenNoDisplay();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pallisor Bridge"));
    QApplication::setQuitOnLastWindowClosed(false);

    // A second bridge on the same data folder would take over the first one's hook socket: refuse to start.
    const BridgeOptions options = BridgeOptions::parse(application.arguments());
    AtomicFile::ensureFolder(options.dataDirectory, 0700);
    QLockFile lock(QDir(options.dataDirectory).filePath(lockFileName));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        if (lock.error() == QLockFile::LockFailedError)
            std::fprintf(stderr, "Pallisor Bridge is already running with the data folder %s.\n",
                         qPrintable(options.dataDirectory));
        else
            std::fprintf(stderr, "Pallisor Bridge can't write to its data folder %s.\n",
                         qPrintable(options.dataDirectory));
        return 1;
    }

    PallisorBridgeApp app(application.arguments());
    return application.exec();
}
