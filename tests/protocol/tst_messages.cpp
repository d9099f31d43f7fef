/*
 * Holds the two real message families, bridge to phone and phone to bridge, to their wire form.
 * The round trips carry a message of each kind through encoding, signing, verifying and decoding,
 * and compare the result with what was sent. The reading tables go the other way: they wrap
 * hand-written payloads in an envelope and sort the result into "ok", "decoding" or "unknown".
 * Other tests pin exact bytes, keep the type texts of the families apart and check that the kind
 * counts in comparisons. A new kind needs a row in its round-trip table and a new count in
 * typeFamiliesAreDisjoint().
 */
#include "ProtocolFixtures.h"

#include "protocol/BridgeMessage.h"
#include "protocol/Envelope.h"
#include "protocol/MessageSigner.h"
#include "protocol/PhoneMessage.h"
#include "protocol/WireCoding.h"

#include <QSet>
#include <QTest>

using namespace ProtocolFixtures;

namespace {

const QUuid someId = QUuid::fromString(u"123E4567-E89B-12D3-A456-426614174000");
// Identifies rules, while someId serves the requests, decisions and envelopes, so an id taken from
// the wrong place shows up as a difference.
const QUuid otherId = QUuid::fromString(u"9F1C2B3A-0000-4000-8000-00000000000A");

AgentSession session()
{
    // The last two fields stay unset, so the round trips also show that missing values come back
    // missing.
    return AgentSession{QStringLiteral("S1"),
                        AgentRef::claudeCode,
                        QStringLiteral("app"),
                        AgentSession::Status::running,
                        QStringLiteral("Editing /src/main.cpp"),
                        at(T),
                        QStringLiteral("default"),
                        std::nullopt,
                        std::nullopt};
}

DecisionRequest request(DecisionRequest::Kind kind)
{
    // Only a question carries options: Kind::question gets Yes and No, an approval an empty list.
    return DecisionRequest(someId, kind, AgentRef::codex, QStringLiteral("S1"), QStringLiteral("app"),
                           QStringLiteral("Run tests"), QStringLiteral("bash"), QStringLiteral("make test"),
                           QStringLiteral("Runs the suite"), RiskTier::routine, std::nullopt,
                           kind == DecisionRequest::Kind::question
                               ? QStringList{QStringLiteral("Yes"), QStringLiteral("No")}
                               : QStringList{},
                           300, std::nullopt, at(T), std::nullopt);
}

MacContext context()
{
    MacContext c;
    c.macName = QStringLiteral("Studio");
    c.frontmostBundleID = QStringLiteral("com.figma.Desktop");
    c.actionStates = {{QStringLiteral("system.muted"), true}};
    c.accessibilityGranted = true;
    // The length is given, so the array holds exactly the byte 0x89 and the letters P, N and G.
    // The first byte alone is not valid UTF-8, so the icon cannot travel as plain JSON text and
    // the round trip shows that its encoding keeps the bytes.
    c.appIcon = QByteArray("\x89PNG", 4);
    return c;
}

AllowRule rule()
{
    return AllowRule{otherId,
                     QStringLiteral("app"),
                     QStringLiteral("codex"),
                     QStringLiteral("bash"),
                     QStringLiteral("make test"),
                     at(T),
                     QStringLiteral("/Users/me/app")};
}

ShortcutRequest shortcutRequest()
{
    return ShortcutRequest{someId, QStringLiteral("figma")};
}

template <typename P>
QByteArray write(const P& message, std::optional<QString> project = std::nullopt)
{
    // The id and time are fixed, so the same message gives the same bytes on each run and can be
    // compared with a literal. Agent and session stay unset and leave no keys.
    const Envelope<P> envelope{someId, at(T), message, std::nullopt, std::nullopt, std::move(project)};
    return WireCoding::encoder().encode(envelope).value_or("<not written>");
}

template <typename P>
Expected<Envelope<P>, WireError> read(const QByteArray& type, const QByteArray& payloadJson)
{
    // The type is pasted in without escaping, so callers must pass text that needs none, as with
    // "profile.pin".
    QByteArray json =
        "{\"id\":\"123E4567-E89B-12D3-A456-426614174000\",\"timestamp\":\"2025-03-01T09:30:00Z\","
        "\"type\":\"" +
        type + "\"";
    // Null and empty are different here. QByteArray() leaves the key out, while QByteArray("null")
    // gives "payload":null. An empty array that is not null would leave the key without a value
    // and break the JSON.
    if (!payloadJson.isNull())
        json += ",\"payload\":" + payloadJson;
    return WireCoding::decoder().decode<Envelope<P>>(json + "}");
}

template <typename P>
QString outcomeOf(const Expected<Envelope<P>, WireError>& result)
{
    if (result)
        return QStringLiteral("ok");
    // The unknown type is asked for first; any other failure is reported as "decoding", whatever
    // its cause.
    if (result.error().unknownType())
        return QStringLiteral("unknown");
    return QStringLiteral("decoding");
}

// One row of a reading table: the envelope's type and payload, and what reading it gives.
template <typename P>
void checkReading()
{
    // QFETCH reads the current row of the test function that called this, so that test's table
    // needs columns with these three names and types. A failed QCOMPARE returns from this function
    // only, which is enough because the callers do nothing afterwards.
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, payload);
    QFETCH(QString, outcome);
    const auto result = read<P>(type, payload);
    QCOMPARE(outcomeOf(result), outcome);
    // error() may be read here, since the comparison above has already established that the result
    // is a failure. The type must be reported as it was sent, blanks and case included.
    if (outcome == u"unknown")
        QCOMPARE(result.error().unknownType()->unknownType, QString::fromUtf8(type));
}

