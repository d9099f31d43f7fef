#include "PhoneDeck.h"
#include "RunningBridge.h"
#include "platform/linux/LinuxDesktop.h"
#include "tests/support/TestDesktop.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestKWin.h"

#include <QtTest>

namespace {

using PhoneDeck::press;
using PhoneDeck::waitForContext;

} // namespace

// The phone as a control deck for KDE Plasma's compositor: KWin on a virtual output, Wayland-native probe
// windows, and the bridge typing through KWin's fake input and following its window list.
class DesktopControlOnKWinTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void controlsTheDesktop()
    {
        TestKWin kwin;
        if (kwin.missingProgram())
            QSKIP(qPrintable(kwin.failure()));
        QVERIFY2(kwin.ok(), qPrintable(kwin.failure()));
        PrivateHome home;
        kwin.applyToThisProcess();
        QTemporaryDir xdg;
        QVERIFY(TestFiles::put(xdg.filePath(QStringLiteral("data/applications/org.example.Probe.desktop")),
                               "[Desktop Entry]\nType=Application\nName=Probe One\nExec=true\n"));
        qputenv("XDG_DATA_HOME", xdg.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_DATA_DIRS", xdg.filePath(QStringLiteral("none")).toUtf8());

        ProbeWindow probe(kwin.environment(), QStringLiteral("org.example.Probe"),
                          QStringLiteral("First window"));
        QVERIFY(probe.waitReady());
        LinuxDesktop realDesktop;
        QTRY_COMPARE_WITH_TIMEOUT(
            realDesktop.workspace().frontmost().value_or(Workspace::RunningApp{}).bundleID,
            std::optional(QStringLiteral("org.example.Probe")), TestPhone::waitMillis);
        QVERIFY(realDesktop.controlGranted());

        RunningBridge bridge;
        bridge.desktop = &realDesktop;
        QVERIFY(TestFiles::put(bridge.folder.filePath(QStringLiteral("profiles.json")),
                               PhoneDeck::probeProfiles));
        QVERIFY(bridge.start());
        auto phone = bridge.pairPhone("Deck");
        QVERIFY(phone);
        const MacContext first = *phone->messageAt(2)->as<MacContext>();
        QCOMPARE(first.frontmostBundleID, std::optional(QStringLiteral("org.example.Probe")));
        QCOMPARE(first.frontmostAppName, std::optional(QStringLiteral("Probe One")));
        QCOMPARE(first.tabTitle, std::optional(QStringLiteral("First window")));
        QVERIFY(first.accessibilityGranted);

        probe.setTitle(QStringLiteral("Second tab"));
        QVERIFY(waitForContext(
            *phone, [](const MacContext& c) { return c.tabTitle == QStringLiteral("Second tab"); }));

        probe.clearKeys();
        QCOMPARE(press(*phone, QStringLiteral("probe.chord"))->status, ActionResult::Status::success);
        QVERIFY(probe.waitForKeys(6));
        QCOMPARE(probe.pressedChords(), QStringList{"Control+Shift+K"});

        // Another window comes up and takes the focus; the bridge brings the first one back by its pid.
        ProbeWindow other(kwin.environment(), QStringLiteral("org.example.Other"), QStringLiteral("Second"));
        QVERIFY(other.waitReady());
        QVERIFY(waitForContext(*phone, [](const MacContext& c) {
            return c.frontmostBundleID == QStringLiteral("org.example.Other") &&
                   c.tabTitle == QStringLiteral("Second");
        }));
        QVERIFY(realDesktop.workspace().activate(qint32(probe.pid())));
        QVERIFY(waitForContext(*phone, [](const MacContext& c) {
            return c.frontmostBundleID == QStringLiteral("org.example.Probe");
        }));
    }

    void typesOnKWinsLayout()
    {
        // KWin's keyboard is German: "z" and "y" are found on their own keys.
        TestKWin kwin(true, QStringLiteral("de"));
        if (kwin.missingProgram())
            QSKIP(qPrintable(kwin.failure()));
        QVERIFY2(kwin.ok(), qPrintable(kwin.failure()));
        PrivateHome home;
        kwin.applyToThisProcess();
        ProbeWindow probe(kwin.environment(), QStringLiteral("org.example.Probe"),
                          QStringLiteral("First window"));
        QVERIFY(probe.waitReady());
        LinuxDesktop realDesktop;
        QTRY_COMPARE_WITH_TIMEOUT(
            realDesktop.workspace().frontmost().value_or(Workspace::RunningApp{}).bundleID,
            std::optional(QStringLiteral("org.example.Probe")), TestPhone::waitMillis);
        RunningBridge bridge;
        bridge.desktop = &realDesktop;
        QVERIFY(TestFiles::put(bridge.folder.filePath(QStringLiteral("profiles.json")),
                               PhoneDeck::probeProfiles));
        QVERIFY(bridge.start());
        auto phone = bridge.pairPhone("Deck");
        QVERIFY(phone);
        QCOMPARE(press(*phone, QStringLiteral("probe.zy"))->status, ActionResult::Status::success);
        QVERIFY(probe.waitForKeys(4));
        QCOMPARE(probe.pressedChords(), (QStringList{"z", "y"}));
        QCOMPARE(probe.keys().at(0).keycode, 21 + 8); // the key a US layout calls Y
        QCOMPARE(probe.keys().at(2).keycode, 44 + 8);
    }

    void withoutTheDesktopEntryKeysNeedPermission()
    {
        // KWin offers its fake input only to a program whose desktop entry names it; this test process has
        // none.
        TestKWin kwin(false);
        if (kwin.missingProgram())
            QSKIP(qPrintable(kwin.failure()));
        QVERIFY2(kwin.ok(), qPrintable(kwin.failure()));
        PrivateHome home;
        kwin.applyToThisProcess();
        ProbeWindow probe(kwin.environment(), QStringLiteral("org.example.Probe"),
                          QStringLiteral("First window"));
        QVERIFY(probe.waitReady());

        LinuxDesktop realDesktop;
        QVERIFY(!realDesktop.controlGranted());
        const QString refusal = PhoneDeck::refusesKeys(realDesktop);
        QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
        QVERIFY(realDesktop.permissionMessage().contains(QStringLiteral("KDE needs")));
        QTest::qWait(200);
        QVERIFY(probe.keys().isEmpty());
    }
};

QTEST_MAIN(DesktopControlOnKWinTest)
#include "tst_desktopcontrolonkwin.moc"
