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
        PhoneDeck::ProbeEntry entry;
        QVERIFY(entry.ok());

        ProbeWindow probe(kwin.environment(), QStringLiteral("org.example.Probe"),
                          QStringLiteral("First window"));
        QVERIFY(probe.waitReady());
        LinuxDesktop realDesktop;
        QVERIFY(PhoneDeck::waitForFront(realDesktop, QStringLiteral("org.example.Probe")));
        QVERIFY(realDesktop.controlGranted());

        PhoneDeck::DeckOnDesktop deck(realDesktop);
        QVERIFY(deck.phone);
        auto& phone = deck.phone;
        const MacContext first = deck.firstContext();
        QVERIFY(PhoneDeck::namesProbe(first, QStringLiteral("First window")));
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
        QVERIFY(PhoneDeck::waitForFront(realDesktop, QStringLiteral("org.example.Probe")));
        PhoneDeck::DeckOnDesktop deck(realDesktop);
        QVERIFY(deck.phone);
        QCOMPARE(press(*deck.phone, QStringLiteral("probe.zy"))->status, ActionResult::Status::success);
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
        const QString refusal = PhoneDeck::refusesKeys(realDesktop, QStringLiteral("KDE needs"), probe);
        QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
    }
};

QTEST_MAIN(DesktopControlOnKWinTest)
#include "tst_desktopcontrolonkwin.moc"
