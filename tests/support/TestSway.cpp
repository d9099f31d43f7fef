/*
 * Runs a headless sway in a process of its own, and a helper process that types on its seat. The
 * constructor goes through start, which writes a configuration into a fresh runtime folder,
 * launches sway with a bare environment and polls until its IPC socket answers. A failure is kept
 * as text for the test to read. Clients reach the compositor through environment or
 * applyToThisProcess, while commands go through swaymsg. SeatKeyboard writes one line per command
 * to its helper and waits for "ready" after each.
 */
#include "tests/support/TestSway.h"

#include "tests/support/TestDesktop.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace {

// Each wait that uses this limit starts its own count, so a slow start can take several times as
// long in all.
constexpr int startTimeoutMs = 30000;
const char* swayUser = "pallisor-test-sway";

// The caller's lines are written after these. The fixed output size and missing borders keep
// window geometry predictable.
const char* config = "xwayland disable\n"
                     "output HEADLESS-1 resolution 1280x800\n"
                     "default_border none\n"
                     "focus_on_window_activation focus\n";

// The system user sway runs as under root: made once, kept (useradd from two suites at once: one of them
// finds it made by the other).
std::optional<uid_t> userForSway(QString* why)
{
    if (const passwd* entry = ::getpwnam(swayUser))
        return entry->pw_uid;
    QProcess useradd;
    useradd.start(QStringLiteral("useradd"),
                  {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                   QStringLiteral("--home-dir"), QStringLiteral("/nonexistent"), QStringLiteral("--shell"),
                   QStringLiteral("/usr/sbin/nologin"), QString::fromLatin1(swayUser)});
    // The exit status is not looked at. Only whether the user exists afterwards counts, which also
    // covers losing the race to another suite.
    useradd.waitForFinished(startTimeoutMs);
    if (const passwd* entry = ::getpwnam(swayUser))
        return entry->pw_uid;
    *why =
        QStringLiteral("no user to run sway as: ") + QString::fromLocal8Bit(useradd.readAllStandardError());
    return std::nullopt;
}

} // namespace

