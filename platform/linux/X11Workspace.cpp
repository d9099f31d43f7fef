/*
 * Answers which application and window are in front by reading EWMH properties over the shared
 * X11Connection, and brings windows forward by asking the window manager. A change of the root
 * window's active window reaches propertyChanged(), which updates the remembered windows and emits
 * activated(). Lookups by process go through windowsOf(), which matches the window manager's
 * client list against each window's pid. Two windows are remembered: the last active one, to
 * ignore repeated notices, and the last foreign one, to stand in while this process's own window
 * is active.
 */
#include "platform/linux/X11Workspace.h"

#include "platform/linux/X11Connection.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstring>
#include <unistd.h>

X11Workspace::X11Workspace(X11Connection& x, ProcessRunner& processes, QObject* parent)
    : LinuxWorkspace(processes, parent), m_x(x)
{
    connect(&m_x, &X11Connection::propertyChanged, this, &X11Workspace::propertyChanged);
    // Both remembered windows are filled in now, so the first notice is compared with the real
    // state and a foreign window is known before any change.
    m_lastActive = activeWindow();
    activeForeignWindow();
}

quint32 X11Workspace::activeWindow()
{
    const auto value = m_x.property(m_x.root(), m_x.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 4);
    if (!value || value->size() < 4)
        return XCB_NONE;
    quint32 window = 0;
    std::memcpy(&window, value->constData(), 4);
    return window;
}

quint32 X11Workspace::activeForeignWindow()
{
    const quint32 window = activeWindow();
    // A window without a pid counts as 0 and therefore as foreign. With no active window at all,
    // XCB_NONE is remembered, so the earlier foreign window is forgotten.
    if (window != XCB_NONE && pidOf(window).value_or(0) == qint32(::getpid()))
        return m_lastForeignActive;
    m_lastForeignActive = window;
    return window;
}

std::optional<QString> X11Workspace::title(quint32 window)
{
    // The EWMH name is UTF-8 by definition; the older WM_NAME is accepted in any type and read as
    // Latin-1.
    if (auto name = m_x.property(window, m_x.atom("_NET_WM_NAME"), m_x.atom("UTF8_STRING")))
        return QString::fromUtf8(*name);
    if (auto name = m_x.property(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY))
        return QString::fromLatin1(*name);
    return std::nullopt;
}

std::optional<qint32> X11Workspace::pidOf(quint32 window)
{
    const auto value = m_x.property(window, m_x.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 4);
    if (!value || value->size() < 4)
        return std::nullopt;
    quint32 pid = 0;
    std::memcpy(&pid, value->constData(), 4);
    return qint32(pid);
}

std::optional<Workspace::RunningApp> X11Workspace::describe(quint32 window)
{
    if (window == XCB_NONE)
        return std::nullopt;
    const qint32 pid = pidOf(window).value_or(0);
    if (pid == qint32(::getpid()))
        return RunningApp{ownID, QCoreApplication::applicationName(), pid};
    // WM_CLASS: the instance, then the class, each ending in a NUL.
    QString instance, windowClass;
    if (auto value = m_x.property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING)) {
        // The bytes "code\0Code\0" split into "code", "Code" and an empty part. value() gives an
        // empty string for a missing part, so a malformed property does no harm here.
        const QList<QByteArray> parts = value->split('\0');
        instance = QString::fromLocal8Bit(parts.value(0));
        windowClass = QString::fromLocal8Bit(parts.value(1));
    }
    return describeClass(windowClass, instance, pid);
}

std::optional<Workspace::RunningApp> X11Workspace::frontmost()
{
    return describe(activeWindow());
}

void X11Workspace::propertyChanged(quint32 window, quint32 atom)
{
    // Other root properties and watched windows arrive through the same signal, so both the window
    // and the atom must match.
    if (window != m_x.root() || atom != m_x.atom("_NET_ACTIVE_WINDOW"))
        return;
    const quint32 active = activeWindow();
    // A window manager may set the property again to the same window; that is no activation.
    if (active == m_lastActive)
        return;
    m_lastActive = active;
    // Called for its side effect: if windows A, B and then one of our own become active, B must be
    // remembered even when nobody asked for a title in between.
    activeForeignWindow();
    Q_EMIT activated(describe(active));
}

std::optional<QString> X11Workspace::focusedWindowTitle(qint32 pid)
{
    const quint32 window = activeForeignWindow();
    // The title is given only if the window belongs to the process asked about, so one application
    // never gets another's title.
    if (window == XCB_NONE || pidOf(window).value_or(0) != pid)
        return std::nullopt;
    return title(window);
}

