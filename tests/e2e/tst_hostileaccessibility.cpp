// An accessible application that never answers must not hold the bridge: its menu bar's 40 items never
// say their name and its 20 windows never say their state. While the bridge presses its menu, looks for
// its project folder, reads its focused text and searches its menus for a shortcut, a probe on the main
// loop measures how late the loop runs, and an unrelated key press and a hook request are answered.
#include "PhoneDeck.h"
#include "RunningBridge.h"
#include "actions/MenuShortcutFinder.h"
#include "agents/hub/DesktopDelivery.h"
#include "protocol/PhoneMessage.h"
#include "tests/hub/HubFixture.h"
#include "tests/support/AccessibilityDesktop.h"
#include "tests/support/AtSpiTestDesktop.h"
#include "tests/support/MainLoopWatchdog.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestSteps.h"

#include <QElapsedTimer>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// The same id stands in matchBundleIDs below and in the simulated workspace entry, so the profile
// applies while that application is in front. Changing one of the three alone leaves the keys
// without their profile.
const QString hostileID = QStringLiteral("org.example.Hostile");

// The menu and builtin steps lead to the silent application through accessibility. The keystroke
// step needs no answer from it and serves as the unrelated key press.
const char* profilesJson =
    "{\"version\": 1, \"profiles\": [{\"id\": \"hostile\", \"name\": \"Hostile\", \"symbol\": \"app\", "
    "\"matchBundleIDs\": [\"org.example.Hostile\"], \"actions\": ["
    "{\"id\": \"hostile.save\", \"title\": \"Save\", \"symbol\": \"s\", "
    "\"steps\": [{\"kind\": \"menu\", \"menuPath\": [\"File\", \"Save\"]}]},"
    "{\"id\": \"hostile.git\", \"title\": \"Git\", \"symbol\": \"g\", "
    "\"steps\": [{\"kind\": \"builtin\", \"value\": \"dev.gitStatus\"}]},"
    "{\"id\": \"hostile.key\", \"title\": \"Key\", \"symbol\": \"k\", "
    "\"steps\": [{\"kind\": \"keystroke\", \"key\": \"k\", \"modifiers\": [\"command\"]}]}"
    "]}], \"system\": []}";

// The clipboard of a delivery that never gets as far as pasting.
class NoClipboard final : public DeliveryClipboard {
public:
    // Calls back at once with an empty snapshot, so a delivery asking for the clipboard isn't left
    // waiting on it.
    void take(Taken done) override { done(Snapshot()); }
    void putText(const QString&) override {}
    void restore(const Snapshot&) override {}
};

} // namespace

// The bus, the silent application and the desktop are built once and shared by the four rows,
// while each row starts and pairs a bridge of its own. A row picks one slow operation, and the
// test checks other work while that operation is still waiting.
class TestHostileAccessibility : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void theLoopIsNeverHeld_data();
    void theLoopIsNeverHeld();

private:
    // Declared in the order they are built: the application is started on the bus, and the desktop
    // then has to find that application by its process id.
    std::unique_ptr<AccessibilityDesktop> m_bus;
    std::unique_ptr<MenuFixture> m_hostile;
    std::unique_ptr<AtSpiTestDesktop> m_desktop;
    std::unique_ptr<PrivateHome> m_home;
};

void TestHostileAccessibility::initTestCase()
{
    m_bus = std::make_unique<AccessibilityDesktop>();
    if (m_bus->missingProgram())
        QSKIP(qPrintable(m_bus->error()));
    QVERIFY2(m_bus->isValid(), qPrintable(m_bus->error()));
    m_bus->useInThisProcess();
    m_hostile =
        std::make_unique<MenuFixture>(*m_bus,
                                      QStringList{QStringLiteral("--silent-menu-items"), QStringLiteral("40"),
                                                  QStringLiteral("--silent-windows"), QStringLiteral("20")},
                                      MenuFixture::Toolkit::protocol);
    QVERIFY(m_hostile->isValid());
    m_desktop = std::make_unique<AtSpiTestDesktop>();
    // Retried until the application's menu bar can be reached, at most 500 ms a try and 5 s in
    // all. Without this wait a row could fail because the application isn't up yet, not because it
    // keeps silent.
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop->atspi.menuBar(qint32(m_hostile->pid()), 500ms) != nullptr, 5000);
    // The simulated workspace entry carries the real process id of the fixture, so what the bridge
    // asks of the application in front goes to the silent process.
    m_desktop->sim.workspaceSim.addApp({{hostileID, QStringLiteral("Hostile"), qint32(m_hostile->pid())},
                                        QStringLiteral("Hostile"),
                                        {},
                                        {}});
    m_desktop->sim.workspaceSim.bringToFront(qint32(m_hostile->pid()));
    m_home = std::make_unique<PrivateHome>();
}

void TestHostileAccessibility::cleanupTestCase()
{
    // Released in reverse order of building, so nothing outlives what it was built on. Resetting
    // an empty pointer does nothing, which covers an initTestCase that stopped early.
    m_home.reset();
    m_desktop.reset();
    m_hostile.reset();
    m_bus.reset();
}

void TestHostileAccessibility::theLoopIsNeverHeld_data()
{
    // The word selects both how the operation is started and which outcome is expected. "menu" and
    // "folder" arrive as key presses from the phone; "text" and "search" are called directly in
    // this process.
    QTest::addColumn<QString>("operation");
    QTest::newRow("menu press") << "menu";
    QTest::newRow("project folder") << "folder";
    QTest::newRow("focused text") << "text";
    QTest::newRow("menu search") << "search";
}

