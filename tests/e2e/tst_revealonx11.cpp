#include "agents/hub/SessionRevealer.h"
#include "platform/Desktop.h"
#include "platform/linux/LinuxDesktop.h"
#include "tests/support/TestDesktop.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A terminal emulator of our own on the test's X server: the probe X client's window, whose process has a
// shell under it with a pseudo terminal as its controlling terminal. The shell starts in the background,
// in a session of its own, and the probe then takes the starting shell's place (and pid).
struct ProbeTerminal {
    QProcess process;
    QString device;
    int master = -1;
    QTemporaryDir dir;
    QString shellPidFile = dir.filePath(QStringLiteral("shell.pid"));

    ProbeTerminal(const TestDesktop& desktop, const QString& probe,
                  const QString& windowClass = QStringLiteral("PallisorTerm"))
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return;
        device = QString::fromLatin1(::ptsname(master));
        process.setProcessEnvironment(desktop.environment());
        const QString script =
            QStringLiteral("setsid sh -c 'echo $$ > %2; exec sleep 600 <> %1 >&0 2>&0' & exec \"$0\" "
                           "window --class %3 --instance pallisorterm --title shell")
                .arg(device, shellPidFile, windowClass);
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, probe});
    }
    bool waitReady()
    {
        return QTest::qWaitFor(
                   [&] {
                       return process.readAllStandardOutput().contains("ready") ||
                              process.state() == QProcess::NotRunning;
                   },
                   30000) &&
               process.state() == QProcess::Running;
    }
    ~ProbeTerminal()
    {
        process.kill();
        process.waitForFinished();
        QFile pidFile(shellPidFile);
        if (pidFile.open(QIODevice::ReadOnly))
            if (const qint64 shell = pidFile.readAll().trimmed().toLongLong(); shell > 1)
                ::kill(pid_t(shell), SIGKILL);
        if (master >= 0)
            ::close(master);
    }
};

} // namespace

// Revealing a terminal session on a real X server: the window whose process owns the session's terminal
// comes to the front through the window manager.
class TestRevealOnX11 : public QObject {
    Q_OBJECT

    // An editor's desktop entry that takes folders (%F), its program writing down what it was given.
    QTemporaryDir m_xdg;
    QString editorLog() const { return m_xdg.filePath(QStringLiteral("editor.log")); }

private Q_SLOTS:
    void initTestCase()
    {
        const QString script = m_xdg.filePath(QStringLiteral("editor.sh"));
        QVERIFY(
            TestFiles::put(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + editorLog().toUtf8() + "'\n"));
        QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(
            TestFiles::put(m_xdg.filePath(QStringLiteral("data/applications/org.example.Editor.desktop")),
                           "[Desktop Entry]\nType=Application\nName=Fake Editor\nStartupWMClass=FakeEdit\n"
                           "Exec=" +
                               script.toUtf8() + " %F\n"));
        qputenv("XDG_DATA_HOME", m_xdg.filePath(QStringLiteral("data")).toUtf8());
    }

