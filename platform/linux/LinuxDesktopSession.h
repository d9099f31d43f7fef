#pragma once

#include "base/ProcessRunner.h"
#include "platform/DesktopSession.h"
#include "platform/linux/DBusCaller.h"

#include <QObject>

#include <chrono>
#include <optional>

// The user's session on a Linux desktop: the screen is locked by the session's screen saver over D-Bus
// (org.freedesktop.ScreenSaver), else by `loginctl lock-session`; an area screenshot is the desktop's
// screenshot portal, asked to let the user choose the area. The portal saves the picture where the
// desktop keeps them, so no file of ours is written. Every call is asynchronous and bounded.
class LinuxDesktopSession final : public QObject, public DesktopSession {
    Q_OBJECT
public:
    static constexpr auto defaultAnswerWait = std::chrono::milliseconds(2000);

    // On the session bus of the environment, looked up at each call.
    explicit LinuxDesktopSession(ProcessRunner& processes, QObject* parent = nullptr);
    // On the given bus (a test's own, say).
    LinuxDesktopSession(ProcessRunner& processes, const QDBusConnection& bus,
                        std::chrono::milliseconds answerWait = defaultAnswerWait, QObject* parent = nullptr);

    void lockScreen(Done done) override;
    void startAreaScreenshot(Done done) override;

private:
    void lockWithLoginctl(Done done);
    void answerLater(Done done, std::optional<QString> error);

    ProcessRunner& m_processes;
    DBusCaller m_dbus;
};
