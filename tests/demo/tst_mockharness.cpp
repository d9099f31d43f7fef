/*
 * Plays demo scripts through MockHarness and checks which messages come out, when, and what
 * playing() and lastContext() say meanwhile. Most tests use Fixture, where time moves only through
 * advance(): the manual timer fires the due wake-ups, the harness emits its signals, and the
 * fixture records them with their moment. Nothing plays inside play() itself, so a test has to
 * advance, if only by 0, to see the first step. The last two tests use the real timer and a
 * running event loop instead.
 */
#include "demo/BootClockTimer.h"
#include "demo/DemoFixtures.h"
#include "demo/MockHarness.h"
#include "model/ProfileSet.h"
#include "tests/support/ManualStepTimer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;
using Kind = BridgeMessage::Kind;

namespace {

// A harness on a manual clock, recording each played message with the moment it played.
struct Fixture {
    // Members are built in this order: the harness needs the clock and the timer, and start must
    // be read before any time passes.
    ManualClock clock;
    ManualStepTimer* timer = new ManualStepTimer(clock);
    MockHarness harness{clock, timer};
    QDateTime start = clock.now();
    QList<BridgeMessage> played;
    QList<double> at; // seconds after start
    QList<std::optional<QString>> playingSeen;

    // The recording slots are connected before any test adds its own. Qt calls slots in the order
    // of connection, so a message is recorded before a test's listener can stop or restart the
    // harness.
    Fixture()
    {
        QObject::connect(&harness, &MockHarness::messagePlayed, &harness, [this](const BridgeMessage& m) {
            played.append(m);
            at.append(double(start.msecsTo(clock.now())) / 1000);
        });
        // Stores what playing() returns at the moment of the signal, which is what a listener
        // reading it there would see.
        QObject::connect(&harness, &MockHarness::playingChanged, &harness,
                         [this] { playingSeen.append(harness.playing()); });
    }

    // Turns seconds into whole milliseconds and drops any fraction below that, so 0.001 is the
    // smallest useful step.
    void advance(double seconds) { timer->advance(std::chrono::milliseconds(qint64(seconds * 1000))); }
};

// The builder ignores the time it is given. For app "A" the bundle ID becomes "demo.A", and the
// frontmost app name is what the tests look at.
DemoScript::Step contextStep(double delay, const QString& app)
{
    return {delay, [app](const QDateTime&) {
                return BridgeMessage::macContext(DemoFixtures::context(app, QStringLiteral("demo.") + app,
                                                                       app, std::nullopt, {}, std::nullopt));
            }};
}

// The action id serves as a label, by which a test can tell which step played.
DemoScript::Step resultStep(double delay, const QString& id)
{
    return {delay, [id](const QDateTime&) { return BridgeMessage::actionResult(ActionResult{QUuid(), id}); }};
}

// Empty for messages of another kind, so a listener can compare labels without checking the kind
// first.
QString actionID(const BridgeMessage& message)
{
    return message.as<ActionResult>() ? message.as<ActionResult>()->actionID : QString();
}

} // namespace