TestSway::TestSway(const QByteArray& moreConfiguration)
{
    if (!m_clientRuntime.isValid()) {
        fail(QStringLiteral("no temporary folder"));
        return;
    }
    // XDG_RUNTIME_DIR is expected to be open to its owner alone. This folder is for the clients;
    // sway has its own in m_runtime.
    QFile::setPermissions(m_clientRuntime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    start(moreConfiguration);
}

TestSway::~TestSway()
{
    if (m_sway.state() != QProcess::NotRunning) {
        // Asked to exit, sway removes its sockets; runuser then ends with it.
        if (!m_ipcSocket.isEmpty())
            message({QStringLiteral("exit")});
        // Five seconds to leave by itself, then it is stopped.
        if (!m_sway.waitForFinished(5000))
            stopTestProcess(m_sway, 5000);
    }
    // An empty path would make QDir mean the current directory, and this would delete it. Removal
    // comes last because sway keeps its sockets and log in the folder.
    if (!m_runtime.isEmpty())
        QDir(m_runtime).removeRecursively();
}

// Returns false so that start can record the reason and leave in one statement. The missing flag
// tells a program that is not installed from a real failure.
bool TestSway::fail(const QString& why, bool missing)
{
    m_failure = why;
    m_missingProgram = missing;
    return false;
}

bool TestSway::start(const QByteArray& moreConfiguration)
{
    // Looked up here as a full path, since sway is started with a PATH that holds only two
    // folders.
    const QString sway = QStandardPaths::findExecutable(QStringLiteral("sway"));
    if (sway.isEmpty())
        return fail(QStringLiteral("sway is not installed (scripts/setup installs it)"), true);
    if (QStandardPaths::findExecutable(QStringLiteral("swaymsg")).isEmpty())
        return fail(QStringLiteral("swaymsg is not installed (scripts/setup installs sway)"), true);

    QByteArray folder = QDir::tempPath().toLocal8Bit() + "/pallisor-sway-XXXXXX";
    // mkdtemp replaces the X's in place, so the path is read from the buffer only afterwards. The
    // folder it makes is open to its owner alone.
    if (!::mkdtemp(folder.data()))
        return fail(QStringLiteral("no runtime folder for sway"));
    m_runtime = QString::fromLocal8Bit(folder);
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        QString why;
        const auto uid = userForSway(&why);
        if (!uid)
            return fail(why);
        // Only the owner may enter the folder, so sway's user must own it; root can still write
        // there. A group of -1 leaves the group as it is.
        if (::chown(folder.constData(), *uid, gid_t(-1)) != 0)
            return fail(QStringLiteral("could not hand the runtime folder to sway's user"));
    }
    const QString configPath = m_runtime + QStringLiteral("/config");
    QFile file(configPath);
    // write returns a negative number on failure, so empty extra configuration, which writes 0
    // bytes, passes.
    if (!file.open(QIODevice::WriteOnly) || file.write(config) < 0 || file.write(moreConfiguration) < 0)
        return fail(QStringLiteral("could not write sway's configuration"));
    // Closing flushes the text to disk before sway reads it.
    file.close();

    // Nothing of this process's own desktop reaches sway.
    const QStringList environment{
        QStringLiteral("PATH=/usr/bin:/bin"),           QStringLiteral("HOME=") + m_runtime,
        QStringLiteral("XDG_RUNTIME_DIR=") + m_runtime, QStringLiteral("WLR_BACKENDS=headless"),
        QStringLiteral("WLR_RENDERER=pixman"),          QStringLiteral("WLR_LIBINPUT_NO_DEVICES=1")};
    // env -i drops everything inherited, so sway gets only the variables listed. They choose a
    // display without hardware, software rendering and no input devices.
    const QStringList command = QStringList{QStringLiteral("env"), QStringLiteral("-i")} + environment +
                                QStringList{sway, QStringLiteral("-c"), configPath};
    m_sway.setStandardInputFile(QProcess::nullDevice());
    // Both streams go to one file, and error output appends so that it does not truncate it. A
    // file also cannot fill up and block sway as an unread pipe could.
    m_sway.setStandardOutputFile(m_runtime + QStringLiteral("/sway.log"));
    m_sway.setStandardErrorFile(m_runtime + QStringLiteral("/sway.log"), QIODevice::Append);
    // The "--" ends runuser's own options, so that -i and -c stay with the command.
    if (asRoot)
        m_sway.start(QStringLiteral("runuser"),
                     QStringList{QStringLiteral("-u"), QString::fromLatin1(swayUser), QStringLiteral("--")} +
                         command);
    else
        m_sway.start(command.first(), command.mid(1));
    // This only shows that env or runuser was launched. Whether sway itself works is settled by
    // the loop below.
    if (!m_sway.waitForStarted(startTimeoutMs))
        return fail(QStringLiteral("sway did not start: ") + m_sway.errorString());

    QDeadlineTimer deadline(startTimeoutMs);
    const QDir runtime(m_runtime);
    // If the process ends early, the loop stops at once and the log is reported.
    while (!deadline.hasExpired() && m_sway.state() == QProcess::Running) {
        const QStringList sockets = runtime.entryList({QStringLiteral("wayland-*")}, QDir::System);
        const QStringList ipc = runtime.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
        // A lock file stands beside the display socket, such as wayland-1.lock beside wayland-1,
        // and must not be taken for it.
        for (const QString& name : sockets)
            if (!name.endsWith(QLatin1String(".lock")))
                m_socket = runtime.filePath(name);
        if (!m_socket.isEmpty() && !ipc.isEmpty()) {
            m_ipcSocket = runtime.filePath(ipc.first());
            // A socket file can exist before sway serves it, so only an answered request counts as
            // up.
            if (message({QStringLiteral("-t"), QStringLiteral("get_version")}) == 0)
                return true;
        }
        QThread::msleep(20);
    }
    QFile log(m_runtime + QStringLiteral("/sway.log"));
    log.open(QIODevice::ReadOnly);
    return fail(QStringLiteral("sway did not come up: ") + QString::fromLocal8Bit(log.readAll().right(2000)));
}

