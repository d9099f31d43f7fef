#include "PhoneDeck.h"
#include "RunningBridge.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/LinuxDesktop.h"
#include "platform/linux/icons/ThemedIconPainter.h"
#include "tests/support/TestDesktop.h"
#include "tests/support/TestFiles.h"

#include <QImage>
#include <QtTest>

namespace {

// The user's profiles: one for the probe's application, and system actions for sound.
const char* profilesJson =
    "{\n"
    "  \"version\": 1,\n"
    "  \"profiles\": [{\n"
    "    \"id\": \"probe\", \"name\": \"Probe\", \"symbol\": \"app\", \"matchBundleIDs\": "
    "[\"org.example.Probe\"],\n"
    "    \"actions\": [\n"
    "      {\"id\": \"probe.chord\", \"title\": \"Chord\", \"symbol\": \"k\",\n"
    "       \"steps\": [{\"kind\": \"keystroke\", \"key\": \"k\", \"modifiers\": [\"command\", "
    "\"shift\"]}]},\n"
    "      {\"id\": \"probe.sequence\", \"title\": \"Sequence\", \"symbol\": \"s\",\n"
    "       \"steps\": [{\"kind\": \"keystroke\", \"key\": \"/\"}, {\"kind\": \"delay\", \"value\": "
    "\"150\"}, {\"kind\": \"keystroke\", \"key\": \"a\"}]},\n"
    "      {\"id\": \"probe.zy\", \"title\": \"ZY\", \"symbol\": \"z\",\n"
    "       \"steps\": [{\"kind\": \"keystroke\", \"key\": \"z\"}, {\"kind\": \"keystroke\", \"key\": "
    "\"y\"}]},\n"
    "      {\"id\": \"probe.url\", \"title\": \"URL\", \"symbol\": \"link\",\n"
    "       \"steps\": [{\"kind\": \"url\", \"value\": \"https://example.org/a?b=c\"}]},\n"
    "      {\"id\": \"probe.launch\", \"title\": \"Launch\", \"symbol\": \"app\",\n"
    "       \"steps\": [{\"kind\": \"launchApp\", \"value\": \"org.example.Launched\"}]},\n"
    "      {\"id\": \"probe.play\", \"title\": \"Play\", \"symbol\": \"play\",\n"
    "       \"steps\": [{\"kind\": \"builtin\", \"value\": \"media.playPause\"}]}\n"
    "    ]\n"
    "  }],\n"
    "  \"system\": [\n"
    "    {\"id\": \"system.louder\", \"title\": \"Louder\", \"symbol\": \"plus\", \"steps\": [{\"kind\": "
    "\"builtin\", \"value\": \"system.volume:+10\"}]},\n"
    "    {\"id\": \"system.quieter\", \"title\": \"Quieter\", \"symbol\": \"minus\", \"steps\": [{\"kind\": "
    "\"builtin\", \"value\": \"system.volume:-20\"}]},\n"
    "    {\"id\": \"system.mute\", \"title\": \"Mute\", \"symbol\": \"mute\", \"steps\": [{\"kind\": "
    "\"builtin\", \"value\": \"system.muteToggle\"}]}\n"
    "  ]\n"
    "}\n";

bool putScript(const QString& path, const QByteArray& content)
{
    return TestFiles::put(path, content) &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

using PhoneDeck::lastContext;
using PhoneDeck::press;
using PhoneDeck::waitForContext;

} // namespace

// The phone as a control deck for a real X11 desktop: Xvfb with openbox, a PulseAudio null sink and a
// session bus of the test's own, probe windows that log their keys, stub applications in the test's XDG
// folders, and the bridge controlling it all through its Linux desktop, driven by the test phone over TLS.
class DesktopControlTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void controlsTheDesktop()
    {
        TestDesktop desktop(TestDesktop::windowManager | TestDesktop::sessionBus | TestDesktop::sound);
        if (desktop.missingProgram())
            QSKIP(qPrintable(desktop.failure()));
        QVERIFY2(desktop.ok(), qPrintable(desktop.failure()));
        PrivateHome home;
        desktop.applyToThisProcess();

