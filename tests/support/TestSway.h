#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// A headless sway for one test, in its own process and torn down by pid: no outputs but a virtual one, no
// input devices, no XWayland, on a private runtime folder, so several suites can run side by side. Sway
// refuses to run as root, so under root it runs as a system user of its own (made on first use) in a 0700
// runtime folder owned by that user; clients connect by the socket's absolute path.
class TestSway {
public:
    // moreConfiguration: lines added to the compositor's configuration (window rules, say).
    explicit TestSway(const QByteArray& moreConfiguration = {});
    ~TestSway();
    TestSway(const TestSway&) = delete;
    TestSway& operator=(const TestSway&) = delete;

    // Empty when sway came up; else why not.
    const QString& failure() const { return m_failure; }
    bool ok() const { return m_failure.isEmpty(); }
    // True when the failure is a program that isn't installed, which only a test may skip for.
    bool missingProgram() const { return m_missingProgram; }

    // The compositor's socket, as an absolute path.
    QString socket() const { return m_socket; }
    // The environment of a client of this compositor (and of no X server), on top of env.
    QProcessEnvironment environment(QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) const;
    // Points this process at it too, for tests that drive the desktop layer in process.
    void applyToThisProcess() const;

    // Runs swaymsg with these arguments against this sway; its exit code, -1 if it failed.
    int message(const QStringList& arguments, QByteArray* output = nullptr) const;
    // Gives the keyboard focus to the window with that app id.
    bool focus(const QString& appID) const;

private:
    bool start(const QByteArray& moreConfiguration);
    bool fail(const QString& why, bool missing = false);

    QTemporaryDir m_clientRuntime; // the clients' XDG_RUNTIME_DIR
    QString m_runtime;             // sway's own, owned by the user it runs as
    QProcess m_sway;
    QString m_socket;
    QString m_ipcSocket;
    QString m_failure;
    bool m_missingProgram = false;
};

// The seat's keyboard, standing in for the user's own: a keyboard of its own in the compositor with the XKB
// layout the test names, there before any window so that windows get the keyboard focus.
class SeatKeyboard {
public:
    SeatKeyboard(const TestSway& sway, const QString& layout);
    ~SeatKeyboard();
    SeatKeyboard(const SeatKeyboard&) = delete;
    SeatKeyboard& operator=(const SeatKeyboard&) = delete;

    // Waits (at most 30 s) until the seat types with it; false when it never did.
    bool waitReady();
    // Switches it to another layout and waits until the seat types with that.
    bool switchTo(const QString& layout);
    // Types a shortcut as a person does: holds the modifier keys, taps the key, lets them go (evdev codes);
    // true once the compositor has had it all.
    bool typeChord(quint32 key, const QList<quint32>& modifiers);

private:
    QProcess m_process;
    QByteArray m_output;
};
