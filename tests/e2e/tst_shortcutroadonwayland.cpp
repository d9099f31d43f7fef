// Recording a new shortcut on Wayland compositors with the bridge executable, its windows on Qt's Wayland
// plugin by its own choice (nothing names a platform, and no X display is there): on a headless sway the
// chord is typed on the seat's keyboard, on KWin through its fake input. The panel comes to the front with
// the keyboard and takes the chord; after the save the probe window that was in front is in front again
// (on sway through the foreign toplevel's activation, on KWin by its pid). Neither has a tray host: the
// bridge carries on without one.
#include "platform/MacKeys.h"
#include "platform/linux/LinuxDesktop.h"
#include "tests/e2e/BridgeProcess.h"
#include "tests/e2e/PhoneDeck.h"
#include "tests/e2e/RunningBridge.h"
#include "tests/support/TestKWin.h"
#include "tests/support/TestSway.h"

#include <QTest>

#include <unistd.h>

namespace {

// Key positions (evdev) of K, the left Control and the left Shift; K's Mac key code.
constexpr quint32 keyK = 37;
constexpr quint32 leftControl = 29;
constexpr quint32 leftShift = 42;
constexpr quint16 macK = 40;

// The processor time the process has used, in clock ticks; -1 when it can't be read.
qint64 processorTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // After the command's closing parenthesis: the state is field 3, utime and stime fields 14 and 15.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields.at(11).toLongLong() + fields.at(12).toLongLong() : -1;
}

// Whether the process has a library of that name mapped (Qt's Wayland plugin, say).
bool loaded(qint64 pid, const QByteArray& library)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

// The executable on the compositor that environment names, from its first start (which shows the setup
// window) to a saved shortcut: bringProbeBack puts the probe in front, typeChord types Control+Shift+K.
void recordThroughThePanel(const QProcessEnvironment& compositor, LinuxDesktop& desktop, ProbeWindow& probe,
                           const std::function<bool()>& bringProbeBack,
                           const std::function<bool()>& typeChord)
{
    const auto front = [&] { return PhoneDeck::frontmostID(desktop); };
    BridgeProcess::Started bridge(compositor, {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("DISPLAY")});
    QVERIFY2(bridge.ok(), bridge.output());
    TestPhone phone(Clock::system());
    QVERIFY(phone.pair(bridge.invite->port, bridge.invite->certSHA256, bridge.invite->token));
    QVERIFY(phone.waitForFrames(burstWithoutAgents.size()));
    // A first start shows the setup window, a Wayland window with the bridge's app id.
    QTRY_COMPARE_WITH_TIMEOUT(front(), QStringLiteral("pallisor-bridge"), 10000);
    QVERIFY(bringProbeBack());
    QTRY_COMPARE_WITH_TIMEOUT(front(), QStringLiteral("org.example.Probe"), 5000);

    const ShortcutRequest request{TextCodecs::randomUuid(), QStringLiteral("dev")};
    phone.sendMessage(PhoneMessage::shortcutRecord(request));
    QVERIFY(QTest::qWaitFor([&] { return received<ShortcutStatus>(phone).size() == 1; }, 5000));
    QCOMPARE(received<ShortcutStatus>(phone).at(0).state, ShortcutStatus::State::listening);
    // The panel comes to the front with the keyboard.
    QTRY_COMPARE_WITH_TIMEOUT(front(), QStringLiteral("pallisor-bridge"), 5000);
    probe.clearKeys();
    QVERIFY(typeChord());
    QVERIFY2(QTest::qWaitFor([&] { return received<ShortcutStatus>(phone).size() >= 2; }, 10000),
             qPrintable(probe.pressedChords().join(QLatin1Char(','))));
    QCOMPARE(received<ShortcutStatus>(phone).at(1).state, ShortcutStatus::State::captured);
    QCOMPARE(received<ShortcutStatus>(phone).at(1).display, std::optional<QString>(QStringLiteral("⇧⌘K")));
    QVERIFY(probe.keys().isEmpty()); // the panel took the chord

    phone.sendMessage(PhoneMessage::shortcutSave(request));
    QVERIFY(QTest::qWaitFor(
        [&] {
            const auto statuses = received<ShortcutStatus>(phone);
            return !statuses.isEmpty() && statuses.back().state == ShortcutStatus::State::saved;
        },
        5000));
    QVERIFY(received<ShortcutStatus>(phone).back().actionID);
    QTRY_COMPARE_WITH_TIMEOUT(front(), QStringLiteral("org.example.Probe"), 5000);

    // Its windows are on Qt's Wayland plugin; with no tray host the bridge runs on and waits without
    // spinning.
    QVERIFY(loaded(bridge.process->processId(), "libqwayland"));
    QCOMPARE(bridge.process->state(), QProcess::Running);
    const qint64 before = processorTicks(bridge.process->processId());
    QTest::qWait(1000);
    const qint64 used = processorTicks(bridge.process->processId()) - before;
    QVERIFY2(before >= 0 && used < sysconf(_SC_CLK_TCK) / 2,
             qPrintable(QStringLiteral("%1 ticks in a second").arg(used)));
}

} // namespace

class TestShortcutRoadOnWayland : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void onSway()
    {
        TestSway sway;
        if (sway.missingProgram())
            QSKIP(qPrintable(sway.failure()));
        QVERIFY2(sway.ok(), qPrintable(sway.failure()));
        PrivateHome home;
        sway.applyToThisProcess();
        SeatKeyboard keyboard(sway, QStringLiteral("us"));
        QVERIFY(keyboard.waitReady());
        ProbeWindow probe(sway.environment(), QStringLiteral("org.example.Probe"), QStringLiteral("Probe"));
        QVERIFY(probe.waitReady());
        LinuxDesktop desktop;
        recordThroughThePanel(
            sway.environment(QProcessEnvironment()), desktop, probe,
            [&] { return sway.focus(QStringLiteral("org.example.Probe")); },
            [&] {
                return keyboard.typeChord(keyK, {leftControl, leftShift});
            });
    }

    void onKWin()
    {
        TestKWin kwin;
        if (kwin.missingProgram())
            QSKIP(qPrintable(kwin.failure()));
        QVERIFY2(kwin.ok(), qPrintable(kwin.failure()));
        PrivateHome home;
        kwin.applyToThisProcess();
        ProbeWindow probe(kwin.environment(), QStringLiteral("org.example.Probe"), QStringLiteral("Probe"));
        QVERIFY(probe.waitReady());
        LinuxDesktop desktop;
        QTRY_COMPARE_WITH_TIMEOUT(PhoneDeck::frontmostID(desktop), QStringLiteral("org.example.Probe"),
                                  TestPhone::waitMillis);
        recordThroughThePanel(
            kwin.environment(QProcessEnvironment()), desktop, probe,
            [&] { return desktop.workspace().activate(qint32(probe.pid())); },
            [&] { return desktop.keys().postKey(macK, MacKeys::shiftFlag | MacKeys::commandFlag); });
    }
};

QTEST_MAIN(TestShortcutRoadOnWayland)
#include "tst_shortcutroadonwayland.moc"