        // Applications: the probe's desktop entry (found by its window class) and one to launch, which
        // record what they were given.
        QTemporaryDir xdg;
        const QString log = xdg.filePath(QStringLiteral("opened.log"));
        QImage icon(64, 64, QImage::Format_RGBA8888);
        icon.fill(QColor(20, 120, 200, 160));
        QVERIFY(icon.save(xdg.filePath(QStringLiteral("probe.png"))));
        QVERIFY(TestFiles::put(
            xdg.filePath(QStringLiteral("data/applications/org.example.Probe.desktop")),
            "[Desktop Entry]\nType=Application\nName=Probe One\nExec=true\nStartupWMClass=ProbeOne\nIcon=" +
                xdg.filePath(QStringLiteral("probe.png")).toUtf8() + "\n"));
        QVERIFY(putScript(xdg.filePath(QStringLiteral("launched.sh")),
                          "#!/bin/sh\necho launched \"$@\" >> '" + log.toUtf8() + "'\n"));
        QVERIFY(TestFiles::put(xdg.filePath(QStringLiteral("data/applications/org.example.Launched.desktop")),
                               "[Desktop Entry]\nType=Application\nName=Launched\nExec=" +
                                   xdg.filePath(QStringLiteral("launched.sh")).toUtf8() + " --from-entry\n"));
        // The desktop's default handler of https addresses, as mimeapps.list names it.
        QVERIFY(putScript(xdg.filePath(QStringLiteral("browser.sh")),
                          "#!/bin/sh\necho browser \"$@\" >> '" + log.toUtf8() + "'\n"));
        QVERIFY(TestFiles::put(xdg.filePath(QStringLiteral("data/applications/org.example.Browser.desktop")),
                               "[Desktop Entry]\nType=Application\nName=Browser\nExec=" +
                                   xdg.filePath(QStringLiteral("browser.sh")).toUtf8() +
                                   " %u\nMimeType=x-scheme-handler/https;\n"));
        QVERIFY(
            TestFiles::put(xdg.filePath(QStringLiteral("config/mimeapps.list")),
                           "[Default Applications]\nx-scheme-handler/https=org.example.Browser.desktop\n"));
        qputenv("XDG_DATA_HOME", xdg.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_DATA_DIRS", xdg.filePath(QStringLiteral("none")).toUtf8());
        qputenv("XDG_CONFIG_HOME", xdg.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_CONFIG_DIRS", xdg.filePath(QStringLiteral("none")).toUtf8());

        QProcess player;
        player.setProcessEnvironment(desktop.environment());
        player.start(TestDesktop::helperPath(QStringLiteral("fake-mpris-player")), {});
        QVERIFY(player.waitForReadyRead(TestPhone::waitMillis));

        ProbeWindow probe(desktop, QStringLiteral("ProbeOne"), QStringLiteral("probeone"),
                          QStringLiteral("First window"));
        QVERIFY(probe.waitReady());
        ThemedIconPainter icons(&DesktopEntries::dataFolders);
        LinuxDesktop realDesktop(&icons);
        const auto frontmostPid = [&] {
            return qint64(realDesktop.workspace().frontmost().value_or(Workspace::RunningApp{}).pid);
        };
        QTRY_COMPARE_WITH_TIMEOUT(frontmostPid(), probe.pid(), TestPhone::waitMillis);
        RunningBridge bridge;
        bridge.desktop = &realDesktop;
        QVERIFY(TestFiles::put(bridge.folder.filePath(QStringLiteral("profiles.json")), profilesJson));
        QVERIFY(bridge.start());
        auto phone = bridge.pairPhone("Deck");
        QVERIFY(phone);

        // The first context names the probe's application as its desktop entry says, with its profile,
        // its icon and the sink's volume.
        const MacContext first = *phone->messageAt(2)->as<MacContext>();
        QCOMPARE(first.frontmostBundleID, std::optional(QStringLiteral("org.example.Probe")));
        QCOMPARE(first.frontmostAppName, std::optional(QStringLiteral("Probe One")));
        QCOMPARE(first.activeProfileID, std::optional(QStringLiteral("probe")));
        QVERIFY(first.accessibilityGranted);
        QImage sent;
        QVERIFY(first.appIcon && sent.loadFromData(*first.appIcon, "PNG"));
        QCOMPARE(sent.size(), QSize(256, 256));
        QVERIFY(sent.hasAlphaChannel());
        QVERIFY(first.outputVolume.has_value());

        // Another window comes to the front: the phone hears of it at once, the window class standing in
        // for an entry it has none of.
        {
            ProbeWindow other(desktop, QStringLiteral("ProbeTwo"), QStringLiteral("probetwo"),
                              QStringLiteral("Second"));
            QVERIFY(other.waitReady());
            QVERIFY(other.bringToFront(frontmostPid));
            QVERIFY(waitForContext(*phone, [](const MacContext& c) {
                return c.frontmostBundleID == QStringLiteral("ProbeTwo");
            }));
            QCOMPARE(lastContext(*phone)->frontmostAppName, std::optional(QStringLiteral("ProbeTwo")));
        }
        QVERIFY(probe.bringToFront(frontmostPid));
        QVERIFY(waitForContext(*phone, [](const MacContext& c) {
            return c.frontmostBundleID == QStringLiteral("org.example.Probe");
        }));

        // A new title of the window in front reaches the phone at the monitor's next look.
        probe.setTitle(QStringLiteral("Second tab"));
        QVERIFY(waitForContext(
            *phone, [](const MacContext& c) { return c.tabTitle == QStringLiteral("Second tab"); }));

        // Keys reach the window in front: a chord as Control+Shift, a punctuation key and a plain one in
        // order across a pause.
        QCOMPARE(press(*phone, QStringLiteral("probe.chord"))->status, ActionResult::Status::success);
        QVERIFY(probe.waitForKeys(6));
        QCOMPARE(probe.pressedChords(), QStringList{"Control+Shift+K"});
        QCOMPARE(probe.keys().back().press, false);
        probe.clearKeys();
        QCOMPARE(press(*phone, QStringLiteral("probe.sequence"))->status, ActionResult::Status::success);
        QVERIFY(probe.waitForKeys(4));
        QCOMPARE(probe.pressedChords(), (QStringList{"slash", "a"}));
        QVERIFY(probe.keys().at(2).monotonicNs - probe.keys().at(1).monotonicNs >= 150000000);

        // On a German layout "z" and "y" are found on their own keys.
        QCOMPARE(desktop.run(QStringLiteral("setxkbmap"),
                             {QStringLiteral("-display"), desktop.display(), QStringLiteral("de")}),
                 0);
        probe.clearKeys();
        QCOMPARE(press(*phone, QStringLiteral("probe.zy"))->status, ActionResult::Status::success);
        QVERIFY(probe.waitForKeys(4));
        QCOMPARE(probe.pressedChords(), (QStringList{"z", "y"}));
        QCOMPARE(probe.keys().at(0).keycode, 21 + 8); // the key a US layout calls Y
        QCOMPARE(probe.keys().at(2).keycode, 44 + 8);

        // A URL goes to the default browser, an application starts from its desktop entry.
        QCOMPARE(press(*phone, QStringLiteral("probe.url"))->status, ActionResult::Status::success);
        QCOMPARE(press(*phone, QStringLiteral("probe.launch"))->status, ActionResult::Status::success);
        QTRY_COMPARE_WITH_TIMEOUT(TestFiles::contents(log).count('\n'), 2, TestPhone::waitMillis);
        {
            QFile f(log);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(f.readAll());
            QVERIFY2(text.contains(QStringLiteral("browser https://example.org/a?b=c\n")), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("launched --from-entry\n")), qPrintable(text));
        }

        // Sound: the null sink's volume moves, the next context carries it, and mute toggles.
        QCOMPARE(desktop.run(QStringLiteral("pactl"),
                             {QStringLiteral("set-sink-volume"), desktop.sinkName(), QStringLiteral("50%")}),
                 0);
        QCOMPARE(press(*phone, QStringLiteral("system.louder"))->message,
                 std::optional(QStringLiteral("60%")));
        QCOMPARE(desktop.sinkVolumePercent(), 60);
        QVERIFY(waitForContext(
            *phone, [](const MacContext& c) { return qAbs(c.outputVolume.value_or(0) - 0.6) < 0.01; }));
        QCOMPARE(press(*phone, QStringLiteral("system.quieter"))->message,
                 std::optional(QStringLiteral("40%")));
        QCOMPARE(desktop.sinkVolumePercent(), 40);
        QCOMPARE(press(*phone, QStringLiteral("system.mute"))->message,
                 std::optional(QStringLiteral("Sound muted")));
        QCOMPARE(desktop.sinkMuted(), std::optional(true));
        QVERIFY(waitForContext(*phone, [](const MacContext& c) {
            return c.actionStates.value(QStringLiteral("system.muted"));
        }));
        QCOMPARE(press(*phone, QStringLiteral("system.mute"))->message,
                 std::optional(QStringLiteral("Sound on")));
        QCOMPARE(desktop.sinkMuted(), std::optional(false));

        // Play/pause reaches the player on the session bus.
        QCOMPARE(press(*phone, QStringLiteral("probe.play"))->status, ActionResult::Status::success);
        QByteArray said;
        QVERIFY(QTest::qWaitFor(
            [&] {
                said += player.readAllStandardOutput();
                return said.contains("PlayPause\n");
            },
            TestPhone::waitMillis));
        QCOMPARE(said.count("PlayPause"), 1);

        // An action this bridge doesn't define reaches nothing.
        probe.clearKeys();
        QCOMPARE(press(*phone, QStringLiteral("nope"))->status, ActionResult::Status::unknownAction);
        QTest::qWait(100);
        QVERIFY(probe.keys().isEmpty());

        // Every press is audited with the application in front (the log writes a moment after the answer).
        QTRY_COMPARE_WITH_TIMEOUT(bridge.folder.auditEntries(QStringLiteral("action")).size(), 11,
                                  TestPhone::waitMillis);
        const QList<JSONValue> actions = bridge.folder.auditEntries(QStringLiteral("action"));
        for (const JSONValue& entry : actions) {
            const JSONValue* front = entry[QStringLiteral("frontmostBundleID")];
            QCOMPARE(front && front->string() ? *front->string() : QString(),
                     QStringLiteral("org.example.Probe"));
        }

        player.kill();
        player.waitForFinished(2000);
    }

    void withoutADisplayKeysNeedPermission()
    {
        PrivateHome home;
        const QByteArray display = qgetenv("DISPLAY");
        qunsetenv("DISPLAY");
        auto restore = qScopeGuard([display] {
            if (!display.isEmpty())
                qputenv("DISPLAY", display);
        });
        LinuxDesktop realDesktop;
        RunningBridge bridge;
        bridge.desktop = &realDesktop;
        QVERIFY(TestFiles::put(bridge.folder.filePath(QStringLiteral("profiles.json")), profilesJson));
        QVERIFY(bridge.start());
        auto phone = bridge.pairPhone("Deck");
        QVERIFY(phone);
        QCOMPARE(phone->messageAt(2)->as<MacContext>()->accessibilityGranted, false);
        const auto result = press(*phone, QStringLiteral("probe.chord"));
        QCOMPARE(result->status, ActionResult::Status::needsPermission);
        QCOMPARE(result->message, std::optional(realDesktop.permissionMessage()));
    }
};

QTEST_MAIN(DesktopControlTest)
#include "tst_desktopcontrol.moc"
