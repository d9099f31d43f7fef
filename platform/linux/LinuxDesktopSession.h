#pragma once

#include "platform/DesktopSession.h"
#include "platform/ProcessRunner.h"

#include <QObject>

// The user's session on a Linux desktop: the screen is locked by the session's screen saver over D-Bus
// (org.freedesktop.ScreenSaver), else by `loginctl lock-session`; an area screenshot is the desktop's
// screenshot portal, asked to let the user choose.
class LinuxDesktopSession final : public QObject, public DesktopSession {
    Q_OBJECT
public:
    explicit LinuxDesktopSession(ProcessRunner& processes, QObject* parent = nullptr)
        : QObject(parent), m_processes(processes)
    {
    }

    void lockScreen(Done done) override;
    void startAreaScreenshot(Done done) override;

private:
    void lockWithLoginctl(Done done);

    ProcessRunner& m_processes;
};
