#include "platform/linux/X11Workspace.h"

#include "platform/linux/X11Connection.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTimer>

#include <cstring>
#include <gio/gdesktopappinfo.h>
#include <unistd.h>

namespace {

void answerLater(QObject* context, const Workspace::Done& done, std::optional<QString> error)
{
    QTimer::singleShot(0, context, [done, error] { done(error); });
}

} // namespace

X11Workspace::X11Workspace(X11Connection& x, ProcessRunner& processes, QObject* parent)
    : Workspace(parent), m_x(x), m_processes(processes)
{
    connect(&m_x, &X11Connection::propertyChanged, this, &X11Workspace::propertyChanged);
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
    if (window != XCB_NONE && pidOf(window).value_or(0) == qint32(::getpid()))
        return m_lastForeignActive;
    m_lastForeignActive = window;
    return window;
}

std::optional<QString> X11Workspace::title(quint32 window)
{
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
    RunningApp app;
    app.pid = pidOf(window).value_or(0);
    if (app.pid == qint32(::getpid())) {
        app.bundleID = ownID;
        app.name = QCoreApplication::applicationName();
        return app;
    }
    // WM_CLASS: the instance, then the class, each ending in a NUL.
    QString instance, windowClass;
    if (auto value = m_x.property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING)) {
        const QList<QByteArray> parts = value->split('\0');
        instance = QString::fromLocal8Bit(parts.value(0));
        windowClass = QString::fromLocal8Bit(parts.value(1));
    }
    if (auto entry = m_entries.forWindowClass(windowClass, instance)) {
        app.bundleID = entry->id;
        app.name = entry->name ? entry->name : std::optional(windowClass);
    } else if (!windowClass.isEmpty()) {
        app.bundleID = windowClass;
        app.name = windowClass;
    }
    return app;
}

std::optional<Workspace::RunningApp> X11Workspace::frontmost()
{
    return describe(activeWindow());
}

void X11Workspace::propertyChanged(quint32 window, quint32 atom)
{
    if (window != m_x.root() || atom != m_x.atom("_NET_ACTIVE_WINDOW"))
        return;
    const quint32 active = activeWindow();
    if (active == m_lastActive)
        return;
    m_lastActive = active;
    activeForeignWindow();
    Q_EMIT activated(describe(active));
}

std::optional<QString> X11Workspace::focusedWindowTitle(qint32 pid)
{
    const quint32 window = activeForeignWindow();
    if (window == XCB_NONE || pidOf(window).value_or(0) != pid)
        return std::nullopt;
    return title(window);
}

std::optional<QString> X11Workspace::applicationPath(const QString& bundleID)
{
    if (auto entry = m_entries.byID(bundleID))
        return entry->path;
    return std::nullopt;
}

std::optional<QString> X11Workspace::installedApplication(const QStringList& bundleIDs, const QString& name)
{
    if (auto entry = m_entries.forApplication(bundleIDs, name))
        return entry->id;
    return std::nullopt;
}

std::optional<QString> X11Workspace::defaultApplication(const QUrl& url)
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

void X11Workspace::openURL(const QUrl& url, Done done)
{
    // GIO finds the handler the desktop chose for the scheme (or, for a file, its type) and starts it.
    GError* error = nullptr;
    const bool opened = g_app_info_launch_default_for_uri(
        url.toString(QUrl::FullyEncoded).toUtf8().constData(), nullptr, &error);
    std::optional<QString> failure;
    if (!opened)
        failure =
            error ? QString::fromUtf8(error->message) : tr("Nothing on this computer opens that address.");
    if (error)
        g_error_free(error);
    answerLater(this, done, failure);
}

void X11Workspace::openApplication(const QString& appPath, Done done)
{
    // GIO reads the entry, expands its Exec line by the Desktop Entry rules and starts it.
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(QFile::encodeName(appPath).constData());
    if (!info)
        return answerLater(this, done, tr("The application's desktop entry can't be read."));
    GError* error = nullptr;
    const bool started = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
    std::optional<QString> failure;
    if (!started)
        failure = error ? QString::fromUtf8(error->message) : tr("The application could not be started.");
    if (error)
        g_error_free(error);
    g_object_unref(info);
    answerLater(this, done, failure);
}

void X11Workspace::openTerminal(const QString& folder, Done done)
{
    const auto terminal = ProcessRunner::findOnPath(QStringLiteral("x-terminal-emulator"));
    if (!terminal)
        return answerLater(this, done, tr("No terminal is installed."));
    answerLater(this, done, m_processes.launch(*terminal, {}, folder));
}

QList<quint32> X11Workspace::windowsOf(qint32 pid)
{
    QList<quint32> windows;
    const auto list = m_x.property(m_x.root(), m_x.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 4 * 4096);
    if (!list || pid <= 0)
        return windows;
    for (qsizetype i = 0; i + 4 <= list->size(); i += 4) {
        quint32 window = 0;
        std::memcpy(&window, list->constData() + i, 4);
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
    if (folder.isEmpty() || folder == QLatin1String("/"))
        return false;
    if (title.contains(folder))
        return true;
    const QString home = QDir::homePath();
    if (folder.startsWith(home + QLatin1Char('/')) &&
        title.contains(QLatin1Char('~') + folder.mid(home.size())))
        return true;
    const QString name = QFileInfo(folder).fileName();
    static const QRegularExpression endOfName(QStringLiteral("[\\s:)\\]]|$"));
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
    if (naming.size() == 1) {
        raise(naming.front());
        return {RaisedWindow::Kind::theSessionsWindow, appName};
    }
    raise(windows.front());
    return {RaisedWindow::Kind::oneOfTheApplications, appName};
}

std::optional<RgbaImage> X11Workspace::applicationIcon(const QString& appPath, int size)
{
    const auto entry = DesktopEntries::read(appPath, QFileInfo(appPath).completeBaseName());
    if (!entry || !entry->icon || entry->icon->isEmpty())
        return std::nullopt;
    QImage picture;
    if (QFileInfo(*entry->icon).isAbsolute()) {
        picture.load(*entry->icon);
    } else if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Themes are read through Qt's icon loader, which needs the GUI application.
        if (QIcon::themeName().isEmpty())
            QIcon::setThemeName(QStringLiteral("hicolor"));
        const QIcon icon = QIcon::fromTheme(*entry->icon);
        if (!icon.isNull())
            picture = icon.pixmap(QSize(size, size)).toImage();
    }
    if (picture.isNull())
        return std::nullopt;
    QImage canvas(size, size, QImage::Format_RGBA8888);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QRect(0, 0, size, size), picture);
    }
    RgbaImage image{
        size, size,
        QByteArray(reinterpret_cast<const char*>(canvas.constBits()), qsizetype(size) * size * 4)};
    return image;
}
