#pragma once

#include "platform/linux/DBusCaller.h"
#include "platform/linux/LinuxWorkspace.h"

#include <QDBusConnection>

class PrivateSessionBus;

// The workspace of a GNOME desktop whose shell lists its windows to other programs
// (org.gnome.Shell.Introspect, which GNOME Shell answers only in its unsafe mode, or to callers it trusts).
// The application in front is the window that has the focus; the list is read again when the shell says its
// windows or the application in front changed, and at each look at the title; a new window in front, or a new
// title of it, is told as activated() at once. A window's application is the desktop entry the shell matched
// it with, else its app id; its name and identifier follow the same rules as on the other Wayland desktops.
// The shell names no process for a window (pid 0), and brings none forward for another program: activate()
// answers false.
class GnomeShellWorkspace final : public LinuxWorkspace {
    Q_OBJECT
public:
    GnomeShellWorkspace(const PrivateSessionBus& bus, ProcessRunner& processes, QObject* parent = nullptr);

    // Whether the shell let this program read its windows; without that nothing is ever in front.
    bool isAvailable() const { return m_available; }

    std::optional<RunningApp> frontmost() override;
    std::optional<QString> focusedWindowTitle(qint32 pid) override;
    bool activate(qint32 pid) override;

    struct Window {
        quint64 id = 0;
        QString appID; // the desktop entry's id the shell matched, else the window's app id
        QString title;
        bool operator==(const Window&) const = default;
    };

private Q_SLOTS:
    void refresh();

private:
    // Takes in the shell's answer; false when it is not a window list.
    bool take(const QDBusMessage& reply);
    std::optional<RunningApp> describe(const std::optional<Window>& window);

    QDBusConnection m_bus;
    DBusCaller m_caller;
    bool m_available = false;
    bool m_asking = false;
    bool m_askAgain = false;
    std::optional<Window> m_focused;
    std::optional<Window> m_lastForeign; // the last one in front that was not the bridge's
};
