// Recording a new shortcut end to end: the test phone over real TLS asks the bridge to record, the
// recorder panel (the real window) takes the keys, the menu search reads the Qt fixture's menus over the
// accessibility bus, and the phone saves the shortcut into shortcuts.json and presses it again. The
// application in front and the key events sent are the simulated desktop's.
#include "platform/MacKeys.h"
#include "tests/e2e/RunningBridge.h"
#include "tests/support/AccessibilityDesktop.h"
#include "tests/support/AtSpiTestDesktop.h"
#include "tests/support/PanelKeys.h"
#include "tests/support/TestFiles.h"
#include "ui/widgets/ShortcutRecorderPanel.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>

namespace {

// The id the simulated workspace gives the menu fixture. profileID below names the profile in each
// request; it is also the key in shortcuts.json and part of the saved action's id, "custom.dev.".
const QString fixtureID = QStringLiteral("org.example.MenuFixture");
const QString profileID = QStringLiteral("dev");
// X keycodes: the key position (evdev) + 8.
constexpr quint32 xK = 37 + 8;

} // namespace

// The bus, the menu fixture and the desktop are built once for the whole run; the home, the panel
// and the bridge are new for each test and each data row. Panel, bridge and test share one
// process, so the test reads the panel's window and the simulated desktop's records directly.
class TestShortcutRoad : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void recordsNamesSavesAndReplaysAShortcut();
    void endingsWithoutASavedShortcut_data();
    void endingsWithoutASavedShortcut();

private:
    bool waitForStatuses(TestPhone& phone, qsizetype count);

    // Up to m_desktop these live from initTestCase to cleanupTestCase, the rest from init to
    // cleanup. The bridge holds plain pointers to the panel and the desktop, so it has to go
    // before either.
    std::unique_ptr<AccessibilityDesktop> m_bus;
    std::unique_ptr<MenuFixture> m_fixture;
    std::unique_ptr<AtSpiTestDesktop> m_desktop;
    std::unique_ptr<PrivateHome> m_home;
    std::unique_ptr<ShortcutRecorderPanel> m_panel;
    std::unique_ptr<RunningBridge> m_bridge;
};

void TestShortcutRoad::initTestCase()
{
    m_bus = std::make_unique<AccessibilityDesktop>();
    // A program that isn't installed skips the run; a bus that fails for another reason fails it
    // on the next check.
    if (m_bus->missingProgram())
        QSKIP(qPrintable(m_bus->error()));
    QVERIFY2(m_bus->isValid(), qPrintable(m_bus->error()));
    // Has to come before m_desktop, whose menu reads go over this bus.
    m_bus->useInThisProcess();
    m_fixture = std::make_unique<MenuFixture>(*m_bus);
    QVERIFY(m_fixture->isValid());
    m_desktop = std::make_unique<AtSpiTestDesktop>();
    // The fixture's menu bar may reach the bus only after the fixture has started, so it is asked
    // for again for up to 5 seconds, each read given 500 ms. Without the wait the title search
    // could run before there are menus to find.
    QTRY_VERIFY_WITH_TIMEOUT(
        m_desktop->atspi.menuBar(qint32(m_fixture->pid()), std::chrono::milliseconds(500)) != nullptr, 5000);
    // The simulated app carries the fixture's real pid, which ties the app in front to the process
    // whose menus are on the bus.
    m_desktop->sim.workspaceSim.addApp({{fixtureID, QStringLiteral("Menu Fixture"), qint32(m_fixture->pid())},
                                        QStringLiteral("Fixture"),
                                        {},
                                        {}});
}

void TestShortcutRoad::cleanupTestCase()
{
    m_desktop.reset();
    m_fixture.reset();
    m_bus.reset();
}

void TestShortcutRoad::init()
{
    m_desktop->sim.workspaceSim.bringToFront(qint32(m_fixture->pid()));
    // Cleared after bringToFront, so the list a test compares holds only what happened since.
    m_desktop->sim.workspaceSim.activations.clear();
    m_home = std::make_unique<PrivateHome>();
    m_panel = std::make_unique<ShortcutRecorderPanel>();
    m_bridge = std::make_unique<RunningBridge>();
    // Both pointers are set before start(), and the unique_ptrs here keep the ownership.
    m_bridge->recorderPanel = m_panel.get();
    m_bridge->desktop = m_desktop.get();
    QVERIFY(m_bridge->start());
}

void TestShortcutRoad::cleanup()
{
    m_bridge.reset();
    m_panel.reset();
    m_home.reset();
}

