#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// A headless GNOME Shell on a virtual monitor for one test, with a session bus and a system bus of its own
// (the shell exports nothing without a system bus it may talk on), on a private runtime folder. Each of the
// three runs in a process group of its own, torn down as a whole by pid: the session bus starts the
// accessibility bus and other services on demand, and those go with it. The shell opens with its overview;
// the starter closes it through the compositor's remote desktop interface, so the first window gets the
// keyboard, and keeps that session's keyboard as the seat's (a headless seat has none of its own). The
// keyboard layout is the GSettings input source, kept in a key file of the test's own.
class TestGnomeShell {
public:
    struct Options {
        bool unsafeMode = false; // lets any program read the shell's window list (Introspect)
        QString layout = QStringLiteral("us");
        bool remoteDesktop = true; // false: the session bus refuses the compositor the remote desktop's name
    };

    explicit TestGnomeShell(const Options& options);
    TestGnomeShell() : TestGnomeShell(Options{}) {}
    ~TestGnomeShell();
    TestGnomeShell(const TestGnomeShell&) = delete;
    TestGnomeShell& operator=(const TestGnomeShell&) = delete;

    const QString& failure() const { return m_failure; }
    bool ok() const { return m_failure.isEmpty(); }
    // True when the failure is a program that isn't installed, which only a test may skip for.
    bool missingProgram() const { return m_missingProgram; }

    // The compositor's socket, as an absolute path.
    QString socket() const { return m_socket; }
    QString busAddress() const { return m_busAddress; }
    // The environment of a client of this shell (its session bus, no X server), on top of env.
    QProcessEnvironment environment(QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) const;
    void applyToThisProcess() const;
    // Makes another XKB layout the shell's input source, as the user would in the settings; false when the
    // setting could not be written.
    bool setLayout(const QString& layout) const;

private:
    bool start(const Options& options);
    bool fail(const QString& why, bool missing = false);
    bool startBus(QProcess& bus, const QStringList& arguments, QString* address);
    bool closeOverview();
    QString path(const QString& name) const;

    QString m_connectionName; // the starter's own connection to the shell's session bus
    QTemporaryDir m_folder;
    QProcess m_systemBus;
    QProcess m_sessionBus;
    QProcess m_shell;
    QString m_busAddress;
    QString m_systemBusAddress;
    QString m_socket;
    QString m_failure;
    bool m_missingProgram = false;
};
