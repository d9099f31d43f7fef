// The shortcut recorder on the simulated desktop: keys to steps, the session's life, menu matches, cancels.
#include "actions/ShortcutRecorder.h"
#include "platform/MacKeys.h"
#include "platform/sim/SimKeys.h"
#include "platform/sim/SimRecorderPanel.h"
#include "platform/sim/SimWorkspace.h"

#include "tests/support/TestSteps.h"
#include <QSignalSpy>

#include <QTest>

using Modifier = ActionStep::Modifier;
using Session = ShortcutRecorder::Session;

namespace {

// Made-up process ids for the two simulated applications: the one the user works in and the bridge
// itself.
constexpr qint32 editorPid = 501;
constexpr qint32 bridgePid = 502;
// Codes stand for key positions, not letters. The layout turns them into characters, so 40 gives
// "k" and 12 gives "q" only under a layout such as "us".
constexpr quint16 keyK = 40;
constexpr quint16 keyQ = 12;
constexpr quint64 shift = MacKeys::shiftFlag;
constexpr quint64 command = MacKeys::commandFlag;

// Each call makes a new requestID, so two requests are never taken for the same one even when the
// profile is equal.
ShortcutRequest request(const QString& profileID = QStringLiteral("dev"))
{
    ShortcutRequest made;
    made.requestID = QUuid::createUuid();
    made.profileID = profileID;
    return made;
}

// The step a key press should record.
std::optional<ActionStep> keystroke(const QString& key, const std::optional<QList<Modifier>>& modifiers)
{
    ActionStep step = keystrokeStep(key, modifiers.value_or(QList<Modifier>{}));
    // The helper above takes a plain list and cannot express "no modifiers given". Setting the
    // optional afterwards keeps std::nullopt apart from an empty list, and the two do not compare
    // equal.
    step.modifiers = modifiers;
    return step;
}

} // namespace

// QtTest creates one object for the whole run and calls init() before each test and each data row.
// The panel stands in for the user, who types or presses its buttons; the spies and the
// workspace's activations show how the recorder reacts.
class TestShortcutRecorder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void keysBecomeSteps_data();
    void keysBecomeSteps();
    void aCapturedShortcutIsShownAndReported();
    void theLastKeyCounts();
    void keysWithoutAStepChangeNothing();
    void beginRemembersTheApplicationInFront();
    void aSecondRecordingReplacesTheFirstSilently();
    void cancelAndCloseOnTheDesktopReport_data();
    void cancelAndCloseOnTheDesktopReport();
    void stopEndsWithoutAReport();
    void menuMatchesOnlyForTheCurrentStep();
    void withoutAPanelARecordingWaits();

private:
    // The workspace and the layout live through all tests, so init() must set what a test may have
    // changed.
    SimWorkspace m_workspace;
    SimKeyboardLayout m_layout;
    std::unique_ptr<SimRecorderPanel> m_panel;
    // Declared last and therefore destroyed first, while the panel, layout and workspace it was
    // given still exist.
    std::unique_ptr<ShortcutRecorder> m_recorder;
};

void TestShortcutRecorder::init()
{
    // keysBecomeSteps() leaves other layouts selected, or none at all, so the choice is made anew.
    m_layout.select(QStringLiteral("us"));
    m_workspace.addApp(
        {{QStringLiteral("org.example.Editor"), QStringLiteral("Editor"), editorPid}, {}, {}, {}});
    m_workspace.addApp({{m_workspace.ownID, QStringLiteral("Pallisor Bridge"), bridgePid}, {}, {}, {}});
    m_workspace.bringToFront(editorPid);
    // Drops what an earlier test left behind; some tests compare this list exactly.
    m_workspace.activations.clear();
    // The old recorder holds a pointer to the old panel, so it goes before the panel is replaced.
    m_recorder.reset();
    m_panel = std::make_unique<SimRecorderPanel>();
    m_recorder = std::make_unique<ShortcutRecorder>(m_workspace, m_layout, m_panel.get());
}