// Waits for at least count statuses in total, not count new ones, and gives false on a timeout.
// The event loop runs meanwhile, which the bridge and the panel need to make progress. More
// statuses than asked for also pass, so an exact number needs its own check.
bool TestShortcutRoad::waitForStatuses(TestPhone& phone, qsizetype count)
{
    return QTest::qWaitFor([&] { return received<ShortcutStatus>(phone).size() >= count; },
                           TestPhone::waitMillis);
}

// The request's statuses arrive in a fixed order that the indexes rely on: 0 listening, 1 captured
// with the keys, 2 captured with the menu title, 3 saved.
void TestShortcutRoad::recordsNamesSavesAndReplaysAShortcut()
{
    std::unique_ptr<TestPhone> phone = m_bridge->pairPhone();
    QVERIFY(phone);
    const ShortcutRequest request{TextCodecs::randomUuid(), profileID};
    phone->sendMessage(PhoneMessage::shortcutRecord(request));
    QVERIFY(waitForStatuses(*phone, 1));
    QCOMPARE(received<ShortcutStatus>(*phone).at(0),
             (ShortcutStatus{request.requestID, ShortcutStatus::State::listening}));
    QVERIFY(m_panel->window()->isVisible());
    QCOMPARE(m_panel->window()->windowTitle(), QStringLiteral("New shortcut"));

    // Control+Shift+K on this keyboard is ⇧⌘K; the fixture's File › Export carries that shortcut.
    pressKeyIn(m_panel->window(), xK, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    // One chord brings two statuses: the keys first, then the same keys with the title the menu
    // search found.
    QVERIFY(waitForStatuses(*phone, 3));
    ShortcutStatus captured{request.requestID, ShortcutStatus::State::captured};
    captured.display = QStringLiteral("⇧⌘K");
    // Compares the whole status, so the first captured one must come without a title or symbol.
    QCOMPARE(received<ShortcutStatus>(*phone).at(1), captured);
    const ShortcutStatus titled = received<ShortcutStatus>(*phone).at(2);
    QCOMPARE(titled.state, ShortcutStatus::State::captured);
    QCOMPARE(titled.display, captured.display);
    QCOMPARE(titled.title, std::optional<QString>(QStringLiteral("Export")));
    QVERIFY(titled.symbol);

    // Marks where the save begins, so a definitions frame received earlier can't satisfy the check
    // below.
    const qsizetype framesBeforeSave = qsizetype(phone->frames().size());
    phone->sendMessage(PhoneMessage::shortcutSave(request));
    QVERIFY(waitForStatuses(*phone, 4));
    const ShortcutStatus saved = received<ShortcutStatus>(*phone).at(3);
    QCOMPARE(saved.state, ShortcutStatus::State::saved);
    QCOMPARE(saved.title, std::optional<QString>(QStringLiteral("Export")));
    QCOMPARE(saved.display, captured.display);
    QVERIFY(saved.actionID && saved.actionID->startsWith(QStringLiteral("custom.dev.")));
    QVERIFY(!m_panel->window()->isVisible());
    // Exactly one activation, the fixture's: closing the panel hands the front back to the
    // application that had it.
    QCOMPARE(m_desktop->sim.workspaceSim.activations, QList<qint32>{qint32(m_fixture->pid())});

    // The phones get the new definitions, and the shortcut is in shortcuts.json.
    QStringList typesAfterSave = phone->frameTypes().mid(framesBeforeSave);
    // There is no further wait here: the definitions must have arrived by the time the saved
    // status is seen.
    QVERIFY(typesAfterSave.contains(QStringLiteral("profile.definitions")));
    const QJsonObject stored =
        QJsonDocument::fromJson(
            TestFiles::contents(m_bridge->folder.filePath(QStringLiteral("shortcuts.json"))))
            .object();
    // The file maps a profile id to an array of actions. Text that doesn't parse gives an empty
    // object, so the size check fails before at(0) is reached.
    const QJsonArray recorded = stored.value(profileID).toArray();
    QCOMPARE(recorded.size(), 1);
    const QJsonObject action = recorded.at(0).toObject();
    QCOMPARE(action.value(QStringLiteral("id")).toString(), *saved.actionID);
    QCOMPARE(action.value(QStringLiteral("title")).toString(), QStringLiteral("Export"));
    // Comparing parsed JSON ignores the order of an object's keys, but the order of the modifiers
    // counts: shift, then command.
    QCOMPARE(
        action.value(QStringLiteral("steps")).toArray(),
        QJsonDocument::fromJson(R"([{"key": "k", "kind": "keystroke", "modifiers": ["shift", "command"]}])")
            .array());

    // Pressing the saved key on the phone sends that shortcut.
    const qsizetype framesBeforePress = qsizetype(phone->frames().size());
    m_desktop->sim.keysSim.presses.clear();
    const QUuid invocation = TextCodecs::randomUuid();
    phone->sendMessage(PhoneMessage::actionInvoke(ActionInvoke{invocation, *saved.actionID}));
    QVERIFY(phone->waitForFrameType(QStringLiteral("action.result"), framesBeforePress));
    std::optional<ActionResult> result;
    for (qsizetype index = framesBeforePress; index < qsizetype(phone->frames().size()); ++index)
        if (const auto message = phone->messageAt(index); message && message->as<ActionResult>())
            result = *message->as<ActionResult>();
    QVERIFY(result);
    QCOMPARE(result->status, ActionResult::Status::success);
    // The key changes form on the way: X keycode 45 (37 + 8) is recorded, "k" is stored, and Mac
    // key code 40 is posted, with Control turned into Command.
    QCOMPARE(m_desktop->sim.keysSim.presses,
             (QList<SimKeyPoster::Press>{{40, MacKeys::shiftFlag | MacKeys::commandFlag}}));
}

// The "how" texts must match the comparisons in the test word for word; an empty message means the
// status must carry none.
void TestShortcutRoad::endingsWithoutASavedShortcut_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<ShortcutStatus::State>("state");
    QTest::addColumn<std::optional<QString>>("message");
    QTest::newRow("the phone cancels")
        << "phone cancel" << ShortcutStatus::State::cancelled << std::optional<QString>();
    QTest::newRow("Cancel in the panel")
        << "cancel button" << ShortcutStatus::State::cancelled << std::optional<QString>();
    QTest::newRow("the panel closed")
        << "close window" << ShortcutStatus::State::cancelled << std::optional<QString>();
    QTest::newRow("saved with no keys")
        << "save" << ShortcutStatus::State::failed
        << std::optional<QString>(QStringLiteral("No keys were pressed on this computer."));
    QTest::newRow("an unknown profile")
        << "unknown profile" << ShortcutStatus::State::failed
        << std::optional<QString>(QStringLiteral("This profile isn't on this computer."));
}

