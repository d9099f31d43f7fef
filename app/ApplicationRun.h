#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

class BridgeController;
class DeliveryClipboard;
class IconPainter;
class LinuxDesktop;
class QCoreApplication;
class QObject;
class RecorderPanel;
class ReopenChannel;

// What every start of the application does, with windows or without: hands over to a bridge already running
// on the data folder, makes the desktop and the bridge controller, prints the pairing lines, says once when
// the phone server can't listen, listens for a second launch, and runs the loop until a stop signal.
namespace ApplicationRun {

// What windows add to a start; without them, nothing: no icons, no clipboard to paste through, no panel to
// record a shortcut in.
struct Face {
    IconPainter* icons = nullptr;
    DeliveryClipboard* clipboard = nullptr;
    RecorderPanel* recorderPanel = nullptr;
    // Makes the windows on the loop's first turn, after the pairing lines; they go before the controller. A
    // second launch is told through the channel.
    std::function<std::unique_ptr<QObject>(BridgeController&, LinuxDesktop&, ReopenChannel&)> start;
};

// Whether Qt's platform is one that draws nowhere (offscreen, minimal), as QT_QPA_PLATFORM names it.
bool onScreenlessPlatform();

// Runs the bridge on the application object made by the caller; what the process returns.
int exec(QCoreApplication& application, const Face& face);

} // namespace ApplicationRun
