#pragma once

#include "agents/hub/ChatAgent.h"
#include "agents/hub/SessionHost.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class Workspace;

// Brings forward where an agent session runs, on the phone's request: the session in the Claude desktop
// app through its link, the terminal window that owns the session's terminal, or at least the application;
// for a chat agent its page or application. Every answer is a flag and a sentence for the phone; nothing
// waits on the loop.
class SessionRevealer {
public:
    using Revealed = std::function<void(bool shown, QString message)>;

    explicit SessionRevealer(Workspace& workspace);

    // The text when it names a terminal device by number only ("/dev/ttysNNN", "/dev/ttyNNN",
    // "/dev/pts/NNN").
    static std::optional<QString> validTTY(const QString& text);
    // The Claude app's own session ids: "local_" and 1 to 64 letters, digits or hyphens.
    static bool validAppSession(const QString& text);
    // claude://code/continue?session=<id>, the id percent-encoded; nothing for an id that fails the check.
    static std::optional<QUrl> deepLink(const QString& appSession);
    // The processes whose controlling terminal is the device, each followed by its ancestors, nearest first
    // and without repeats: the terminal emulator that shows the device is among them.
    static QList<qint64> processesOfTerminal(const QString& tty);

    void reveal(const SessionHost& host, Revealed done);
    // savedThread: the web chat's saved thread address, if the user gave one.
    void open(const ChatAgent& chat, const std::optional<QString>& savedThread, Revealed done);

private:
    void revealApplication(const SessionHost& host, Revealed done);
    // Opens the session's folder with the application when its entry takes files or folders; false (and
    // no answer) when it can't.
    bool openProject(const QString& bundleID, const SessionHost& host, const Revealed& done);

    Workspace& m_workspace;
};
