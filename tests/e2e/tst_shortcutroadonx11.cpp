// Recording a new shortcut on a real X11 desktop: Xvfb with openbox, the accessibility bus and the Qt menu
// fixture in front, the bridge on its Linux desktop. The phone records; the panel takes the key (given to
// it as the X server hands it over, keycode included); the layout names the key, the menu search names the
// fixture's item; after the save the fixture is in front again, and pressing the new key on the phone types
// the shortcut into it through XTest, which triggers the item.
#include "platform/MacKeys.h"
#include "platform/linux/LinuxDesktop.h"
#include "tests/e2e/BridgeProcess.h"
#include "tests/e2e/RunningBridge.h"
#include "tests/support/AccessibilityDesktop.h"
#include "tests/support/PanelKeys.h"
#include "ui/widgets/ShortcutRecorderPanel.h"

#include <QTest>

namespace {

constexpr quint32 xK = 37 + 8; // X keycode: the key position (evdev) + 8

} // namespace

class TestShortcutRoadOnX11 : public QObject {
    Q_OBJECT

    qint32 frontmostPid() const
    {
        return m_desktop->workspace().frontmost().value_or(Workspace::RunningApp{}).pid;
    }

    // Asks only when the fixture is not in front already: an activation that changes nothing can't be seen
    // to have been handled, and one still on its way would take the focus back from the panel later.
    bool bringFixtureToFront()
    {
        if (frontmostPid() == qint32(m_fixture->pid()))
            return true;
        m_fixture->raise();
        return QTest::qWaitFor([this] { return frontmostPid() == qint32(m_fixture->pid()); }, 5000);
    }

