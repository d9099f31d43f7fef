// The application's entry, in the application library the executable loads. A bridge with a screen, or with
// a desktop to control, hands over to the window library, which brings Qt's GUI and widget libraries; one
// with neither serves phones on Qt Core and Network alone and never maps them.
#include "app/ApplicationLibrary.h"
#include "app/ApplicationRun.h"
#include "app/WindowsEntry.h"

#include "platform/linux/DisplayCheck.h"

#include <QCoreApplication>

#include <dlfcn.h>
#include <string>

namespace {

// Whether a desktop answers that the bridge controls, whose applications' icons and clipboard need Qt's GUI
// library even when the platform Qt was told to use draws nothing.
bool desktopAnswers()
{
    return DisplayCheck::compositorAnswers(qgetenv("WAYLAND_DISPLAY")) ||
           (!qEnvironmentVariableIsEmpty("DISPLAY") && DisplayCheck::reachable(qgetenv("DISPLAY")));
}

// The folder this library was loaded from.
std::string ownFolder()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&ownFolder), &info) == 0 || !info.dli_fname)
        return ".";
    const std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

} // namespace

// Looked up by the executable when it is not in hook mode.
extern "C" Q_DECL_EXPORT int pallisorApplicationMain(int argc, char** argv);

int pallisorApplicationMain(int argc, char** argv)
{
    // Without a display the bridge still serves phones: Qt's offscreen platform stands in for the desktop.
    const DisplayCheck::Platform platform = DisplayCheck::choosePlatform();
    const bool chosen = platform != DisplayCheck::Platform::asSet;
    const bool screenless =
        platform == DisplayCheck::Platform::offscreen || (!chosen && ApplicationRun::onScreenlessPlatform());
    if (!screenless || (!chosen && desktopAnswers())) {
        // Installed, both libraries share a folder; in the build tree the window library is built in ui/.
        const std::string folder = ownFolder();
        const auto windowsMain = reinterpret_cast<WindowsEntry::Function>(
            ApplicationLibrary::entry(ApplicationLibrary::windows, {folder, folder + "/../ui"}));
        return windowsMain ? windowsMain(argc, argv, chosen) : 1;
    }
    QCoreApplication application(argc, argv);
    // The choice was the bridge's own, not one for the applications and terminals it starts.
    if (chosen)
        qunsetenv("QT_QPA_PLATFORM");
    return ApplicationRun::exec(application, {});
}