void TestShortcutRecorder::keysBecomeSteps_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<quint16>("code");
    QTest::addColumn<quint64>("flags");
    QTest::addColumn<std::optional<ActionStep>>("step");
    // A key pressed without modifiers is expected to have no list at all, not an empty one.
    const std::optional<QList<Modifier>> none;
    QTest::newRow("shift command k") << "us" << keyK << (shift | command)
                                     << keystroke("k", QList{Modifier::shift, Modifier::command});
    // The flags are combined in another order than the one expected, and the function flag must
    // vanish from the result: control, option, shift, command.
    QTest::newRow("modifiers in fixed order, function never")
        << "us" << keyK
        << (MacKeys::functionFlag | command | shift | MacKeys::optionFlag | MacKeys::controlFlag)
        << keystroke("k", QList{Modifier::control, Modifier::option, Modifier::shift, Modifier::command});
    QTest::newRow("command q is recorded")
        << "us" << keyQ << command << keystroke("q", QList{Modifier::command});
    QTest::newRow("escape is a key") << "us" << quint16(53) << quint64(0) << keystroke("escape", none);
    QTest::newRow("space") << "us" << quint16(49) << quint64(0) << keystroke("space", none);
    QTest::newRow("tab") << "us" << quint16(48) << quint64(0) << keystroke("tab", none);
    QTest::newRow("backspace is delete") << "us" << quint16(51) << quint64(0) << keystroke("delete", none);
    QTest::newRow("f5") << "us" << quint16(96) << command << keystroke("f5", QList{Modifier::command});
    // Shift with the key for 1 must give "1" plus the modifier and not the character that shift
    // would type.
    QTest::newRow("shifted digit keeps the digit")
        << "us" << quint16(18) << shift << keystroke("1", QList{Modifier::shift});
    // The position with code 6 gives "y" in the German layout, so the step follows the selected
    // layout and not a fixed table of codes.
    QTest::newRow("german layout") << "de" << quint16(6) << command
                                   << keystroke("y", QList{Modifier::command});
    QTest::newRow("dead key") << "de" << quint16(24) << quint64(0) << std::optional<ActionStep>();
    QTest::newRow("no key at that code") << "us" << quint16(10) << quint64(0) << std::optional<ActionStep>();
    // The empty name stands for no layout; the test turns it into std::nullopt before selecting.
    QTest::newRow("no layout") << "" << keyK << quint64(0) << std::optional<ActionStep>();
}

void TestShortcutRecorder::keysBecomeSteps()
{
    QFETCH(QString, layout);
    QFETCH(quint16, code);
    QFETCH(quint64, flags);
    QFETCH(std::optional<ActionStep>, step);
    m_layout.select(layout.isEmpty() ? std::nullopt : std::optional(layout));
    // Called directly, without begin(): turning a key into a step needs only the layout, not a
    // session.
    QCOMPARE(m_recorder->keystrokeStep(code, flags), step);
}

void TestShortcutRecorder::aCapturedShortcutIsShownAndReported()
{
    QSignalSpy captured(m_recorder.get(), &ShortcutRecorder::captured);
    const ShortcutRequest asked = request();
    m_recorder->begin(asked, QStringLiteral("Developer"), QStringLiteral("phone-1"), QUuid::createUuid());
    QVERIFY(m_panel->isOpen);
    // Right after begin() the panel shows just the profile's name, with neither a shortcut nor a
    // menu title.
    QCOMPARE(m_panel->content,
             (RecorderPanel::Content{QStringLiteral("Developer"), std::nullopt, std::nullopt}));

    m_panel->type(keyK, shift | command);
    QCOMPARE(captured.size(), 1);
    // The spy keeps each signal's arguments as QVariants: the first index picks the signal, the
    // second its argument.
    const auto session = captured.at(0).at(0).value<Session>();
    QCOMPARE(session.request.requestID, asked.requestID);
    QCOMPARE(session.phoneID, QStringLiteral("phone-1"));
    QCOMPARE(session.step, keystroke("k", QList{Modifier::shift, Modifier::command}));
    QCOMPARE(m_panel->content.display, std::optional<QString>(QStringLiteral("⇧⌘K")));
    // A capture does not end the recording. The panel stays open so that another key can still
    // replace this one.
    QVERIFY(m_panel->isOpen);
}

