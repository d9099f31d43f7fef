#include "PhoneDeck.h"
#include "RunningBridge.h"
#include "platform/linux/LinuxDesktop.h"
#include "tests/support/TestDesktop.h"
#include "tests/support/TestGnomeShell.h"

#include <QtTest>

#include <optional>

namespace {

using PhoneDeck::millisUntilContext;
using PhoneDeck::namesProbe;
using PhoneDeck::press;

// Waits until the probe has seen those chords and every key it saw has come up again. Mutter may or may not
// hand on the Shift press a new session starts with, which adds no chord.
bool typed(ProbeWindow& probe, const QStringList& chords)
{
    return QTest::qWaitFor([&] { return probe.pressedChords() == chords && !probe.keys().back().press; },
                           TestPhone::waitMillis);
}

// The key codes of the presses that typed these letters.
QList<int> keycodesOf(const ProbeWindow& probe, const QStringList& letters)
{
    QList<int> codes;
    for (const ProbeWindow::KeyEvent& key : probe.keys())
        if (key.press && letters.contains(key.keysym))
            codes.append(key.keycode);
    return codes;
}

} // namespace

// The phone as a control deck for GNOME: a headless GNOME Shell, Wayland-native probe windows, and the bridge
// typing through mutter's remote desktop interface and following the window in front through the shell's
// window list where its unsafe mode allows, else through the accessibility bus.
class DesktopControlOnGnomeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void controlsTheDesktop_data()
    {
        QTest::addColumn<bool>("unsafeMode");
        // The accessibility bus's row runs first: Qt's shared session bus, which the accessibility reads the
        // bus's address from, stays the one this process first used.
        QTest::newRow("a normal shell: the accessibility bus's active window") << false;
        QTest::newRow("the unsafe mode: the shell's window list") << true;
    }

    void controlsTheDesktop()
    {
        QFETCH(bool, unsafeMode);
        TestGnomeShell shell({.unsafeMode = unsafeMode});
        if (shell.missingProgram())
            QSKIP(qPrintable(shell.failure()));
        QVERIFY2(shell.ok(), qPrintable(shell.failure()));
        PrivateHome home;
        shell.applyToThisProcess();
        PhoneDeck::ProbeEntry entry;
        QVERIFY(entry.ok());

        ProbeWindow probe(shell.environment(), QStringLiteral("org.example.Probe"),
                          QStringLiteral("First window"));
        QVERIFY(probe.waitReady());
        LinuxDesktop realDesktop;
        QVERIFY(PhoneDeck::waitForFront(realDesktop, QStringLiteral("org.example.Probe")));
        QVERIFY(realDesktop.controlGranted());
        PhoneDeck::DeckOnDesktop deck(realDesktop);
        QVERIFY(deck.phone);
        TestPhone& phone = *deck.phone;
        const MacContext first = deck.firstContext();
        QVERIFY(namesProbe(first, QStringLiteral("First window")));
        QCOMPARE(first.activeProfileID, std::optional(QStringLiteral("probe")));
        QVERIFY(first.accessibilityGranted);

        // A new title of the window in front.
        probe.setTitle(QStringLiteral("Second tab"));
        const qint64 titleMs = millisUntilContext(
            phone, [](const MacContext& c) { return namesProbe(c, QStringLiteral("Second tab")); });
        QVERIFY(titleMs >= 0);

        // Another window comes up and takes the focus; the app id stands in for an entry it has none of. When
        // it goes, the focus comes back to the probe.
        std::optional<ProbeWindow> other;
        other.emplace(shell.environment(), QStringLiteral("org.example.Other"), QStringLiteral("Second"));
        QVERIFY(other->waitReady());
        const qint64 focusMs = millisUntilContext(phone, [](const MacContext& c) {
            return c.frontmostBundleID == QStringLiteral("org.example.Other") &&
                   c.frontmostAppName == QStringLiteral("org.example.Other") &&
                   c.tabTitle == QStringLiteral("Second");
        });
        QVERIFY(focusMs >= 0);
        other.reset();
        const qint64 backMs = millisUntilContext(
            phone, [](const MacContext& c) { return namesProbe(c, QStringLiteral("Second tab")); });
        QVERIFY(backMs >= 0);
        // A window with the bridge's own app id takes the focus: the probe stays the application in front,
        // with its title. (The accessibility bus tells the bridge's own windows by their process, which no
        // probe can stand in for.)
        if (unsafeMode) {
            const qsizetype seen = qsizetype(phone.frames().size());
            ProbeWindow own(shell.environment(), QStringLiteral("pallisor-bridge"), QStringLiteral("Bridge"));
            QVERIFY(own.waitReady());
            QTest::qWait(1000);
            for (const auto& frame : phone.framesOfType(QStringLiteral("mac.context"), seen))
                QVERIFY(namesProbe(*frame.message->payload.as<MacContext>(), QStringLiteral("Second tab")));
            QVERIFY(namesProbe(*PhoneDeck::lastContext(phone), QStringLiteral("Second tab")));
        }
        qInfo(
            "the phone heard of a title change after %lld ms, of a new window in front after %lld ms and of "
            "the probe back in front after %lld ms",
            titleMs, focusMs, backMs);

        // Keys reach the window in front as the same chords X11 gives.
        probe.clearKeys();
        QElapsedTimer firstPress;
        firstPress.start();
        QCOMPARE(press(phone, QStringLiteral("probe.chord"))->status, ActionResult::Status::success);
        const qint64 firstMs = firstPress.elapsed();
        QVERIFY2(typed(probe, {"Control+Shift+K"}), qPrintable(probe.pressedChords().join(u',')));
        probe.clearKeys();
        QElapsedTimer laterPress;
        laterPress.start();
        QCOMPARE(press(phone, QStringLiteral("probe.alt"))->status, ActionResult::Status::success);
        qInfo("the first press, which makes the remote desktop session, was answered after %lld ms, a later "
              "one "
              "after %lld ms",
              firstMs, laterPress.elapsed());
        QVERIFY2(typed(probe, {"Alt+f"}), qPrintable(probe.pressedChords().join(u',')));
        probe.clearKeys();
        QCOMPARE(press(phone, QStringLiteral("probe.sequence"))->status, ActionResult::Status::success);
        QVERIFY2(typed(probe, {"slash", "Return"}), qPrintable(probe.pressedChords().join(u',')));

        // The shell cannot bring a window forward for another program.
        QVERIFY(!realDesktop.workspace().activate(0));
    }

    void typesOnTheShellsLayout()
    {
        // The shell's input source is German: "z" and "y" are found on their own keys.
        TestGnomeShell shell({.layout = QStringLiteral("de")});
        if (shell.missingProgram())
            QSKIP(qPrintable(shell.failure()));
        QVERIFY2(shell.ok(), qPrintable(shell.failure()));
        PrivateHome home;
        shell.applyToThisProcess();
        ProbeWindow probe(shell.environment(), QStringLiteral("org.example.Probe"),
                          QStringLiteral("First window"));
        QVERIFY(probe.waitReady());
        LinuxDesktop realDesktop;
        QVERIFY(realDesktop.controlGranted());
        PhoneDeck::DeckOnDesktop deck(realDesktop);
        QVERIFY(deck.phone);
        QCOMPARE(press(*deck.phone, QStringLiteral("probe.zy"))->status, ActionResult::Status::success);
        QVERIFY2(typed(probe, {"z", "y"}), qPrintable(probe.pressedChords().join(u',')));
        // On the keys a US layout calls Y and Z.
        QCOMPARE(keycodesOf(probe, {"z", "y"}), (QList<int>{21 + 8, 44 + 8}));

        // The user makes US English the input source: the letters move back (6 is the Mac code of the key a
        // US layout calls Z).
        QVERIFY(shell.setLayout(QStringLiteral("us")));
        QTRY_VERIFY_WITH_TIMEOUT(realDesktop.layout().translate(6, false) == QStringLiteral("z"),
                                 TestPhone::waitMillis);
        probe.clearKeys();
        QCOMPARE(press(*deck.phone, QStringLiteral("probe.zy"))->status, ActionResult::Status::success);
        QVERIFY2(typed(probe, {"z", "y"}), qPrintable(probe.pressedChords().join(u',')));
        QCOMPARE(keycodesOf(probe, {"z", "y"}), (QList<int>{44 + 8, 21 + 8}));
    }

    void withoutTheRemoteDesktopKeysNeedPermission()
    {
        // A session bus that refuses mutter the remote desktop's name: the shell offers no road for keys.
        TestGnomeShell shell({.remoteDesktop = false});
        if (shell.missingProgram())
            QSKIP(qPrintable(shell.failure()));
        QVERIFY2(shell.ok(), qPrintable(shell.failure()));
        PrivateHome home;
        shell.applyToThisProcess();
        ProbeWindow probe(shell.environment(), QStringLiteral("org.example.Probe"),
                          QStringLiteral("First window"));
        QVERIFY(probe.waitReady());

        LinuxDesktop realDesktop;
        const QString refusal =
            PhoneDeck::refusesKeys(realDesktop, QStringLiteral("GNOME needs its remote desktop"), probe);
        QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
    }
};

QTEST_MAIN(DesktopControlOnGnomeTest)
#include "tst_desktopcontrolongnome.moc"
