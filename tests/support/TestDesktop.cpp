/*
 * Starts private X, window manager, session bus and sound servers as child processes, and drives
 * helper programs that open windows and report key events. Each server's address is recorded once
 * known, and environment() turns the recorded addresses into variables for whatever is started
 * next, so the start order matters. A failed step records its reason and ends the construction,
 * while the destructor still stops what had been started. The probe windows talk over pipes in
 * lines of text: commands go in, and readiness and key events come out.
 */
#include "tests/support/TestDesktop.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <csignal>
#include <unistd.h>

namespace {

// Bounds, not pauses: a loaded machine may take a while to bring an X server and its clients up.
constexpr int startTimeoutMs = 30000;
// A server given SIGTERM on a loaded machine may need a few seconds to remove its socket; killing it
// sooner would leave the socket and lock file behind.
constexpr int stopTimeoutMs = 15000;

} // namespace

QString TestDesktop::helperPath(const QString& name)
{
    return qEnvironmentVariable("PALLISOR_BUILD_DIR") + QStringLiteral("/tests/support/") + name;
}

// The parts are bit flags. Asking for the window manager brings up the X server too, as it needs a
// display. Later parts are not tried after a failure, so the recorded reason is that of the first
// one.
TestDesktop::TestDesktop(int parts)
{
    if (!m_runtime.isValid()) {
        fail(QStringLiteral("no temporary folder"));
        return;
    }
    // A runtime directory has to be accessible to its owner alone; programs may refuse
    // XDG_RUNTIME_DIR otherwise.
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if ((parts & (x11 | windowManager)) && !startX())
        return;
    if ((parts & windowManager) && !startWindowManager())
        return;
    if ((parts & sessionBus) && !startBus())
        return;
    if ((parts & sound) && !startSound())
        return;
}

// Asks with SIGTERM first and kills after graceMs. The second wait collects the killed process, so
// a call may take up to twice graceMs.
void stopTestProcess(QProcess& process, int graceMs)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(graceMs)) {
        process.kill();
        process.waitForFinished(graceMs);
    }
}

// Call before the process starts: the modifier runs in the child between fork and exec. The child
// then leads a group whose id is its own process id, which is what stopTestProcessGroup() relies
// on.
void startInOwnProcessGroup(QProcess& process)
{
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

void stopTestProcessGroup(QProcess& process, int graceMs)
{
    if (process.state() == QProcess::NotRunning)
        return;
    // Kept in a variable because processId() returns 0 once the leader has ended, and kill() with
    // 0 would signal the caller's own group.
    const pid_t group = pid_t(process.processId());
    ::kill(-group, SIGTERM);
    process.waitForFinished(graceMs);
    // Members the leader started may outlive it; the group's id stays theirs until the last is gone.
    ::kill(-group, SIGKILL);
    process.waitForFinished(graceMs);
}

TestDesktop::~TestDesktop()
{
    // Stops in reverse order of starting, so clients such as the window manager end before the X
    // server they are connected to.
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
        stopTestProcess(**it, stopTimeoutMs);
        delete *it;
    }
}

// Returns false so that a start step can record its reason and leave in one statement.
bool TestDesktop::fail(const QString& why, bool missing)
{
    m_failure = why;
    m_missingProgram = missing;
    return false;
}

QProcess* TestDesktop::startProcess(const QString& program, const QStringList& arguments)
{
    const QString path = QStandardPaths::findExecutable(program);
    // A file that exists but isn't found as an executable is still tried, so it is reported as a
    // failed start and not as a missing program.
    if (path.isEmpty() && !QFile::exists(program)) {
        fail(program + QStringLiteral(" is not installed (scripts/setup installs it)"), true);
        return nullptr;
    }
    auto* process = new QProcess;
    // Holds the addresses known at this moment; a server started later is not in it.
    process->setProcessEnvironment(environment());
    process->setProgram(path.isEmpty() ? program : path);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    // Added before the start, so the destructor also deletes a process that failed to start.
    m_processes.append(process);
    process->start();
    if (!process->waitForStarted(startTimeoutMs)) {
        fail(program + QStringLiteral(" did not start: ") + process->errorString());
        return nullptr;
    }
    return process;
}

