#pragma once

#include "platform/linux/LinuxWorkspace.h"

#include <map>
#include <memory>

struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;
struct org_kde_plasma_window_management;

class WaylandConnection;

// The workspace of a Wayland desktop whose compositor lists its windows to clients: wlroots compositors
// through zwlr_foreign_toplevel_manager_v1, KWin through org_kde_plasma_window_management (to a client its
// desktop entry allows it to). The application in front is the window whose state is active, followed as the
// compositor reports changes. Its identifier is the desktop entry whose id (or StartupWMClass) is the
// window's app id, ignoring case, else the app id; its name the entry's Name, else the app id; its title the
// window's; its pid the one KWin names (wlroots names none: 0). Windows with the bridge's own app id are the
// bridge's: while one of them is active, the application in front keeps the title of the window it had.
class WaylandWorkspace final : public LinuxWorkspace {
    Q_OBJECT
public:
    WaylandWorkspace(WaylandConnection& wayland, ProcessRunner& processes, QObject* parent = nullptr);
    ~WaylandWorkspace() override;

    // Whether the compositor lists its windows; without that nothing is ever in front.
    bool isAvailable() const { return m_manager || m_plasma; }

    std::optional<RunningApp> frontmost() override;
    std::optional<QString> focusedWindowTitle(qint32 pid) override;
    // Asks the compositor to bring forward the window with that pid, or (0) the one last in front before the
    // bridge's own.
    bool activate(qint32 pid) override;

private:
    struct Toplevel;
    struct Listeners;
    friend struct Listeners;

    Toplevel* active() const;
    std::optional<RunningApp> describe(const Toplevel* toplevel);
    // After the compositor finished a batch of changes.
    void changed();
    // Tells of another application in front, if it is.
    void tell();

    WaylandConnection& m_wayland;
    zwlr_foreign_toplevel_manager_v1* m_manager = nullptr;
    org_kde_plasma_window_management* m_plasma = nullptr;
    std::map<void*, std::unique_ptr<Toplevel>> m_toplevels; // by the protocol's object

    const Toplevel* m_lastActive = nullptr;
    std::optional<QString> m_lastActiveID;
    const Toplevel* m_lastForeign = nullptr; // the last one in front that was not the bridge's
    bool m_changePending = false;
};
