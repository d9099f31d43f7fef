/*
 * Runs a copy of kwin_wayland on a virtual 1280x800 screen, with its settings, runtime folder and
 * log in one temporary folder and its session bus taken from m_bus. The constructor does the whole
 * start and records a failure as text instead of throwing. KWin counts as up once its socket file
 * exists; only then is m_socket set, which environment() and applyToThisProcess() hand to clients.
 */
#include "tests/support/TestKWin.h"

#include "tests/support/TestDesktop.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

namespace {

// Applies twice, to the launch and then to the wait for the socket.
constexpr int startTimeoutMs = 30000;

} // namespace

TestKWin::TestKWin(bool trustClients, const QString& layout)
{
    if (!m_folder.isValid()) {
        fail(QStringLiteral("no temporary folder"));
        return;
    }
    start(trustClients, layout);
}

// Stops the one KWin process, not a group: it has 10 s to end after the terminate before it is
// killed.
TestKWin::~TestKWin()
{
    stopTestProcess(m_kwin, 10000);
}

bool TestKWin::fail(const QString& why, bool missing)
{
    m_failure = why;
    m_missingProgram = missing;
    return false;
}

// Everything KWin reads at startup, files and environment, has to be in place before
// m_kwin.start().
bool TestKWin::start(bool trustClients, const QString& layout)
{
    const QString installed = QStandardPaths::findExecutable(QStringLiteral("kwin_wayland"));
    if (installed.isEmpty())
        return fail(QStringLiteral("kwin_wayland is not installed (scripts/setup installs kwin-wayland)"),
                    true);
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty())
        return fail(QStringLiteral("dbus-run-session is not installed (scripts/setup installs dbus-bin)"),
                    true);
    QDir folder(m_folder.path());
    folder.mkpath(QStringLiteral("runtime"));
    folder.mkpath(QStringLiteral("config"));
    QFile::setPermissions(folder.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // KWin finds this file through XDG_CONFIG_HOME, set below. A layout of "us" gives the line
    // LayoutList=us.
    QFile keyboard(folder.filePath(QStringLiteral("config/kxkbrc")));
    if (!keyboard.open(QIODevice::WriteOnly) ||
        keyboard.write("[Layout]\nUse=true\nLayoutList=" + layout.toUtf8() + "\n") < 0)
        return fail(QStringLiteral("could not write KWin's keyboard settings"));
    // Flushes the buffered text to disk; KWin could otherwise read an empty file.
    keyboard.close();
    const QString copy = folder.filePath(QStringLiteral("kwin_wayland"));
    // The copy keeps the permission bits, so it can be executed, but not extended attributes such
    // as file capabilities.
    if (!QFile::copy(installed, copy))
        return fail(QStringLiteral("could not copy kwin_wayland"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.busAddress());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("HOME"), m_folder.path());
    // The variable is removed in the other case because one inherited from the test's own
    // environment would switch the checks off unasked.
    if (trustClients)
        env.insert(QStringLiteral("KWIN_WAYLAND_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
    else
        env.remove(QStringLiteral("KWIN_WAYLAND_NO_PERMISSION_CHECKS"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    m_kwin.setProcessEnvironment(env);
    m_kwin.setStandardInputFile(QProcess::nullDevice());
    m_kwin.setStandardOutputFile(folder.filePath(QStringLiteral("kwin.log")));
    m_kwin.setStandardErrorFile(folder.filePath(QStringLiteral("kwin.log")), QIODevice::Append);
    m_kwin.start(copy, {QStringLiteral("--virtual"), QStringLiteral("--width"), QStringLiteral("1280"),
                        QStringLiteral("--height"), QStringLiteral("800"), QStringLiteral("--socket"),
                        QStringLiteral("kwin-test"), QStringLiteral("--no-lockscreen")});
    if (!m_kwin.waitForStarted(startTimeoutMs))
        return fail(QStringLiteral("kwin did not start: ") + m_kwin.errorString());
    // The last part has to match the --socket argument, which KWin resolves against
    // XDG_RUNTIME_DIR.
    const QString socket = folder.filePath(QStringLiteral("runtime/kwin-test"));
    QDeadlineTimer deadline(startTimeoutMs);
    // A KWin that exits early ends the wait at once, and the tail of its log becomes the failure
    // text.
    while (!deadline.hasExpired() && m_kwin.state() == QProcess::Running) {
        if (QFile::exists(socket)) {
            m_socket = socket;
            return true;
        }
        QThread::msleep(20);
    }
    QFile log(folder.filePath(QStringLiteral("kwin.log")));
    log.open(QIODevice::ReadOnly);
    return fail(QStringLiteral("kwin did not come up: ") + QString::fromLocal8Bit(log.readAll().right(2000)));
}

// Leaves the session bus as env has it; only the display, runtime folder and GTK backend are
// redirected.
QProcessEnvironment TestKWin::environment(QProcessEnvironment env) const
{
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QDir(m_folder.path()).filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    return env;
}

// Acts on the whole process and is not undone, so it belongs before the process opens its Wayland
// display.
void TestKWin::applyToThisProcess() const
{
    qunsetenv("DISPLAY");
    qputenv("WAYLAND_DISPLAY", QFile::encodeName(m_socket));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(QDir(m_folder.path()).filePath(QStringLiteral("runtime"))));
}
