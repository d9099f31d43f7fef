#include "platform/linux/wayland/WaylandWorkspace.h"

#include "platform/linux/wayland/WaylandConnection.h"

#include "plasma-window-management-client-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <QCoreApplication>
#include <QTimer>

#include <wayland-client.h>

struct WaylandWorkspace::Toplevel {
    WaylandWorkspace* workspace = nullptr;
    // One of the two, by the protocol the compositor lists its windows in.
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    org_kde_plasma_window* window = nullptr;
    // What the compositor said so far, and what holds since its last "done" (KDE's changes hold at once).
    QString appID, title, pendingAppID, pendingTitle;
    bool activated = false, pendingActivated = false;
    qint32 pid = 0;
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
        forget(of(data));
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
    }
    static void forget(Toplevel& toplevel)
    {
        WaylandWorkspace* workspace = toplevel.workspace;
        if (workspace->m_lastForeign == &toplevel)
            workspace->m_lastForeign = nullptr;
        if (workspace->m_lastActive == &toplevel)
            workspace->m_lastActive = nullptr;
        void* key =
            toplevel.handle ? static_cast<void*>(toplevel.handle) : static_cast<void*>(toplevel.window);
        workspace->m_toplevels.erase(key);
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

    // KDE's window list: each change holds as it comes.
    static void plasmaTitle(void* data, org_kde_plasma_window*, const char* text)
    {
        of(data).title = QString::fromUtf8(text);
        of(data).workspace->changed();
    }
    static void plasmaAppID(void* data, org_kde_plasma_window*, const char* text)
    {
        of(data).appID = QString::fromUtf8(text);
        of(data).workspace->changed();
    }
    static void plasmaState(void* data, org_kde_plasma_window*, uint32_t flags)
    {
        of(data).activated = flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE;
        of(data).workspace->changed();
    }
    static void plasmaPid(void* data, org_kde_plasma_window*, uint32_t pid)
    {
        of(data).pid = qint32(pid);
        of(data).workspace->changed();
    }
    static void plasmaUnmapped(void* data, org_kde_plasma_window* window)
    {
        forget(of(data));
        org_kde_plasma_window_destroy(window);
    }
    static void ignoreNumber(void*, org_kde_plasma_window*, int32_t) {}
    static void ignoreText(void*, org_kde_plasma_window*, const char*) {}
    static void ignore(void*, org_kde_plasma_window*) {}
    static void ignoreParent(void*, org_kde_plasma_window*, org_kde_plasma_window*) {}
    static void ignoreGeometry(void*, org_kde_plasma_window*, int32_t, int32_t, uint32_t, uint32_t) {}
    static void ignoreMenu(void*, org_kde_plasma_window*, const char*, const char*) {}
    // Up to the protocol's tenth version, which is all this binds.
    static constexpr org_kde_plasma_window_listener windowListener{
        plasmaTitle, plasmaAppID,  plasmaState,    ignoreNumber, ignoreText, plasmaUnmapped,
        ignore,      ignoreParent, ignoreGeometry, ignore,       plasmaPid,  ignoreText,
        ignoreText,  ignoreMenu,   nullptr,        nullptr,      nullptr};

    static void showDesktop(void*, org_kde_plasma_window_management*, uint32_t) {}
    static void window(void* data, org_kde_plasma_window_management* manager, uint32_t id)
    {
        auto* workspace = static_cast<WaylandWorkspace*>(data);
        auto entry = std::make_unique<Toplevel>();
        entry->workspace = workspace;
        entry->window = org_kde_plasma_window_management_get_window(manager, id);
        org_kde_plasma_window_add_listener(entry->window, &windowListener, entry.get());
        workspace->m_toplevels.emplace(entry->window, std::move(entry));
    }
    static constexpr org_kde_plasma_window_management_listener plasmaListener{showDesktop, window, nullptr,
                                                                              nullptr, nullptr};
};

WaylandWorkspace::WaylandWorkspace(WaylandConnection& wayland, ProcessRunner& processes, QObject* parent)
    : LinuxWorkspace(processes, parent), m_wayland(wayland),
      m_manager(static_cast<zwlr_foreign_toplevel_manager_v1*>(
          wayland.bind(zwlr_foreign_toplevel_manager_v1_interface, 3)))
{
    if (m_manager)
        zwlr_foreign_toplevel_manager_v1_add_listener(m_manager, &Listeners::managerListener, this);
    else
        m_plasma = static_cast<org_kde_plasma_window_management*>(
            wayland.bind(org_kde_plasma_window_management_interface, 10));
    if (m_plasma)
        org_kde_plasma_window_management_add_listener(m_plasma, &Listeners::plasmaListener, this);
    if (!isAvailable())
        return;
    // The windows already open, each with its first batch of state.
    m_wayland.roundtrip(2000);
    m_wayland.roundtrip(2000);
}

WaylandWorkspace::~WaylandWorkspace()
{
    for (auto& [key, toplevel] : m_toplevels) {
        if (toplevel->handle)
            zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
        else
            org_kde_plasma_window_destroy(toplevel->window);
    }
    // The proxy goes now rather than at the compositor's "finished", which would arrive after this object
    // and be dispatched to it.
    if (m_manager) {
        zwlr_foreign_toplevel_manager_v1_stop(m_manager);
        zwlr_foreign_toplevel_manager_v1_destroy(m_manager);
    }
    if (m_plasma)
        org_kde_plasma_window_management_destroy(m_plasma);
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
        return RunningApp{ownID, QCoreApplication::applicationName(), toplevel->pid};
    return describeClass(toplevel->appID, toplevel->appID, toplevel->pid);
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
    if (!now || pid != now->pid)
        return std::nullopt;
    return now->title;
}

bool WaylandWorkspace::activate(qint32 pid)
{
    // By its pid where the compositor names one, else the window last in front before the bridge's own.
    const Toplevel* target = m_lastForeign && m_lastForeign->pid == pid ? m_lastForeign : nullptr;
    for (const auto& [key, toplevel] : m_toplevels)
        if (!target && pid != 0 && toplevel->pid == pid)
            target = toplevel.get();
    if (!target)
        return false;
    if (target->window) {
        org_kde_plasma_window_set_state(target->window, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE,
                                        ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE);
    } else {
        if (!m_wayland.seat())
            return false;
        zwlr_foreign_toplevel_handle_v1_activate(target->handle, m_wayland.seat());
    }
    return m_wayland.flush();
}