void TestHostileAccessibility::theLoopIsNeverHeld()
{
    QFETCH(QString, operation);
    const qint32 pid = qint32(m_hostile->pid());
    RunningBridge bridge;
    bridge.desktop = m_desktop.get();
    // Written before the bridge starts, so the hostile actions are defined by the time the phone
    // presses one.
    QVERIFY(TestFiles::put(bridge.folder.filePath(QStringLiteral("profiles.json")), profilesJson));
    QVERIFY(bridge.start());
    auto phone = bridge.pairPhone();
    QVERIFY(phone);
    const QString socket = bridge.controller->hookSocketPath();

    // Started after pairing, so the work of the TLS handshake and the first messages doesn't count
    // as lateness.
    MainLoopWatchdog watchdog;
    watchdog.start();
    QElapsedTimer operationTime;
    operationTime.start();
    // An empty outcome is also the right result for "text" and "search", so a separate flag tells
    // "answered with nothing" from "not answered yet".
    std::optional<QString> outcome;
    bool answered = false;
    std::optional<QUuid> hostileInvocation;
    NoClipboard clipboard;
    LayoutMap layout(m_desktop->layout());
    DesktopDelivery delivery(
        {m_desktop->workspace(), m_desktop->keys(), m_desktop->atspi, clipboard, layout});
    if (operation == QLatin1String("menu") || operation == QLatin1String("folder")) {
        const QUuid id = TextCodecs::randomUuid();
        // Kept so that the answer can be told from that of the second key press, which travels on
        // the same connection.
        hostileInvocation = id;
        phone->sendMessage(PhoneMessage::actionInvoke(ActionInvoke{id, operation == QLatin1String("menu")
                                                                           ? QStringLiteral("hostile.save")
                                                                           : QStringLiteral("hostile.git")}));
    } else if (operation == QLatin1String("text")) {
        delivery.focusedValue(pid, [&](std::optional<QString> text) {
            outcome = text;
            answered = true;
        });
    } else {
        m_desktop->atspi.run<std::optional<MenuShortcutFinder::Match>>(
            MenuShortcutFinder::searchDeadline(), this,
            [this, pid](const AccessibilityDeadline& deadline) {
                return MenuShortcutFinder::find(m_desktop->atspi,
                                                keystrokeStep("s", {ActionStep::Modifier::command}),
                                                std::nullopt, pid, deadline);
            },
            [&](std::optional<std::optional<MenuShortcutFinder::Match>> match) {
                // The optional is double: the run may bring no result, or a result without a
                // match. Both become an empty outcome, and a title is left when a match was found.
                outcome = match && *match ? std::optional((*match)->title) : std::nullopt;
                answered = true;
            });
    }

    // Meanwhile: an unrelated key and a hook request, each answered within a second.
    QTest::qWait(200);
    QElapsedTimer meanwhile;
    meanwhile.start();
    const QUuid key = TextCodecs::randomUuid();
    phone->sendMessage(PhoneMessage::actionInvoke(ActionInvoke{key, QStringLiteral("hostile.key")}));
    const auto keyAnswer = PhoneDeck::answerTo(*phone, key, 1000);
    QVERIFY(keyAnswer);
    QCOMPARE(keyAnswer->status, ActionResult::Status::success);
    QVERIFY2(meanwhile.elapsed() < 1000, qPrintable(QString::number(meanwhile.elapsed())));
    meanwhile.restart();
    HubTest::Hook hook(socket, HubTest::hookEvent(QStringLiteral("SessionStart"), QStringLiteral("hostile-1"),
                                                  bridge.folder.path()));
    // An empty output is the expected answer; a missing one compares unequal and fails.
    QCOMPARE(hook.output(1000), std::optional<QByteArray>(""));
    QVERIFY2(meanwhile.elapsed() < 1000, qPrintable(QString::number(meanwhile.elapsed())));

    // The operation itself gives up at its deadline with the failure it has for an application that
    // does not answer.
    if (hostileInvocation) {
        const auto result = PhoneDeck::answerTo(*phone, *hostileInvocation, 5000);
        QVERIFY(result);
        QCOMPARE(result->status, ActionResult::Status::failure);
        // Stored in the same variable the callbacks fill, so the rows share one comparison below.
        outcome = result->message;
        answered = true;
    }
    QTRY_VERIFY_WITH_TIMEOUT(answered, 5000);
    // Counted from before the operation was sent, so it includes the 200 ms wait and both side
    // requests. The 3 s limit below therefore bounds more than the operation alone.
    const qint64 took = operationTime.elapsed();
    watchdog.stop();
    qInfo("%s: answered after %lld ms; the main loop was late by %lld ms at most over %d probes",
          qPrintable(operation), took, qint64(watchdog.worstLateness().count()), watchdog.ticks());
    if (operation == QLatin1String("menu"))
        QCOMPARE(outcome, std::optional(QStringLiteral("Couldn't press “File › Save” (AX -25204).")));
    else if (operation == QLatin1String("folder"))
        QCOMPARE(outcome,
                 std::optional(QStringLiteral(
                     "Open a project in your editor first, or set devProjectDirectory in config.json.")));
    else
        QCOMPARE(outcome, std::nullopt);
    QVERIFY2(took < 3000, qPrintable(QString::number(took)));
    // With few probes a low worst lateness would prove nothing, so a minimum number is required as
    // well.
    QVERIFY(watchdog.ticks() > 50);
    QVERIFY2(watchdog.worstLateness() <= 100ms,
             qPrintable(QString::number(watchdog.worstLateness().count())));
}

QTEST_GUILESS_MAIN(TestHostileAccessibility)
#include "tst_hostileaccessibility.moc"
