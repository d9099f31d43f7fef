/*
 * Checks how SessionRevealer turns what is known of a session into a window brought forward, an
 * opened link or a message that says why neither happened. For terminals it builds a real pair of
 * processes on a pseudo terminal, while windows, apps and opened links live in a SimWorkspace that
 * records what was done to it. Answers come through callbacks and may arrive after the call has
 * returned, so most tests collect them in a Shown and pump events until it is filled.
 */
#include "HubFixture.h"
#include "agents/hub/SessionRevealer.h"
#include "platform/sim/SimWorkspace.h"

#include <QTest>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace HubTest;

namespace {

// The arrived flag tells an answer of "not shown" from no answer at all, which would otherwise
// look the same.
struct Shown {
    bool arrived = false;
    bool shown = false;
    QString message;
};

// The answer is shared with the callback, so one that comes after the wait has given up still
// writes to live memory. In that case the caller gets a Shown whose arrived is false.
Shown reveal(SessionRevealer& revealer, const SessionHost& host)
{
    auto answer = std::make_shared<Shown>();
    revealer.reveal(host, [answer](bool shown, QString message) { *answer = {true, shown, message}; });
    pumpUntil([&] { return answer->arrived; });
    return *answer;
}

// A terminal emulator of our own: a process that holds a pseudo terminal and, under it, a shell whose
// controlling terminal it is. Both are ended by pid when the test is done.
struct FakeTerminal {
    // Stays -1 until the fork. The destructor must not pass that on, as kill with pid -1 signals
    // every process the user may signal.
    pid_t emulator = -1;
    // Empty when the terminal could not be set up; a test must check this before it uses the rest.
    QString device;

    FakeTerminal()
    {
        // O_NOCTTY keeps the test process from taking the terminal as its own. The descriptor has
        // no close-on-exec, so the emulator still holds the master after its exec, when this
        // process has closed its copy; without any holder the terminal would hang up.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return;
        device = QString::fromLatin1(::ptsname(master));
        // Made before the forks, so the children only make system calls on data that is ready.
        const QByteArray slave = device.toLatin1();
        // Carries one byte from the shell once the terminal controls it. Without this wait a test
        // could search the process tree before the shell belongs to the device.
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        // Both children turn into this. An exec keeps pid, parent, session and controlling
        // terminal, so the tree stays as built while they sleep.
        const char* sleeper[] = {"/bin/sleep", "600", nullptr};
        emulator = ::fork();
        if (emulator == 0) {
            const pid_t shell = ::fork();
            if (shell == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL); // goes with the emulator
                ::setsid();
                // Opened after setsid, because only a session leader without a terminal can take
                // one as its controlling terminal.
                const int fd = ::open(slave.constData(), O_RDWR);
                // If either step fails no byte is written, and the parent learns of it from the
                // closed pipe.
                if (fd >= 0 && ::ioctl(fd, TIOCSCTTY, 0) == 0) [[maybe_unused]]
                    auto w = ::write(ready[1], "r", 1);
                ::close(ready[1]);
                ::execv(sleeper[0], const_cast<char* const*>(sleeper));
                ::_exit(127);
            }
            ::close(ready[1]);
            ::execv(sleeper[0], const_cast<char* const*>(sleeper));
            ::_exit(127);
        }
        ::close(ready[1]);
        // This process has closed its write end, so read returns 0 once both children have closed
        // theirs. A failed setup therefore ends with an empty device and not with an endless wait.
        char byte = 0;
        if (::read(ready[0], &byte, 1) != 1)
            device.clear();
        ::close(ready[0]);
        ::close(master);
    }
    ~FakeTerminal()
    {
        // Killing the emulator also ends the shell, which asked for a signal on its parent's
        // death. The waitpid collects the emulator, so no zombie stays in the process table for
        // later tests.
        if (emulator > 0) {
            ::kill(emulator, SIGKILL);
            ::waitpid(emulator, nullptr, 0);
        }
    }
};

} // namespace