template <typename E>
QSet<QString> typeTexts()
{
    // Being a set, it drops repeats: if two kinds had the same text, its size would fall below the
    // number of kinds, and the counts in typeFamiliesAreDisjoint() would not match.
    QSet<QString> texts;
    for (const auto& [kind, name] : EnumNames<E>::names)
        texts.insert(enumText(kind));
    return texts;
}

} // namespace

// Lets the messages travel in the columns of the data tables. The macro has to stand outside any
// namespace and ahead of the code that uses the types as columns.
Q_DECLARE_METATYPE(BridgeMessage)
Q_DECLARE_METATYPE(PhoneMessage)

class TestMessages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bridgeMessagesRoundTrip_data()
    {
        QTest::addColumn<BridgeMessage>("message");
        QTest::addColumn<QString>("type");
        // The wire text is both the row's name and the expected type, so a failing row names the
        // message it is about.
        auto row = [](const char* type, BridgeMessage m) {
            QTest::newRow(type) << m << QString::fromLatin1(type);
        };
        row("mac.context", BridgeMessage::macContext(context()));
        row("profile.definitions", BridgeMessage::profileDefinitions(ProfileSet::presets()));
        row("action.result", BridgeMessage::actionResult(ActionResult{
                                 someId, QStringLiteral("copy"), ActionResult::Status::needsPermission,
                                 QStringLiteral("Allow accessibility.")}));
        row("session.started", BridgeMessage::sessionStarted(session()));
        row("session.status", BridgeMessage::sessionStatus(session()));
        // Approval and question share one payload type, and each row passes the request kind that
        // belongs to its message.
        row("approval.requested", BridgeMessage::approvalRequested(request(DecisionRequest::Kind::approval)));
        row("question.asked", BridgeMessage::questionAsked(request(DecisionRequest::Kind::question)));
        row("session.completed", BridgeMessage::sessionCompleted(session()));
        row("session.failed", BridgeMessage::sessionFailed(session()));
        row("session.paused", BridgeMessage::sessionPaused(session()));
        row("decision.resolved",
            BridgeMessage::decisionResolved(DecisionResolved{someId, DecisionOutcome::alreadyDecided}));
        row("bridge.health", BridgeMessage::bridgeHealth(BridgeHealth{
                                 QStringLiteral("1.0"), true, {AgentRef::Vendor::claudeCode}, 42}));
        row("session.ended", BridgeMessage::sessionEnded(session()));
        row("rules.list", BridgeMessage::rulesList({rule(), rule()}));
        // The key symbols take several bytes each in UTF-8, so this row also checks text beyond
        // ASCII. One optional field is left unset between others that are set.
        row("shortcut.status", BridgeMessage::shortcutStatus(
                                   ShortcutStatus{someId, ShortcutStatus::State::saved, QStringLiteral("⇧⌘S"),
                                                  QStringLiteral("custom.figma.0a1b2c3d"), std::nullopt,
                                                  QStringLiteral("Save"), QStringLiteral("keyboard")}));
    }
    void bridgeMessagesRoundTrip()
    {
        QFETCH(BridgeMessage, message);
        QFETCH(QString, type);
        QCOMPARE(message.type(), type);
        // Checks the way back from text to kind; kindForType() gives an optional, hence the
        // wrapping.
        QCOMPARE(BridgeMessage::kindForType(type), std::optional(message.kind()));

        // The Mac writes and signs; the phone verifies and reads.
        MessageSigner mac(testKey());
        // Each end has its own signer, so the key is all they share and a frame has to verify from
        // its own contents.
        MessageSigner phone(testKey());
        // T falls on a whole second. The envelope's time loses its fraction when written, so with
        // other milliseconds the comparison of whole envelopes below would fail.
        const auto envelope = Envelope<BridgeMessage>::make(message, at(T));
        const auto body = WireCoding::encoder().encode(envelope);
        QVERIFY(body);
        QVERIFY(body->contains("\"type\":\"" + type.toUtf8() + "\""));
        // This test encodes and signs in two steps and reads in one; phoneMessagesRoundTrip()
        // signs in one step and reads in two. Together they cover both forms on both sides.
        const auto back = phone.verify<BridgeMessage>(mac.signBody(*body, at(T)), at(T));
        QVERIFY2(back, qPrintable(back ? QString() : back.error().text()));
        QCOMPARE(back->payload, message);
        QCOMPARE(back.value(), envelope);
        // Follows from the equality above: equal messages must hash alike, or a lookup in a QHash
        // or QSet would miss them.
        QCOMPARE(qHash(back->payload), qHash(message));
    }

    void phoneMessagesRoundTrip_data()
    {
        QTest::addColumn<PhoneMessage>("message");
        QTest::addColumn<QString>("type");
        auto row = [](const char* type, PhoneMessage m) {
            QTest::newRow(type) << m << QString::fromLatin1(type);
        };
        const DecisionReply reply{someId, QStringLiteral("Staging"), true};
        row("action.invoke", PhoneMessage::actionInvoke(ActionInvoke{someId, QStringLiteral("figma.copy")}));
        row("profile.pin", PhoneMessage::profilePin(QStringLiteral("figma")));
        row("profile.unpin", PhoneMessage::profileUnpin());
        row("decision.approve", PhoneMessage::decisionApprove(reply));
        // The reject row has no text and a false flag, the opposite of the reply that the other
        // decision rows share.
        row("decision.reject", PhoneMessage::decisionReject(DecisionReply{someId, std::nullopt, false}));
        row("decision.answer", PhoneMessage::decisionAnswer(reply));
        row("decision.snooze", PhoneMessage::decisionSnooze(reply));
        row("task.dispatch", PhoneMessage::taskDispatch(TaskDispatch{
                                 QStringLiteral("codex"), QStringLiteral("app"), QStringLiteral("Fix it"),
                                 TaskDispatch::Target::newSession(), QStringLiteral("t1")}));
        row("session.pause", PhoneMessage::sessionPause(QStringLiteral("S1")));
        row("session.resume", PhoneMessage::sessionResume(QStringLiteral("S1")));
        row("session.reveal", PhoneMessage::sessionReveal(QStringLiteral("S1")));
        row("rule.create", PhoneMessage::ruleCreate(rule()));
        row("rule.revoke", PhoneMessage::ruleRevoke(otherId));
        row("shortcut.record", PhoneMessage::shortcutRecord(shortcutRequest()));
        row("shortcut.save", PhoneMessage::shortcutSave(shortcutRequest()));
        row("shortcut.cancel", PhoneMessage::shortcutCancel(shortcutRequest()));
    }
    void phoneMessagesRoundTrip()
    {
        QFETCH(PhoneMessage, message);
        QFETCH(QString, type);
        QCOMPARE(message.type(), type);

        // The phone seals; the Mac verifies the body as it arrived and reads it.
        MessageSigner phone(testKey());
        MessageSigner mac(testKey());
        // Agent, session and project are all set here, while make() in the bridge test leaves them
        // unset, so the two round trips cover both cases.
        const Envelope<PhoneMessage> envelope{someId,
                                              at(T),
                                              message,
                                              QStringLiteral("codex"),
                                              QStringLiteral("S1"),
                                              QStringLiteral("/Users/me/app")};
        const auto frame = phone.sign(envelope, at(T));
        QVERIFY(frame);
        // The frame is checked one second after it was signed, at T + 1000 ms, so the two clocks
        // need not agree exactly.
        const auto body = mac.verifyBody(*frame, at(T + 1000));
        QVERIFY(body);
        // verifyBody() hands back the bytes without reading them, so decoding is a step of its own
        // and can fail by itself.
        const auto back = WireCoding::decoder().decode<Envelope<PhoneMessage>>(body.value());
        QVERIFY2(back, qPrintable(back ? QString() : back.error().text()));
        QCOMPARE(back.value(), envelope);
        QCOMPARE(qHash(back->payload), qHash(message));
    }

    // No text names a kind in both directions, so a frame reflected back to its sender is never taken for
    // one of the other side's messages.
    void typeFamiliesAreDisjoint()
    {
        const QSet<QString> mac = typeTexts<BridgeMessage::Kind>();
        const QSet<QString> phone = typeTexts<PhoneMessage::Kind>();
        // The counts match the rows of the round-trip tables, 15 for the bridge and 16 for the
        // phone. A kind added to either enum makes this fail until the number is raised, a
        // reminder to add its row too.
        QCOMPARE(mac.size(), 15);
        QCOMPARE(phone.size(), 16);
        QVERIFY(!mac.intersects(phone));
        for (const QString& type : mac) {
            QVERIFY(!PhoneMessage::kindForType(type));
            // The decoder must agree with kindForType(): a type of the other family is turned down
            // as unknown, not because its payload fails to fit.
            QCOMPARE(outcomeOf(read<PhoneMessage>(type.toUtf8(), "{}")), QStringLiteral("unknown"));
        }
        for (const QString& type : phone) {
            QVERIFY(!BridgeMessage::kindForType(type));
            QCOMPARE(outcomeOf(read<BridgeMessage>(type.toUtf8(), "{}")), QStringLiteral("unknown"));
        }
    }

    void exactEnvelopes()
    {
        // Computed outside the project; the signature vector covers these same bytes.
        QCOMPARE(write(PhoneMessage::profileUnpin(), QStringLiteral("/Users/me/app")), phoneEnvelope);
        // A list of rules is itself the payload, with no object around it, and an empty list is
        // written as [] and not left out.
        QCOMPARE(write(BridgeMessage::rulesList({})),
                 QByteArray("{\"id\":\"123E4567-E89B-12D3-A456-426614174000\",\"payload\":[],"
                            "\"timestamp\":\"2025-03-01T09:30:00Z\",\"type\":\"rules.list\"}"));
        // A lone value is wrapped in an object with one key, which ends in Id for these messages.
        QVERIFY(write(PhoneMessage::profilePin(QStringLiteral("figma")))
                    .contains("\"payload\":{\"profileId\":\"figma\"}"));
        QVERIFY(write(PhoneMessage::sessionReveal(QStringLiteral("S1")))
                    .contains("\"payload\":{\"sessionId\":\"S1\"}"));
        // Ids are written in upper case; phoneReading_data() shows that lower case is accepted on
        // reading.
        QVERIFY(write(PhoneMessage::ruleRevoke(otherId))
                    .contains("\"payload\":{\"ruleId\":\"9F1C2B3A-0000-4000-8000-00000000000A\"}"));
        // The key here is agentID, with a capital D, unlike profileId and sessionId above:
        // spelling belongs to each payload and cannot be unified without changing the wire. The
        // target is an object whose key names the case, with the session under "_0". The last
        // field of TaskDispatch is not given, and no key appears for it.
        QVERIFY(
            write(PhoneMessage::taskDispatch(TaskDispatch{
                      QStringLiteral("claude-code"), QStringLiteral("app"), QStringLiteral("Fix it"),
                      TaskDispatch::Target::existingSession(QStringLiteral("S1"))}))
                .contains(
                    "\"payload\":{\"agentID\":\"claude-code\",\"instruction\":\"Fix it\",\"project\":\"app\","
                    "\"target\":{\"existingSession\":{\"_0\":\"S1\"}}}"));
    }

    void phoneReading_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("payload"); // null: no "payload" key
        QTest::addColumn<QString>("outcome");
        // Unpin carries no data, so its payload is never judged: absent, null or an array, it
        // reads.
        QTest::newRow("unpin without payload") << QByteArray("profile.unpin") << QByteArray() << "ok";
        QTest::newRow("unpin with null payload") << QByteArray("profile.unpin") << QByteArray("null") << "ok";
        QTest::newRow("unpin with anything")
            << QByteArray("profile.unpin") << QByteArray("[1,\"x\"]") << "ok";
        // Keys are matched by case: the pin payload is written with profileId, so profileID leaves
        // the required key missing.
        QTest::newRow("pin with profileID")
            << QByteArray("profile.pin") << QByteArray("{\"profileID\":\"figma\"}") << "decoding";
        QTest::newRow("pin without payload") << QByteArray("profile.pin") << QByteArray() << "decoding";
        QTest::newRow("revoke, not a UUID")
            << QByteArray("rule.revoke") << QByteArray("{\"ruleId\":\"rule-1\"}") << "decoding";
        QTest::newRow("revoke, lower-case UUID")
            << QByteArray("rule.revoke")
            << QByteArray("{\"ruleId\":\"9f1c2b3a-0000-4000-8000-00000000000a\"}") << "ok";
        QTest::newRow("reveal with extra keys")
            << QByteArray("session.reveal") << QByteArray("{\"sessionId\":\"S1\",\"x\":{}}") << "ok";
        // createRule has no default, so a reply that leaves it out is refused and not taken as
        // false.
        QTest::newRow("approve without createRule")
            << QByteArray("decision.approve")
            << QByteArray("{\"decisionID\":\"123E4567-E89B-12D3-A456-426614174000\"}") << "decoding";
        // A number does not stand in for a boolean: 1 is refused, not read as true.
        QTest::newRow("createRule as 1")
            << QByteArray("decision.approve")
            << QByteArray("{\"decisionID\":\"123E4567-E89B-12D3-A456-426614174000\",\"createRule\":1}")
            << "decoding";
        // The reply's text is absent here and the message still reads, so that field is optional.
        QTest::newRow("snooze reads")
            << QByteArray("decision.snooze")
            << QByteArray("{\"decisionID\":\"123E4567-E89B-12D3-A456-426614174000\",\"createRule\":false}")
            << "ok";
        // A target names one case; with both present the reader refuses to choose between them.
        QTest::newRow("dispatch with two targets")
            << QByteArray("task.dispatch")
            << QByteArray("{\"agentID\":\"a\",\"project\":\"p\",\"instruction\":\"i\","
                          "\"target\":{\"newSession\":{},\"existingSession\":{\"_0\":\"S\"}}}")
            << "decoding";
        QTest::newRow("invoke with a number id")
            << QByteArray("action.invoke") << QByteArray("{\"invocationID\":7,\"actionID\":\"a\"}")
            << "decoding";
        // The type is compared as it stands, without folding case or trimming. The payload {}
        // would do for an unpin, so the type text alone decides this row and the next.
        QTest::newRow("case differs") << QByteArray("Profile.Unpin") << QByteArray("{}") << "unknown";
        QTest::newRow("trailing blank") << QByteArray("profile.unpin ") << QByteArray("{}") << "unknown";
        QTest::newRow("a Mac type") << QByteArray("mac.context") << QByteArray("{}") << "unknown";
    }
    void phoneReading() { checkReading<PhoneMessage>(); }

    void bridgeReading_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("resolved without payload")
            << QByteArray("decision.resolved") << QByteArray() << "decoding";
        // Unlike an unpin, this message needs its contents, so a null payload fails just as a
        // missing one does.
        QTest::newRow("resolved with null payload")
            << QByteArray("decision.resolved") << QByteArray("null") << "decoding";
        // "unknown" is kept for the type of the envelope. A value that an enum inside the payload
        // does not have is a decoding failure.
        QTest::newRow("unknown outcome")
            << QByteArray("decision.resolved")
            << QByteArray("{\"decisionID\":\"123E4567-E89B-12D3-A456-426614174000\",\"outcome\":\"maybe\"}")
            << "decoding";
        QTest::newRow("empty rules") << QByteArray("rules.list") << QByteArray("[]") << "ok";
        // An object is not taken for an empty list; only an array will do.
        QTest::newRow("rules as an object") << QByteArray("rules.list") << QByteArray("{}") << "decoding";
        // The request and the state are enough; the other fields filled in by the round-trip row
        // may be missing.
        QTest::newRow("shortcut status, two keys")
            << QByteArray("shortcut.status")
            << QByteArray("{\"requestID\":\"123E4567-E89B-12D3-A456-426614174000\",\"state\":\"listening\"}")
            << "ok";
        // actionStates must be present, while the bundle id and icon, missing here as well, are
        // not what this row is about.
        QTest::newRow("context missing actionStates")
            << QByteArray("mac.context") << QByteArray("{\"macName\":\"M\",\"accessibilityGranted\":true}")
            << "decoding";
        QTest::newRow("trailing blank") << QByteArray("mac.context ") << QByteArray("{}") << "unknown";
        QTest::newRow("case differs") << QByteArray("Mac.Context") << QByteArray("{}") << "unknown";
    }
    void bridgeReading() { checkReading<BridgeMessage>(); }

    // Prints what one key press costs the Mac on arrival: verify the frame, then read its envelope. The
    // phone's signing is inside the loop too, since every frame needs its own nonce.
    void keyPressFrameBenchmark()
    {
        MessageSigner phone(testKey());
        MessageSigner mac(testKey());
        // Made once, ahead of the measured block, so building the message and the signers does not
        // count towards the result.
        const auto envelope = Envelope<PhoneMessage>::make(
            PhoneMessage::actionInvoke(ActionInvoke{someId, QStringLiteral("figma.copy")}), at(T));
        QBENCHMARK
        {
            const auto frame = phone.sign(envelope, at(T));
            const auto body = mac.verifyBody(*frame, at(T));
            const auto read = WireCoding::decoder().decode<Envelope<PhoneMessage>>(body.value());
            QVERIFY(read);
        }
    }

    void kindsSharingAPayloadDiffer()
    {
        // Both messages hold the same session, so only the kind tells them apart. Equality and
        // hash must take it in, or a failed session would compare equal to a paused one.
        QVERIFY(BridgeMessage::sessionFailed(session()) != BridgeMessage::sessionPaused(session()));
        QVERIFY(qHash(BridgeMessage::sessionFailed(session())) !=
                qHash(BridgeMessage::sessionPaused(session())));
        QVERIFY(PhoneMessage::sessionPause(QStringLiteral("S")) !=
                PhoneMessage::sessionResume(QStringLiteral("S")));
        QCOMPARE(PhoneMessage::profileUnpin(), PhoneMessage::profileUnpin());
        // make() checks the payload against the kind: sessionEnded accepts a session, but given a
        // DecisionRequest it returns no message.
        QVERIFY(BridgeMessage::make(BridgeMessage::Kind::sessionEnded, session()));
        QCOMPARE(
            BridgeMessage::make(BridgeMessage::Kind::sessionEnded, request(DecisionRequest::Kind::approval)),
            std::nullopt);
    }
};

// Runs the tests with a QCoreApplication only, so they need no display.
QTEST_GUILESS_MAIN(TestMessages)
#include "tst_messages.moc"
