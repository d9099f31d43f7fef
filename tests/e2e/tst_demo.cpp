// Demo mode end to end: a bridge controller in this process started with "--mock", test phones over real
// TLS on 127.0.0.1, and the demo's time moved by hand, so a 112-second round plays at once.
#include "base/TextCodecs.h"
#include "demo/DemoFixtures.h"
#include "protocol/PhoneMessage.h"
#include "tests/e2e/RunningBridge.h"
#include "tests/support/ManualStepTimer.h"

#include <QFileInfo>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// A demo bridge whose script waits on the test's hand.
struct DemoBridge {
    PrivateHome home;
    RunningBridge bridge;
    ManualStepTimer* timer = new ManualStepTimer(bridge.clock);

    bool start(const QString& script)
    {
        bridge.demoTimer = timer;
        return bridge.start(std::chrono::seconds(10), {QStringLiteral("--mock"), script});
    }

    // Moves the demo's time and lets the phone's frames arrive.
    void advance(std::chrono::milliseconds by) { timer->advance(by); }
};

// No frame beyond count arrives within a short look.
bool staysAt(TestPhone& phone, qsizetype count)
{
    QTest::qWait(100);
    return qsizetype(phone.frames().size()) == count;
}

QStringList typesFrom(const TestPhone& phone, qsizetype from)
{
    return phone.frameTypes().mid(from);
}

DecisionRequest requestAt(const TestPhone& phone, qsizetype index)
{
    const auto message = phone.messageAt(index);
    return message && message->as<DecisionRequest>() ? *message->as<DecisionRequest>() : DecisionRequest();
}

} // namespace

