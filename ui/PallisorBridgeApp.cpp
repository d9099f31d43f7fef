#include "ui/PallisorBridgeApp.h"

#include "ui/ActionPerformer.h"
#include "ui/ReopenChannel.h"
#include "ui/SystemClipboard.h"
#include "ui/WindowManager.h"
#include "ui/models/ChatCatalogue.h"
#include "ui/models/PanelModel.h"
#include "ui/models/UiText.h"
#include "ui/widgets/Painting.h"
#include "ui/widgets/ShortcutRecorderPanel.h"
#include "ui/widgets/TrayItem.h"
#include "ui/widgets/UiPalette.h"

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

#include <chrono>
#include <cstdio>

namespace {

const QString lockFileName = QStringLiteral("bridge.lock");
// How long after start the setup window waits before opening by itself.
constexpr auto setupDelay = std::chrono::milliseconds(400);

// Without a display the bridge still serves phones: Qt's offscreen platform stands in for the desktop.
// True when it did (or when the display check already had).
bool chooseHeadlessPlatformWhenNoDisplay()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return qgetenv("QT_QPA_PLATFORM") == "offscreen";
}

// Qt's offscreen platform draws nowhere: a bridge on it serves phones and opens no windows.
bool onScreenlessPlatform()
{
    const QString platform = QGuiApplication::platformName();
    return platform == u"offscreen" || platform == u"minimal";
}

// What Qt says about itself while a screenless application starts (its runtime folder, say) is not the
// bridge's to print: a headless start prints only what the bridge means to say.
QtMessageHandler previousHandler = nullptr;
void dropQtStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg && previousHandler)
        previousHandler(type, context, message);
}

} // namespace

PallisorBridgeApp::PallisorBridgeApp(const QStringList& arguments, Platform platform, QObject* parent)
    : QObject(parent), m_recorderPanel(std::make_unique<ShortcutRecorderPanel>()),
      m_chats(std::make_unique<ChatCatalogue>(platform.desktop.workspace(), Clock::system()))
{
    BridgeController::Settings settings;
    settings.desktop = &platform.desktop;
    settings.layoutMap = &platform.layoutMap;
    settings.clipboard = &platform.clipboard;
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

    WindowManager::Source source;
    BridgeController* controller = m_controller.get();
    source.state = [this, controller] { return UiState::from(*controller, m_chats->offers()); };
    source.now = [] { return Clock::system().now(); };
    source.hooks = [controller](HookInstaller::Target target) {
        return HooksModel::Input::from(*controller, target);
    };
    m_windows = std::make_unique<WindowManager>(source);
    m_performer =
        std::make_unique<ActionPerformer>(*m_controller, *m_windows, platform.desktop.accessibility());
    const auto perform = [this](const UiAction& action) { m_performer->perform(action); };
    m_windows->setPerform(perform);
    m_tray = std::make_unique<TrayItem>(perform);
    // A window opened from the panel takes the panel's place on screen.
    connect(m_windows.get(), &WindowManager::opened, m_tray.get(), [this] {
        if (m_tray->hasTray())
            m_tray->hidePanel();
    });

    // Many changes can come in one turn of the loop: the screen is painted once for them all.
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(0);
    connect(&m_refresh, &QTimer::timeout, this, &PallisorBridgeApp::refresh);
    connect(&m_controller->status(), &BridgeStatus::changed, &m_refresh, qOverload<>(&QTimer::start));
    // The controller starts its server as it is made: a port already taken has failed by now.
    connect(&m_controller->status(), &BridgeStatus::changed, this, &PallisorBridgeApp::reportListenFailure);
    reportListenFailure();
    refresh();
}

void PallisorBridgeApp::reportListenFailure()
{
    const BridgeServer::State& state = m_controller->status().serverState();
    if (state.kind != BridgeServer::State::Kind::failed || m_listenFailureReported)
        return;
    // Said once on standard error for whoever started the process; the panel shows it for the desktop.
    m_listenFailureReported = true;
    const std::optional<quint16> port = m_controller->options().port;
    const QString where = port ? tr("port %1").arg(*port) : tr("a free port");
    std::fprintf(stderr, "Pallisor Bridge can't serve phones on %s. %s\n", qPrintable(where),
                 qPrintable(state.message));
}

PallisorBridgeApp::~PallisorBridgeApp() = default;

void PallisorBridgeApp::start()
{
    m_headless = onScreenlessPlatform();
    if (!m_headless)
        m_tray->start();
    m_reopen = std::make_unique<ReopenChannel>(m_controller->options().dataDirectory);
    if (!m_reopen->listen())
        std::fprintf(stderr, "Pallisor Bridge can't listen for a second launch at %s.\n",
                     qPrintable(m_reopen->path()));
    connect(m_reopen.get(), &ReopenChannel::reopenRequested, this, &PallisorBridgeApp::openSetup);
    if (m_headless)
        return;
    QTimer::singleShot(setupDelay, this, [this] {
        if (m_controller->needsSetup())
            openSetup();
    });
}

void PallisorBridgeApp::openSetup()
{
    if (m_headless)
        return;
    m_windows->open(QStringLiteral("setup"), true);
}

void PallisorBridgeApp::refresh()
{
    const UiState state = UiState::from(*m_controller, m_chats->offers());
    m_tray->setModel(PanelModel::build(state, Clock::system().now()), !state.sessions.isEmpty());
    m_windows->refresh();
}

int pallisorApplicationMain(int argc, char** argv)
{
    DisplayCheck::fallBackWhenUnreachable();
    const bool headless = chooseHeadlessPlatformWhenNoDisplay();
    if (headless)
        previousHandler = qInstallMessageHandler(dropQtStartupMessage);
    QApplication application(argc, argv);
    if (headless)
        qInstallMessageHandler(previousHandler);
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
            std::fprintf(stderr, "Pallisor Bridge can't write to its data folder %s.\n",
                         qPrintable(options.dataDirectory));
            return 1;
        }
        if (ReopenChannel::askRunningInstance(options.dataDirectory)) {
            std::fprintf(stderr,
                         "Pallisor Bridge is already running with the data folder %s: its setup window is "
                         "shown.\n",
                         qPrintable(options.dataDirectory));
            return 0;
        }
        std::fprintf(stderr, "Pallisor Bridge is already running with the data folder %s.\n",
                     qPrintable(options.dataDirectory));
        return 1;
    }

    // The desktop the bridge controls, on connections of its own (DISPLAY, the session bus, PulseAudio),
    // the map of its keyboard layout, and the clipboard deliveries of phone texts paste through: made here
    // once, handed to everything that uses them.
    LinuxDesktop desktop;
    LayoutMap layoutMap(desktop.layout());
    SystemClipboard clipboard;

    UiText::EnglishPlurals::install();
    UiPalette::applyDarkScheme(application);
    QApplication::setWindowIcon(Painting::appIcon());
    PallisorBridgeApp app(application.arguments(), {desktop, layoutMap, clipboard});
    app.start();
    // SIGTERM and SIGINT stop the bridge cleanly and end the process with 0.
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::received, &app.controller(), &BridgeController::stop);
    QObject::connect(&app.controller(), &BridgeController::stopped, &application,
                     [] { QCoreApplication::exit(0); });
    return application.exec();
}
