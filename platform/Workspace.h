#pragma once

#include "platform/RgbaImage.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

// The running applications of the desktop as the bridge sees them: the one in front and its changes, where
// an application is installed, opening URLs, applications and folders, and application icons.
class Workspace : public QObject {
    Q_OBJECT
public:
    struct RunningApp {
        std::optional<QString> bundleID{}; // the application's identifier (a desktop entry id on Linux)
        std::optional<QString> name{};
        qint32 pid = 0;
        bool operator==(const RunningApp&) const = default;
    };
    // A window brought forward for a session, and how sure it is that the session is in it.
    struct RaisedWindow {
        enum class Kind { none, theSessionsWindow, oneOfTheApplications };
        Kind kind = Kind::none;
        std::optional<QString> appName{}; // the application it belongs to, when known
    };
    // The answer of an opening: absent on success, else the error's text for the user.
    using Done = std::function<void(std::optional<QString> error)>;

    using QObject::QObject;

    virtual std::optional<RunningApp> frontmost() = 0;
    // The title of the focused window of the application with that pid; absent when it cannot be read.
    virtual std::optional<QString> focusedWindowTitle(qint32 pid) = 0;
    // The identifier the bridge's own windows carry; the bridge never counts as the application in front.
    virtual std::optional<QString> ownBundleID() = 0;
    // Where the application with that identifier is installed (its desktop entry on Linux); absent when
    // it is not installed.
    virtual std::optional<QString> applicationPath(const QString& bundleID) = 0;
    // The identifier of the installed application that is one of bundleIDs (the first installed, in that
    // order), or that calls itself name: the one whose window counts as that application in front. Here,
    // the first of bundleIDs that applicationPath() finds.
    virtual std::optional<QString> installedApplication(const QStringList& bundleIDs, const QString& name);
    // The identifier of the application the desktop opens url with (for a web address, the default
    // browser); absent when none would. Here, none.
    virtual std::optional<QString> defaultApplication(const QUrl& url);
    // The identifier of the application a window of the process with that pid belongs to; absent when the
    // process has no window (or, here, when windows can't be told).
    virtual std::optional<QString> applicationOfProcess(qint32 pid);
    // Whether the application installed at appPath opens files or folders it is given (here, never).
    virtual bool opensFiles(const QString& appPath);
    // Opens the file or folder with the application installed at appPath.
    virtual void openWithApplication(const QString& appPath, const QString& path, Done done);
    // Opens a URL with the desktop's handler. done(error) when it was refused.
    virtual void openURL(const QUrl& url, Done done) = 0;
    // Starts (or brings forward) the application installed at appPath.
    virtual void openApplication(const QString& appPath, Done done) = 0;
    // Opens a terminal in folder. done("…isn't installed") when there is no terminal.
    virtual void openTerminal(const QString& folder, Done done) = 0;
    // Brings the running application with that pid to the front (the one in front before the bridge's own
    // window took over, say). False when it is not running any more or cannot be raised.
    virtual bool activate(qint32 pid) = 0;
    // Brings forward the window of the process with that pid that shows a session working in `folder`:
    // its only window, or of several the one whose title names the folder. When that can't be told, one
    // of its windows comes forward all the same, as the application only. Without a window list this is
    // activate(), which says nothing about which window came.
    virtual RaisedWindow raiseSessionWindow(qint32 pid, const std::optional<QString>& folder)
    {
        Q_UNUSED(folder);
        return {activate(pid) ? RaisedWindow::Kind::oneOfTheApplications : RaisedWindow::Kind::none};
    }
    // The icon of the application installed at appPath, drawn at size × size.
    virtual std::optional<RgbaImage> applicationIcon(const QString& appPath, int size) = 0;

Q_SIGNALS:
    // Another application came to the front; absent when none is known any more.
    void activated(std::optional<Workspace::RunningApp> app);
};