// Reads the first line a process prints on standard output.
static QByteArray firstLine(QProcess* process)
{
    QByteArray output;
    QDeadlineTimer deadline(startTimeoutMs);
    // Output may arrive in pieces, so reading goes on until a line break, the deadline or the end
    // of the process.
    while (!output.contains('\n') && !deadline.hasExpired() && process->state() == QProcess::Running) {
        process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        output += process->readAllStandardOutput();
    }
    return output.left(output.indexOf('\n')).trimmed();
}

bool TestDesktop::startX()
{
    // With -displayfd the server picks a free display number itself and writes it to descriptor 1
    // when it is ready for clients. Desktops running side by side therefore don't compete for a
    // number, and reading the line doubles as the wait for readiness. A reply of "99" becomes the
    // display ":99".
    QProcess* x = startProcess(QStringLiteral("Xvfb"),
                               {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                                QStringLiteral("0"), QStringLiteral("1024x768x24")});
    if (!x)
        return false;
    const QByteArray number = firstLine(x);
    bool ok = false;
    number.toInt(&ok);
    if (!ok)
        return fail(QStringLiteral("Xvfb did not report its display: ") +
                    QString::fromLocal8Bit(x->readAllStandardError()));
    m_display = QStringLiteral(":") + QString::fromLatin1(number);
    m_xServerPid = x->processId();
    return true;
}