    // The host is an editor, known by the window that shows the session's terminal or by the terminal
    // program the agent saw: the editor opens the session's folder.
    void anEditorComesWithTheProjectFolder_data()
    {
        QTest::addColumn<bool>("byTerminal");
        QTest::newRow("the editor's own terminal") << true;
        QTest::newRow("TERM_PROGRAM") << false;
    }
    void anEditorComesWithTheProjectFolder()
    {
        QFETCH(bool, byTerminal);
        TestDesktop desktop(TestDesktop::windowManager | TestDesktop::sessionBus);
        if (!desktop.ok()) {
            if (desktop.missingProgram())
                QSKIP(qPrintable(desktop.failure()));
            QFAIL(qPrintable(desktop.failure()));
        }
        desktop.applyToThisProcess();
        QFile::remove(editorLog());
        ProbeTerminal editor(desktop, TestDesktop::helperPath(QStringLiteral("x11-probe")),
                             QStringLiteral("FakeEdit"));
        QVERIFY2(editor.waitReady(), "the editor's window never appeared");
        LinuxDesktop real;
        const QString project = m_xdg.filePath(QStringLiteral("my project"));
        QVERIFY(QDir().mkpath(project));
        SessionHost host{std::nullopt, std::nullopt, std::nullopt, std::nullopt, project, false};
        // Mapped is not yet listed: the window manager adds the window to its list a moment later.
        QTRY_COMPARE_WITH_TIMEOUT(real.workspace().applicationOfProcess(qint32(editor.process.processId())),
                                  std::optional(QStringLiteral("org.example.Editor")), 20000);
        if (byTerminal)
            host.tty = editor.device;
        else
            host.termProgram = QStringLiteral("fakeedit");
        SessionRevealer revealer(real.workspace());
        std::optional<std::pair<bool, QString>> answer;
        revealer.reveal(host, [&](bool shown, QString text) { answer = {shown, text}; });
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 20000);
        QCOMPARE(*answer,
                 std::make_pair(true, QStringLiteral("Brought Fake Editor forward with the project.")));
        QTRY_COMPARE_WITH_TIMEOUT(TestFiles::contents(editorLog()), project.toUtf8() + "\n", 20000);
    }

    void theTerminalWindowComesToTheFront()
    {
        TestDesktop desktop(TestDesktop::windowManager | TestDesktop::sessionBus);
        if (!desktop.ok()) {
            if (desktop.missingProgram())
                QSKIP(qPrintable(desktop.failure()));
            QFAIL(qPrintable(desktop.failure()));
        }
        desktop.applyToThisProcess();
        ProbeWindow other(desktop, QStringLiteral("Other"), QStringLiteral("other"),
                          QStringLiteral("in front"));
        QVERIFY(other.waitReady());
        ProbeTerminal terminal(desktop, TestDesktop::helperPath(QStringLiteral("x11-probe")));
        QVERIFY2(terminal.waitReady(), "the terminal's window never appeared");
        LinuxDesktop real;
        const auto frontmostPid = [&] {
            return qint64(real.workspace().frontmost().value_or(Workspace::RunningApp{}).pid);
        };
        QVERIFY(other.bringToFront(frontmostPid));

        SessionRevealer revealer(real.workspace());
        std::optional<std::pair<bool, QString>> answer;
        revealer.reveal(
            SessionHost{std::nullopt, std::nullopt, terminal.device, std::nullopt, std::nullopt, false},
            [&](bool shown, QString message) {
                answer = {shown, message};
            });
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 20000);
        QCOMPARE(*answer, std::make_pair(true, QStringLiteral("Brought the Terminal tab forward.")));
        QTRY_COMPARE_WITH_TIMEOUT(frontmostPid(), terminal.process.processId(), 20000);
    }

    // A terminal that draws several windows from one process: the window whose title names the session's
    // folder is the session's; when no title tells, a window comes forward but the answer claims only the
    // application, not the tab.
    void ofSeveralWindowsTheOneNamingTheFolder_data()
    {
        QTest::addColumn<QString>("folder"); // under the home folder; empty: the host has none
        QTest::addColumn<bool>("second");    // whether the second window is the one to come forward
        QTest::addColumn<QString>("message");
        const QString tab = QStringLiteral("Brought the Terminal tab forward.");
        QTest::newRow("the title names the folder") << QStringLiteral("work/beta") << true << tab;
        QTest::newRow("no folder known")
            << QString() << false << QStringLiteral("Brought PallisorTerm forward.");
        QTest::newRow("no title names it")
            << QStringLiteral("work/gamma") << false << QStringLiteral("Brought PallisorTerm forward.");
    }
    void ofSeveralWindowsTheOneNamingTheFolder()
    {
        QFETCH(QString, folder);
        QFETCH(bool, second);
        QFETCH(QString, message);
        TestDesktop desktop(TestDesktop::windowManager | TestDesktop::sessionBus);
        if (!desktop.ok()) {
            if (desktop.missingProgram())
                QSKIP(qPrintable(desktop.failure()));
            QFAIL(qPrintable(desktop.failure()));
        }
        desktop.applyToThisProcess();
        ProbeTerminal terminal(desktop, TestDesktop::helperPath(QStringLiteral("x11-probe")));
        QVERIFY2(terminal.waitReady(), "the terminal's window never appeared");
        terminal.process.write("title me@host: ~/work/alpha\n");
        // The same terminal process's second window, showing another folder.
        ProbeWindow other(desktop, QStringLiteral("PallisorTerm"), QStringLiteral("pallisorterm"),
                          QStringLiteral("me@host: ~/work/beta"), terminal.process.processId());
        QVERIFY(other.waitReady());
        ProbeWindow elsewhere(desktop, QStringLiteral("Other"), QStringLiteral("other"),
                              QStringLiteral("in front"));
        QVERIFY(elsewhere.waitReady());
        LinuxDesktop real;
        const auto activeWindow = [&] {
            QByteArray out;
            desktop.run(QStringLiteral("xprop"),
                        {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")}, &out);
            return out;
        };
        QVERIFY(elsewhere.bringToFront(
            [&] { return qint64(real.workspace().frontmost().value_or(Workspace::RunningApp{}).pid); }));

        SessionHost host{std::nullopt, std::nullopt, terminal.device, std::nullopt, std::nullopt, false};
        if (!folder.isEmpty())
            host.cwd = QDir::homePath() + QLatin1Char('/') + folder;
        SessionRevealer revealer(real.workspace());
        std::optional<std::pair<bool, QString>> answer;
        revealer.reveal(host, [&](bool shown, QString text) { answer = {shown, text}; });
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 20000);
        QCOMPARE(*answer, std::make_pair(true, message));
        if (second) {
            const QByteArray id = QByteArray::number(other.windowID(), 16);
            QTRY_VERIFY_WITH_TIMEOUT(activeWindow().contains("0x" + id), 20000);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(real.workspace().frontmost().value_or(Workspace::RunningApp{}).pid,
                                      qint32(terminal.process.processId()), 20000);
            QVERIFY(!activeWindow().contains("0x" + QByteArray::number(other.windowID(), 16)));
        }
    }
};

QTEST_GUILESS_MAIN(TestRevealOnX11)
#include "tst_revealonx11.moc"
