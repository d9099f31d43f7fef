#include "platform/linux/wayland/WaylandWorkspace.h"

#include "platform/linux/wayland/WaylandConnection.h"

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <QCoreApplication>
#include <QTimer>

#include <wayland-client.h>

struct WaylandWorkspace::Toplevel {
    WaylandWorkspace* workspace = nullptr;
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    // What the compositor said so far, and what holds since its last "done".
    QString appID, title, pendingAppID, pendingTitle;
    bool activated = false, pendingActivated = false;
};

struct WaylandWorkspace::Listeners {
    static Toplevel& of(void* data) { return *static_cast<Toplevel*>(data); }

    static void title(void* data, zwlr_foreign_toplevel_handle_v1*, const char* text)
    {
        of(data).pendingTitle = QString::fromUtf8(text);
    }
    static void appID(void* data, zwlr_foreign_toplevel_handle_v1*, const char* text)
    {
        of(data).pendingAppID = QString::fromUtf8(text);
    }
    static void outputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
    static void outputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
    static void state(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states)
    {
        bool activated = false;
        const auto* begin = static_cast<const uint32_t*>(states->data);
        for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i)
            activated = activated || begin[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
        of(data).pendingActivated = activated;
    }
    static void done(void* data, zwlr_foreign_toplevel_handle_v1*)
    {
        Toplevel& toplevel = of(data);
        toplevel.appID = toplevel.pendingAppID;
        toplevel.title = toplevel.pendingTitle;
        toplevel.activated = toplevel.pendingActivated;
        toplevel.workspace->changed();
    }
    static void closed(void* data, zwlr_foreign_toplevel_handle_v1* handle)
    {
        WaylandWorkspace* workspace = of(data).workspace;
        if (workspace->m_lastForeign == &of(data))
            workspace->m_lastForeign = nullptr;
        if (workspace->m_lastActive == &of(data))
            workspace->m_lastActive = nullptr;
        workspace->m_toplevels.erase(handle);
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
        workspace->changed();
    }
    static void parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}
    static constexpr zwlr_foreign_toplevel_handle_v1_listener toplevelListener{
        title, appID, outputEnter, outputLeave, state, done, closed, parent};

    static void toplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                         zwlr_foreign_toplevel_handle_v1* handle)
    {
        auto* workspace = static_cast<WaylandWorkspace*>(data);
        auto entry = std::make_unique<Toplevel>();
        entry->workspace = workspace;
        entry->handle = handle;
        zwlr_foreign_toplevel_handle_v1_add_listener(handle, &toplevelListener, entry.get());
        workspace->m_toplevels.emplace(handle, std::move(entry));
    }
    static void finished(void* data, zwlr_foreign_toplevel_manager_v1* manager)
    {
        auto* workspace = static_cast<WaylandWorkspace*>(data);
        zwlr_foreign_toplevel_manager_v1_destroy(manager);
        workspace->m_manager = nullptr;
    }
    static constexpr zwlr_foreign_toplevel_manager_v1_listener managerListener{toplevel, finished};
};

WaylandWorkspace::WaylandWorkspace(WaylandConnection& wayland, ProcessRunner& processes, QObject* parent)
    : LinuxWorkspace(processes, parent), m_wayland(wayland),
      m_manager(static_cast<zwlr_foreign_toplevel_manager_v1*>(
          wayland.bind(zwlr_foreign_toplevel_manager_v1_interface, 3)))
{
    if (!m_manager)
        return;
    zwlr_foreign_toplevel_manager_v1_add_listener(m_manager, &Listeners::managerListener, this);
    // The windows already open, each with its first batch of state.
    m_wayland.roundtrip(2000);
    m_wayland.roundtrip(2000);
}

WaylandWorkspace::~WaylandWorkspace()
{
    for (auto& [handle, toplevel] : m_toplevels)
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
    if (m_manager)
        zwlr_foreign_toplevel_manager_v1_stop(m_manager);
    m_wayland.flush();
}

WaylandWorkspace::Toplevel* WaylandWorkspace::active() const
{
    for (const auto& [handle, toplevel] : m_toplevels)
        if (toplevel->activated)
            return toplevel.get();
    return nullptr;
}

std::optional<Workspace::RunningApp> WaylandWorkspace::describe(const Toplevel* toplevel)
{
    if (!toplevel)
        return std::nullopt;
    if (toplevel->appID == ownID)
        return RunningApp{ownID, QCoreApplication::applicationName(), 0};
    return describeClass(toplevel->appID, toplevel->appID, 0);
}

void WaylandWorkspace::changed()
{
    if (const Toplevel* now = active(); now && now->appID != ownID)
        m_lastForeign = now;
    // Told from the loop's next turn, never from inside the compositor's event handlers, which the
    // listeners' own calls back into the workspace would re-enter.
    if (m_changePending)
        return;
    m_changePending = true;
    QTimer::singleShot(0, this, &WaylandWorkspace::tell);
}

void WaylandWorkspace::tell()
{
    m_changePending = false;
    const Toplevel* now = active();
    const std::optional<QString> id = now ? std::optional(now->appID) : std::nullopt;
    if (now == m_lastActive && id == m_lastActiveID)
        return;
    m_lastActive = now;
    m_lastActiveID = id;
    Q_EMIT activated(describe(now));
}

std::optional<Workspace::RunningApp> WaylandWorkspace::frontmost()
{
    m_wayland.processPendingEvents();
    return describe(active());
}

std::optional<QString> WaylandWorkspace::focusedWindowTitle(qint32 pid)
{
    m_wayland.processPendingEvents();
    // While a window of the bridge's own is active, the application before it keeps its window's title.
    const Toplevel* now = active();
    if (now && now->appID == ownID)
        now = m_lastForeign;
    if (!now || pid != 0)
        return std::nullopt;
    return now->title;
}

bool WaylandWorkspace::activate(qint32 pid)
{
    if (pid != 0 || !m_lastForeign || !m_wayland.seat())
        return false;
    zwlr_foreign_toplevel_handle_v1_activate(m_lastForeign->handle, m_wayland.seat());
    return m_wayland.flush();
}