// Where a session runs, brought forward: the terminal window found from the session's terminal device
// through the real process tree, on a simulated workspace that knows which process owns a window.
class TestRevealer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void validTTY_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("a pseudo terminal") << "/dev/pts/12" << true;
        QTest::newRow("the other spelling") << "/dev/ttys003" << true;
        QTest::newRow("a console") << "/dev/tty2" << true;
        QTest::newRow("more after the digits") << "/dev/pts/1\"; do shell script \"x" << false;
        QTest::newRow("no digits") << "/dev/pts/" << false;
        // A pattern that ends in $ would let this through, since $ also matches before a last line
        // feed.
        QTest::newRow("a line feed after the digits") << "/dev/pts/1\n" << false;
        QTest::newRow("somewhere else") << "/tmp/pts/1" << false;
    }
    void validTTY()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(SessionRevealer::validTTY(text).has_value(), valid);
    }

    void deepLink_data()
    {
        QTest::addColumn<QString>("session");
        QTest::addColumn<QString>("link");
        QTest::newRow("an app session") << "local_ab-12"
                                        << "claude://code/continue?session=local_ab-12";
        // The limit counts only what follows "local_": 64 characters pass and 65, in the next row,
        // do not.
        QTest::newRow("64 after the prefix")
            << "local_" + QString(64, 'a') << "claude://code/continue?session=local_" + QString(64, 'a');
        QTest::newRow("65 after the prefix") << "local_" + QString(65, 'a') << "";
        // Put into the link as it is, the & would start a second query item. An empty link in this
        // table means that none is made.
        QTest::newRow("a query of its own") << "local_a&x=1"
                                            << "";
        QTest::newRow("another prefix") << "remote_ab"
                                        << "";
        QTest::newRow("a line feed at the end") << "local_ab\n"
                                                << "";
    }
    void deepLink()
    {
        QFETCH(QString, session);
        QFETCH(QString, link);
        const auto made = SessionRevealer::deepLink(session);
        QCOMPARE(made ? made->toString(QUrl::FullyEncoded) : QString(), link);
    }

    void theTerminalWindowIsFoundByItsDevice()
    {
        FakeTerminal terminal;
        if (terminal.device.isEmpty())
            QSKIP("No pseudo terminal could be made here");
        const QList<qint64> chain = SessionRevealer::processesOfTerminal(terminal.device);
        QVERIFY(chain.size() >= 2);
        // An index above 0 says two things at once: the emulator was found, as a miss gives -1,
        // and it is not the first entry.
        QVERIFY(chain.indexOf(terminal.emulator) > 0); // above the shell it runs
        SimWorkspace workspace;
        // The window belongs to the emulator's pid, not to the shell's, so the revealer has to
        // climb from the device's processes to find it.
        workspace.addApp({Workspace::RunningApp{QStringLiteral("x-terminal"), QStringLiteral("Terminal"),
                                                qint32(terminal.emulator)},
                          QStringLiteral("shell"), std::nullopt, std::nullopt});
        SessionRevealer revealer(workspace);
        const Shown shown = reveal(revealer, SessionHost{std::nullopt, std::nullopt, terminal.device,
                                                         std::nullopt, std::nullopt, false});
        QVERIFY(shown.shown);
        QCOMPARE(shown.message, QStringLiteral("Brought the Terminal tab forward."));
        // Checks both the request made to the workspace and its effect, the app now in front.
        QCOMPARE(workspace.activations.last(), qint32(terminal.emulator));
        QCOMPARE(workspace.frontmost()->pid, qint32(terminal.emulator));
    }

    void otherHosts_data()
    {
        QTest::addColumn<QString>("tty");
        QTest::addColumn<QString>("appSession");
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<bool>("claudeInstalled");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("opened");
        // The link opens although no Claude app was added: the simulated workspace takes a scheme
        // it was not told to refuse.
        QTest::newRow("the Claude app's session")
            << ""
            << "local_abc" << true << false << true << "Opened the session in the Claude app."
            << "claude://code/continue?session=local_abc";
        // The space makes the id unfit for a link, so the revealer falls back on bringing the app
        // itself forward and opens no address.
        QTest::newRow("a bad app session, the app installed")
            << ""
            << "local_a b" << true << true << true
            << "Brought the Claude app forward. Open the session from its list."
            << "";
        QTest::newRow("a bad app session, no app, no terminal")
            << ""
            << "local_a b" << true << false << false
            << "This session runs in the background, with no window to show."
            << "";
        // Refused by its form, yet answered like a closed tab, the same as the well-formed device
        // in the next row that no process holds.
        QTest::newRow("a device that is no terminal")
            << "/dev/pts/1; rm -rf ~"
            << "" << false << false << false << "That Terminal tab is closed."
            << "";
        QTest::newRow("a terminal nobody holds")
            << "/dev/pts/987654"
            << "" << false << false << false << "That Terminal tab is closed."
            << "";
        QTest::newRow("nothing known")
            << ""
            << "" << false << false << false << "This session runs in the background, with no window to show."
            << "";
    }
    void otherHosts()
    {
        QFETCH(QString, tty);
        QFETCH(QString, appSession);
        QFETCH(bool, desktop);
        QFETCH(bool, claudeInstalled);
        QFETCH(bool, shown);
        QFETCH(QString, message);
        QFETCH(QString, opened);
        SimWorkspace workspace;
        if (claudeInstalled)
            workspace.addApp({Workspace::RunningApp{QStringLiteral("com.anthropic.claudefordesktop"),
                                                    QStringLiteral("Claude"), 77},
                              std::nullopt, QStringLiteral("/usr/share/applications/claude.desktop"),
                              std::nullopt});
        SessionRevealer revealer(workspace);
        // The table writes a missing value as an empty string; the host needs it as an absent one.
        const auto optional = [](const QString& s) { return s.isEmpty() ? std::nullopt : std::optional(s); };
        const Shown answer = reveal(revealer, SessionHost{std::nullopt, std::nullopt, optional(tty),
                                                          optional(appSession), std::nullopt, desktop});
        QVERIFY(answer.arrived);
        QCOMPARE(answer.shown, shown);
        QCOMPARE(answer.message, message);
        QCOMPARE(workspace.openedURLs.isEmpty() ? QString()
                                                : workspace.openedURLs.first().toString(QUrl::FullyEncoded),
                 opened);
    }

    // The bridge makes a revealer for one request and lets it go at once; the link's refusal comes later
    // and must still fall back on the workspace the request was made on.
    void linkRefusedAfterTheRevealerIsGone()
    {
        SimWorkspace workspace;
        workspace.refusedSchemes.insert(QStringLiteral("claude"));
        workspace.addApp({Workspace::RunningApp{QStringLiteral("com.anthropic.claudefordesktop"),
                                                QStringLiteral("Claude"), 77},
                          std::nullopt, QStringLiteral("/usr/share/applications/claude.desktop"),
                          std::nullopt});
        SimWorkspace other; // what takes the first revealer's place in memory
        auto answer = std::make_shared<Shown>();
        // An optional keeps its value inside itself, so emplace builds the second revealer at the
        // address of the first. A callback that still held a pointer to the old one would then act
        // on the other workspace.
        std::optional<SessionRevealer> revealer(std::in_place, workspace);
        revealer->reveal(SessionHost{std::nullopt, std::nullopt, std::nullopt, QStringLiteral("local_abc"),
                                     std::nullopt, true},
                         [answer](bool shown, QString message) {
                             *answer = {true, shown, message};
                         });
        // Destroyed before any events are pumped, so an answer that arrives later has to do
        // without it.
        revealer.reset();
        revealer.emplace(other);
        QVERIFY(pumpUntil([&] { return answer->arrived; }));
        QVERIFY(answer->shown);
        QCOMPARE(answer->message,
                 QStringLiteral("Brought the Claude app forward. Open the session from its list."));
        // The fallback reached the workspace of the request, by the path of the app's desktop
        // file.
        QCOMPARE(workspace.openedApplications,
                 QList<QString>{QStringLiteral("/usr/share/applications/claude.desktop")});
    }

    void chatAgentsOpen()
    {
        SimWorkspace workspace;
        SessionRevealer revealer(workspace);
        const ChatAgent gemini = *ChatAgent::catalogueEntry("chat.gemini");
        Shown answer;
        // A file address is not opened; the agent's home page takes its place, as the list of
        // opened addresses shows below.
        revealer.open(gemini, QString("file:///etc/passwd"), [&](bool s, QString m) {
            answer = {true, s, m};
        });
        // Read with no event turn in between, so open must have called back before it returned.
        QCOMPARE(answer.message, QStringLiteral("Opened Gemini in your browser."));
        revealer.open(gemini, QString("https://gemini.google.com/app/t1"), [&](bool s, QString m) {
            answer = {true, s, m};
        });
        pumpUntil([&] { return workspace.openedURLs.size() == 2; });
        QCOMPARE(workspace.openedURLs,
                 (QList<QUrl>{gemini.home.address, QUrl("https://gemini.google.com/app/t1")}));
        ChatAgent dot = *ChatAgent::catalogueEntry("chat.dot");
        // The message below still says ChatGPT, so it does not take its wording from this name. No
        // app was added to the workspace, which is why nothing can be shown.
        dot.agent.name = "Dot";
        revealer.open(dot, std::nullopt, [&](bool s, QString m) { answer = {true, s, m}; });
        QVERIFY(!answer.shown);
        QCOMPARE(answer.message, QStringLiteral("ChatGPT isn't installed on this computer."));
    }
};

QTEST_GUILESS_MAIN(TestRevealer)
#include "tst_revealer.moc"
