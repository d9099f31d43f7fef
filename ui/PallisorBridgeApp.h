#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>

class ActionPerformer;
class BridgeController;
class ChatCatalogue;
class DeliveryClipboard;
class Desktop;
class LayoutMap;
class ReopenChannel;
class ShortcutRecorderPanel;
class TrayItem;
class WindowManager;

// The application type: makes the one controller from the launch options and keeps it for the life of the
// process, with the tray item, the windows and the second-launch channel around it. Whenever the bridge's
// status changes, what is on screen is painted again from it. The desktop's own loop (QApplication) runs it.
class PallisorBridgeApp : public QObject {
    Q_OBJECT
public:
    // What the entry makes once for the life of the process and hands to everything that uses it.
    struct Platform {
        Desktop& desktop;
        LayoutMap& layoutMap; // of the desktop's keyboard layout
        DeliveryClipboard& clipboard;
    };

    PallisorBridgeApp(const QStringList& arguments, Platform platform, QObject* parent = nullptr);
    ~PallisorBridgeApp() override;

    BridgeController& controller() const { return *m_controller; }

    // Shows the tray item (or the panel), listens for second launches, and opens setup shortly after when
    // the bridge needs it. Without a screen it shows nothing and only listens.
    void start();
    // A second launch, or the running application opened again: the setup window, whatever setup needs.
    void openSetup();

private:
    void refresh();
    // One line on standard error the first time the phone server can't listen.
    void reportListenFailure();

    std::unique_ptr<ShortcutRecorderPanel> m_recorderPanel; // outlives the controller, whose recorder uses it
    std::unique_ptr<BridgeController> m_controller;
    std::unique_ptr<ChatCatalogue> m_chats;
    std::unique_ptr<WindowManager> m_windows;
    std::unique_ptr<ActionPerformer> m_performer;
    std::unique_ptr<TrayItem> m_tray;
    std::unique_ptr<ReopenChannel> m_reopen;
    QTimer m_refresh;
    bool m_headless = false; // on a platform without a screen: no tray item, no windows
    bool m_listenFailureReported = false;
};

// The application's entry, looked up by the executable when it is not in hook mode.
extern "C" Q_DECL_EXPORT int pallisorApplicationMain(int argc, char** argv);
