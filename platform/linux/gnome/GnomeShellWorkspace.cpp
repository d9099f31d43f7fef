#include "platform/linux/gnome/GnomeShellWorkspace.h"

#include "platform/linux/PrivateSessionBus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingReply>

namespace {

const QString shellService = QStringLiteral("org.gnome.Shell");
const QString introspectPath = QStringLiteral("/org/gnome/Shell/Introspect");
const QString introspectInterface = QStringLiteral("org.gnome.Shell.Introspect");

constexpr auto answerWait = std::chrono::milliseconds(1000);
// A list longer than this is not a desktop's.
constexpr int maxWindows = 4096;

QDBusMessage getWindows()
{
    return QDBusMessage::createMethodCall(shellService, introspectPath, introspectInterface,
                                          QStringLiteral("GetWindows"));
}

// The shell names a window's application by its desktop entry's file name, or, for a window it matched
// with no entry, "window:N"; the window's own app id is its wm-class.
QString applicationOf(const QVariantMap& properties)
{
    const QString app = properties.value(QStringLiteral("app-id")).toString();
    if (app.endsWith(QStringLiteral(".desktop")))
        return app.chopped(int(qstrlen(".desktop")));
    const QString wmClass = properties.value(QStringLiteral("wm-class")).toString();
    return wmClass.isEmpty() && !app.startsWith(QStringLiteral("window:")) ? app : wmClass;
}

} // namespace

GnomeShellWorkspace::GnomeShellWorkspace(const PrivateSessionBus& bus, ProcessRunner& processes,
                                         QObject* parent)
    : LinuxWorkspace(processes, parent), m_bus(bus.connection()), m_caller(m_bus, answerWait)
{
    if (!m_bus.isConnected())
        return;
    // The first list, before anyone asks what is in front; a shell that refuses it refuses every later one.
    const QDBusMessage reply = m_bus.call(getWindows(), QDBus::Block, int(answerWait.count()));
    m_available = take(reply);
    if (!m_available)
        return;
    for (const char* signal : {"WindowsChanged", "RunningApplicationsChanged"})
        m_bus.connect(shellService, introspectPath, introspectInterface, QString::fromLatin1(signal), this,
                      SLOT(refresh()));
}

bool GnomeShellWorkspace::take(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1 ||
        reply.arguments().at(0).userType() != qMetaTypeId<QDBusArgument>())
        return false;
    const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
    if (list.currentSignature() != QLatin1String("a{ta{sv}}"))
        return false;
    std::optional<Window> focused;
    int count = 0;
    list.beginMap();
    while (!list.atEnd()) {
        quint64 id = 0;
        QVariantMap properties;
        list.beginMapEntry();
        list >> id >> properties;
        list.endMapEntry();
        if (++count > maxWindows)
            break;
        if (properties.value(QStringLiteral("has-focus")).toBool())
            focused =
                Window{id, applicationOf(properties), properties.value(QStringLiteral("title")).toString()};
    }
    list.endMap();

    const bool changed = focused != m_focused;
    m_focused = focused;
    if (m_focused && m_focused->appID != ownID)
        m_lastForeign = m_focused;
    // A new window in front, or a new title of the one in front: either reaches the phone at once.
    if (changed && m_available)
        Q_EMIT activated(describe(m_focused));
    return true;
}

void GnomeShellWorkspace::refresh()
{
    if (!m_available)
        return;
    // One question at a time; news that came meanwhile asks once more when the answer is in.
    if (m_asking) {
        m_askAgain = true;
        return;
    }
    m_asking = true;
    m_caller.call(getWindows(), this, [this](const QDBusPendingCall& reply) {
        m_asking = false;
        take(reply.reply());
        if (m_askAgain) {
            m_askAgain = false;
            refresh();
        }
    });
}

std::optional<Workspace::RunningApp> GnomeShellWorkspace::describe(const std::optional<Window>& window)
{
    if (!window)
        return std::nullopt;
    if (window->appID == ownID)
        return RunningApp{ownID, QCoreApplication::applicationName(), 0};
    return describeClass(window->appID, window->appID, 0);
}

std::optional<Workspace::RunningApp> GnomeShellWorkspace::frontmost()
{
    refresh();
    return describe(m_focused);
}

std::optional<QString> GnomeShellWorkspace::focusedWindowTitle(qint32 pid)
{
    refresh();
    // While a window of the bridge's own has the focus, the application before it keeps its window's title.
    const std::optional<Window>& window = m_focused && m_focused->appID == ownID ? m_lastForeign : m_focused;
    if (!window || pid != 0)
        return std::nullopt;
    return window->title;
}

bool GnomeShellWorkspace::activate(qint32)
{
    // The shell brings a window forward only for its own extensions or through Eval.
    return false;
}
