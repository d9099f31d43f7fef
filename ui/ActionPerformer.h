#pragma once

#include "ui/UiAction.h"

#include <QObject>

class Accessibility;
class BridgeCommands;
class WindowManager;

// Carries out what a button of the panel or a window asks: a command of the bridge, a window to open or
// close, or a desktop request (the file manager, the accessibility switch, quitting).
class ActionPerformer : public QObject {
    Q_OBJECT
public:
    // accessibility: the desktop's, for the setup's requests to switch it on.
    ActionPerformer(BridgeCommands& bridge, WindowManager& windows, Accessibility& accessibility,
                    QObject* parent = nullptr);

    void perform(const UiAction& action);

private:
    void revealAuditLog();

    BridgeCommands& m_bridge;
    WindowManager& m_windows;
    Accessibility& m_accessibility;
};
