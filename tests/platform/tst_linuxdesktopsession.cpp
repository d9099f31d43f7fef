/*
 * Runs LinuxDesktopSession against a private session bus and checks the answer it gives, the calls
 * that reached the fixture and the arguments that reached loginctl. init makes a fresh desktop,
 * bus connection and PATH for each test row, and cleanup takes them down again. A test first puts
 * its services and stub in place, then makes the session, and sends the request through answerOf,
 * which turns the callback into a return value and a count of calls. An empty answer means
 * success, and a text is the error shown to the user.
 */
#include "base/SystemProcessRunner.h"
#include "platform/linux/LinuxDesktopSession.h"
#include "tests/platform/SessionServiceFixture.h"
#include "tests/support/TestFiles.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Locking the screen and starting an area screenshot on a test desktop's own session bus: the fixture's
// screen saver and screenshot portal, a loginctl stub first on PATH, and each of them missing or silent.
class LinuxDesktopSessionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDesktop> m_desktop;
    // Optional because a QDBusConnection can't be made without a bus, and there is none before
    // init.
    std::optional<QDBusConnection> m_bus;
    // Numbers the connection names. Qt hands back the existing connection when a name is used
    // again, so a repeated name could lead to the bus of an earlier desktop.
    int m_connections = 0;
    // The PATH from before the first test, which cleanup puts back after init has narrowed it.
    QByteArray m_path;
    QTemporaryDir m_bin;

    // Calls start and waits for its answer, which must come once and on the loop.
    static std::optional<QString> answerOf(const std::function<void(DesktopSession::Done)>& start, int* calls)
    {
        // Shared with the callback and not plain locals, as an answer may still arrive after the
        // wait has timed out and this function has returned.
        auto answer = std::make_shared<std::optional<QString>>();
        auto count = std::make_shared<int>(0);
        start([answer, count](std::optional<QString> error) {
            ++*count;
            *answer = std::move(error);
        });
        *calls = *count;
        if (*calls != 0)
            return *answer;
        (void)QTest::qWaitFor([&] { return *count > 0; }, 10000);
        // Leaves time for a second answer, which would make the count 2 and fail the caller's
        // check.
        QTest::qWait(50);
        *calls = *count;
        // No answer within 10 seconds also returns nullopt, just like success. Only the count, 0
        // instead of 1, tells them apart, so callers have to compare it as well.
        return *answer;
    }

    QString loginctlLog() const { return m_bin.filePath(QStringLiteral("loginctl.log")); }
    // Writes a loginctl that logs its arguments, one line for each call, and then runs body, which
    // decides the error output and the exit status. The shell is named by its full path and the
    // bodies use only its built-in commands, so the stub works although PATH holds nothing else.
    void writeLoginctl(const QByteArray& body)
    {
        const QString stub = m_bin.filePath(QStringLiteral("loginctl"));
        QVERIFY(TestFiles::put(stub, "#!/bin/sh\necho \"$@\" >> '" + loginctlLog().toUtf8() + "'\n" + body));
        // Without the execute permission the stub would not be started as a program.
        QVERIFY(QFile::setPermissions(stub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QString loggedLoginctl() const { return QString::fromUtf8(TestFiles::contents(loginctlLog())).trimmed(); }

private Q_SLOTS:
    void initTestCase() { m_path = qgetenv("PATH"); }
    void init()
    {
        // The desktop is started while PATH is still complete; it is narrowed to the stub folder
        // only at the end.
        m_desktop = std::make_unique<TestDesktop>(TestDesktop::sessionBus);
        if (m_desktop->missingProgram())
            QSKIP(qPrintable(m_desktop->failure()));
        QVERIFY2(m_desktop->ok(), qPrintable(m_desktop->failure()));
        m_bus = QDBusConnection::connectToBus(m_desktop->busAddress(),
                                              QStringLiteral("session-test-%1").arg(++m_connections));
        QVERIFY(m_bus->isConnected());
        // Only the stubs are found on PATH (the fixture is started by its full path).
        QFile::remove(m_bin.filePath(QStringLiteral("loginctl")));
        // m_bin outlives the single test, so a stub or log left from the row before would count
        // for this one.
        QFile::remove(loginctlLog());
        qputenv("PATH", m_bin.path().toLocal8Bit());
    }
    void cleanup()
    {
        qputenv("PATH", m_path);
        // The name is needed to close the connection, so this comes before the reset, and both
        // come before the desktop and its bus go away.
        if (m_bus)
            QDBusConnection::disconnectFromBus(m_bus->name());
        m_bus.reset();
        m_desktop.reset();
    }

    void locksThroughTheScreenSaver()
    {
        // This stub would succeed too, so the empty log at the end is what shows that the screen
        // saver alone was asked.
        writeLoginctl("exit 0\n");
        SessionServiceFixture screenSaver(*m_desktop, {QStringLiteral("screensaver")});
        QVERIFY(screenSaver.waitReady());
        LinuxDesktopSession session(SystemProcessRunner::shared(), *m_bus);
        int calls = 0;
        const auto error = answerOf([&](auto done) { session.lockScreen(done); }, &calls);
        QCOMPARE(calls, 1);
        QCOMPARE(error, std::nullopt);
        QCOMPARE(screenSaver.calls(), QStringList{"Lock"});
        QCOMPARE(loggedLoginctl(), QString());
    }

    void locksThroughLoginctlWithoutAScreenSaver_data()
    {
        QTest::addColumn<bool>("silentScreenSaver");
        QTest::addColumn<QByteArray>("loginctl"); // empty: none on PATH
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::addColumn<QString>("ran");
        QTest::newRow("no screen saver")
            << false << QByteArray("exit 0\n") << std::optional<QString>() << "lock-session";
        QTest::newRow("a screen saver that never answers")
            << true << QByteArray("exit 0\n") << std::optional<QString>() << "lock-session";
        // The error is a fixed opening followed by what loginctl wrote to its error output,
        // without the line end.
        QTest::newRow("loginctl refuses")
            << false << QByteArray("echo 'Failed to issue method call: No session' >&2\nexit 1\n")
            << std::optional<QString>("Couldn't lock the screen: Failed to issue method call: No session")
            << "lock-session";
        // With no error output to quote, the exit status stands in for it: "exit 3" gives "status
        // 3".
        QTest::newRow("loginctl fails silently")
            << false << QByteArray("exit 3\n")
            << std::optional<QString>("Couldn't lock the screen: loginctl ended with status 3")
            << "lock-session";
        // An empty body means no stub is written, and as PATH holds only the stub folder, no real
        // loginctl is found either.
        QTest::newRow("no loginctl either")
            << false << QByteArray()
            << std::optional<QString>(
                   "Couldn't lock the screen: the session has no screen saver and there is no loginctl.")
            << QString();
    }
    void locksThroughLoginctlWithoutAScreenSaver()
    {
        QFETCH(bool, silentScreenSaver);
        QFETCH(QByteArray, loginctl);
        QFETCH(std::optional<QString>, expected);
        QFETCH(QString, ran);
        if (!loginctl.isEmpty())
            writeLoginctl(loginctl);
        // Held outside the if, so that the frozen service stays on the bus until the test ends.
        std::unique_ptr<SessionServiceFixture> screenSaver;
        if (silentScreenSaver) {
            screenSaver = std::make_unique<SessionServiceFixture>(*m_desktop, QStringList{"screensaver"});
            QVERIFY(screenSaver->waitReady());
            // Frozen only after waitReady, so the service has its place on the bus and the call
            // goes out but gets no reply. That differs from the rows where nobody offers the
            // service.
            screenSaver->freeze();
        }
        // Gives 200 ms instead of the default, so a silent service is given up long before the 10
        // seconds that answerOf waits.
        LinuxDesktopSession session(SystemProcessRunner::shared(), *m_bus, std::chrono::milliseconds(200));
        int calls = 0;
        const auto error = answerOf([&](auto done) { session.lockScreen(done); }, &calls);
        QCOMPARE(calls, 1);
        QCOMPARE(error, expected);
        QCOMPARE(loggedLoginctl(), ran);
    }

    void startsTheInteractiveScreenshotPortal()
    {
        SessionServiceFixture portal(*m_desktop, {QStringLiteral("portal")});
        QVERIFY(portal.waitReady());
        LinuxDesktopSession session(SystemProcessRunner::shared(), *m_bus);
        int calls = 0;
        const auto error = answerOf([&](auto done) { session.startAreaScreenshot(done); }, &calls);
        QCOMPARE(calls, 1);
        QCOMPARE(error, std::nullopt);
        // The interactive option is part of the check, as it is what lets the user choose the
        // area.
        QCOMPARE(portal.calls(), QStringList{"Screenshot interactive=true"});
    }

    // Once the user has taken the picture, the portal's request answers with it, and it is opened for
    // marking up; a capture the user cancelled opens nothing. The phone's answer came before either.
    void theTakenPictureIsOpenedForMarkingUp_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QList<QUrl>>("opened");
        QTest::newRow("taken") << "file:///tmp/Screenshot.png"
                               << QList<QUrl>{QUrl("file:///tmp/Screenshot.png")};
        // The request itself still succeeds in this row and the next; only the list of opened
        // pictures stays empty. An address that is not a local file is dropped in the same way as
        // a cancelled capture.
        QTest::newRow("cancelled") << "cancel" << QList<QUrl>{};
        QTest::newRow("not a file") << "https://example.org/shot.png" << QList<QUrl>{};
    }
    void theTakenPictureIsOpenedForMarkingUp()
    {
        QFETCH(QString, answer);
        QFETCH(QList<QUrl>, opened);
        SessionServiceFixture portal(*m_desktop, {QStringLiteral("portal"), answer});
        QVERIFY(portal.waitReady());
        LinuxDesktopSession session(SystemProcessRunner::shared(), *m_bus);
        QList<QUrl> pictures;
        // Takes the place of the real opener, so the test records the picture and starts no
        // program.
        session.setOpenPicture([&](const QUrl& picture) { pictures.append(picture); });
        int calls = 0;
        QCOMPARE(answerOf([&](auto done) { session.startAreaScreenshot(done); }, &calls), std::nullopt);
        QCOMPARE(calls, 1);
        // Nothing announces that no picture will come, so the loop runs for 600 ms and the list
        // has to be empty still. When one is expected, the wait ends as soon as it arrives.
        if (opened.isEmpty())
            QTest::qWait(600);
        else
            QTRY_COMPARE_WITH_TIMEOUT(pictures.size(), 1, 10000);
        // Compares the addresses and not just their number.
        QCOMPARE(pictures, opened);
    }

    void aScreenshotWithoutAPortalSaysWhy_data()
    {
        QTest::addColumn<bool>("silentPortal");
        QTest::addColumn<QString>("expected");
        // Unlike locking, a screenshot has no second way, so a missing portal and a silent one
        // both end in an error, each with its own text.
        QTest::newRow("no portal") << false << "the desktop has no screenshot portal";
        QTest::newRow("a portal that never answers") << true << "the screenshot portal did not answer";
    }
    void aScreenshotWithoutAPortalSaysWhy()
    {
        QFETCH(bool, silentPortal);
        QFETCH(QString, expected);
        std::unique_ptr<SessionServiceFixture> portal;
        if (silentPortal) {
            portal = std::make_unique<SessionServiceFixture>(*m_desktop, QStringList{"portal"});
            QVERIFY(portal->waitReady());
            portal->freeze();
        }
        LinuxDesktopSession session(SystemProcessRunner::shared(), *m_bus, std::chrono::milliseconds(200));
        int calls = 0;
        const auto error = answerOf([&](auto done) { session.startAreaScreenshot(done); }, &calls);
        QCOMPARE(calls, 1);
        QCOMPARE(error, std::optional<QString>(expected));
    }

    void noSessionBus()
    {
        writeLoginctl("exit 0\n");
        // Nothing listens at this path, so connectToBus returns a connection that is not
        // connected.
        const QDBusConnection gone = QDBusConnection::connectToBus(
            QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("session-test-gone"));
        LinuxDesktopSession session(SystemProcessRunner::shared(), gone);
        int calls = 0;
        auto error = answerOf([&](auto done) { session.startAreaScreenshot(done); }, &calls);
        QCOMPARE(calls, 1);
        QCOMPARE(error, std::optional<QString>("there is no session bus"));
        // The same session can still lock the screen: without a bus the screen saver can't be
        // asked, and loginctl does it.
        error = answerOf([&](auto done) { session.lockScreen(done); }, &calls);
        QCOMPARE(calls, 1);
        QCOMPARE(error, std::nullopt);
        QCOMPARE(loggedLoginctl(), QStringLiteral("lock-session"));
        // Qt keeps a named connection until it is told to drop it, and cleanup only knows the one
        // in m_bus.
        QDBusConnection::disconnectFromBus(QStringLiteral("session-test-gone"));
    }
};

// A core application is enough: it provides the event loop that the D-Bus replies and the waits
// need.
QTEST_GUILESS_MAIN(LinuxDesktopSessionTest)
#include "tst_linuxdesktopsession.moc"