class TestDemo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The whole road: the tour reaches the phone at its times, a demo approval is answered like a live one
    // and leaves nothing behind, a phone that joins late sees the demo's state, and Stop hands both phones
    // back to the live Mac.
    void tourPlaysToPhonesAndStopHandsThemBack()
    {
        DemoBridge demo;
        QVERIFY(demo.start(QStringLiteral("main")));
        QCOMPARE(demo.bridge.controller->status().state().mockPlaying,
                 QStringLiteral("Figma → Meeting → Xcode"));

        // Paired before the first step: the burst holds no context, since the demo has shown none yet.
        auto phone = demo.bridge.pairPhone("Test Phone", 3);
        QVERIFY(phone);
        QCOMPARE(phone->frameTypes(), (QStringList{"profile.definitions", "bridge.health", "rules.list"}));

        demo.advance(0ms);
        QVERIFY(phone->waitForFrames(10));
        QCOMPARE(typesFrom(*phone, 3),
                 (QStringList{"profile.definitions", "mac.context", "session.started", "session.started",
                              "session.started", "session.started", "session.started"}));
        const MacContext figma = *phone->messageAt(4)->as<MacContext>();
        QCOMPARE(figma.frontmostBundleID, QStringLiteral("com.figma.Desktop"));
        QCOMPARE(figma.frontmostAppName, QStringLiteral("Figma"));
        QCOMPARE(figma.activeProfileID, QStringLiteral("figma"));
        QCOMPARE(figma.tabTitle, QStringLiteral("Pallisor Tesso — Components"));
        QCOMPARE(figma.macName, QStringLiteral("Kessa's MacBook Pro"));
        QCOMPARE(figma.nextEvent, QStringLiteral("Design review · 15:30"));
        QVERIFY(figma.accessibilityGranted);
        QStringList sessions;
        for (qsizetype i = 5; i < 10; ++i) {
            const AgentSession session = *phone->messageAt(i)->as<AgentSession>();
            QCOMPARE(session.status, AgentSession::Status::running);
            sessions.append(session.id);
        }
        QCOMPARE(sessions, (QStringList{"s-claude", "s-codex", "s-research", "chat.dot", "chat.verra"}));

        demo.advance(9900ms);
        QVERIFY(staysAt(*phone, 10));
        demo.advance(100ms);
        QVERIFY(phone->waitForFrames(11));
        QCOMPARE(phone->frameTypes().last(), QStringLiteral("approval.requested"));
        const DecisionRequest approval = requestAt(*phone, 10);
        QCOMPARE(approval.summary, QStringLiteral("Run the test suite"));
        QCOMPARE(approval.riskTier, RiskTier::routine);
        QCOMPARE(approval.actionKind, QStringLiteral("bash"));
        QCOMPARE(approval.timeoutSeconds, 300);
        QVERIFY(approval.allowRuleEligible);
        QCOMPARE(approval.sessionID, QStringLiteral("s-claude"));

        // Approved with a rule asked for: every phone hears the outcome, and nothing is kept of it.
        phone->sendMessage(PhoneMessage::decisionApprove(DecisionReply{approval.id, std::nullopt, true}));
        QVERIFY(phone->waitForFrames(12));
        QCOMPARE(phone->messageAt(11)->as<DecisionResolved>()->decisionID, approval.id);
        QCOMPARE(phone->messageAt(11)->as<DecisionResolved>()->outcome, DecisionOutcome::approved);
        QVERIFY(demo.bridge.controller->status().state().allowRules.isEmpty());
        QVERIFY(!QFileInfo::exists(demo.bridge.folder.filePath(QStringLiteral("rules.json"))));
        QCOMPARE(demo.bridge.folder.auditEntries(QStringLiteral("decision")).size(), 0);

        // A second answer to it is too late, for the sender only.
        phone->sendMessage(PhoneMessage::decisionApprove(DecisionReply{approval.id, std::nullopt, false}));
        QVERIFY(phone->waitForFrames(13));
        QCOMPARE(phone->messageAt(12)->as<DecisionResolved>()->outcome, DecisionOutcome::alreadyDecided);

        demo.advance(14s); // the question, at 24 s
        QVERIFY(phone->waitForFrames(14));
        const DecisionRequest question = requestAt(*phone, 13);
        QCOMPARE(question.kind, DecisionRequest::Kind::question);
        QCOMPARE(question.options.size(), 3);
        QCOMPARE(question.timeoutSeconds, 900);

        // A phone that joins now sees the demo's context and its waiting question, not the demo's sessions.
        auto late = demo.bridge.pairPhone("Late Phone", 5);
        QVERIFY(late);
        QCOMPARE(late->frameTypes(), (QStringList{"profile.definitions", "bridge.health", "mac.context",
                                                  "rules.list", "question.asked"}));
        QCOMPARE(*late->messageAt(2)->as<MacContext>(), figma);
        QCOMPARE(requestAt(*late, 4).id, question.id);

        demo.advance(14s); // the meeting, at 38 s
        QVERIFY(phone->waitForFrames(15));
        QVERIFY(late->waitForFrames(6));
        const MacContext meeting = *late->messageAt(5)->as<MacContext>();
        QCOMPARE(meeting.meeting->title, QStringLiteral("Grubbin weekly"));
        QCOMPARE(meeting.nextEvent, std::nullopt);

        // Stop: the question ends without a decision, then each phone sees the live Mac again.
        demo.bridge.controller->stopDemo();
        QCOMPARE(demo.bridge.controller->status().state().mockPlaying, std::nullopt);
        QVERIFY(phone->waitForFrames(17));
        QVERIFY(late->waitForFrames(8));
        QTest::qWait(200);
        for (TestPhone* p : {phone.get(), late.get()}) {
            const qsizetype n = p->frames().size();
            QCOMPARE(p->frameTypes().mid(n - 2), (QStringList{"decision.resolved", "mac.context"}));
            QCOMPARE(p->messageAt(n - 2)->as<DecisionResolved>()->decisionID, question.id);
            QCOMPARE(p->messageAt(n - 2)->as<DecisionResolved>()->outcome, DecisionOutcome::noDecision);
            const MacContext live = *p->messageAt(n - 1)->as<MacContext>();
            QCOMPARE(live.macName, demo.bridge.controller->macName());
            QCOMPARE(live.meeting, std::nullopt);
        }
        demo.advance(300s);
        QVERIFY(staysAt(*phone, 17));
        QCOMPARE(late->frames().size(), size_t(8));
        QCOMPARE(demo.bridge.folder.auditEntries(QStringLiteral("decision")).size(), 0);
    }

    // The burst: five decisions within 0.8 s, asked 40, 30, 20 and 10 s before their step and the last at
    // it; then the demo reads idle. Starting it ends a live decision that waited, as its own outcome.
    void burstAsksFiveThenIdles()
    {
        DemoBridge demo;
        QVERIFY(demo.start(QStringLiteral("burst")));
        auto phone = demo.bridge.pairPhone("Test Phone", 3);
        QVERIFY(phone);

        const DecisionRequest live(TextCodecs::randomUuid(), DecisionRequest::Kind::approval,
                                   AgentRef::claudeCode, QStringLiteral("session-1"), QStringLiteral("app"),
                                   QStringLiteral("Run it?"), QStringLiteral("bash"),
                                   QStringLiteral("make test"), QStringLiteral("because"), RiskTier::routine,
                                   std::nullopt, {}, 300, std::nullopt, demo.bridge.clock.now());
        demo.bridge.controller->agents().track(live); // a decision the demo did not ask
        demo.bridge.controller->playDemo(true);
        QVERIFY(phone->waitForFrames(4));
        QCOMPARE(phone->messageAt(3)->as<DecisionResolved>()->decisionID, live.id);
        QCOMPARE(phone->messageAt(3)->as<DecisionResolved>()->outcome, DecisionOutcome::noDecision);
        QTRY_COMPARE_WITH_TIMEOUT(demo.bridge.folder.auditEntries(QStringLiteral("decision")).size(), 1,
                                  5000); // the live one only

        const QDateTime start = demo.bridge.clock.now();
        demo.advance(800ms);
        QVERIFY(phone->waitForFrames(9));
        QCOMPARE(typesFrom(*phone, 4),
                 (QStringList{"approval.requested", "question.asked", "approval.requested",
                              "approval.requested", "approval.requested"}));
        const QList<qint64> secondsBefore{40, 30, 20, 10, 0};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(TextCodecs::isoDateText(requestAt(*phone, 4 + i).requestedAt),
                     TextCodecs::isoDateText(start.addMSecs(200 * i).addSecs(-secondsBefore.at(i))));
        const DecisionRequest lint = requestAt(*phone, 8);
        QCOMPARE(lint.riskTier, RiskTier::routine);
        QCOMPARE(lint.actionKind, QStringLiteral("bash"));
        QVERIFY(lint.exactAction.endsWith(QStringLiteral("--strict")));
        QCOMPARE(demo.bridge.controller->status().state().mockPlaying, std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(demo.bridge.folder.auditEntries(QStringLiteral("decision")).size(), 1,
                                  5000);

        // Idle, so a joining phone sees the live context, and the five still wait for an answer.
        auto late = demo.bridge.pairPhone("Late Phone", 9);
        QVERIFY(late);
        QCOMPARE(late->messageAt(2)->as<MacContext>()->macName, demo.bridge.controller->macName());
        QCOMPARE(typesFrom(*late, 4).size(), 5);
        // Queue order: the destructive one first, the consequential next.
        QCOMPARE(requestAt(*late, 4).riskTier, RiskTier::destructive);
        QCOMPARE(requestAt(*late, 5).riskTier, RiskTier::consequential);
    }

    // The bridge going away ends the demo's waiting decisions for the phones.
    void endingTheBridgeEndsTheDemoDecisions()
    {
        DemoBridge demo;
        QVERIFY(demo.start(QStringLiteral("burst")));
        auto phone = demo.bridge.pairPhone("Test Phone", 3);
        QVERIFY(phone);
        demo.advance(1s);
        QVERIFY(phone->waitForFrames(8));
        demo.bridge.stop();
        QVERIFY(phone->waitForClosed());
        QStringList ended;
        for (const TestPhone::ReceivedFrame& frame : phone->framesOfType(QStringLiteral("decision.resolved")))
            ended.append(frame.type);
        QCOMPARE(ended.size(), 5);
    }
};

QTEST_GUILESS_MAIN(TestDemo)
#include "tst_demo.moc"
