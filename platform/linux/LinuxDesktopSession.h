#pragma once

#include "base/ProcessRunner.h"
#include "platform/DesktopSession.h"
#include "platform/linux/DBusCaller.h"

#include <QObject>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <optional>

// The user's session on a Linux desktop: the screen is locked by the session's screen saver over D-Bus
// (org.freedesktop.ScreenSaver), else by `loginctl lock-session`; an area screenshot is the desktop's
// screenshot portal, asked to let the user choose the area. The portal saves the picture where the
// desktop keeps them, so no file of ours is written; once the user has taken it (the request's Response),
// the picture is opened for marking up, and a cancelled capture does nothing more. Every call is
// asynchronous and bounded.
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

    // How a picture the user captured is opened for marking up (the desktop's image handler); until it is
    // set, nothing is opened.
    using OpenPicture = std::function<void(const QUrl& picture)>;
    void setOpenPicture(OpenPicture open) { m_openPicture = std::move(open); }

private:
    void lockWithLoginctl(Done done);
    void answerLater(Done done, std::optional<QString> error);

    void pictureTaken(uint response, const QVariantMap& results);

    ProcessRunner& m_processes;
    DBusCaller m_dbus;
    OpenPicture m_openPicture;
    int m_requests = 0; // numbers the handle tokens
};
