// Recording a new shortcut on a real X11 desktop: Xvfb with openbox, the accessibility bus and the Qt menu
// fixture in front, the bridge on its Linux desktop. The phone records; the panel takes the key (given to
// it as the X server hands it over, keycode included); the layout names the key, the menu search names the
// fixture's item; after the save the fixture is in front again, and pressing the new key on the phone types
// the shortcut into it through XTest, which triggers the item.
#include "platform/linux/LinuxDesktop.h"
#include "tests/e2e/RunningBridge.h"
#include "tests/support/AccessibilityDesktop.h"
#include "tests/support/PanelKeys.h"
#include "ui/ShortcutRecorderPanel.h"

#include <QTest>

namespace {

const QStringList burst{"profile.definitions", "bridge.health", "mac.context", "rules.list"};
constexpr quint32 xK = 37 + 8; // X keycode: the key position (evdev) + 8

QList<ShortcutStatus> statuses(const TestPhone& phone)
{
    QList<ShortcutStatus> found;
    for (qsizetype index = burst.size(); index < qsizetype(phone.frames().size()); ++index)
        if (const auto message = phone.messageAt(index); message && message->as<ShortcutStatus>())
            found.append(*message->as<ShortcutStatus>());
    return found;
}

} // namespace

class TestShortcutRoadOnX11 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void recordsAShortcutThatTriggersTheMenuItem()
    {
        AccessibilityDesktop bus;
        if (bus.missingProgram())
            QSKIP(qPrintable(bus.error()));
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        PrivateHome home;
        bus.useInThisProcess();
        MenuFixture fixture(bus);
        QVERIFY(fixture.isValid());
        LinuxDesktop desktop;
        QTRY_COMPARE_WITH_TIMEOUT(desktop.workspace().frontmost().value_or(Workspace::RunningApp{}).pid,
                                  qint32(fixture.pid()), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(
            desktop.accessibility().element(desktop.accessibility().application(qint32(fixture.pid())),
                                            AxAttribute::menuBar) != nullptr,
            5000);
        Desktop::install(&desktop);
        auto uninstall = qScopeGuard([] { Desktop::install(nullptr); });

        ShortcutRecorderPanel panel;
        RunningBridge bridge;
        bridge.recorderPanel = &panel;
        QVERIFY(bridge.start());
        const auto invite = bridge.controller->makeInvite();
        QVERIFY(invite);
        TestPhone phone(bridge.clock,
                        TestPhone::Identity{TextCodecs::uuidText(TextCodecs::randomUuid()), "Deck", {}});
        QVERIFY(phone.pair(invite->port, invite->certSHA256, invite->token));
        QVERIFY(phone.waitForFrames(burst.size()));

        const ShortcutRequest request{TextCodecs::randomUuid(), QStringLiteral("dev")};
        phone.sendMessage(PhoneMessage::shortcutRecord(request));
        QVERIFY(QTest::qWaitFor([&] { return statuses(phone).size() == 1; }, 5000));
        QCOMPARE(statuses(phone).at(0).state, ShortcutStatus::State::listening);

        pressKeyIn(panel.window(), xK, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(QTest::qWaitFor([&] { return statuses(phone).size() == 3; }, 10000));
        QCOMPARE(statuses(phone).at(1).display, std::optional<QString>(QStringLiteral("⇧⌘K")));
        QCOMPARE(statuses(phone).at(2).title, std::optional<QString>(QStringLiteral("Export")));

        phone.sendMessage(PhoneMessage::shortcutSave(request));
        QVERIFY(QTest::qWaitFor([&] { return statuses(phone).size() == 4; }, 5000));
        const ShortcutStatus saved = statuses(phone).at(3);
        QCOMPARE(saved.state, ShortcutStatus::State::saved);
        QVERIFY(saved.actionID);
        QTRY_COMPARE_WITH_TIMEOUT(desktop.workspace().frontmost().value_or(Workspace::RunningApp{}).pid,
                                  qint32(fixture.pid()), 5000);

        const qsizetype seen = qsizetype(phone.frames().size());
        phone.sendMessage(
            PhoneMessage::actionInvoke(ActionInvoke{TextCodecs::randomUuid(), *saved.actionID}));
        QVERIFY(phone.waitForFrameType(QStringLiteral("action.result"), seen));
        QVERIFY(fixture.waitForPressed(QStringLiteral("Export")));
    }
};

QTEST_MAIN(TestShortcutRoadOnX11)
#include "tst_shortcutroadonx11.moc"