bool TestDesktop::startWindowManager()
{
    // This is the folder environment() names as XDG_CONFIG_HOME, so openbox doesn't read the
    // user's configuration.
    QDir(m_runtime.path()).mkpath(QStringLiteral("config"));
    if (!startProcess(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")}))
        return false;
    // A started process does not yet manage windows, so the helper's exit code 0 is awaited before
    // the desktop counts as up.
    if (run(helperPath(QStringLiteral("x11-probe")), {QStringLiteral("wait-wm")}) != 0)
        return fail(QStringLiteral("openbox did not take over the display"));
    return true;
}

bool TestDesktop::startBus()
{
    // Given a directory, the daemon chooses the socket name itself, so the address to use is the
    // one it prints. Without --nofork it could detach, and the QProcess would no longer be the
    // daemon to stop.
    QProcess* bus = startProcess(QStringLiteral("dbus-daemon"),
                                 {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                  QStringLiteral("--print-address=1"),
                                  QStringLiteral("--address=unix:dir=") + m_runtime.path()});
    if (!bus)
        return false;
    m_busAddress = QString::fromLatin1(firstLine(bus));
    if (m_busAddress.isEmpty())
        return fail(QStringLiteral("dbus-daemon did not report its address"));
    return true;
}

bool TestDesktop::startSound()
{
    QDir runtime(m_runtime.path());
    runtime.mkpath(QStringLiteral("pulse-home"));
    const QString socket = runtime.filePath(QStringLiteral("pulse.sock"));
    // Set before the server starts, so that the pactl calls below reach this socket through
    // PULSE_SERVER and not the user's sound server.
    m_pulseServer = QStringLiteral("unix:") + socket;
    // With -n the default startup script is skipped, so the modules loaded at startup are the two
    // named here: the socket and a null sink that discards what is played.
    QProcess* server = startProcess(
        QStringLiteral("pulseaudio"),
        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
         QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
         QStringLiteral("--log-target=stderr"), QStringLiteral("--log-level=error"), QStringLiteral("-L"),
         QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket,
         QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=") + sinkName()});
    if (!server)
        return false;
    m_soundServerPid = server->processId();
    QDeadlineTimer deadline(startTimeoutMs);
    // The server prints no ready line, so it is polled until the null sink is the default one.
    while (!deadline.hasExpired()) {
        QByteArray output;
        if (run(QStringLiteral("pactl"), {QStringLiteral("get-default-sink")}, &output) == 0 &&
            output.trimmed() == sinkName().toUtf8())
            return true;
        // Looked up after a failed try, to tell a missing pactl, which will not change, from a
        // server that is still starting.
        if (QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty())
            return fail(QStringLiteral("pactl is not installed (scripts/setup installs it)"), true);
        QThread::msleep(20);
    }
    return fail(QStringLiteral("pulseaudio did not come up with its null sink"));
}

// Builds on the environment passed in. The display, bus and sound variables are replaced just for
// parts that have an address, so those of a part not started keep the value they came with.
QProcessEnvironment TestDesktop::environment(QProcessEnvironment env) const
{
    if (!m_display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), m_display);
    // Toolkits may prefer Wayland when this is set and would then open their windows outside the
    // test's X server.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (!m_busAddress.isEmpty())
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    if (!m_pulseServer.isEmpty())
        env.insert(QStringLiteral("PULSE_SERVER"), m_pulseServer);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_runtime.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("HOME"), m_runtime.filePath(QStringLiteral("pulse-home")));
    return env;
}

void TestDesktop::applyToThisProcess() const
{
    // Starts from an empty environment, so just the desktop's own variables are written and the
    // rest of this process's environment stays as it is.
    const QProcessEnvironment env = environment(QProcessEnvironment());
    for (const QString& key : env.keys())
        qputenv(key.toLocal8Bit().constData(), env.value(key).toLocal8Bit());
    // Needs a step of its own: removing a name from an empty environment leaves nothing for the
    // loop to apply.
    qunsetenv("WAYLAND_DISPLAY");
}

int TestDesktop::run(const QString& program, const QStringList& arguments, QByteArray* output) const
{
    return runTestProgram(program, arguments, environment(), output);
}

// Blocks until the program ends. The result is its exit code, or -1 when it could not start,
// crashed or ran past the time limit. On a timeout or failed start, output is left untouched; a
// program that exits with an error still fills it.
int runTestProgram(const QString& program, const QStringList& arguments,
                   const QProcessEnvironment& environment, QByteArray* output)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(startTimeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return -1;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

int TestDesktop::sinkVolumePercent() const
{
    QByteArray output;
    if (run(QStringLiteral("pactl"), {QStringLiteral("get-sink-volume"), sinkName()}, &output) != 0)
        return -1;
    // "Volume: front-left: 32768 /  50% / -18.06 dB,   front-right: 32768 /  50% / -18.06 dB"
    static const QRegularExpression percent(QStringLiteral("(\\d+)%"));
    int sum = 0, count = 0;
    // Reads the first line alone, which holds the channel volumes.
    for (auto it = percent.globalMatch(QString::fromUtf8(output.left(output.indexOf('\n')))); it.hasNext();) {
        sum += it.next().captured(1).toInt();
        ++count;
    }
    // The mean over the channels, rounded to nearest: 50% and 51% give (101 + 1) / 2 = 51. No
    // percentage at all gives -1, the same as a failed pactl.
    return count ? (sum + count / 2) / count : -1;
}

// Absent when pactl fails, so that a test can't mistake a failed query for an unmuted sink.
std::optional<bool> TestDesktop::sinkMuted() const
{
    QByteArray output;
    if (run(QStringLiteral("pactl"), {QStringLiteral("get-sink-mute"), sinkName()}, &output) != 0)
        return std::nullopt;
    return output.contains("yes");
}

// Returns without waiting for the window; waitReady() does that. The helper's error output goes to
// the test's own, and its standard output is kept for readLines().
ProbeWindow::ProbeWindow(const TestDesktop& desktop, const QString& className, const QString& instance,
                         const QString& title, std::optional<qint64> ownerPid)
{
    m_process.setProcessEnvironment(desktop.environment());
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] { readLines(); });
    QStringList arguments{QStringLiteral("window"),
                          QStringLiteral("--class"),
                          className,
                          QStringLiteral("--instance"),
                          instance,
                          QStringLiteral("--title"),
                          title};
    if (ownerPid)
        arguments << QStringLiteral("--pid") << QString::number(*ownerPid);
    m_process.start(TestDesktop::helperPath(QStringLiteral("x11-probe")), arguments);
}

// Runs a script in place of the X helper and reads it through the same readLines(), so the waiting
// and key methods serve both kinds of window.
ProbeWindow::ProbeWindow(const QProcessEnvironment& environment, const QString& appID, const QString& title)
{
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] { readLines(); });
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    {qEnvironmentVariable("PALLISOR_SOURCE_DIR") +
                         QStringLiteral("/tests/support/fixtures/wayland_probe.py"),
                     appID, title});
}

ProbeWindow::~ProbeWindow()
{
    if (m_process.state() != QProcess::NotRunning) {
        // Lets the helper close its window by itself, and kills it after a second without an end.
        m_process.write("quit\n");
        if (!m_process.waitForFinished(1000)) {
            m_process.kill();
            m_process.waitForFinished(1000);
        }
    }
}

