// Recording a new shortcut on a real X11 desktop: Xvfb with openbox, the accessibility bus and the Qt menu
// fixture in front, the bridge on its Linux desktop. The phone records; the panel takes the key (given to
// it as the X server hands it over, keycode included); the layout names the key, the menu search names the
// fixture's item; after the save the fixture is in front again, and pressing the new key on the phone types
// the shortcut into it through XTest, which triggers the item.
#include "platform/MacKeys.h"
#include "platform/linux/LinuxDesktop.h"
#include "tests/e2e/RunningBridge.h"
#include "tests/support/AccessibilityDesktop.h"
#include "tests/support/PanelKeys.h"
#include "ui/ShortcutRecorderPanel.h"

#include <QProcess>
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

// The bridge executable on the test's desktop, with a data folder of its own; the pairing link it prints.
struct BridgeProcess {
    QProcess process;
    std::optional<PairingInvite> invite;

    BridgeProcess(const QProcessEnvironment& environment, const QString& dataFolder)
    {
        QProcessEnvironment env = environment;
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(qEnvironmentVariable("PALLISOR_BUILD_DIR") + QStringLiteral("/app/pallisor-bridge"),
                      {QStringLiteral("--data-dir"), dataFolder, QStringLiteral("--print-pairing"),
                       QStringLiteral("--port"), QStringLiteral("0")});
        process.closeWriteChannel();
        QByteArray out;
        const bool printed = QTest::qWaitFor(
            [&] {
                out += process.readAllStandardOutput();
                return out.contains('\n') || process.state() == QProcess::NotRunning;
            },
            10000);
        const QByteArray prefix = QByteArrayLiteral("PALLISOR_PAIRING_URL ");
        if (printed && out.startsWith(prefix))
            invite = PairingInvite::fromUrl(QString::fromUtf8(out.mid(prefix.size()).split('\n').first()));
    }
    ~BridgeProcess()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(2000);
    }
};

} // namespace

class TestShortcutRoadOnX11 : public QObject {
    Q_OBJECT

    qint32 frontmostPid() const
    {
        return m_desktop->workspace().frontmost().value_or(Workspace::RunningApp{}).pid;
    }

    bool bringFixtureToFront()
    {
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
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop->accessibility().element(
                                     m_desktop->accessibility().application(qint32(m_fixture->pid())),
                                     AxAttribute::menuBar) != nullptr,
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
        PrivateHome home;
        MenuFixture& fixture = *m_fixture;
        LinuxDesktop& desktop = *m_desktop;
        QVERIFY(bringFixtureToFront());
        TempDataFolder folder;
        QProcessEnvironment environment = m_bus->environment();
        environment.insert(QStringLiteral("HOME"), home.path());
        BridgeProcess bridge(environment, folder.path());
        QVERIFY2(bridge.invite, "the bridge printed no pairing link");
        TestPhone phone(Clock::system());
        QVERIFY(phone.pair(bridge.invite->port, bridge.invite->certSHA256, bridge.invite->token));
        QVERIFY(phone.waitForFrames(burst.size()));

        // A first start shows the bridge's setup window; the application is brought back in front.
        QVERIFY(bringFixtureToFront());
        const ShortcutRequest request{TextCodecs::randomUuid(), QStringLiteral("dev")};
        phone.sendMessage(PhoneMessage::shortcutRecord(request));
        QVERIFY(QTest::qWaitFor([&] { return statuses(phone).size() == 1; }, 5000));
        // The panel comes to the front and holds the keyboard.
        QTRY_COMPARE_WITH_TIMEOUT(frontmostPid(), qint32(bridge.process.processId()), 5000);
        QTest::qWait(200); // the grab follows the mapping
        const qsizetype pressedBefore = fixture.pressed().count(QStringLiteral("Export"));
        QVERIFY(desktop.keys().postKey(40, MacKeys::shiftFlag | MacKeys::commandFlag));
        QVERIFY2(QTest::qWaitFor([&] { return statuses(phone).size() >= 3; }, 10000),
                 qPrintable(QStringLiteral("%1 statuses, the fixture got %2")
                                .arg(statuses(phone).size())
                                .arg(fixture.pressed().join(QLatin1Char(',')))));
        QCOMPARE(statuses(phone).at(1).display, std::optional<QString>(QStringLiteral("⇧⌘K")));
        QCOMPARE(statuses(phone).at(2).title, std::optional<QString>(QStringLiteral("Export")));
        QCOMPARE(fixture.pressed().count(QStringLiteral("Export")),
                 pressedBefore); // the panel took the chord

        phone.sendMessage(PhoneMessage::shortcutSave(request));
        QVERIFY(QTest::qWaitFor([&] { return statuses(phone).size() >= 4; }, 5000));
        const ShortcutStatus saved = statuses(phone).at(3);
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
