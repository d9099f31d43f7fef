// Programs the bridge starts on a Wayland desktop come to the front: a headless sway that gives the new
// windows of the launched programs no focus of their own, so only the activation token the bridge asked the
// compositor for, handed to the program in its environment, brings one forward. The programs are a Qt window
// that logs the token it got, started as an application's desktop entry by a key on the test phone, and as
// the terminal a folder is opened in.
#include "PhoneDeck.h"
#include "RunningBridge.h"
#include "platform/linux/LinuxDesktop.h"
#include "tests/support/TestDesktop.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestSway.h"

#include <QtTest>

namespace {

const char* launchProfiles = R"({"version": 1, "system": [], "profiles": [{"id": "probe", "name": "Probe",
  "symbol": "app", "matchBundleIDs": ["org.example.Probe"], "actions": [
    {"id": "probe.launch", "title": "Launch", "symbol": "l",
     "steps": [{"kind": "launchApp", "value": "org.example.Launched"}]}]}]})";

// An executable script at path that runs the logging window with that app id, its output in path.out and
// its input from a pipe that stays open (it ends with the compositor, whose connection it loses at the end
// of the test).
bool putLauncher(const QString& path, const QString& appID)
{
    const QByteArray log = path.toUtf8();
    const QByteArray program =
        TestDesktop::helperPath(QStringLiteral("fixtures/wayland-launched-app")).toUtf8();
    return TestFiles::put(path, "#!/bin/sh\nmkfifo '" + log + ".in'\nexec env QT_QPA_PLATFORM=wayland '" +
                                    program + "' " + appID.toUtf8() + " > '" + log + ".out' 2>&1 <> '" + log +
                                    ".in'\n") &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The token the launched window logged under both names, once it is up; empty when it logged none, or two
// that differ.
QByteArray loggedToken(const QString& launcher)
{
    const QString log = launcher + QStringLiteral(".out");
    if (!QTest::qWaitFor([&] { return TestFiles::contents(log).contains("ready"); }, 30000))
        return {};
    const QList<QByteArray> words = TestFiles::contents(log).split('\n').value(0).split(' ');
    if (words.value(0) != "token" || words.value(1) == "-" || words.value(1) != words.value(2))
        return {};
    return words.value(1);
}

} // namespace

class TestLaunchOnSway : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void launchedProgramsComeToTheFrontWithTheirTokens()
    {
        TestSway sway("no_focus [app_id=\"^org[.]example[.]Launched\"]\n");
        if (sway.missingProgram())
            QSKIP(qPrintable(sway.failure()));
        QVERIFY2(sway.ok(), qPrintable(sway.failure()));
        PrivateHome home;
        sway.applyToThisProcess();
        QTemporaryDir xdg;
        const QString application = xdg.filePath(QStringLiteral("application"));
        QVERIFY(putLauncher(application, QStringLiteral("org.example.Launched")));
        QVERIFY(TestFiles::put(
            xdg.filePath(QStringLiteral("data/applications/org.example.Launched.desktop")),
            "[Desktop Entry]\nType=Application\nName=Launched\nExec=" + application.toUtf8() + "\n"));
        qputenv("XDG_DATA_HOME", xdg.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_DATA_DIRS", xdg.filePath(QStringLiteral("none")).toUtf8());
        const QString terminal = xdg.filePath(QStringLiteral("bin/x-terminal-emulator"));
        QVERIFY(QDir().mkpath(xdg.filePath(QStringLiteral("bin"))));
        QVERIFY(putLauncher(terminal, QStringLiteral("org.example.LaunchedTerminal")));
        qputenv("PATH", xdg.filePath(QStringLiteral("bin")).toUtf8() + ':' + qgetenv("PATH"));

        SeatKeyboard keyboard(sway, QStringLiteral("us"));
        QVERIFY(keyboard.waitReady());
        ProbeWindow probe(sway.environment(), QStringLiteral("org.example.Probe"), QStringLiteral("Probe"));
        QVERIFY(probe.waitReady());
        QVERIFY(sway.focus(QStringLiteral("org.example.Probe")));
        LinuxDesktop desktop;
        const auto front = [&] { return PhoneDeck::frontmostID(desktop); };
        QTRY_COMPARE_WITH_TIMEOUT(front(), QStringLiteral("org.example.Probe"), TestPhone::waitMillis);

        // An application a key on the phone launches through its desktop entry.
        RunningBridge bridge;
        bridge.desktop = &desktop;
        QVERIFY(TestFiles::put(bridge.folder.filePath(QStringLiteral("profiles.json")), launchProfiles));
        QVERIFY(bridge.start());
        auto phone = bridge.pairPhone("Deck");
        QVERIFY(phone);
        QCOMPARE(PhoneDeck::press(*phone, QStringLiteral("probe.launch"))->status,
                 ActionResult::Status::success);
        const QByteArray first = loggedToken(application);
        QVERIFY(!first.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(front(), QStringLiteral("org.example.Launched"), 5000);

        // A terminal opened in a folder (a session's reveal) gets a token of its own.
        QVERIFY(sway.focus(QStringLiteral("org.example.Probe")));
        QTRY_COMPARE_WITH_TIMEOUT(front(), QStringLiteral("org.example.Probe"), 5000);
        std::optional<std::optional<QString>> opened;
        desktop.workspace().openTerminal(xdg.path(), [&](std::optional<QString> error) { opened = error; });
        QTRY_VERIFY(opened.has_value());
        QCOMPARE(*opened, std::nullopt);
        const QByteArray second = loggedToken(terminal);
        QVERIFY(!second.isEmpty());
        QVERIFY(second != first);
        QTRY_COMPARE_WITH_TIMEOUT(front(), QStringLiteral("org.example.LaunchedTerminal"), 5000);
    }
};

QTEST_MAIN(TestLaunchOnSway)
#include "tst_launchonsway.moc"