    // One desktop for the whole test: the process's session bus connection is made once.
    std::unique_ptr<AccessibilityDesktop> m_bus;
    std::unique_ptr<MenuFixture> m_fixture;
    std::unique_ptr<LinuxDesktop> m_desktop;

private Q_SLOTS:
    void initTestCase()
    {
        m_bus = std::make_unique<AccessibilityDesktop>();
        if (m_bus->missingProgram())
            QSKIP(qPrintable(m_bus->error()));
        QVERIFY2(m_bus->isValid(), qPrintable(m_bus->error()));
        m_bus->useInThisProcess();
        m_fixture = std::make_unique<MenuFixture>(*m_bus);
        QVERIFY(m_fixture->isValid());
        m_desktop = std::make_unique<LinuxDesktop>();
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop->accessibility().menuBar(
                                     qint32(m_fixture->pid()), std::chrono::milliseconds(1500)) != nullptr,
                                 5000);
    }

    void cleanupTestCase()
    {
        m_desktop.reset();
        m_fixture.reset();
        m_bus.reset();
    }

    void recordsAShortcutThatTriggersTheMenuItem()
    {
        PrivateHome home;
        MenuFixture& fixture = *m_fixture;
        LinuxDesktop& desktop = *m_desktop;
        QVERIFY(bringFixtureToFront());

        ShortcutRecorderPanel panel;
        RunningBridge bridge;
        bridge.recorderPanel = &panel;
        bridge.desktop = &desktop;
        QVERIFY(bridge.start());
        const std::unique_ptr<TestPhone> paired = bridge.pairPhone("Deck");
        QVERIFY(paired);
        TestPhone& phone = *paired;

        const ShortcutRequest request{TextCodecs::randomUuid(), QStringLiteral("dev")};
        phone.sendMessage(PhoneMessage::shortcutRecord(request));
        QVERIFY(QTest::qWaitFor([&] { return received<ShortcutStatus>(phone).size() == 1; }, 5000));
        QCOMPARE(received<ShortcutStatus>(phone).at(0).state, ShortcutStatus::State::listening);

        pressKeyIn(panel.window(), xK, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(QTest::qWaitFor([&] { return received<ShortcutStatus>(phone).size() == 3; }, 10000));
        QCOMPARE(received<ShortcutStatus>(phone).at(1).display,
                 std::optional<QString>(QStringLiteral("⇧⌘K")));
        QCOMPARE(received<ShortcutStatus>(phone).at(2).title,
                 std::optional<QString>(QStringLiteral("Export")));

        phone.sendMessage(PhoneMessage::shortcutSave(request));
        QVERIFY(QTest::qWaitFor([&] { return received<ShortcutStatus>(phone).size() == 4; }, 5000));
        const ShortcutStatus saved = received<ShortcutStatus>(phone).at(3);
        QCOMPARE(saved.state, ShortcutStatus::State::saved);
        QVERIFY(saved.actionID);
        QTRY_COMPARE_WITH_TIMEOUT(frontmostPid(), qint32(fixture.pid()), 5000);

        const qsizetype seen = qsizetype(phone.frames().size());
        phone.sendMessage(
            PhoneMessage::actionInvoke(ActionInvoke{TextCodecs::randomUuid(), *saved.actionID}));
        QVERIFY(phone.waitForFrameType(QStringLiteral("action.result"), seen));
        QVERIFY(fixture.waitForPressed(QStringLiteral("Export")));
    }

    // The same road with the bridge executable: its own panel window on the display takes the keyboard,
    // and the chord is typed through XTest.
    void theExecutableRecordsAChordTypedOnTheKeyboard()
    {
        MenuFixture& fixture = *m_fixture;
        LinuxDesktop& desktop = *m_desktop;
        QVERIFY(bringFixtureToFront());
        // On the test's display, in a home of its own rather than the desktop's.
        QProcessEnvironment environment = m_bus->environment();
        environment.remove(QStringLiteral("HOME"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        BridgeProcess::Started bridge(environment);
        QVERIFY2(bridge.ok(), bridge.output());
        TestPhone phone(Clock::system());
        QVERIFY(phone.pair(bridge.invite->port, bridge.invite->certSHA256, bridge.invite->token));
        QVERIFY(phone.waitForFrames(burstWithoutAgents.size()));

        // A first start shows the bridge's setup window; the application is brought back in front.
        QVERIFY(bringFixtureToFront());
        const ShortcutRequest request{TextCodecs::randomUuid(), QStringLiteral("dev")};
        phone.sendMessage(PhoneMessage::shortcutRecord(request));
        QVERIFY(QTest::qWaitFor([&] { return received<ShortcutStatus>(phone).size() == 1; }, 5000));
        // The panel comes to the front and holds the keyboard.
        QTRY_COMPARE_WITH_TIMEOUT(frontmostPid(), qint32(bridge.process->processId()), 5000);
        QTest::qWait(200); // the grab follows the mapping
        const qsizetype pressedBefore = fixture.pressed().count(QStringLiteral("Export"));
        QVERIFY(desktop.keys().postKey(40, MacKeys::shiftFlag | MacKeys::commandFlag));
        QVERIFY2(QTest::qWaitFor([&] { return received<ShortcutStatus>(phone).size() >= 3; }, 10000),
                 qPrintable(QStringLiteral("%1 statuses, the fixture got %2")
                                .arg(received<ShortcutStatus>(phone).size())
                                .arg(fixture.pressed().join(QLatin1Char(',')))));
        QCOMPARE(received<ShortcutStatus>(phone).at(1).display,
                 std::optional<QString>(QStringLiteral("⇧⌘K")));
        QCOMPARE(received<ShortcutStatus>(phone).at(2).title,
                 std::optional<QString>(QStringLiteral("Export")));
        QCOMPARE(fixture.pressed().count(QStringLiteral("Export")),
                 pressedBefore); // the panel took the chord

        phone.sendMessage(PhoneMessage::shortcutSave(request));
        QVERIFY(QTest::qWaitFor([&] { return received<ShortcutStatus>(phone).size() >= 4; }, 5000));
        const ShortcutStatus saved = received<ShortcutStatus>(phone).at(3);
        QCOMPARE(saved.state, ShortcutStatus::State::saved);
        // The bridge asks for the fixture to come back; its setup window, still open from the first start,
        // may take the focus when the panel goes, so the test makes sure before pressing.
        QVERIFY(bringFixtureToFront());
        const qsizetype seen = qsizetype(phone.frames().size());
        phone.sendMessage(
            PhoneMessage::actionInvoke(ActionInvoke{TextCodecs::randomUuid(), *saved.actionID}));
        QVERIFY(phone.waitForFrameType(QStringLiteral("action.result"), seen));
        QTRY_COMPARE_WITH_TIMEOUT(fixture.pressed().count(QStringLiteral("Export")), pressedBefore + 1, 5000);
    }
};

QTEST_MAIN(TestShortcutRoadOnX11)
#include "tst_shortcutroadonx11.moc"
