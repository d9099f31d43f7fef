#include "platform/linux/LinuxWorkspace.h"

#include <QFileInfo>
#include <QTimer>

#include <gio/gdesktopappinfo.h>

namespace {

// GIO tells the session bus of every application it starts, on its shared connection, which by default
// ends the process with SIGTERM when the bus goes away: the bridge outlives its session's bus. GIO keeps
// that connection only while someone holds it, so it is held here, and replaced once it has closed.
void outliveTheSessionBus()
{
    static GDBusConnection* held = nullptr;
    if (held && !g_dbus_connection_is_closed(held))
        return;
    if (held)
        g_object_unref(held);
    held = nullptr;
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    held = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (held)
        g_dbus_connection_set_exit_on_close(held, FALSE);
}

// What GIO hands the program it starts: the runner's launch variables on top of the environment. Null when
// there are none, which is GIO's own default.
struct LaunchContext {
    explicit LaunchContext(ProcessRunner& processes)
    {
        const ProcessRunner::Variables variables = processes.launchVariables();
        if (variables.isEmpty())
            return;
        context = g_app_launch_context_new();
        for (const auto& [name, value] : variables)
            g_app_launch_context_setenv(context, name.constData(), value.constData());
    }
    ~LaunchContext()
    {
        if (context)
            g_object_unref(context);
    }
    LaunchContext(const LaunchContext&) = delete;
    LaunchContext& operator=(const LaunchContext&) = delete;

    GAppLaunchContext* context = nullptr;
};

void answerLater(QObject* context, const Workspace::Done& done, std::optional<QString> error)
{
    QTimer::singleShot(0, context, [done, error] { done(error); });
}

} // namespace

LinuxWorkspace::LinuxWorkspace(ProcessRunner& processes, QObject* parent)
    : Workspace(parent), m_processes(processes)
{
}

Workspace::RunningApp LinuxWorkspace::describeClass(const QString& windowClass, const QString& instance,
                                                    qint32 pid)
{
    RunningApp app;
    app.pid = pid;
    if (auto entry = m_entries.forWindowClass(windowClass, instance)) {
        app.bundleID = entry->id;
        app.name = entry->name ? entry->name : std::optional(windowClass);
    } else if (!windowClass.isEmpty()) {
        app.bundleID = windowClass;
        app.name = windowClass;
    }
    return app;
}

Workspace::RunningApp LinuxWorkspace::describeProcess(qint32 pid, const QString& applicationName)
{
    if (auto entry = m_entries.forProcess(pid))
        return RunningApp{entry->id, entry->name ? entry->name : std::optional(entry->id), pid};
    const QString executable = DesktopEntries::executable(pid).section(QLatin1Char('/'), -1);
    const QString name = applicationName.isEmpty() ? executable : applicationName;
    return describeClass(name, executable, pid);
}

std::optional<QString> LinuxWorkspace::applicationPath(const QString& bundleID)
{
    if (auto entry = m_entries.byID(bundleID))
        return entry->path;
    return std::nullopt;
}

std::optional<QString> LinuxWorkspace::installedApplication(const QStringList& bundleIDs, const QString& name)
{
    if (auto entry = m_entries.forApplication(bundleIDs, name))
        return entry->id;
    return std::nullopt;
}

std::optional<QString> LinuxWorkspace::defaultApplication(const QUrl& url)
{
    if (url.scheme().isEmpty())
        return std::nullopt;
    GAppInfo* info = g_app_info_get_default_for_uri_scheme(url.scheme().toUtf8().constData());
    if (!info)
        return std::nullopt;
    // GIO names an entry by its file name: the id and ".desktop".
    QString id = QString::fromUtf8(g_app_info_get_id(info));
    g_object_unref(info);
    if (id.endsWith(QStringLiteral(".desktop")))
        id.chop(int(qstrlen(".desktop")));
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

void LinuxWorkspace::openURL(const QUrl& url, Done done)
{
    // GIO finds the handler the desktop chose for the scheme (or, for a file, its type) and starts it.
    outliveTheSessionBus();
    GError* error = nullptr;
    const LaunchContext launching(m_processes);
    const bool opened = g_app_info_launch_default_for_uri(
        url.toString(QUrl::FullyEncoded).toUtf8().constData(), launching.context, &error);
    std::optional<QString> failure;
    if (!opened)
        failure =
            error ? QString::fromUtf8(error->message) : tr("Nothing on this computer opens that address.");
    if (error)
        g_error_free(error);
    answerLater(this, done, failure);
}

void LinuxWorkspace::openApplication(const QString& appPath, Done done)
{
    launch(appPath, std::nullopt, std::move(done));
}

bool LinuxWorkspace::opensFiles(const QString& appPath)
{
    // An entry takes files or folders when its Exec line has one of %f, %F, %u or %U.
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(QFile::encodeName(appPath).constData());
    if (!info)
        return false;
    const bool takes =
        g_app_info_supports_files(G_APP_INFO(info)) || g_app_info_supports_uris(G_APP_INFO(info));
    g_object_unref(info);
    return takes;
}

void LinuxWorkspace::openWithApplication(const QString& appPath, const QString& path, Done done)
{
    launch(appPath, path, std::move(done));
}

void LinuxWorkspace::launch(const QString& appPath, const std::optional<QString>& path, Done done)
{
    // GIO reads the entry, expands its Exec line (with the file, if any) by the Desktop Entry rules and
    // starts it.
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(QFile::encodeName(appPath).constData());
    if (!info)
        return answerLater(this, done, tr("The application's desktop entry can't be read."));
    const QByteArray uri =
        path ? QUrl::fromLocalFile(*path).toString(QUrl::FullyEncoded).toUtf8() : QByteArray();
    GList* uris = path ? g_list_append(nullptr, const_cast<char*>(uri.constData())) : nullptr;
    outliveTheSessionBus();
    GError* error = nullptr;
    const LaunchContext launching(m_processes);
    const bool started = g_app_info_launch_uris(G_APP_INFO(info), uris, launching.context, &error);
    std::optional<QString> failure;
    if (!started)
        failure = error ? QString::fromUtf8(error->message) : tr("The application could not be started.");
    if (error)
        g_error_free(error);
    g_list_free(uris);
    g_object_unref(info);
    answerLater(this, done, failure);
}

void LinuxWorkspace::openTerminal(const QString& folder, Done done)
{
    const auto terminal = ProcessRunner::findOnPath(QStringLiteral("x-terminal-emulator"));
    if (!terminal)
        return answerLater(this, done, tr("No terminal is installed."));
    answerLater(this, done, m_processes.launch(*terminal, {}, folder));
}

std::optional<RgbaImage> LinuxWorkspace::applicationIcon(const QString& appPath, int size)
{
    if (!m_iconPainter)
        return std::nullopt;
    const auto entry = DesktopEntries::read(appPath, QFileInfo(appPath).completeBaseName());
    if (!entry || !entry->icon || entry->icon->isEmpty())
        return std::nullopt;
    return m_iconPainter->paint(*entry->icon, size);
}
