#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

class BridgeController;
class ShortcutRecorderPanel;

// The application type: makes the one controller from the launch options and keeps it for the life of the
// process. The desktop's own loop (QApplication) runs it.
class PallisorBridgeApp : public QObject {
    Q_OBJECT
public:
    explicit PallisorBridgeApp(const QStringList& arguments, QObject* parent = nullptr);
    ~PallisorBridgeApp() override;

    BridgeController& controller() const { return *m_controller; }

private:
    std::unique_ptr<ShortcutRecorderPanel> m_recorderPanel; // outlives the controller, whose recorder uses it
    std::unique_ptr<BridgeController> m_controller;
};

// The application's entry, looked up by the executable when it is not in hook mode.
extern "C" Q_DECL_EXPORT int pallisorApplicationMain(int argc, char** argv);