void TestShortcutRecorder::theLastKeyCounts()
{
    QSignalSpy captured(m_recorder.get(), &ShortcutRecorder::captured);
    m_recorder->begin(request(), QStringLiteral("Developer"), QStringLiteral("phone-1"), QUuid::createUuid());
    m_panel->type(keyK, command);
    m_recorder->attachMatch(MenuShortcutFinder::Match{QStringLiteral("Kill"), {QStringLiteral("Kill")}},
                            keystroke("k", QList{Modifier::command}),
                            m_recorder->session()->request.requestID);
    // Proves that the match was attached. Without this, the check after the second key would pass
    // even if there had never been one.
    QVERIFY(m_recorder->session()->match);
    m_panel->type(keyQ, command);
    QCOMPARE(captured.size(), 2);
    QCOMPARE(m_recorder->session()->step, keystroke("q", QList{Modifier::command}));
    // The title was found for the earlier key, so it must disappear from the session and the panel
    // as soon as the step changes.
    QVERIFY(!m_recorder->session()->match);
    QVERIFY(!m_panel->content.title);
}

void TestShortcutRecorder::keysWithoutAStepChangeNothing()
{
    QSignalSpy captured(m_recorder.get(), &ShortcutRecorder::captured);
    m_recorder->begin(request(), QStringLiteral("Developer"), QStringLiteral("phone-1"), QUuid::createUuid());
    m_panel->type(keyK, command);
    // Code 10 has no key in the "us" layout. The earlier step must survive, and no second signal
    // may be sent.
    m_panel->type(10, 0); // no key there
    QCOMPARE(captured.size(), 1);
    QCOMPARE(m_recorder->session()->step, keystroke("k", QList{Modifier::command}));
}

void TestShortcutRecorder::beginRemembersTheApplicationInFront()
{
    m_recorder->begin(request(), QStringLiteral("Developer"), QStringLiteral("phone-1"), QUuid::createUuid());
    QCOMPARE(m_recorder->session()->previousApp->pid, editorPid);
    // With the bridge's own window in front, the earlier session's application stays the one to return to.
    m_workspace.bringToFront(bridgePid);
    // Called without stop(), so the first session is still there to hand on its application.
    // Remembering the bridge would later bring back the wrong window.
    m_recorder->begin(request(), QStringLiteral("Developer"), QStringLiteral("phone-1"), QUuid::createUuid());
    QCOMPARE(m_recorder->session()->previousApp->pid, editorPid);
    // Without an earlier session there is none.
    m_recorder->stop(false);
    m_recorder->begin(request(), QStringLiteral("Developer"), QStringLiteral("phone-1"), QUuid::createUuid());
    // The bridge is still in front and stop() has discarded the session that knew the editor, so
    // nothing is left to return to.
    QVERIFY(!m_recorder->session()->previousApp);
}

void TestShortcutRecorder::aSecondRecordingReplacesTheFirstSilently()
{
    QSignalSpy cancelled(m_recorder.get(), &ShortcutRecorder::cancelled);
    m_recorder->begin(request(), QStringLiteral("Developer"), QStringLiteral("phone-1"), QUuid::createUuid());
    m_panel->type(keyK, command);
    m_recorder->attachMatch(MenuShortcutFinder::Match{QStringLiteral("Kill"), {QStringLiteral("Kill")}},
                            m_recorder->session()->step, m_recorder->session()->request.requestID);
    // Confirms that the panel has a title, so its absence after the second begin() means that it
    // was cleared.
    QCOMPARE(m_panel->content.title, std::optional<QString>(QStringLiteral("Kill")));
    const ShortcutRequest second = request(QStringLiteral("figma"));
    m_recorder->begin(second, QStringLiteral("Design"), QStringLiteral("phone-2"), QUuid::createUuid());
    QCOMPARE(cancelled.size(), 0);
    QCOMPARE(m_recorder->session()->request.requestID, second.requestID);
    QVERIFY(!m_recorder->session()->step);
    QCOMPARE(m_panel->content,
             (RecorderPanel::Content{QStringLiteral("Design"), std::nullopt, std::nullopt}));
    QVERIFY(m_panel->isOpen);
    // Replacing a recording does not hand the front back to the editor in between; the panel
    // simply goes on with the new request.
    QVERIFY(m_workspace.activations.isEmpty());
}

void TestShortcutRecorder::cancelAndCloseOnTheDesktopReport_data()
{
    QTest::addColumn<bool>("byCloseButton");
    QTest::newRow("cancel button") << false;
    QTest::newRow("close button") << true;
}

