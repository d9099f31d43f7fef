#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>

class ActionPerformer;
class BridgeCommands;
class ChatCatalogue;
class Clock;
class Desktop;
class TrayItem;
class WindowManager;

// The application's face: the tray item and the windows around the running bridge, which it reaches through
// its commands and status only. Whenever the bridge's
// status changes, what is on screen is painted again from it. The desktop's own loop (QApplication) runs it.
class PallisorBridgeApp : public QObject {
    Q_OBJECT
public:
    // All outlive this; the desktop's accessibility is asked for its switch, its workspace for the chat
    // applications installed.
    PallisorBridgeApp(BridgeCommands& bridge, Desktop& desktop, const Clock& clock,
                      QObject* parent = nullptr);
    ~PallisorBridgeApp() override;

    // Shows the tray item (or the panel), and opens setup shortly after when the bridge needs it. Without a
    // screen it shows nothing.
    void start();
    // A second launch, or the running application opened again: the setup window, whatever setup needs.
    void openSetup();

private:
    void refresh();

    BridgeCommands& m_bridge;
    const Clock& m_clock;
    std::unique_ptr<ChatCatalogue> m_chats;
    std::unique_ptr<WindowManager> m_windows;
    std::unique_ptr<ActionPerformer> m_performer;
    std::unique_ptr<TrayItem> m_tray;
    QTimer m_refresh;
    bool m_headless = false; // on a platform without a screen: no tray item, no windows
};