void ProbeWindow::readLines()
{
    m_buffer += m_process.readAllStandardOutput();
    int end;
    // Takes complete lines and leaves a partial one in the buffer for the next call. A line "ready
    // 42" sets the window to 42; value() gives an empty word where one is missing, so a bare
    // "ready" sets it to 0.
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const QList<QByteArray> words = m_buffer.left(end).split(' ');
        m_buffer.remove(0, end + 1);
        if (words.value(0) == "ready") {
            m_ready = true;
            m_window = words.value(1).toUInt();
        } else if (auto key = keyEvent(words)) {
            m_keys.append(*key);
        }
    }
}

// A key line has at least five words, and anything shorter or starting differently is no key
// event. A number that doesn't parse reads as 0.
std::optional<ProbeWindow::KeyEvent> ProbeWindow::keyEvent(const QList<QByteArray>& words)
{
    if ((words.value(0) != "press" && words.value(0) != "release") || words.size() < 5)
        return std::nullopt;
    return KeyEvent{words[0] == "press", words[1].toInt(), words[2].toInt(), QString::fromLatin1(words[3]),
                    words[4].toLongLong()};
}

// Applies the same line format to a saved log, without a running window.
QList<ProbeWindow::KeyEvent> ProbeWindow::keysInLog(const QByteArray& log)
{
    QList<KeyEvent> keys;
    for (const QByteArray& line : log.split('\n'))
        if (auto key = keyEvent(line.split(' ')))
            keys.append(*key);
    return keys;
}

bool ProbeWindow::waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        // The readyRead connection may already have taken these bytes during the wait. Calling
        // again is harmless, as whichever call comes first empties the pipe into the shared
        // buffer.
        readLines();
    }
    // Checked once more, since the last lines may have arrived just as the time ran out or the
    // process ended.
    return done();
}

bool ProbeWindow::waitReady()
{
    return waitUntil([this] { return m_ready; }, startTimeoutMs);
}

void ProbeWindow::activate()
{
    m_process.write("activate\n");
    m_process.waitForBytesWritten(1000);
}

bool ProbeWindow::bringToFront(const std::function<qint64()>& frontmostPid, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Repeats the request about every 250 ms, as a single one may be ignored by the window
    // manager. At least one attempt is made, even with a timeout of 0. The wait runs the event
    // loop, so a frontmostPid() fed by events can change meanwhile.
    do {
        activate();
        if (QTest::qWaitFor([&] { return frontmostPid() == pid(); }, 250))
            return true;
    } while (!deadline.hasExpired());
    return false;
}

void ProbeWindow::setTitle(const QString& title)
{
    m_process.write("title " + title.toUtf8() + "\n");
    m_process.waitForBytesWritten(1000);
}

// Counts presses and releases together, modifiers included, since the window started. Ctrl+C typed
// once is four events: Control and C down, then both up.
bool ProbeWindow::waitForKeys(int count, int timeoutMs)
{
    return waitUntil([&] { return m_keys.size() >= count; }, timeoutMs);
}

QStringList ProbeWindow::pressedChords() const
{
    return pressedChords(m_keys);
}

QStringList ProbeWindow::pressedChords(const QList<KeyEvent>& keys)
{
    QStringList chords;
    for (const KeyEvent& key : keys) {
        static const QStringList modifierKeys =
            QStringLiteral(
                "Control_L Control_R Shift_L Shift_R Alt_L Alt_R Super_L Super_R Meta_L ISO_Level3_Shift")
                .split(QLatin1Char(' '));
        // Releases and the modifier keys themselves are left out; a modifier shows up as the
        // prefix of the key pressed with it.
        if (!key.press || modifierKeys.contains(key.keysym))
            continue;
        QString chord;
        // The bits are those of an X key event's state: 1 is Shift, 4 is Control and 8 is Mod1,
        // usually Alt. State 5 with keysym S gives "Control+Shift+S", the prefix order being fixed
        // whatever order the keys went down in. Other bits, such as Caps Lock or Mod4, add nothing
        // to the chord.
        if (key.state & 4)
            chord += QStringLiteral("Control+");
        if (key.state & 8)
            chord += QStringLiteral("Alt+");
        if (key.state & 1)
            chord += QStringLiteral("Shift+");
        chords.append(chord + key.keysym);
    }
    return chords;
}