void TestShortcutRecorder::cancelAndCloseOnTheDesktopReport()
{
    QFETCH(bool, byCloseButton);
    QSignalSpy cancelled(m_recorder.get(), &ShortcutRecorder::cancelled);
    const ShortcutRequest asked = request();
    m_recorder->begin(asked, QStringLiteral("Developer"), QStringLiteral("phone-1"), QUuid::createUuid());
    m_panel->type(keyK, command);
    // Puts the bridge in front so that going back to the editor is a real switch. This call itself
    // is not listed in activations, as the exact comparison below shows.
    m_workspace.bringToFront(bridgePid);
    byCloseButton ? m_panel->closeByUser() : m_panel->pressCancel();
    QCOMPARE(cancelled.size(), 1);
    const auto session = cancelled.at(0).at(0).value<Session>();
    QCOMPARE(session.request.requestID, asked.requestID);
    // The signal still carries the last captured step although the recorder has already let go of
    // its own session.
    QCOMPARE(session.step, keystroke("k", QList{Modifier::command}));
    QVERIFY(!m_recorder->session());
    QVERIFY(!m_panel->isOpen);
    QCOMPARE(m_workspace.activations, QList<qint32>{editorPid});
    // Once ended, the panel's keys and buttons count for nothing.
    m_panel->type(keyQ, command);
    m_panel->pressCancel();
    QCOMPARE(cancelled.size(), 1);
}

// The argument of stop() decides whether the earlier application is brought to the front again;
// neither value sends a signal.
void TestShortcutRecorder::stopEndsWithoutAReport()
{
    QSignalSpy cancelled(m_recorder.get(), &ShortcutRecorder::cancelled);
    QSignalSpy captured(m_recorder.get(), &ShortcutRecorder::captured);
    m_recorder->begin(request(), QStringLiteral("Developer"), QStringLiteral("phone-1"), QUuid::createUuid());
    m_recorder->stop(true);
    QVERIFY(!m_panel->isOpen);
    QVERIFY(!m_recorder->session());
    QCOMPARE(m_workspace.activations, QList<qint32>{editorPid});
    m_recorder->begin(request(), QStringLiteral("Developer"), QStringLiteral("phone-1"), QUuid::createUuid());
    m_recorder->stop(false);
    // Still one activation, the one from stop(true): stop(false) closes the recording and leaves
    // the windows as they are.
    QCOMPARE(m_workspace.activations.size(), 1);
    m_panel->type(keyK, command);
    QCOMPARE(cancelled.size(), 0);
    QCOMPARE(captured.size(), 0);
}

void TestShortcutRecorder::menuMatchesOnlyForTheCurrentStep()
{
    m_recorder->begin(request(), QStringLiteral("Developer"), QStringLiteral("phone-1"), QUuid::createUuid());
    // Kept so that each call below can be wrong in just one respect, either the step or the
    // request.
    const QUuid requestID = m_recorder->session()->request.requestID;
    const MenuShortcutFinder::Match kill{QStringLiteral("Kill"),
                                         {QStringLiteral("Edit"), QStringLiteral("Kill")}};
    m_panel->type(keyK, command);
    m_recorder->attachMatch(kill, keystroke("q", QList{Modifier::command}), requestID); // an older step
    m_recorder->attachMatch(kill, m_recorder->session()->step, QUuid::createUuid());    // another request
    QVERIFY(!m_recorder->session()->match);
    QVERIFY(!m_panel->content.title);
    // Now both the step and the request belong to the running session, so the same match that was
    // refused twice is accepted.
    m_recorder->attachMatch(kill, m_recorder->session()->step, requestID);
    QCOMPARE(m_recorder->session()->match, std::optional(kill));
    QCOMPARE(m_panel->content.title, std::optional<QString>(QStringLiteral("Kill")));
    // A search that found nothing is an answer too: for the current step it clears the title shown
    // before.
    m_recorder->attachMatch(std::nullopt, m_recorder->session()->step, requestID);
    QVERIFY(!m_panel->content.title);
}

void TestShortcutRecorder::withoutAPanelARecordingWaits()
{
    // A separate recorder with no panel at all. The session must still start and stay open, and
    // with no button to press the test ends it through cancel().
    ShortcutRecorder recorder(m_workspace, m_layout, nullptr);
    recorder.begin(request(), QStringLiteral("Developer"), QStringLiteral("phone-1"), QUuid::createUuid());
    QVERIFY(recorder.session());
    recorder.cancel();
    QVERIFY(!recorder.session());
}

// The simulated panel and workspace need no real window, so a core application without a display
// is enough.
QTEST_GUILESS_MAIN(TestShortcutRecorder)
#include "tst_shortcutrecorder.moc"
