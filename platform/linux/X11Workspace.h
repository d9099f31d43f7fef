#pragma once

#include "platform/linux/LinuxWorkspace.h"

class X11Connection;

// The workspace of an X11 desktop. The application in front is the window named by the root window's
// _NET_ACTIVE_WINDOW (any EWMH window manager keeps it), followed as the property changes. Its identifier
// is its desktop entry's id, found by WM_CLASS, else the WM_CLASS class; its name the entry's Name, else the
// class; its pid _NET_WM_PID; its title _NET_WM_NAME, else WM_NAME. Windows of this process are the
// bridge's own: while one of them is active, the application in front keeps the title of the window it had.
class X11Workspace final : public LinuxWorkspace {
    Q_OBJECT
public:
    X11Workspace(X11Connection& x, ProcessRunner& processes, QObject* parent = nullptr);

    std::optional<RunningApp> frontmost() override;
    std::optional<QString> focusedWindowTitle(qint32 pid) override;
    std::optional<QString> applicationOfProcess(qint32 pid) override;
    bool activate(qint32 pid) override;
    RaisedWindow raiseSessionWindow(qint32 pid, const std::optional<QString>& folder) override;

private:
    quint32 activeWindow();
    // The active window, or while a window of the bridge's own is active, the last other one.
    quint32 activeForeignWindow();
    std::optional<QString> title(quint32 window);
    std::optional<qint32> pidOf(quint32 window);
    std::optional<RunningApp> describe(quint32 window);
    // The windows the window manager lists that name pid as their process.
    QList<quint32> windowsOf(qint32 pid);
    void raise(quint32 window);
    void propertyChanged(quint32 window, quint32 atom);

    X11Connection& m_x;
    quint32 m_lastActive = 0;
    quint32 m_lastForeignActive = 0;
};
