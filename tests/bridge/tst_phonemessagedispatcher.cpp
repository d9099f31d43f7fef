// The phone-message dispatcher alone, with the shortcut session behind it: messages handed in as the phone
// link hands them over, replies read from a fake link with two phone sessions.
#include "platform/MacKeys.h"
#include "tests/bridge/BridgeParts.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {

// One fixed id serves as invocation, decision and recording id, so a check can tell that a reply
// carries back the id it was asked with.
const QUuid someID = QUuid::fromString(QStringLiteral("{3E2D1C0B-4A59-4687-9C8D-7E6F5A4B3C2D}"));

// Requests built here share one id, so a record, a save and a cancel made with it refer to the
// same recording. Only the profile varies.
ShortcutRequest shortcutRequest(const QString& profileID = QStringLiteral("browser"))
{
    return ShortcutRequest{someID, profileID};
}

// One message and the single reply its sender gets.
struct ReplyCase {
    const char* name;
    // A factory rather than a finished message: the message is built when its row runs, not when
    // the table is.
    std::function<PhoneMessage()> message;
    // Runs the comparisons on the reply. A failed QCOMPARE returns from this function only, and
    // the test is still marked as failed.
    std::function<void(const BridgeMessage&)> check;
};

const QList<ReplyCase>& replyCases()
{
    // Built once and shared, so the row numbers handed out by the data function point into the
    // same list the test reads.
    static const QList<ReplyCase> cases{
        {"key press of an action nobody defined",
         [] {
             return PhoneMessage::actionInvoke(ActionInvoke{someID, QStringLiteral("browser.nope")});
         },
         [](const BridgeMessage& reply) {
             // The type is compared first: if it differs, the check returns here, before the
             // pointer from as() is read.
             QCOMPARE(reply.type(), "action.result");
             const ActionResult* result = reply.as<ActionResult>();
             QCOMPARE(result->invocationID, someID);
             QCOMPARE(result->actionID, "browser.nope");
             QCOMPARE(result->status, ActionResult::Status::unknownAction);
             QCOMPARE(result->message, std::optional<QString>("This action isn't defined on this computer."));
         }},
        {"approval of a decision nobody waits for",
         [] { return PhoneMessage::decisionApprove(DecisionReply{someID}); },
         [](const BridgeMessage& reply) {
             // Nothing was tracked in the hub for this id, so the approval finds no waiting
             // decision and is answered as already decided instead of being dropped.
             QCOMPARE(reply.type(), "decision.resolved");
             QCOMPARE(*reply.as<DecisionResolved>(),
                      (DecisionResolved{someID, DecisionOutcome::alreadyDecided}));
         }},
        {"answer to a decision nobody waits for",
         [] {
             return PhoneMessage::decisionAnswer(DecisionReply{someID, QStringLiteral("yes")});
         },
         [](const BridgeMessage& reply) {
             QCOMPARE(reply.as<DecisionResolved>()->outcome, DecisionOutcome::alreadyDecided);
         }},
        {"recording for a profile this computer lacks",
         [] { return PhoneMessage::shortcutRecord(shortcutRequest(QStringLiteral("no-such-profile"))); },
         [](const BridgeMessage& reply) {
             const ShortcutStatus* status = reply.as<ShortcutStatus>();
             QCOMPARE(status->state, ShortcutStatus::State::failed);
             QCOMPARE(status->message, std::optional<QString>("This profile isn't on this computer."));
         }},
        {"recording for a known profile", [] { return PhoneMessage::shortcutRecord(shortcutRequest()); },
         [](const BridgeMessage& reply) {
             // No key is typed in this case, so "listening" is the only status the recording sends
             // and the one-reply rule holds.
             QCOMPARE(reply.as<ShortcutStatus>()->state, ShortcutStatus::State::listening);
             QCOMPARE(reply.as<ShortcutStatus>()->requestID, someID);
         }},
        {"task for an agent", [] { return PhoneMessage::taskDispatch(TaskDispatch{}); },
         [](const BridgeMessage& reply) {
             // A task is answered in the form of an action result, with a fixed action id naming
             // what was asked. The case fixes that form and leaves the status open.
             QCOMPARE(reply.type(), "action.result");
             QCOMPARE(reply.as<ActionResult>()->actionID, "task.dispatch");
         }},
        {"reveal of an agent session",
         [] { return PhoneMessage::sessionReveal(QStringLiteral("session-1")); },
         [](const BridgeMessage& reply) {
             QCOMPARE(reply.type(), "action.result");
             QCOMPARE(reply.as<ActionResult>()->actionID, "agent.reveal");
         }},
    };
    return cases;
}

} // namespace