std::optional<QString> X11Workspace::applicationOfProcess(qint32 pid)
{
    const QList<quint32> windows = windowsOf(pid);
    if (windows.isEmpty())
        return std::nullopt;
    const auto app = describe(windows.first());
    return app ? app->bundleID : std::nullopt;
}

QList<quint32> X11Workspace::windowsOf(qint32 pid)
{
    QList<quint32> windows;
    // At most 4096 window ids of 4 bytes each are read; windows listed beyond that are not found.
    const auto list = m_x.property(m_x.root(), m_x.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 4 * 4096);
    if (!list || pid <= 0)
        return windows;
    for (qsizetype i = 0; i + 4 <= list->size(); i += 4) {
        quint32 window = 0;
        std::memcpy(&window, list->constData() + i, 4);
        // A window without a pid yields an absent value, which never equals pid.
        if (pidOf(window) == pid)
            windows.append(window);
    }
    return windows;
}

void X11Workspace::raise(quint32 window)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = m_x.atom("_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 2; // as a pager does: the window manager follows it
    event.data.data32[1] = XCB_CURRENT_TIME;
    // EWMH wants this message sent to the root window with both substructure masks, which is how
    // it reaches the window manager. It is a request, so the window may not be in front yet when
    // this returns.
    xcb_send_event(m_x.connection(), 0, m_x.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(m_x.connection());
}

bool X11Workspace::activate(qint32 pid)
{
    // The windows the window manager lists; the first of that process is asked to the front.
    const QList<quint32> windows = windowsOf(pid);
    if (windows.isEmpty())
        return false;
    raise(windows.front());
    return true;
}

namespace {

// Whether a terminal window's title names the folder: the whole path, the path under ~, or the folder's
// own name as the last part of a path in the title (terminals show "user@host: ~/src/app" and the like).
bool titleNamesFolder(const QString& title, const QString& folder)
{
    // Nearly any path in a title would match the root folder, so it identifies nothing.
    if (folder.isEmpty() || folder == QLatin1String("/"))
        return false;
    if (title.contains(folder))
        return true;
    const QString home = QDir::homePath();
    // With home /home/u, the folder /home/u/src/app is looked for as ~/src/app. The slash in the
    // prefix test keeps /home/u2 from counting as inside it.
    if (folder.startsWith(home + QLatin1Char('/')) &&
        title.contains(QLatin1Char('~') + folder.mid(home.size())))
        return true;
    const QString name = QFileInfo(folder).fileName();
    static const QRegularExpression endOfName(QStringLiteral("[\\s:)\\]]|$"));
    // For the name app, the title "~/apple: x/app" first matches at "/apple", where an l follows,
    // so the search goes on and accepts "/app" at the end.
    for (qsizetype at = title.indexOf(QLatin1Char('/') + name); at >= 0;
         at = title.indexOf(QLatin1Char('/') + name, at + 1)) {
        const qsizetype after = at + 1 + name.size();
        if (endOfName
                .match(title, after, QRegularExpression::NormalMatch,
                       QRegularExpression::AnchorAtOffsetMatchOption)
                .hasMatch())
            return true;
    }
    return false;
}

} // namespace

Workspace::RaisedWindow X11Workspace::raiseSessionWindow(qint32 pid, const std::optional<QString>& folder)
{
    const QList<quint32> windows = windowsOf(pid);
    if (windows.isEmpty())
        return {};
    const std::optional<QString> appName = describe(windows.front()).value_or(RunningApp{}).name;
    // A lone window must be the session's, whatever its title says, so the folder is not
    // consulted.
    if (windows.size() == 1) {
        raise(windows.front());
        return {RaisedWindow::Kind::theSessionsWindow, appName};
    }
    // One process draws several windows (the usual desktop terminals): the title tells them apart.
    QList<quint32> naming;
    if (folder)
        for (quint32 window : windows)
            if (titleNamesFolder(title(window).value_or(QString()), *folder))
                naming.append(window);
    // Only a unique match counts. If two of three windows name the folder, the first listed window
    // is raised instead and reported as merely one of the application's.
    if (naming.size() == 1) {
        raise(naming.front());
        return {RaisedWindow::Kind::theSessionsWindow, appName};
    }
    raise(windows.front());
    return {RaisedWindow::Kind::oneOfTheApplications, appName};
}
