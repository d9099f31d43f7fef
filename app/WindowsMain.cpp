// The entry of the window library, which the application library loads when there is a screen or a desktop:
// the Qt application with widgets, the clipboard deliveries of phone texts paste through, the panel
// shortcuts are recorded in, the icons of the desktop's applications, and the tray item and windows once
// the pairing lines are out.
#include "app/ApplicationRun.h"
#include "app/ReopenChannel.h"
#include "app/WindowsEntry.h"

#include "ui/PallisorBridgeApp.h"
#include "ui/SystemClipboard.h"
#include "ui/models/UiText.h"
#include "ui/widgets/Painting.h"
#include "ui/widgets/ShortcutRecorderPanel.h"
#include "ui/widgets/UiPalette.h"

#include "base/Clock.h"
#include "bridge/BridgeController.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/LinuxDesktop.h"
#include "platform/linux/icons/ThemedIconPainter.h"

#include <QApplication>

namespace {

// What Qt says about itself while a screenless application starts (its runtime folder, say) is not the
// bridge's to print: a headless start prints only what the bridge means to say.
QtMessageHandler previousHandler = nullptr;
void dropQtStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg && previousHandler)
        previousHandler(type, context, message);
}

} // namespace

// Looked up by the application library.
Q_DECL_EXPORT int pallisorWindowsMain(int argc, char** argv, bool platformChosen)
{
    const bool screenless = ApplicationRun::onScreenlessPlatform();
    if (screenless)
        previousHandler = qInstallMessageHandler(dropQtStartupMessage);
    QApplication application(argc, argv);
    if (screenless)
        qInstallMessageHandler(previousHandler);
    // The choice was the bridge's own, not one for the applications and terminals it starts.
    if (platformChosen)
        qunsetenv("QT_QPA_PLATFORM");
    // The installed desktop entry's name: the desktop matches the windows and the tray item to it.
    QGuiApplication::setDesktopFileName(QStringLiteral("pallisor-bridge"));
    QApplication::setQuitOnLastWindowClosed(false);

    ThemedIconPainter icons(&DesktopEntries::dataFolders);
    SystemClipboard clipboard;
    ShortcutRecorderPanel recorderPanel; // outlives the controller, whose recorder uses it
    ApplicationRun::Face face;
    face.icons = &icons;
    face.clipboard = &clipboard;
    face.recorderPanel = &recorderPanel;
    face.start = [&application](BridgeController& controller, LinuxDesktop& desktop, ReopenChannel& reopen) {
        UiText::EnglishPlurals::install();
        UiPalette::applyDarkScheme(application);
        QApplication::setWindowIcon(Painting::appIcon());
        auto app = std::make_unique<PallisorBridgeApp>(controller, desktop, Clock::system());
        app->start();
        QObject::connect(&reopen, &ReopenChannel::reopenRequested, app.get(), &PallisorBridgeApp::openSetup);
        return std::unique_ptr<QObject>(std::move(app));
    };
    return ApplicationRun::exec(application, face);
}
