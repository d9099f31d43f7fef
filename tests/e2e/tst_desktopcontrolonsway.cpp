#include "PhoneDeck.h"
#include "RunningBridge.h"
#include "platform/linux/LinuxDesktop.h"
#include "tests/support/TestDesktop.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestSway.h"

#include <QtTest>

namespace {

using PhoneDeck::millisUntilContext;
using PhoneDeck::press;

} // namespace

// The phone as a control deck for a Wayland desktop: a headless sway, Wayland-native probe windows that log
// their keys, the seat's keyboard with a layout of the test's choice, and the bridge controlling it all
// through its Linux desktop, driven by the test phone over TLS.
class DesktopControlOnSwayTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void controlsTheDesktop()
    {
        TestSway sway;
        if (sway.missingProgram())
            QSKIP(qPrintable(sway.failure()));
        QVERIFY2(sway.ok(), qPrintable(sway.failure()));
        PrivateHome home;
        sway.applyToThisProcess();
        PhoneDeck::ProbeEntry entry;
        QVERIFY(entry.ok());

        SeatKeyboard keyboard(sway, QStringLiteral("us"));
        QVERIFY(keyboard.waitReady());
        ProbeWindow other(sway.environment(), QStringLiteral("org.example.Other"), QStringLiteral("Second"));
        QVERIFY(other.waitReady());
        ProbeWindow probe(sway.environment(), QStringLiteral("org.example.Probe"),
                          QStringLiteral("First window"));
        QVERIFY(probe.waitReady());
        QVERIFY(sway.focus(QStringLiteral("org.example.Probe")));

        LinuxDesktop realDesktop;
        QVERIFY(PhoneDeck::waitForFront(realDesktop, QStringLiteral("org.example.Probe")));
        PhoneDeck::DeckOnDesktop deck(realDesktop);
        QVERIFY(deck.phone);
        auto& phone = deck.phone;

        // The first context names the window in front as its desktop entry says, with its title.
        const MacContext first = deck.firstContext();
        QVERIFY(PhoneDeck::namesProbe(first, QStringLiteral("First window")));
        QCOMPARE(first.activeProfileID, std::optional(QStringLiteral("probe")));
        QVERIFY(first.accessibilityGranted);

        // The focus moves: the phone hears of it, the app id standing in for an entry it has none of.
        QVERIFY(sway.focus(QStringLiteral("org.example.Other")));
        const qint64 focusMs = millisUntilContext(*phone, [](const MacContext& c) {
            return c.frontmostBundleID == QStringLiteral("org.example.Other") &&
                   c.frontmostAppName == QStringLiteral("org.example.Other") &&
                   c.tabTitle == QStringLiteral("Second");
        });
        QVERIFY(focusMs >= 0);
        QVERIFY(sway.focus(QStringLiteral("org.example.Probe")));
        QVERIFY(millisUntilContext(*phone, [](const MacContext& c) {
                    return c.frontmostBundleID == QStringLiteral("org.example.Probe");
                }) >= 0);

        // A new title of the window in front reaches the phone at the monitor's next look.
        probe.setTitle(QStringLiteral("Second tab"));
        const qint64 titleMs = millisUntilContext(
            *phone, [](const MacContext& c) { return c.tabTitle == QStringLiteral("Second tab"); });
        QVERIFY(titleMs >= 0);
        qInfo("the phone heard of a focus change after %lld ms and of a title change after %lld ms", focusMs,
              titleMs);

        // Keys reach the window in front as the same chords X11 gives.
        probe.clearKeys();
        QCOMPARE(press(*phone, QStringLiteral("probe.chord"))->status, ActionResult::Status::success);
        QVERIFY(probe.waitForKeys(6));
        QCOMPARE(probe.pressedChords(), QStringList{"Control+Shift+K"});
        QCOMPARE(probe.keys().back().press, false);
        probe.clearKeys();
        QCOMPARE(press(*phone, QStringLiteral("probe.alt"))->status, ActionResult::Status::success);
        QVERIFY(probe.waitForKeys(4));
        QCOMPARE(probe.pressedChords(), QStringList{"Alt+f"});
        probe.clearKeys();
        QCOMPARE(press(*phone, QStringLiteral("probe.sequence"))->status, ActionResult::Status::success);
        QVERIFY(probe.waitForKeys(4));
        QCOMPARE(probe.pressedChords(), (QStringList{"slash", "Return"}));
        QVERIFY(other.keys().isEmpty());

        // The seat's keyboard turns German: "z" and "y" are found on their own keys.
        QVERIFY(keyboard.switchTo(QStringLiteral("de")));
        QTest::qWait(100);
        probe.clearKeys();
        QCOMPARE(press(*phone, QStringLiteral("probe.zy"))->status, ActionResult::Status::success);
        QVERIFY(probe.waitForKeys(4));
        QCOMPARE(probe.pressedChords(), (QStringList{"z", "y"}));
        QCOMPARE(probe.keys().at(0).keycode, 21 + 8); // the key a US layout calls Y
        QCOMPARE(probe.keys().at(2).keycode, 44 + 8);
    }

    void withoutAKeyboardRoadKeysNeedPermission()
    {
        // A compositor that answers and grants nothing: keys don't fall back to an X display either.
        TestDesktop x(TestDesktop::windowManager);
        if (x.missingProgram())
            QSKIP(qPrintable(x.failure()));
        QVERIFY2(x.ok(), qPrintable(x.failure()));
        PrivateHome home;
        x.applyToThisProcess();
        QProcess compositor;
        compositor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        compositor.start(TestDesktop::helperPath(QStringLiteral("bare-compositor")), {});
        QVERIFY(compositor.waitForReadyRead(TestPhone::waitMillis));
        const QByteArray socket = compositor.readLine().trimmed();
        auto stop = qScopeGuard([&] { stopTestProcess(compositor, 2000); });
        qputenv("WAYLAND_DISPLAY", socket);
        auto unset = qScopeGuard([] { qunsetenv("WAYLAND_DISPLAY"); });
        ProbeWindow probe(x, QStringLiteral("ProbeOne"), QStringLiteral("probeone"),
                          QStringLiteral("X window"));
        QVERIFY(probe.waitReady());
        probe.activate();

        LinuxDesktop realDesktop;
        const QString refusal = PhoneDeck::refusesKeys(
            realDesktop, QStringLiteral("doesn't let other programs press keys"), probe);
        QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
    }
};

QTEST_MAIN(DesktopControlOnSwayTest)
#include "tst_desktopcontrolonsway.moc"
