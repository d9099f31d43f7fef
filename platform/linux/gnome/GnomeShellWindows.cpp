#include "platform/linux/gnome/GnomeShellWindows.h"

#include "platform/linux/PrivateSessionBus.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCall>

namespace {

const QString shellService = QStringLiteral("org.gnome.Shell");
const QString introspectPath = QStringLiteral("/org/gnome/Shell/Introspect");
const QString introspectInterface = QStringLiteral("org.gnome.Shell.Introspect");

// The shell answers on the local bus in milliseconds; within one poll or not at all.
constexpr auto answerWait = std::chrono::milliseconds(450);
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

GnomeShellWindows::GnomeShellWindows(const PrivateSessionBus& bus, const QString& ownAppID, QObject* parent)
    : FrontWindowSource(parent), m_bus(bus.connection()), m_caller(m_bus, answerWait), m_ownAppID(ownAppID)
{
    connect(&m_timer, &QTimer::timeout, this, &GnomeShellWindows::refresh);
    if (!m_bus.isConnected())
        return;
    // The first list, before anyone asks what is in front.
    m_available = take(m_bus.call(getWindows(), QDBus::Block, int(answerWait.count())));
    if (!m_available)
        return;
    for (const char* signal : {"WindowsChanged", "RunningApplicationsChanged"})
        m_bus.connect(shellService, introspectPath, introspectInterface, QString::fromLatin1(signal), this,
                      SLOT(refresh()));
}

void GnomeShellWindows::start(Millis interval)
{
    if (m_available)
        m_timer.start(interval);
}

bool GnomeShellWindows::take(const QDBusMessage& reply)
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
    while (!list.atEnd() && count++ < maxWindows) {
        quint64 id = 0;
        QVariantMap properties;
        list.beginMapEntry();
        list >> id >> properties;
        list.endMapEntry();
        if (properties.value(QStringLiteral("has-focus")).toBool())
            focused = Window{
                0, properties.value(QStringLiteral("title")).toString(), applicationOf(properties), {}};
    }
    list.endMap();
    // While one of the bridge's own windows has the focus, the one before it stays in front.
    if (focused && focused->appID == m_ownAppID)
        return true;
    if (focused != m_front) {
        m_front = focused;
        Q_EMIT changed();
    }
    return true;
}

void GnomeShellWindows::refresh()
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
        if (std::exchange(m_askAgain, false))
            refresh();
    });
}