// Each test builds its own BridgeParts, so recordings, pins, audit lines and sent messages don't
// carry over. Of its two phone sessions, one sends and the other shows whether anything reached a
// phone that didn't ask.
class TestPhoneMessageDispatcher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Whatever the message, its one reply goes to the phone and connection it came from, and only there.
    void theReplyGoesToTheSenderOnly_data()
    {
        // The column holds an index into replyCases(), from which the test takes both the message
        // and its check.
        QTest::addColumn<int>("row");
        for (int i = 0; i < replyCases().size(); ++i)
            QTest::newRow(replyCases()[i].name) << i;
    }
    void theReplyGoesToTheSenderOnly()
    {
        QFETCH(int, row);
        const ReplyCase& c = replyCases()[row];
        BridgeParts parts;
        parts.dispatcher.dispatch(c.message(), BridgeParts::tabletID, parts.tablet);
        // Some replies come only after dispatch() has returned, so the test runs the event loop
        // for up to two seconds until the first is there.
        QTRY_COMPARE_WITH_TIMEOUT(parts.link.sent.size(), 1, 2000);
        QTest::qWait(20); // a second reply would come on the next turns of the loop
        QCOMPARE(parts.link.sent.size(), 1);
        // Phone id and connection are separate values in a sent message, so both are compared. The
        // list holds the messages to both sessions, so its size of 1 also shows that the other
        // phone got nothing.
        QCOMPARE(parts.link.sent[0].phoneID, BridgeParts::tabletID);
        QCOMPARE(parts.link.sent[0].connectionID, parts.tablet);
        c.check(parts.link.sent[0].message);
    }

    // A key press is audited with the phone, the profile that defines the action, the application in
    // front and the steps it runs, and its result carries the same status as the audit line.
    void aKeyPressIsAuditedWithWhatItRan()
    {
        BridgeParts parts;
        parts.bringToFront("com.google.Chrome", "Chrome");
        // A fresh id ties the reply and the audit line to this one key press.
        const QUuid invocation = QUuid::createUuid();
        parts.dispatcher.dispatch(PhoneMessage::actionInvoke(ActionInvoke{invocation, "browser.back"}),
                                  BridgeParts::pocketID, parts.pocket);
        QTRY_COMPARE_WITH_TIMEOUT(parts.link.sent.size(), 1, 2000);
        const ActionResult* result = parts.link.sent[0].message.as<ActionResult>();
        QCOMPARE(result->invocationID, invocation);

        // The audit line is awaited on its own, since the reply's arrival doesn't mean the line
        // can be read yet.
        QTRY_COMPARE_WITH_TIMEOUT(parts.auditEntries().size(), 1, 2000);
        const AuditEntry entry = parts.auditEntries().first();
        QCOMPARE(entry.event, AuditEntry::Event::action);
        QCOMPARE(entry.phoneID, std::optional(BridgeParts::pocketID));
        QCOMPARE(entry.phoneName, std::optional<QString>("Pocket"));
        QCOMPARE(entry.actionID, std::optional<QString>("browser.back"));
        QCOMPARE(entry.invocationID, std::optional(invocation));
        QCOMPARE(entry.profileID, std::optional<QString>("browser"));
        QCOMPARE(entry.frontmostBundleID, std::optional<QString>("com.google.Chrome"));
        QCOMPARE(entry.steps, std::optional(QStringList{"keystroke:["}));
        // Compared with the reply's status rather than a fixed value, so the test holds whether or
        // not the key press succeeds with these parts. What matters is that the phone and the
        // audit line say the same.
        QCOMPARE(entry.status, std::optional(enumText(result->status)));
        QCOMPARE(entry.time, parts.clock.now());
    }

    // A phone's answer ends the waiting decision in the hub with that phone's id; the phone hears nothing
    // back from the dispatcher (the end is announced to every phone elsewhere).
    void anApprovalEndsTheWaitingDecision()
    {
        BridgeParts parts;
        QList<std::pair<DecisionOutcome, std::optional<QString>>> ended;
        // Connected before the answer is dispatched, so that the signal can't be missed.
        connect(&parts.agents, &AgentHub::decisionEnded, this,
                [&](const DecisionRequest&, DecisionOutcome outcome, const std::optional<QString>& phone) {
                    ended.append({outcome, phone});
                });
        DecisionRequest request;
        request.id = someID;
        request.requestedAt = parts.clock.now();
        request.timeoutSeconds = 300;
        // The hub has to know the request before the answer arrives. Without this the phone would
        // get the "already decided" reply of the table above and no decision would end.
        parts.agents.track(request);

        parts.dispatcher.dispatch(PhoneMessage::decisionReject(DecisionReply{someID}), BridgeParts::pocketID,
                                  parts.pocket);
        // Checked without running the event loop: the decision ends inside the dispatch() call.
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended[0].first, DecisionOutcome::rejected);
        QCOMPARE(ended[0].second, std::optional(BridgeParts::pocketID));
        QVERIFY(parts.agents.pending().empty());
        QVERIFY(parts.link.sent.isEmpty());
    }

    // A pin reaches the context of the pinning phone only.
    void aPinChangesOnlyThePinningPhone()
    {
        BridgeParts parts;
        parts.dispatcher.dispatch(PhoneMessage::profilePin("dev"), BridgeParts::pocketID, parts.pocket);
        QCOMPARE(parts.link.session(parts.pocket)->pinnedProfileID, std::optional<QString>("dev"));
        // This counts the messages to both phones, so 1 means that the tablet was sent no context.
        QCOMPARE(parts.link.sent.size(), 1);
        QCOMPARE(parts.link.sent[0].message.as<MacContext>()->activeProfileID, std::optional<QString>("dev"));
        QCOMPARE(parts.link.session(parts.tablet)->pinnedProfileID, std::nullopt);

        parts.dispatcher.dispatch(PhoneMessage::profileUnpin(), BridgeParts::pocketID, parts.pocket);
        QCOMPARE(parts.link.session(parts.pocket)->pinnedProfileID, std::nullopt);
        QCOMPARE(parts.link.sent.size(), 2);
        // The test brings no application to the front, so once the pin is gone there is no earlier
        // profile to fall back on and the context names none. The phone is still told, because its
        // context changed.
        QCOMPARE(parts.link.sent[1].message.as<MacContext>()->activeProfileID, std::nullopt);
    }

    // Kinds the bridge reads and checks but does not act on change nothing and answer nothing.
    void kindsWithoutEffectAnswerNothing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("decision.snooze") << int(PhoneMessage::Kind::decisionSnooze);
        QTest::newRow("session.pause") << int(PhoneMessage::Kind::sessionPause);
        QTest::newRow("session.resume") << int(PhoneMessage::Kind::sessionResume);
        QTest::newRow("rule.create") << int(PhoneMessage::Kind::ruleCreate);
    }
    void kindsWithoutEffectAnswerNothing()
    {
        QFETCH(int, kind);
        // The lambda is called on the spot and picks the message for the row's kind. The default
        // branch stands for rule.create, so a new row needs a case of its own or it would silently
        // test that kind again.
        const auto message = [&] {
            switch (PhoneMessage::Kind(kind)) {
            case PhoneMessage::Kind::decisionSnooze:
                return PhoneMessage::decisionSnooze(DecisionReply{someID});
            case PhoneMessage::Kind::sessionPause:
                return PhoneMessage::sessionPause("s");
            case PhoneMessage::Kind::sessionResume:
                return PhoneMessage::sessionResume("s");
            default:
                return PhoneMessage::ruleCreate(AllowRule{});
            }
        }();
        BridgeParts parts;
        parts.dispatcher.dispatch(message, BridgeParts::pocketID, parts.pocket);
        // A reply or an audit line could come on a later turn of the loop, so emptiness is checked
        // only after some turns have run.
        QTest::qWait(20);
        QVERIFY(parts.link.sent.isEmpty());
        QVERIFY(parts.auditEntries().isEmpty());
    }

    // A captured chord is saved once as a recorded action of the profile: the phones get the new
    // definitions, the saving phone its id, and the same chord saved again gives the same id.
    void aCapturedChordIsSavedOnce()
    {
        BridgeParts parts;
        QSignalSpy profilesChanged(&parts.shortcuts, &ShortcutSession::profilesChanged);
        // One full round: start a recording, press the chord, save it. Both requests carry the
        // same id, without which the save would not apply. Returns a copy of the last status sent
        // to the phone, so later messages don't affect it.
        const auto recordAndCapture = [&] {
            parts.dispatcher.dispatch(PhoneMessage::shortcutRecord(shortcutRequest()), BridgeParts::pocketID,
                                      parts.pocket);
            parts.panel.type(40, MacKeys::commandFlag); // ⌘K
            // The save follows the key press at once, without waiting for the search through the
            // menus that the next test waits for. A chord can be saved before it has a name.
            parts.dispatcher.dispatch(PhoneMessage::shortcutSave(shortcutRequest()), BridgeParts::pocketID,
                                      parts.pocket);
            return *parts.link.sentTo(parts.pocket).last().as<ShortcutStatus>();
        };

        const ShortcutStatus saved = recordAndCapture();
        QCOMPARE(saved.state, ShortcutStatus::State::saved);
        QCOMPARE(saved.display, std::optional<QString>("⌘K"));
        // The id starts with "custom." and the profile's id, here "browser". The rest is left
        // open, and the whole id is kept to compare with the second round.
        QVERIFY(saved.actionID->startsWith("custom.browser."));
        const QString actionID = *saved.actionID;
        QVERIFY(!parts.recorder.session());
        QCOMPARE(profilesChanged.size(), 1);
        // The saving phone's statuses stay with it. The other phone gets the new definitions and
        // nothing about the recording.
        QCOMPARE(parts.link.typesSentTo(parts.tablet), QStringList{"profile.definitions"});
        QVERIFY(parts.profiles.current().action(actionID));
        QTRY_COMPARE_WITH_TIMEOUT(parts.auditEntries().size(), 1, 2000);
        const QList<AuditEntry> audited = parts.auditEntries();
        QCOMPARE(audited[0].event, AuditEntry::Event::shortcut);
        QCOMPARE(audited[0].status, std::optional<QString>("saved"));
        QCOMPARE(audited[0].phoneName, std::optional<QString>("Pocket"));
        // For a recorded shortcut the audited step is the chord as displayed, not a "keystroke:"
        // text as for a key press.
        QCOMPARE(audited[0].steps, std::optional(QStringList{"⌘K"}));

        // The second round finds the chord already in the profile: it is reported as saved under
        // the first id, but the counts below stay at 1, so no new definitions go out.
        const ShortcutStatus again = recordAndCapture();
        QCOMPARE(again.state, ShortcutStatus::State::saved);
        QCOMPARE(again.actionID, std::optional(actionID));
        QCOMPARE(profilesChanged.size(), 1);
        QCOMPARE(parts.link.typesSentTo(parts.tablet).size(), 1);
    }

    // A captured chord is named after the menu item of the application that was in front; with the
    // desktop's accessibility support off, the phone is told why none can be named.
    void aCapturedChordIsNamedOrTheMenusAreSaidUnreachable()
    {
        BridgeParts parts;
        // The number 4242 links the three parts of the setup: the application, its place in front
        // and its menu bar. They have to agree for the search to find the menu.
        parts.workspace.addApp({{QStringLiteral("org.example.Editor"), QStringLiteral("Editor"), 4242},
                                QStringLiteral("Editor"),
                                {},
                                {}});
        parts.workspace.bringToFront(4242);
        SimAccessibility::MenuItem close{QStringLiteral("Close")};
        close.cmdChar = QStringLiteral("K");
        // Zero means the command key alone, as in the macOS accessibility attribute for menu
        // shortcuts. Together with "K" it matches the chord typed below.
        close.cmdModifiers = 0;
        parts.accessibility.setMenuBar(4242, {SimAccessibility::MenuItem{QStringLiteral("File"), {close}}});
        const auto capture = [&] {
            // Messages pile up over both captures, so each counts from where it began. The first
            // starts at 0 and waits for 3. The cancel in between adds one, so the second starts at
            // 4 and waits for 7. On a timeout the lambda gives a default-constructed status, since
            // QVERIFY can't be used in a function that returns a value.
            const qsizetype before = parts.link.sentTo(parts.pocket).size();
            parts.dispatcher.dispatch(PhoneMessage::shortcutRecord(shortcutRequest()), BridgeParts::pocketID,
                                      parts.pocket);
            parts.panel.type(40, MacKeys::commandFlag); // ⌘K
            // listening, captured, then the named (or unnamed) capture once the search has answered
            if (!QTest::qWaitFor([&] { return parts.link.sentTo(parts.pocket).size() >= before + 3; }, 5000))
                return ShortcutStatus{};
            return *parts.link.sentTo(parts.pocket).last().as<ShortcutStatus>();
        };

        const ShortcutStatus named = capture();
        QCOMPARE(named.state, ShortcutStatus::State::captured);
        QCOMPARE(named.title, std::optional<QString>("Close"));
        QCOMPARE(named.message, std::nullopt);
        // Ends the first recording, so that the second capture starts with none running.
        parts.dispatcher.dispatch(PhoneMessage::shortcutCancel(shortcutRequest()), BridgeParts::pocketID,
                                  parts.pocket);

        // The menu bar set up above stays in place, so the missing title in the second capture
        // comes from the switched-off access alone.
        parts.accessibility.trusted = false;
        const ShortcutStatus unnamed = capture();
        QCOMPARE(unnamed.state, ShortcutStatus::State::captured);
        // The capture itself still works without access to the menus. Only the title is lost, and
        // the message gives the reason.
        QCOMPARE(unnamed.display, std::optional<QString>("⌘K"));
        QCOMPARE(unnamed.title, std::nullopt);
        QCOMPARE(unnamed.message, std::optional(ShortcutSession::menusUnreachableText()));
    }

    // Saving or cancelling acts only on the recording that runs; saving with nothing captured fails.
    void savingAndCancellingNeedTheRunningRecording()
    {
        BridgeParts parts;
        // Same profile, different id: what tells a foreign request from the running one is the id
        // alone.
        const ShortcutRequest other{QUuid::createUuid(), QStringLiteral("browser")};
        parts.dispatcher.dispatch(PhoneMessage::shortcutSave(shortcutRequest()), BridgeParts::pocketID,
                                  parts.pocket);
        // With no recording running, a save is ignored without any reply, not even a failure.
        QVERIFY(parts.link.sent.isEmpty());

        parts.dispatcher.dispatch(PhoneMessage::shortcutRecord(shortcutRequest()), BridgeParts::pocketID,
                                  parts.pocket);
        parts.dispatcher.dispatch(PhoneMessage::shortcutCancel(other), BridgeParts::pocketID, parts.pocket);
        parts.dispatcher.dispatch(PhoneMessage::shortcutSave(other), BridgeParts::pocketID, parts.pocket);
        // The one message is the "listening" status of the recording. The cancel and the save with
        // the other id brought no reply and left the recording running.
        QCOMPARE(parts.link.sent.size(), 1);
        QVERIFY(parts.recorder.session());

        // The right id this time, but no key was typed. Unlike the foreign requests, this save is
        // answered with a failure, and it ends the recording.
        parts.dispatcher.dispatch(PhoneMessage::shortcutSave(shortcutRequest()), BridgeParts::pocketID,
                                  parts.pocket);
        const ShortcutStatus* failed = parts.link.sent.last().message.as<ShortcutStatus>();
        QCOMPARE(failed->state, ShortcutStatus::State::failed);
        QCOMPARE(failed->message, std::optional<QString>("No keys were pressed on this computer."));
        QVERIFY(!parts.recorder.session());

        // An id whose recording has ended can be used for a new one.
        parts.dispatcher.dispatch(PhoneMessage::shortcutRecord(shortcutRequest()), BridgeParts::pocketID,
                                  parts.pocket);
        parts.dispatcher.dispatch(PhoneMessage::shortcutCancel(shortcutRequest()), BridgeParts::pocketID,
                                  parts.pocket);
        QCOMPARE(parts.link.sent.last().message.as<ShortcutStatus>()->state,
                 ShortcutStatus::State::cancelled);
        QVERIFY(!parts.recorder.session());
    }
};

// This main creates a core application without a GUI. It gives the tests the event loop that their
// waits and the delayed replies need.
QTEST_GUILESS_MAIN(TestPhoneMessageDispatcher)
#include "tst_phonemessagedispatcher.moc"