QProcessEnvironment TestSway::environment(QProcessEnvironment env) const
{
    // Without DISPLAY a client cannot fall back to an X server of the surrounding desktop.
    env.remove(QStringLiteral("DISPLAY"));
    // An absolute path, which libwayland uses as it stands. A bare name would be looked up in
    // XDG_RUNTIME_DIR, which is a different folder here.
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_clientRuntime.path());
    env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("SWAYSOCK"), m_ipcSocket);
    return env;
}

// Has to run before this process opens its Wayland connection, as later changes do not move an
// open one.
void TestSway::applyToThisProcess() const
{
    qunsetenv("DISPLAY");
    qputenv("WAYLAND_DISPLAY", QFile::encodeName(m_socket));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_clientRuntime.path()));
}

int TestSway::message(const QStringList& arguments, QByteArray* output) const
{
    // The socket is named with -s, so an inherited SWAYSOCK does not matter.
    return runTestProgram(QStringLiteral("swaymsg"),
                          QStringList{QStringLiteral("-s"), m_ipcSocket} + arguments,
                          QProcessEnvironment::systemEnvironment(), output);
}

bool TestSway::focus(const QString& appID) const
{
    // A window that has just come up may not be among sway's windows for a moment yet.
    QDeadlineTimer deadline(startTimeoutMs);
    do {
        QByteArray output;
        // For the app id foot the command is [app_id="foot"] focus. swaymsg reports failure while
        // no window matches, which leads to another try. Sway reads the value as a regular
        // expression.
        if (message({QStringLiteral("[app_id=\"") + appID + QStringLiteral("\"] focus")}, &output) == 0)
            return true;
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    return false;
}

// Only launches the helper. Call waitReady once before the first command, or its opening "ready"
// would be taken as the answer to that command.
SeatKeyboard::SeatKeyboard(const TestSway& sway, const QString& layout)
{
    m_process.setProcessEnvironment(sway.environment());
    // Error output goes to the test's own, leaving standard output for the "ready" lines alone.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(TestDesktop::helperPath(QStringLiteral("wayland-keyboard")), {layout});
}

SeatKeyboard::~SeatKeyboard()
{
    // The helper first sees the end of its input and has two seconds to leave before it is
    // stopped.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(2000))
        stopTestProcess(m_process, 1000);
}

bool SeatKeyboard::waitReady()
{
    QDeadlineTimer deadline(startTimeoutMs);
    while (!m_output.contains("ready\n") && !deadline.hasExpired() &&
           m_process.state() != QProcess::NotRunning) {
        // Output may come in pieces, such as "rea" and then "dy\n", so it is gathered. Short waits
        // let the loop notice the deadline or an ended helper.
        m_process.waitForReadyRead(100);
        m_output += m_process.readAllStandardOutput();
    }
    const bool ready = m_output.contains("ready\n");
    // Cleared so that an old "ready" cannot answer the next command.
    m_output.clear();
    return ready;
}

bool SeatKeyboard::typeChord(quint32 key, const QList<quint32>& modifiers)
{
    // The key comes first, then the modifiers: key 30 with modifiers 29 and 42 is sent as "chord
    // 30 29 42".
    QByteArray line = "chord " + QByteArray::number(key);
    for (const quint32 modifier : modifiers)
        line += ' ' + QByteArray::number(modifier);
    m_process.write(line + '\n');
    return m_process.waitForBytesWritten(1000) && waitReady();
}

bool SeatKeyboard::switchTo(const QString& layout)
{
    m_process.write("layout " + layout.toUtf8() + "\n");
    // True only once the helper has reported back, so a chord typed next follows the switch.
    return m_process.waitForBytesWritten(1000) && waitReady();
}
