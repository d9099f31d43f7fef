/*
 * Checks the canned demo content: the three scripts, the decision requests, the contexts, the
 * sessions and the snapshot. The fixtures take the moment to build for as an argument, so the
 * tests pass one fixed time and compare exact timestamps, without a harness or a running clock.
 * everyScriptMessage() flattens the scripts for the checks that must hold for every message, and
 * wireText() turns a message into bytes that can be compared.
 */
#include "base/JsonWriter.h"
#include "demo/DemoFixtures.h"
#include "model/ProfileSet.h"

#include <QTest>

namespace {

// A fixed UTC instant, so that offsets such as now minus 240 s compare exactly on every run and in
// every time zone.
const QDateTime now = QDateTime::fromMSecsSinceEpoch(1740821400000, Qt::UTC);

using RequestBuilder = DecisionRequest (*)(const QDateTime&);

// Every message of the three scripts, each built at now.
QList<BridgeMessage> everyScriptMessage()
{
    // Step delays are ignored here: each message is built for the same moment, not for the time at
    // which it would play.
    QList<BridgeMessage> messages;
    for (const DemoScript& script :
         {DemoFixtures::mainLoop(), DemoFixtures::burst(), DemoFixtures::agentEvents()})
        for (const DemoScript::Step& step : script.steps)
            messages.append(step.make(now));
    return messages;
}

// Gives an empty array when the payload can't be written. Two failed writes would compare equal,
// so a caller has to check for empty before it compares.
QByteArray wireText(const BridgeMessage& message)
{
    JSONValue::Object envelope;
    message.encodePayload(envelope);
    return JsonWriter::write(JSONValue(envelope), JsonWriter::Style::Wire).value_or(QByteArray());
}

} // namespace

// Lets a test column hold a function pointer. The macro specialises a Qt template, so it has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(RequestBuilder)

