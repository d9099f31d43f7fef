#pragma once

#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

// Stops a child the test started: terminate, then kill if it is still there after graceMs.
void stopTestProcess(QProcess& process, int graceMs);
// Starts the child as the leader of a process group of its own, so everything it starts joins the group.
void startInOwnProcessGroup(QProcess& process);
// Stops such a child with its whole group: terminate them, then kill whatever is left after graceMs.
void stopTestProcessGroup(QProcess& process, int graceMs);
// Runs a program in that environment and waits for it (at most 30 s); its exit code, -1 if it failed.
int runTestProgram(const QString& program, const QStringList& arguments,
                   const QProcessEnvironment& environment, QByteArray* output = nullptr);

// A desktop of its own for one test, every piece in its own process and torn down by pid: an X server on a
// free display (Xvfb -displayfd), a window manager (openbox), a session bus (dbus-daemon) and a sound server
// with a null sink on a private runtime folder (pulseaudio). Nothing is fixed (display, socket paths), so
// several test suites can run side by side.
class TestDesktop {
public:
    enum Part { x11 = 1, windowManager = 2, sessionBus = 4, sound = 8 };

    // Starts the parts asked for; windowManager implies x11.
    explicit TestDesktop(int parts);
    ~TestDesktop();
    TestDesktop(const TestDesktop&) = delete;
    TestDesktop& operator=(const TestDesktop&) = delete;

    // Empty when everything started; else why not (a program is missing, or it did not come up).
    const QString& failure() const { return m_failure; }
    bool ok() const { return m_failure.isEmpty(); }
    // True when the failure is a program that isn't installed, which only a test may skip for.
    bool missingProgram() const { return m_missingProgram; }

    QString display() const { return m_display; }
    // The X server's process id (0 without one), for tests that check it is gone after teardown.
    qint64 xServerPid() const { return m_xServerPid; }
    QString busAddress() const { return m_busAddress; }
    QString pulseServer() const { return m_pulseServer; }
    // The sound server's process id (0 without one), for tests that stop it to see a server stall.
    qint64 soundServerPid() const { return m_soundServerPid; }
    QString runtimeFolder() const { return m_runtime.path(); }
    QString sinkName() const { return QStringLiteral("pallisor_test_sink"); }

    // The environment that reaches these pieces (DISPLAY, the bus, the sound server), on top of env.
    QProcessEnvironment environment(QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) const;
    // Points this process at them too, for tests that drive the desktop layer in process.
    void applyToThisProcess() const;

    // Runs a program against this desktop and waits for it (at most 30 s); its exit code, -1 if it failed.
    int run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr) const;
    // The null sink's volume in percent as pactl reports it (the average of its channels); -1 on failure.
    int sinkVolumePercent() const;
    std::optional<bool> sinkMuted() const;

    // The test helpers built with the tests (the probe X client, say).
    static QString helperPath(const QString& name);

private:
    QProcess* startProcess(const QString& program, const QStringList& arguments);
    bool startX();
    bool startWindowManager();
    bool startBus();
    bool startSound();
    bool fail(const QString& why, bool missing = false);

    QTemporaryDir m_runtime;
    QList<QProcess*> m_processes; // in start order; stopped in reverse
    QString m_failure;
    bool m_missingProgram = false;
    QString m_display;
    qint64 m_xServerPid = 0;
    QString m_busAddress;
    QString m_pulseServer;
    qint64 m_soundServerPid = 0;
};

// One window of the probe X client: its WM_CLASS, pid and title as given, and every key event it received. Or
// the Wayland-native probe (GTK 3) with an app id and title, which logs its keys the same way.
class ProbeWindow {
public:
    struct KeyEvent {
        bool press = true;
        int keycode = 0;
        int state = 0;
        QString keysym;
        qint64 monotonicNs = 0;
    };

    // ownerPid, when given, is the pid the window names (_NET_WM_PID) in place of the probe's own.
    ProbeWindow(const TestDesktop& desktop, const QString& className, const QString& instance,
                const QString& title, std::optional<qint64> ownerPid = std::nullopt);
    // The Wayland probe, a client of the compositor that environment names.
    ProbeWindow(const QProcessEnvironment& environment, const QString& appID, const QString& title);
    ~ProbeWindow();

    // Waits (at most 30 s) until the window is mapped; false when it never was.
    bool waitReady();
    qint64 pid() const { return m_process.processId(); }
    quint32 windowID() const { return m_window; }

    void activate();
    // Asks the window manager to bring the window to the front, and asks again every 250 ms until
    // frontmostPid() names this window's process (at most timeoutMs): a window mapped just before may
    // still be given the focus once the window manager gets to it.
    bool bringToFront(const std::function<qint64()>& frontmostPid, int timeoutMs = 20000);
    void setTitle(const QString& title);
    // Waits (at most timeoutMs) until at least count key events have arrived.
    bool waitForKeys(int count, int timeoutMs = 20000);
    const QList<KeyEvent>& keys() const { return m_keys; }
    // The presses of other keys than modifiers, as "keysym" or "Control+Shift+keysym" (modifiers from
    // the event's state).
    QStringList pressedChords() const;
    static QStringList pressedChords(const QList<KeyEvent>& keys);
    // The key events in the output of a probe the test did not start itself (one an application entry
    // ran, its output sent to a file).
    static QList<KeyEvent> keysInLog(const QByteArray& log);
    void clearKeys() { m_keys.clear(); }

private:
    void readLines();
    static std::optional<KeyEvent> keyEvent(const QList<QByteArray>& words);
    // Reads the probe's lines until done() holds, the probe ends or timeoutMs pass; then done().
    bool waitUntil(const std::function<bool()>& done, int timeoutMs);

    QProcess m_process;
    QByteArray m_buffer;
    bool m_ready = false;
    quint32 m_window = 0;
    QList<KeyEvent> m_keys;
};
