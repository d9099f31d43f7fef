/*
 * Brings up a private system bus, a private session bus and a headless gnome-shell, in that order,
 * because the address each bus reports goes into the environment of what starts after it. The
 * constructor does the whole start and throws nothing: a step that fails leaves its reason in
 * m_failure and returns false up the chain. The start counts as done once the compositor's socket
 * exists, the expected bus names have owners and, with remote desktop allowed, the overview has
 * closed. Settings, sockets and logs lie in one temporary folder, and the destructor stops
 * whatever had been started.
 */
#include "tests/support/TestGnomeShell.h"

#include "tests/support/TestDesktop.h"
#include "tests/support/TestFiles.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

namespace {

// Limits each wait by itself, not the start as a whole, so a slow start may take several times
// this long.
constexpr int startTimeoutMs = 30000;
constexpr int stopTimeoutMs = 10000;
// Passed to the shell as a bare name, which it creates inside XDG_RUNTIME_DIR; start() looks for
// the file under that folder.
const char* socketName = "gnome-test";
// Serves as bus name and as interface name. The deny rule in refuseRemoteDesktop spells the same
// name out and has to stay in step with it.
const QString remoteDesktop = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString remoteSession = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");

// A bus that lets everyone talk to everyone and own any name: the shell's system services are absent, and
// it only needs a system bus that answers.
const char* systemBusConfig =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=@SOCKET@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";

// The session bus, with the services the system installs (the accessibility bus, settings) started on demand.
const char* sessionBusConfig =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=@RUNTIME@</listen>
  <auth>EXTERNAL</auth>
  <standard_session_servicedirs/>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
  @REFUSE@
</busconfig>
)";

// Takes the place of @REFUSE@. The bus applies mandatory policies after the default ones, so this
// deny wins over the allow own="*" above it.
const char* refuseRemoteDesktop =
    R"(<policy context="mandatory"><deny own="org.gnome.Mutter.RemoteDesktop"/></policy>)";

// Collects output until a newline arrives, the process ends or the time is up. Text after the
// first line is read too and dropped.
QByteArray firstLine(QProcess& process)
{
    QByteArray output;
    QDeadlineTimer deadline(startTimeoutMs);
    while (!output.contains('\n') && !deadline.hasExpired() && process.state() == QProcess::Running) {
        // The deadline may pass between the loop's check and this call; the floor of 1 ms keeps
        // the wait from being zero.
        process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        output += process.readAllStandardOutput();
    }
    // Without a newline indexOf gives -1, and left(-1) of a QByteArray is empty, so half a line
    // counts as no line.
    return output.left(output.indexOf('\n')).trimmed();
}