void TestShortcutRoad::endingsWithoutASavedShortcut()
{
    QFETCH(QString, how);
    QFETCH(ShortcutStatus::State, state);
    QFETCH(std::optional<QString>, message);
    std::unique_ptr<TestPhone> phone = m_bridge->pairPhone();
    QVERIFY(phone);
    const ShortcutRequest request{TextCodecs::randomUuid(), how == QLatin1String("unknown profile")
                                                                ? QStringLiteral("no.such.profile")
                                                                : profileID};
    phone->sendMessage(PhoneMessage::shortcutRecord(request));
    QVERIFY(waitForStatuses(*phone, 1));
    // An unknown profile matches no branch, as it fails without a further step. The Cancel case
    // clicks the first push button findChild meets in the panel.
    if (how == QLatin1String("phone cancel"))
        phone->sendMessage(PhoneMessage::shortcutCancel(request));
    else if (how == QLatin1String("cancel button"))
        m_panel->window()->findChild<QPushButton*>()->click();
    else if (how == QLatin1String("close window"))
        m_panel->window()->close();
    else if (how == QLatin1String("save"))
        phone->sendMessage(PhoneMessage::shortcutSave(request));
    // An unknown profile is refused at once, so failed is its only status; the other rows get
    // listening and then their ending.
    const qsizetype expected = how == QLatin1String("unknown profile") ? 1 : 2;
    QVERIFY(waitForStatuses(*phone, expected));
    // Fields left unset here must be unset in the received status too, so an ending carries no
    // keys, title or action id.
    ShortcutStatus last{request.requestID, state};
    last.message = message;
    QCOMPARE(received<ShortcutStatus>(*phone).last(), last);
    QCOMPARE(received<ShortcutStatus>(*phone).size(), expected);
    QVERIFY(!m_panel->window()->isVisible());
    QVERIFY(!QFile::exists(m_bridge->folder.filePath(QStringLiteral("shortcuts.json"))));
}

QTEST_MAIN(TestShortcutRoad)
#include "tst_shortcutroad.moc"