class TestDemoFixtures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void scriptsHaveTheirShape_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("steps");
        QTest::addColumn<bool>("loops");
        // The length is the sum of all step delays in seconds, thus the duration of one round.
        QTest::addColumn<double>("length");
        QTest::newRow("tour") << 0 << "Figma → Meeting → Xcode" << 17 << true << 112.0;
        QTest::newRow("burst") << 1 << "Burst of 5" << 5 << false << 0.8;
        QTest::newRow("agent events") << 2 << "Agent events" << 6 << true << 94.0;
    }
    void scriptsHaveTheirShape()
    {
        QFETCH(int, which);
        // The row carries a number instead of the script: 0 is the tour, 1 the burst, and anything
        // else the agent events.
        const DemoScript script = which == 0   ? DemoFixtures::mainLoop()
                                  : which == 1 ? DemoFixtures::burst()
                                               : DemoFixtures::agentEvents();
        QTEST(script.name, "name");
        QTEST(int(script.steps.size()), "steps");
        QTEST(script.loops, "loops");
        QFETCH(double, length);
        double total = 0;
        for (const DemoScript::Step& step : script.steps)
            total += step.delay;
        // Adding fractions such as 0.2 s leaves tiny binary errors in the sum. Rounded to tenths,
        // the burst's 0.8 s compares as 8 with 8.
        QCOMPARE(qRound(total * 10), qRound(length * 10)); // one round, in tenths of a second
    }

    // Every scripted message travels: it writes a payload the phone's reader takes back unchanged.
    void everyMessageReadsBackFromTheWire()
    {
        for (const BridgeMessage& message : everyScriptMessage()) {
            const QByteArray text = wireText(message);
            QVERIFY(!text.isEmpty());
            JSONValue::Object envelope;
            message.encodePayload(envelope);
            // The type travels outside the payload, so the decoder has to be told it. The reader
            // gets the envelope as built, not the parsed text; the text serves only for the
            // comparison.
            const BridgeMessage back =
                BridgeMessage::decodePayload(message.type(), JsonReader(JSONValue(envelope)));
            QCOMPARE(back.kind(), message.kind());
            // Writing the decoded message again and comparing bytes shows any field that was lost
            // or changed on the way.
            QCOMPARE(wireText(back), text);
        }
    }

    // The profiles that the demo contexts name are among the built-in ones the tour sends first.
    void contextsNameBuiltInProfiles()
    {
        for (const BridgeMessage& message : everyScriptMessage())
            if (const MacContext* context = message.as<MacContext>(); context && context->activeProfileID)
                QVERIFY2(ProfileSet::presets().profile(context->activeProfileID),
                         qPrintable(*context->activeProfileID));
    }

    void requestBuildersGiveNewIdsAndEqualContent_data()
    {
        QTest::addColumn<RequestBuilder>("build");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<int>("lines");
        QTest::addColumn<qint64>("timeout");
        QTest::addColumn<bool>("eligible");
        // Qt Test checks the type of each value against its column at run time. Hence the builders
        // are cast to RequestBuilder and the timeouts to qint64; a plain 300 would be an int and
        // stop the test.
        QTest::newRow("test suite") << RequestBuilder(DemoFixtures::testSuiteApproval) << "Run the test suite"
                                    << 1 << qint64(300) << true;
        QTest::newRow("push") << RequestBuilder(DemoFixtures::pushApproval)
                              << "Push branch and open a pull request" << 2 << qint64(600) << false;
        QTest::newRow("delete") << RequestBuilder(DemoFixtures::deleteApproval)
                                << "Delete legacy onboarding screens" << 5 << qint64(600) << false;
        QTest::newRow("question") << RequestBuilder(DemoFixtures::competitorQuestion)
                                  << "Which competitor set should the comparison focus on?" << 1
                                  << qint64(900) << true;
        QTest::newRow("lint") << RequestBuilder(DemoFixtures::lintApproval) << "Run SwiftLint" << 1
                              << qint64(300) << true;
    }
    void requestBuildersGiveNewIdsAndEqualContent()
    {
        QFETCH(RequestBuilder, build);
        const DecisionRequest one = build(now);
        DecisionRequest two = build(now);
        QVERIFY(!one.id.isNull());
        QVERIFY(one.id != two.id);
        // With the ids made equal, the comparison covers the remaining fields: two builds for the
        // same moment may differ in their id alone.
        two.id = one.id;
        QCOMPARE(two, one);
        QCOMPARE(one.requestedAt, now);
        QTEST(one.summary, "summary");
        // Splitting gives one part more than there are newlines, so the push request with its
        // single newline counts as 2.
        QTEST(int(one.exactAction.split(u'\n').size()), "lines");
        QTEST(one.timeoutSeconds, "timeout");
        QTEST(one.allowRuleEligible, "eligible");
        // Holds for the eligible requests too: being eligible for a rule doesn't bring a pattern
        // with it.
        QCOMPARE(one.rulePattern, std::nullopt);
    }

    void pushAndDeleteActionsReadAsGiven()
    {
        QCOMPARE(DemoFixtures::pushApproval(now).exactAction,
                 QStringLiteral("git push -u origin case-study-refresh\n"
                                "gh pr create --title \"Refresh case-study pages\" --base main"));
        // The text has five lines: the command, three lines in between, and the last, which counts
        // 11 more files. Three and 11 make the 14 files that the scope label names, so a change to
        // one needs the others changed as well.
        const QStringList lines = DemoFixtures::deleteApproval(now).exactAction.split(u'\n');
        QCOMPARE(lines.first(), QStringLiteral("rm -r Grubbin/Onboarding/Legacy/"));
        QCOMPARE(lines.at(2), QStringLiteral("  Legacy/WelcomeViewController.xib"));
        QCOMPARE(lines.last(), QStringLiteral("  … 11 more files"));
        QCOMPARE(DemoFixtures::deleteApproval(now).scopeLabel, QStringLiteral("Deletes 14 files in Grubbin"));
        QCOMPARE(DemoFixtures::lintApproval(now).exactAction, QStringLiteral("swiftlint --strict"));
    }

    // The ids figma, dev and meetings get their own app even though the profile lists no bundle
    // ID. Other ids take the profile's name as the app and its first bundle ID, or "demo."
    // followed by the id when the list is empty: notes becomes demo.notes.
    void contextForAProfile_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("bundleIDs");
        QTest::addColumn<QString>("bundleID");
        QTest::addColumn<QString>("app");
        QTest::addColumn<bool>("inMeeting");
        QTest::newRow("figma") << "figma" << QStringList{} << "com.figma.Desktop"
                               << "Figma" << false;
        QTest::newRow("dev") << "dev" << QStringList{} << "com.apple.dt.Xcode"
                             << "Xcode" << false;
        QTest::newRow("meetings") << "meetings" << QStringList{} << "us.zoom.xos"
                                  << "Zoom" << true;
        QTest::newRow("no bundle ids") << "notes" << QStringList{} << "demo.notes"
                                       << "Notes profile" << false;
        QTest::newRow("bundle ids") << "mail" << QStringList{"a.mail", "b.mail"} << "a.mail"
                                    << "Notes profile" << false;
    }
    void contextForAProfile()
    {
        QFETCH(QString, id);
        QFETCH(QStringList, bundleIDs);
        Profile profile;
        profile.id = id;
        // All rows share this name, so a row that expects Figma, Xcode or Zoom proves that the app
        // doesn't come from the profile's name.
        profile.name = QStringLiteral("Notes profile");
        profile.matchBundleIDs = bundleIDs;
        const BridgeMessage message = DemoFixtures::contextFor(profile, now);
        // as<MacContext>() is dereferenced on the next line, so the kind has to be settled first.
        QCOMPARE(message.kind(), BridgeMessage::Kind::macContext);
        const MacContext context = *message.as<MacContext>();
        QTEST(*context.frontmostBundleID, "bundleID");
        QTEST(*context.frontmostAppName, "app");
        QCOMPARE(context.activeProfileID, id);
        QCOMPARE(context.macName, QStringLiteral("Kessa's MacBook Pro"));
        QVERIFY(context.accessibilityGranted);
        QCOMPARE(context.appIcon, std::nullopt);
        QFETCH(bool, inMeeting);
        // The next event shows exactly when there is no meeting.
        QCOMPARE(context.meeting.has_value(), inMeeting);
        QCOMPARE(context.nextEvent,
                 inMeeting ? std::nullopt : std::optional(QStringLiteral("Design review · 15:30")));
        if (inMeeting) {
            // The meeting has been running for four minutes at the moment the context is built
            // for, and starts out muted.
            QCOMPARE(context.meeting->startedAt, now.addSecs(-240));
            QCOMPARE(context.actionStates, (QMap<QString, bool>{{QStringLiteral("meeting.muted"), true}}));
        }
    }

    void sessionsAndEvents()
    {
        const QList<AgentSession> sessions = DemoFixtures::sessions(now);
        QStringList ids;
        for (const AgentSession& session : sessions)
            ids.append(session.id);
        // The order counts as well as the ids: the checks below pick sessions by position, and
        // s-site must stay last.
        QCOMPARE(ids, (QStringList{"s-claude", "s-codex", "s-research", "chat.dot", "chat.verra", "s-site"}));
        // The session at index 1, s-codex, belongs to the same project as the push request, so
        // that the two fit together in the demo.
        QCOMPARE(sessions.at(1).project, DemoFixtures::pushApproval(now).project);
        QCOMPARE(sessions.last().status, AgentSession::Status::completed);
        QCOMPARE(sessions.last().updatedAt, now.addSecs(-90));
        QVERIFY(sessions.last().endsWithQuestion());

        const BridgeMessage completed = DemoFixtures::researchCompleted(now);
        QCOMPARE(completed.kind(), BridgeMessage::Kind::sessionCompleted);
        QCOMPARE(completed.as<AgentSession>()->id, QStringLiteral("s-research"));
        QCOMPARE(completed.as<AgentSession>()->status, AgentSession::Status::completed);
        const BridgeMessage failed = DemoFixtures::claudeFailed(now);
        QCOMPARE(failed.kind(), BridgeMessage::Kind::sessionFailed);
        QCOMPARE(failed.as<AgentSession>()->headline, QStringLiteral("UI tests failed: 2 of 48"));
    }

    void snapshotShowsTheWholeDemoState()
    {
        const QList<BridgeMessage> withoutProfile = DemoFixtures::snapshot(std::nullopt, now);
        // Eight messages: the profile definitions, one context and the six sessions that
        // sessions() lists.
        QCOMPARE(withoutProfile.size(), 8);
        QCOMPARE(withoutProfile.at(0), BridgeMessage::profileDefinitions(ProfileSet::presets()));
        QCOMPARE(withoutProfile.at(1), DemoFixtures::figmaContext());
        QCOMPARE(withoutProfile.last().as<AgentSession>()->id, QStringLiteral("s-site"));
        const QList<BridgeMessage> meetings =
            DemoFixtures::snapshot(*ProfileSet::presets().profile(QStringLiteral("meetings")), now);
        // A chosen profile replaces the context at index 1. The meeting's start is passed in
        // already shifted back by 240 s, the same offset that contextFor() uses.
        QCOMPARE(meetings.at(1), DemoFixtures::meetingContext(now.addSecs(-240)));
    }
};

QTEST_GUILESS_MAIN(TestDemoFixtures)
#include "tst_demofixtures.moc"