// Asks the bus daemon itself, so the answer doesn't depend on the named program being responsive,
// and asking starts no service. An error or a reply later than 2 s counts as no owner, which suits
// a caller that polls.
bool hasOwner(const QDBusConnection& bus, const QString& name)
{
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << name;
    const QDBusMessage reply = bus.call(ask, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

} // namespace

// Qt keeps D-Bus connections by name for the whole process; the object's address in the name keeps
// two live shells from sharing one.
TestGnomeShell::TestGnomeShell(const Options& options)
    : m_connectionName(QStringLiteral("pallisor-test-gnome-%1").arg(quintptr(this)))
{
    if (!m_folder.isValid()) {
        fail(QStringLiteral("no temporary folder"));
        return;
    }
    start(options);
}

TestGnomeShell::~TestGnomeShell()
{
    // The shell first, while its buses still answer; then the buses with what they started.
    stopTestProcessGroup(m_shell, stopTimeoutMs);
    stopTestProcessGroup(m_sessionBus, stopTimeoutMs);
    stopTestProcessGroup(m_systemBus, stopTimeoutMs);
    // The connection lives in Qt's own table under this name, not in the local QDBusConnection
    // objects, so it stays open until it is closed here.
    QDBusConnection::disconnectFromBus(m_connectionName);
}

// Returns false so that a step can end with "return fail(...)". The text must not be empty, since
// ok() looks at nothing else.
bool TestGnomeShell::fail(const QString& why, bool missing)
{
    m_failure = why;
    m_missingProgram = missing;
    return false;
}

QString TestGnomeShell::path(const QString& name) const
{
    return QDir(m_folder.path()).filePath(name);
}

// Starts one dbus-daemon and hands back the address it prints. The caller sets the process
// environment first, because the services this bus starts inherit it. With --nofork the daemon
// stays the process QProcess knows, which the group stop in the destructor relies on.
bool TestGnomeShell::startBus(QProcess& bus, const QStringList& arguments, QString* address)
{
    startInOwnProcessGroup(bus);
    bus.setStandardInputFile(QProcess::nullDevice());
    // What the bus and the services it starts complain of goes beside the shell's log.
    bus.setStandardErrorFile(path(QStringLiteral("buses.log")), QIODevice::Append);
    bus.start(QStringLiteral("dbus-daemon"),
              arguments + QStringList{QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!bus.waitForStarted(startTimeoutMs))
        return fail(QStringLiteral("dbus-daemon did not start: ") + bus.errorString());
    *address = QString::fromLatin1(firstLine(bus));
    // Empty stands for a timeout as well as for a daemon that ended early, on a bad configuration
    // for example.
    if (address->isEmpty())
        return fail(QStringLiteral("dbus-daemon did not report its address"));
    return true;
}

// Checks the programs, writes the settings, then starts the buses and the shell. An early return
// cleans nothing up; processes already running are left to the destructor.
bool TestGnomeShell::start(const Options& options)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gnome-shell")).isEmpty())
        return fail(QStringLiteral("gnome-shell is not installed (scripts/setup installs it)"), true);
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        return fail(QStringLiteral("dbus-daemon is not installed (scripts/setup installs dbus)"), true);
    QDir folder(m_folder.path());
    for (const char* name : {"runtime", "home", "config", "data", "cache"})
        folder.mkpath(QString::fromLatin1(name));
    // A runtime folder has to be open to its owner alone (mode 0700), as the XDG rules ask.
    QFile::setPermissions(path(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString runtime = path(QStringLiteral("runtime"));
    // The settings must be on disk before the processes that read them start. The system bus gets
    // a fixed socket path, runtime/system_bus; the session bus gets only a folder and picks the
    // socket's name itself, so its address can be known only from its output.
    if (!setLayout(options.layout) ||
        !TestFiles::put(
            path(QStringLiteral("system-bus.conf")),
            QByteArray(systemBusConfig)
                .replace("@SOCKET@", QFile::encodeName(runtime + QStringLiteral("/system_bus")))) ||
        !TestFiles::put(path(QStringLiteral("session-bus.conf")),
                        QByteArray(sessionBusConfig)
                            .replace("@RUNTIME@", QFile::encodeName(runtime))
                            .replace("@REFUSE@", options.remoteDesktop ? "" : refuseRemoteDesktop)))
        return fail(QStringLiteral("could not write the shell's settings"));

    // Nothing of this process's own desktop reaches the shell or the services its bus starts.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_SESSION_TYPE",
                             "XDG_CURRENT_DESKTOP", "AT_SPI_BUS_ADDRESS"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
    // The session bus looks for its service files under these folders and XDG_DATA_HOME, so it
    // finds the installed services but none from the user's own data folder.
    env.insert(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/usr/local/share:/usr/share"));
    // This backend reads glib-2.0/settings/keyfile under XDG_CONFIG_HOME, the file setLayout()
    // writes.
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
    // QProcess takes the environment by value: what is inserted further down reaches the later
    // processes but not this one.
    m_systemBus.setProcessEnvironment(env);
    if (!startBus(m_systemBus, {QStringLiteral("--config-file=") + path(QStringLiteral("system-bus.conf"))},
                  &m_systemBusAddress))
        return false;
    // Inserted before the session bus starts, so that the services it launches find the private
    // system bus too.
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_systemBusAddress);
    m_sessionBus.setProcessEnvironment(env);
    if (!startBus(m_sessionBus, {QStringLiteral("--config-file=") + path(QStringLiteral("session-bus.conf"))},
                  &m_busAddress))
        return false;
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);

    QStringList arguments{QStringLiteral("--headless"),   QStringLiteral("--wayland"),
                          QStringLiteral("--no-x11"),     QStringLiteral("--virtual-monitor"),
                          QStringLiteral("1280x800"),     QStringLiteral("--wayland-display"),
                          QString::fromLatin1(socketName)};
    if (options.unsafeMode)
        arguments << QStringLiteral("--unsafe-mode");
    startInOwnProcessGroup(m_shell);
    m_shell.setProcessEnvironment(env);
    m_shell.setStandardInputFile(QProcess::nullDevice());
    m_shell.setStandardOutputFile(path(QStringLiteral("shell.log")));
    m_shell.setStandardErrorFile(path(QStringLiteral("shell.log")), QIODevice::Append);
    m_shell.start(QStringLiteral("gnome-shell"), arguments);
    if (!m_shell.waitForStarted(startTimeoutMs))
        return fail(QStringLiteral("gnome-shell did not start: ") + m_shell.errorString());

    // Opened under m_connectionName; closeOverview() asks for the same name and gets this same
    // connection back.
    QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, m_connectionName);
    const QString socket = runtime + QLatin1Char('/') + QString::fromLatin1(socketName);
    QDeadlineTimer deadline(startTimeoutMs);
    // Also ends when the shell exits, so a crash is reported at once instead of after the full 30
    // s.
    while (!deadline.hasExpired() && m_shell.state() == QProcess::Running) {
        // The socket may appear before the shell is on the bus, so both are required. When the bus
        // refuses the remote desktop name it will never have an owner; waiting for it would always
        // time out, and the overview is then left open.
        if (QFile::exists(socket) && hasOwner(bus, QStringLiteral("org.gnome.Shell")) &&
            (!options.remoteDesktop || hasOwner(bus, remoteDesktop))) {
            // Set before the overview is closed, so a socket path alone doesn't prove a successful
            // start; ok() does.
            m_socket = socket;
            if (options.remoteDesktop && !closeOverview())
                return fail(QStringLiteral("the shell's overview did not close"));
            return true;
        }
        QThread::msleep(50);
    }
    // The end of the log goes into the failure text, because the folder is deleted together with
    // this object.
    QFile log(path(QStringLiteral("shell.log")));
    log.open(QIODevice::ReadOnly);
    return fail(QStringLiteral("gnome-shell did not come up: ") +
                QString::fromLocal8Bit(log.readAll().right(2000)));
}

// Creates a remote desktop session, starts it and types Escape through it until the shell reports
// its overview closed. Needs the session bus address and a compositor that owns the remote desktop
// name.
bool TestGnomeShell::closeOverview()
{
    QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, m_connectionName);
    const QDBusMessage created = bus.call(
        QDBusMessage::createMethodCall(remoteDesktop, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
                                       remoteDesktop, QStringLiteral("CreateSession")),
        QDBus::Block, 5000);
    // An error reply carries no object path, so a refused or timed out call ends up as an empty
    // string here.
    const QString session = created.arguments().value(0).value<QDBusObjectPath>().path();
    if (session.isEmpty())
        return false;
    const auto call = [&](const QString& method, const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(remoteDesktop, session, remoteSession, method);
        message.setArguments(arguments);
        return bus.call(message, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    };
    // A press and its release. The code stays a uint because D-Bus types are strict: an int would
    // be sent as "i" where the method takes "u".
    const auto key = [&](uint evdev) {
        return call(QStringLiteral("NotifyKeyboardKeycode"), {evdev, true}) &&
               call(QStringLiteral("NotifyKeyboardKeycode"), {evdev, false});
    };
    // Mutter drops what a new session sends before its keyboard has joined the seat.
    if (!call(QStringLiteral("Start")) || !key(42))
        return false;
    QThread::msleep(100);
    // The overview ignores Escape while it is still opening: pressed again until it has closed.
    QDeadlineTimer deadline(startTimeoutMs);
    bool closed = false;
    // Asks before it presses, so an overview that is already closed gets no Escape. A failed query
    // counts as still open and is tried again.
    while (!closed && !deadline.hasExpired()) {
        QDBusMessage ask = QDBusMessage::createMethodCall(
            QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        ask << QStringLiteral("org.gnome.Shell") << QStringLiteral("OverviewActive");
        const QDBusMessage reply = bus.call(ask, QDBus::Block, 5000);
        // Properties.Get wraps its result in a variant, hence the QDBusVariant to unwrap before
        // the bool can be read.
        closed = reply.type() == QDBusMessage::ReplyMessage &&
                 !reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
        if (!closed) {
            key(1); // Escape
            // Gives the shell time to act before the next question. At 250 ms a round, 30 s allows
            // at most about 120 presses.
            QThread::msleep(250);
        }
    }
    // The session stays: its keyboard stands in for the user's own, without which the headless seat has none
    // and sends its clients no keymap.
    return closed;
}

// Rewrites the whole key file, so this is the only setting in it: "de" gives sources=[('xkb',
// 'de')]. The name goes between the quotes as it is and must be a plain XKB layout name. True
// means the file was written, not that a running shell has already switched.
bool TestGnomeShell::setLayout(const QString& layout) const
{
    // GSettings' key file backend, which the shell watches.
    return TestFiles::put(path(QStringLiteral("config/glib-2.0/settings/keyfile")),
                          "[org/gnome/desktop/input-sources]\nsources=[('xkb', '" + layout.toUtf8() +
                              "')]\n");
}

// Meaningful only after a successful start, since the socket and bus address are empty before.
// Entries of the same name in env are replaced, the others kept; the private system bus is not
// passed on.
QProcessEnvironment TestGnomeShell::environment(QProcessEnvironment env) const
{
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    // Clients draw their own window frames here, with icons from the system's data folders, whatever this
    // process reads its desktop entries from.
    env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/usr/local/share:/usr/share"));
    return env;
}

// Changes the environment of the whole process and restores nothing afterwards. Call it before the
// process first uses its session bus or opens a Wayland display, as connections already made stay
// where they are. Unlike environment(), it leaves GDK_BACKEND and the data folders alone.
void TestGnomeShell::applyToThisProcess() const
{
    qunsetenv("DISPLAY");
    qputenv("WAYLAND_DISPLAY", QFile::encodeName(m_socket));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path(QStringLiteral("runtime"))));
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_busAddress.toUtf8());
}