class TestMockHarness : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // One round of the tour, step by step at its times, then the first steps of the next round.
    void tourPlaysEachStepAtItsTimeAndLoops()
    {
        Fixture f;
        f.harness.play(DemoFixtures::mainLoop());
        QCOMPARE(f.harness.playing(), QStringLiteral("Figma → Meeting → Xcode"));
        QVERIFY(f.played.isEmpty()); // nothing inside play()

        // Advancing by 0 fires the wake-up that play() armed. The first seven steps have no delay
        // and all play in this one pass.
        f.advance(0);
        QCOMPARE(f.played.size(), 7);
        QCOMPARE(f.played.at(0), BridgeMessage::profileDefinitions(ProfileSet::presets()));
        QCOMPARE(f.played.at(1), DemoFixtures::figmaContext());
        const QStringList started{"s-claude", "s-codex", "s-research", "chat.dot", "chat.verra"};
        for (int i = 0; i < started.size(); ++i) {
            // Messages 0 and 1 are the profiles and the context, so the sessions begin at index 2.
            QCOMPARE(f.played.at(2 + i).kind(), Kind::sessionStarted);
            QCOMPARE(f.played.at(2 + i).as<AgentSession>()->id, started.at(i));
            QCOMPARE(f.played.at(2 + i).as<AgentSession>()->status, AgentSession::Status::running);
        }
        QCOMPARE(f.harness.lastContext(), *DemoFixtures::figmaContext().as<MacContext>());

        f.advance(9.999);
        QCOMPARE(f.played.size(), 7); // the first decision waits its full 10 s
        f.advance(0.001);
        QCOMPARE(f.played.size(), 8);
        QVERIFY(f.played.at(7).as<DecisionRequest>());
        const DecisionRequest first = *f.played.at(7).as<DecisionRequest>();
        QCOMPARE(first.summary, QStringLiteral("Run the test suite"));
        QCOMPARE(first.requestedAt, f.start.addSecs(10));

        f.advance(102); // to the end of the round at 112 s, where the next round begins
        const QList<std::pair<Kind, double>> round{
            {Kind::profileDefinitions, 0}, {Kind::macContext, 0},         {Kind::sessionStarted, 0},
            {Kind::sessionStarted, 0},     {Kind::sessionStarted, 0},     {Kind::sessionStarted, 0},
            {Kind::sessionStarted, 0},     {Kind::approvalRequested, 10}, {Kind::questionAsked, 24},
            {Kind::macContext, 38},        {Kind::sessionCompleted, 46},  {Kind::approvalRequested, 52},
            {Kind::macContext, 70},        {Kind::approvalRequested, 80}, {Kind::sessionFailed, 96},
            {Kind::macContext, 98},        {Kind::macContext, 112}};
        // 17 steps of the first round and 7 of the second. The last step of one round and the
        // opening steps of the next share the moment 112 s, as nothing waits between rounds.
        QCOMPARE(f.played.size(), round.size() + 7);
        for (qsizetype i = 0; i < round.size(); ++i) {
            QCOMPARE(f.played.at(i).kind(), round.at(i).first);
            QCOMPARE(f.at.at(i), round.at(i).second);
        }
        for (qsizetype i = 0; i < 7; ++i) {
            QCOMPARE(f.played.at(round.size() + i).kind(), round.at(i).first);
            QCOMPARE(f.at.at(round.size() + i), 112.0);
        }
        // The context at index 9 plays at 38 s and its meeting began 240 s earlier, thus 202 s
        // before the script started. This shows that the message is built when it plays, not when
        // the script is made.
        QCOMPARE(f.played.at(9).as<MacContext>()->meeting->startedAt, f.start.addSecs(38 - 240));

        // Now at 122 s, 10 s into the second round, where its first decision is due.
        f.advance(10);
        QVERIFY(f.played.last().as<DecisionRequest>());
        const DecisionRequest again = *f.played.last().as<DecisionRequest>();
        QCOMPARE(again.summary, first.summary);
        QVERIFY(again.id != first.id); // every round asks anew
        QCOMPARE(f.harness.playing(), QStringLiteral("Figma → Meeting → Xcode"));
        QCOMPARE(f.playingSeen.size(), 2); // cleared then named by play(), never since
    }

    void burstEndsByItselfAfterFiveDecisions()
    {
        Fixture f;
        f.harness.play(DemoFixtures::burst());
        // The steps at 0, 200, 400 and 600 ms have played; the fifth is due at 800 ms, one
        // millisecond later.
        f.advance(0.799);
        QCOMPARE(f.played.size(), 4);
        QVERIFY(f.harness.playing());
        f.advance(0.001);
        QCOMPARE(f.played.size(), 5);
        const QList<Kind> kinds{Kind::approvalRequested, Kind::questionAsked, Kind::approvalRequested,
                                Kind::approvalRequested, Kind::approvalRequested};
        // Each request claims to have been asked some seconds before it plays, so the burst looks
        // like a queue that built up. The second plays at 0.2 s and is dated 30 s earlier, at 29.8
        // s before the start.
        const QList<qint64> secondsBefore{40, 30, 20, 10, 0};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(f.played.at(i).kind(), kinds.at(i));
            // QCOMPARE allows a small relative difference between doubles, which this needs: 0.2
            // times 3 is not exactly 0.6 in binary.
            QCOMPARE(f.at.at(i), 0.2 * i);
            const DecisionRequest* request = f.played.at(i).as<DecisionRequest>();
            QCOMPARE(request->requestedAt, f.start.addMSecs(200 * i).addSecs(-secondsBefore.at(i)));
        }
        const DecisionRequest* lint = f.played.last().as<DecisionRequest>();
        QCOMPARE(lint->actionKind, QStringLiteral("bash"));
        QCOMPARE(lint->riskTier, RiskTier::routine);
        QVERIFY(lint->exactAction.endsWith(QStringLiteral("--strict")));

        QCOMPARE(f.harness.playing(), std::nullopt);
        QCOMPARE(f.playingSeen,
                 (QList<std::optional<QString>>{std::nullopt, QStringLiteral("Burst of 5"), std::nullopt}));
        QCOMPARE(f.harness.lastContext(), std::nullopt);
        // No wake-up may stay armed after the end; the minute that follows confirms that nothing
        // more plays.
        QCOMPARE(f.timer->remaining(), std::nullopt);
        f.advance(60);
        QCOMPARE(f.played.size(), 5);
    }

    void endedScriptKeepsItsLastContextUntilStopped()
    {
        Fixture f;
        // The steps play at 1 s and 2 s. The second is no context, so the one from the first step
        // must survive both it and the end of the script.
        f.harness.play(QStringLiteral("two"), {contextStep(1, "A"), resultStep(1, "x")}, false);
        f.advance(5);
        QCOMPARE(f.harness.playing(), std::nullopt);
        QCOMPARE(f.harness.lastContext()->frontmostAppName, QStringLiteral("A"));
        f.harness.stop();
        QCOMPARE(f.harness.lastContext(), std::nullopt);
    }

    void stopDuringAWaitEndsEverything()
    {
        Fixture f;
        f.harness.play(DemoFixtures::mainLoop());
        // Five seconds lie inside the wait for the decision at 10 s, so stop() has to cancel a
        // wake-up that is already armed.
        f.advance(5);
        QCOMPARE(f.played.size(), 7);
        f.harness.stop();
        QCOMPARE(f.harness.playing(), std::nullopt);
        QCOMPARE(f.harness.lastContext(), std::nullopt);
        QCOMPARE(f.playingSeen.last(), std::nullopt);
        f.advance(300);
        QCOMPARE(f.played.size(), 7);
    }

    void playReplacesTheScriptThatPlays()
    {
        Fixture f;
        f.harness.play(QStringLiteral("first"), {resultStep(1, "first.a"), resultStep(1, "first.b")}, true);
        // first.a played at 1 s and first.b is due at 2 s. Starting the second script at 1.5 s
        // puts second.a at 2.5 s, so the advances to 2.1 s and 2.6 s pass each due time
        // separately.
        f.advance(1.5);
        // Drops what the first play() reported, so that the list shows just the change of script:
        // cleared, then named.
        f.playingSeen.clear();
        f.harness.play(QStringLiteral("second"), {resultStep(1, "second.a")}, false);
        QCOMPARE(f.playingSeen, (QList<std::optional<QString>>{std::nullopt, QStringLiteral("second")}));
        f.advance(0.6); // first.b would have been due here
        QCOMPARE(f.played.size(), 1);
        f.advance(0.5);
        QCOMPARE(f.played.size(), 2);
        QCOMPARE(actionID(f.played.at(1)), QStringLiteral("second.a"));
        QCOMPARE(f.harness.playing(), std::nullopt); // second ended by itself, first never comes back
    }

    // A listener that stops or restarts the harness while a step plays ends that pass at once, even among
    // steps without delay.
    void listenerInterruptsThePass_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("stop") << false;
        QTest::newRow("play another") << true;
    }
    void listenerInterruptsThePass()
    {
        QFETCH(bool, restart);
        Fixture f;
        QObject::connect(&f.harness, &MockHarness::messagePlayed, &f.harness, [&](const BridgeMessage& m) {
            // Reacts to the first step alone. Without this test the step "other" would restart the
            // script again each time it played.
            if (actionID(m) != u"a")
                return;
            if (restart)
                f.harness.play(QStringLiteral("other"), {resultStep(0, "other")}, false);
            else
                f.harness.stop();
        });
        // The script loops and has no delays, so a pass that went on after the interruption would
        // add b or c, or a second a, to the list.
        f.harness.play(QStringLiteral("three"), {resultStep(0, "a"), resultStep(0, "b"), resultStep(0, "c")},
                       true);
        f.advance(0);
        QStringList ids;
        for (const BridgeMessage& m : f.played)
            ids.append(actionID(m));
        // The replacement has no delay either and plays within the same advance(0).
        const QStringList expected = restart ? QStringList{"a", "other"} : QStringList{"a"};
        QCOMPARE(ids, expected);
        QCOMPARE(f.harness.playing(), std::nullopt);
    }

    void scriptWithoutStepsEndsOnALaterTurn_data()
    {
        QTest::addColumn<bool>("loops");
        QTest::newRow("once") << false;
        QTest::newRow("looping") << true;
    }
    void scriptWithoutStepsEndsOnALaterTurn()
    {
        QFETCH(bool, loops);
        Fixture f;
        // Looping makes no difference here: with no step to wait for, repeating would never end,
        // so the script finishes on its first wake-up.
        f.harness.play(QStringLiteral("empty"), {}, loops);
        QCOMPARE(f.harness.playing(), QStringLiteral("empty"));
        f.advance(0);
        QCOMPARE(f.harness.playing(), std::nullopt);
        QCOMPARE(f.timer->remaining(), std::nullopt);
        QVERIFY(f.played.isEmpty());
    }

    // A looping script whose steps have no delay plays a round per turn of the loop, so the loop keeps
    // serving everything else (here a zero-delay Qt timer armed after the script started).
    void zeroDelayLoopLeavesTheLoopItsTurns()
    {
        MockHarness harness{Clock::system()};
        int played = 0;
        QObject::connect(&harness, &MockHarness::messagePlayed, &harness, [&] { ++played; });
        harness.play(QStringLiteral("fast"), {resultStep(0, "a"), resultStep(0, "b")}, true);
        bool served = false;
        // A pass that repeated rounds without returning to the event loop would never let this
        // timer run, and the test would hang.
        QTimer::singleShot(0, &harness, [&] { served = true; });
        QVERIFY(QTest::qWaitFor([&] { return served; }, 1000));
        QVERIFY(played > 0);
        QCOMPARE(played % 2, 0); // whole rounds: each pass plays both steps
        harness.stop();
        const int atStop = played;
        // Gives a wake-up left over from before stop() time to show itself as an extra message.
        QTest::qWait(20);
        QCOMPARE(played, atStop);
    }

    // The real timer: a wake-up after its delay, none inside start(), none after stop().
    void bootClockTimerFiresOnceAndStops()
    {
        BootClockTimer timer;
        QSignalSpy fired(&timer, &StepTimer::fired);
        timer.start(0ms);
        // A delay of 0 still goes through the event loop. Firing inside start() would let a script
        // play within play().
        QCOMPARE(fired.size(), 0);
        QVERIFY(fired.wait(1000));

        QElapsedTimer elapsed;
        // The measurement begins before the timer does, so the time it shows can't be shorter than
        // the timer's own wait.
        elapsed.start();
        timer.start(30ms);
        QVERIFY(fired.wait(1000));
        QCOMPARE(fired.size(), 2);
        QVERIFY(elapsed.elapsed() >= 30);

        timer.start(20ms);
        timer.start(60ms); // replaces the earlier wake-up
        // At 40 ms the replaced wake-up of 20 ms would have fired and the new one of 60 ms is not
        // yet due, so the count must still be 2.
        QTest::qWait(40);
        QCOMPARE(fired.size(), 2);
        timer.stop();
        // Reaches about 100 ms after the start, well past the 60 ms at which the stopped wake-up
        // was due.
        QTest::qWait(60);
        QCOMPARE(fired.size(), 2);
    }
};

// Provides a core application without a GUI; the tests on the real timer need its event loop.
QTEST_GUILESS_MAIN(TestMockHarness)
#include "tst_mockharness.moc"
