// The phone's road end to end: a bridge controller in this process, listening on 127.0.0.1 over real TLS,
// and test phones that know nothing but the wire protocol.
#include "base/JsonParser.h"
#include "base/JsonWriter.h"
#include "base/TextCodecs.h"
#include "protocol/BridgeMessage.h"
#include "protocol/PhoneMessage.h"
#include "tests/e2e/RunningBridge.h"
#include "tests/support/TestFiles.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <set>

namespace {

// Compared character for character with what the bridge sends. Wrong, used and expired tokens
// share this one text, so the sender isn't told which of them it was.
const QString badTokenText =
    QStringLiteral("This pairing code is invalid, used or expired. Show a new code on this computer.");
const QString unknownPhoneText = QStringLiteral("This computer doesn't know this iPhone. Pair again.");
const QString unknownActionText = QStringLiteral("This action isn't defined on this computer.");
// How the tables below write a rejection without a message, and an empty cell.
const QString noMessage = QStringLiteral("<none>");
// In the tables this empty string means that no rejection, message or audit entry is expected. It
// differs from noMessage, which stands for a rejection that did come but carried no text.
const QString none;

// Empty when no rejection came, so comparing with an expected reason fails cleanly instead of
// reading an absent value.
QString reasonOf(const TestPhone& phone)
{
    return phone.rejection() ? enumText(phone.rejection()->reason) : QString();
}

QString messageOf(const TestPhone& phone)
{
    return phone.rejection() ? phone.rejection()->message.value_or(noMessage) : QString();
}

// A missing key and a value that isn't a string both read as empty, so a comparison with an
// expected text fails for either.
QString text(const JSONValue& entry, const QString& key)
{
    const JSONValue* value = entry[key];
    return value && value->string() ? *value->string() : QString();
}

// Gives an empty list for a value that is no object. Callers compare the whole list, so an extra
// key fails the test just as a missing one does.
QStringList keysOf(const JSONValue& value)
{
    QStringList keys;
    if (const JSONValue::Object* object = value.object())
        for (const auto& [key, member] : *object)
            keys.append(key);
    return keys;
}

// A key press that no profile defines: the bridge answers it at once, so it marks a place in the stream.
PhoneMessage unknownKeyPress(const QUuid& invocation = TextCodecs::randomUuid())
{
    return PhoneMessage::actionInvoke(ActionInvoke{invocation, QStringLiteral("nope")});
}

// An envelope written by hand, for bodies the phone's writer would never make.
QByteArray envelopeBody(const QString& type, const QByteArray& payload, const QDateTime& at,
                        bool withID = true)
{
    // The payload goes in as it stands and the type isn't escaped, so callers must pass valid JSON
    // and a plain type name. Without the id the result is still well-formed JSON, which leaves the
    // missing id as its one defect.
    QByteArray body = "{";
    if (withID)
        body += "\"id\":\"" + TextCodecs::uuidText(TextCodecs::randomUuid()).toLatin1() + "\",";
    body += "\"payload\":" + payload + ",\"timestamp\":\"" + TextCodecs::isoDateText(at).toLatin1() +
            "\",\"type\":\"" + type.toUtf8() + "\"}";
    return body;
}

// A request waiting for the phone, asked now with five minutes to answer.
DecisionRequest pendingRequest(DecisionRequest::Kind kind, RiskTier tier, const QDateTime& requestedAt)
{
    // Requests made here differ in id, kind, tier and time. The 300 seconds run from requestedAt:
    // one asked 20 s before now has 280 s left.
    return DecisionRequest(TextCodecs::randomUuid(), kind, AgentRef::claudeCode, "session-1", "app",
                           "Run it?", "bash", "make test", "because", tier, std::nullopt, {}, 300,
                           std::nullopt, requestedAt);
}

// Each value selects in hello() what the phone claims to be and what it sends, so a new value
// needs a row in hello_data() and a case in the switch. badSignature and unknownPhone change the
// identity and then send an ordinary hello.
enum class HelloCase {
    good,
    trimmedName,
    blankName,
    newName,
    sixtySecondsOld,
    badSignature,
    stale,
    replayed,
    unknownPhone,
    otherVersion,
    bodyNamesAnotherPhone
};
// One wrong message for each value. Its row also says whether it is sent before or after the
// handshake, and notJson and unknownKind are tried in both states.
enum class Misstep {
    notJson,
    unknownKind,
    frameFirst,
    welcomeFirst,
    helloAgain,
    pairAgain,
    replayedFrame,
    staleFrame,
    futureFrame,
    wrongKey,
    envelopeWithoutID,
    unreadablePayload
};
// What is wrong with the pairing request, if anything: justBeforeExpiry is the one that must
// succeed, and otherVersion sends a good token.
enum class TokenCase { wrong, reused, expired, justBeforeExpiry, otherVersion };

} // namespace

// The macro specialises a Qt template, so it has to stand at global scope, after the unnamed
// namespace that holds the enums.
Q_DECLARE_METATYPE(HelloCase)
Q_DECLARE_METATYPE(Misstep)
Q_DECLARE_METATYPE(TokenCase)

class TestPhoneRoad : public QObject {
    Q_OBJECT

    // The rejection, then the close frame with code 1000.
    void checkRejected(TestPhone& phone, const QString& reason, const QString& message)
    {
        // A failing check returns from this helper and not from the test that called it. Callers
        // with more to do therefore look at currentTestFailed() before they go on.
        QVERIFY2(phone.waitForRejection(), "no rejection came");
        QCOMPARE(reasonOf(phone), reason);
        QCOMPARE(messageOf(phone), message);
        // The rejection has been read by now, so the phone learns the reason before the connection
        // ends. The close itself is a normal one, not an error code.
        QVERIFY(phone.waitForClosed());
        QCOMPARE(phone.closeCode(), QWebSocketProtocol::CloseCodeNormal);
    }

    // What a refusal added to the audit log: nothing, or one "rejected" entry with the reason's text and
    // the stored phone.
    void checkRefusalAudit(const QList<JSONValue>& added, const QString& auditMessage, const QString& phoneID,
                           const QString& phoneName)
    {
        if (auditMessage.isEmpty()) {
            QCOMPARE(added.size(), 0);
            return;
        }
        // Checked before front() is used below, because front() on an empty list isn't allowed; a
        // failing comparison returns here.
        QCOMPARE(added.size(), 1);
        QCOMPARE(text(added.front(), "event"), "rejected");
        QCOMPARE(text(added.front(), "message"), auditMessage);
        // The name and id expected are those the bridge has on record. When a hello's body names
        // some other phone, the entry still has to carry the paired phone's id.
        QCOMPARE(text(added.front(), "phoneID"), phoneID);
        QCOMPARE(text(added.front(), "phoneName"), phoneName);
    }

private Q_SLOTS:
    void pairsAndReceivesTheBurstInOrder()
    {
        RunningBridge bridge;
        QVERIFY(bridge.start());
        const std::optional<PairingInvite> invite = bridge.controller->makeInvite();
        QVERIFY(invite);
        QCOMPARE(invite->port, bridge.port());
        QCOMPARE(invite->macID, bridge.macID());

        // The phone runs on the bridge's test clock, so both sides agree on the time to the
        // millisecond. The last field stays empty because the secret is handed over by the
        // pairing.
        TestPhone phone(bridge.clock,
                        TestPhone::Identity{"5B0D7F3E-3C43-4B5E-9A31-3B7E0C8D1A22", "Pocket", {}});
        QVERIFY(phone.pair(invite->port, invite->certSHA256, invite->token));
        // The certificate on the wire is the one the invite names.
        QCOMPARE(phone.presentedFingerprint(), invite->certSHA256);
        QCOMPARE(invite->certSHA256, bridge.fingerprint());

        const PairResponse& response = *phone.pairResponse();
        QCOMPARE(response.macID, bridge.macID());
        QCOMPARE(response.macName, bridge.controller->macName());
        QCOMPARE(response.pairingSecret.size(), MessageSigner::secretBytes);
        QCOMPARE(response.protocolVersion, ProtocolVersion::current);
        QCOMPARE(response.platform, std::optional(HostPlatform::macos));
        // The answer to the pairing is the first message on the wire, ahead of every signed frame
        // of the burst.
        QCOMPARE(phone.wires().front().kind(), "paired");

        // The burst, then the answer to a later key press: nothing else came in between.
        QVERIFY(phone.waitForFrames(burstWithoutAgents.size()));
        phone.sendMessage(unknownKeyPress());
        QVERIFY(phone.waitForFrames(burstWithoutAgents.size() + 1));
        QCOMPARE(phone.frameTypes(), burstWithoutAgents + QStringList{"action.result"});
        QCOMPARE(phone.refusedFrames(), QList<QString>());
        QCOMPARE(phone.undecodableCount(), 0);

        // Every frame is a fresh envelope of its own, as the Mac writes it.
        const QRegularExpression upperUuid("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
        // A set drops duplicates, so sizes equal to the number of frames, checked after the loop,
        // prove that no nonce and no id came twice.
        std::set<QString> nonces, ids;
        for (const TestPhone::ReceivedFrame& frame : phone.frames()) {
            QVERIFY2(frame.message, qPrintable(frame.type));
            QVERIFY(upperUuid.match(frame.frame.nonce).hasMatch());
            QCOMPARE(keysOf(frame.envelope), QStringList({"id", "payload", "timestamp", "type"}));
            // Signed and stamped on the bridge's own clock, which has not moved.
            QCOMPARE(frame.frame.timestampMillis, bridge.clock.nowMillis());
            QCOMPARE(text(frame.envelope, "timestamp"), TextCodecs::isoDateText(bridge.clock.now()));
            nonces.insert(frame.frame.nonce);
            ids.insert(text(frame.envelope, "id"));
        }
        QCOMPARE(nonces.size(), phone.frames().size());
        QCOMPARE(ids.size(), phone.frames().size());
        // Places in the burst count from 0: the context is at 2 and the rules are at 3. A new
        // bridge has no rules, yet the empty list is sent all the same.
        const auto rules = phone.messageAt(3);
        QVERIFY(rules && rules->as<QList<AllowRule>>());
        QVERIFY(rules->as<QList<AllowRule>>()->isEmpty());
        QCOMPARE(phone.messageAt(2)->as<MacContext>()->macName, bridge.controller->macName());

        // The invite is spent and gone; the pairing is audited once, with nothing but its four keys.
        QVERIFY(!bridge.controller->status().state().invite);
        QCOMPARE(bridge.controller->status().state().lastPairedPhoneName, std::optional<QString>("Pocket"));
        QCOMPARE(bridge.controller->status().sessions().size(), 1);
        const QList<JSONValue> paired = bridge.folder.auditEntries("paired");
        QCOMPARE(paired.size(), 1);
        // The exact list of keys also shows that neither the token nor the secret was written
        // under a key of its own.
        QCOMPARE(keysOf(paired.front()), QStringList({"event", "phoneID", "phoneName", "time"}));
        QCOMPARE(text(paired.front(), "phoneID"), phone.phoneID());
        QCOMPARE(text(paired.front(), "phoneName"), "Pocket");
        // Octal 0600: the owner may read and write the log, and nobody else has access.
        QCOMPARE(TestFiles::modeOf(bridge.folder.auditLogPath()), 0600);
    }

    void pairRefusals_data()
    {
        // rejectedAudits is the number of "rejected" entries the refusal leaves. tokenStillPairs
        // tells whether the invite's own token works for another phone afterwards.
        QTest::addColumn<TokenCase>("tokenCase");
        QTest::addColumn<QString>("reason"); // empty: pairs
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("rejectedAudits");
        QTest::addColumn<bool>("tokenStillPairs");
        const QString badToken = QStringLiteral("badToken");
        // A wrong guess must not use up the real token, or a stranger could spoil a pairing that
        // is under way; so the invite still pairs after it.
        QTest::newRow("wrong token") << TokenCase::wrong << badToken << badTokenText << 1 << true;
        QTest::newRow("reused token") << TokenCase::reused << badToken << badTokenText << 1 << false;
        QTest::newRow("expired token") << TokenCase::expired << badToken << badTokenText << 1 << false;
        // The last column isn't read in this row, as the test returns once the phone has paired.
        QTest::newRow("a millisecond before expiry")
            << TokenCase::justBeforeExpiry << none << none << 0 << false;
        // Refused for its version although the token is right: nothing is audited, the token isn't
        // spent, and a phone with the current version can still use it.
        QTest::newRow("other protocol version")
            << TokenCase::otherVersion << QString("unsupportedVersion") << noMessage << 0 << true;
    }

    // Spoils the token, the clock or the version as the row says and sends one request. After a
    // refusal it checks the audit entry, then tries the invite's untouched token with another
    // phone.
    void pairRefusals()
    {
        QFETCH(TokenCase, tokenCase);
        QFETCH(QString, reason);
        QFETCH(QString, message);
        QFETCH(int, rejectedAudits);
        QFETCH(bool, tokenStillPairs);

        RunningBridge bridge;
        QVERIFY(bridge.start());
        const std::optional<PairingInvite> invite = bridge.controller->makeInvite();
        QVERIFY(invite);
        QString token = invite->token;
        qint64 version = ProtocolVersion::current;
        // Declared outside the switch so that, in the reused case, the phone that spent the token
        // stays connected while the second one tries.
        std::unique_ptr<TestPhone> first;
        switch (tokenCase) {
        case TokenCase::wrong:
            // Replaces the first character by one that surely differs: "A" becomes "B", and
            // anything else becomes "A". The length stays the same, so the content alone is wrong.
            token[0] = token[0] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
            break;
        case TokenCase::reused:
            first = std::make_unique<TestPhone>(bridge.clock);
            QVERIFY(first->pair(invite->port, invite->certSHA256, token));
            break;
        case TokenCase::expired:
            // Together with the next case this pins the limit: a token is good 299,999 ms after it
            // was made and refused at 300,000 ms.
            bridge.clock.advanceMillis(300'000);
            break;
        case TokenCase::justBeforeExpiry:
            bridge.clock.advanceMillis(299'999);
            break;
        case TokenCase::otherVersion:
            version = 2;
            break;
        }

        TestPhone phone(bridge.clock);
        QVERIFY(phone.connectTo(invite->port, invite->certSHA256));
        phone.sendPair(token, version);
        if (reason.isEmpty()) {
            // Waiting for either outcome lets an unexpected refusal fail on the next line at once,
            // instead of using up the five seconds.
            QVERIFY(QTest::qWaitFor([&] { return phone.pairResponse() || phone.isClosed(); }, 5000));
            QVERIFY(phone.pairResponse());
            QCOMPARE(bridge.folder.auditEntries("rejected").size(), 0);
            return;
        }
        checkRejected(phone, reason, message);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!phone.pairResponse());
        // Read without a retry, so the entry has to be on disk by the time the phone has seen the
        // connection close.
        const QList<JSONValue> rejected = bridge.folder.auditEntries("rejected");
        QCOMPARE(rejected.size(), rejectedAudits);
        if (rejectedAudits > 0) {
            QCOMPARE(text(rejected.front(), "message"), "pairing token invalid, used or expired");
            QCOMPARE(text(rejected.front(), "phoneID"), phone.phoneID());
            QCOMPARE(text(rejected.front(), "phoneName"), phone.identity().phoneName);
        }

        // A refusal that did not spend the token leaves it good for the next request.
        TestPhone next(bridge.clock);
        // Uses invite->token and not the local copy, which the wrong-token case has altered.
        QCOMPARE(next.pair(invite->port, invite->certSHA256, invite->token), tokenStillPairs);
    }

    void refusedPairingKeepsTheLogShort_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QChar>("filler");
        // The length counts characters, and the id and the name each get that many. Here 100,000
        // and 100,000 one-byte characters make 200 kB; in the last row 200,000 of one byte and
        // 200,000 of two bytes make 600 kB.
        QTest::newRow("200 kB") << 100'000 << QChar(u'n');
        // Close to the message limit, still under it: refused like any other, not dropped.
        QTest::newRow("800 kB") << 400'000 << QChar(u'n');
        // The test phone sends it in two frames, and the split falls inside a two-byte character.
        QTest::newRow("600 kB, a character split between frames") << 200'000 << QChar(u'\u00e9');
    }

    // A sender without a token chooses the id and name it sends; the audit log keeps only their beginnings.
    void refusedPairingKeepsTheLogShort()
    {
        QFETCH(int, length);
        QFETCH(QChar, filler);
        RunningBridge bridge;
        QVERIFY(bridge.start());
        const std::optional<PairingInvite> invite = bridge.controller->makeInvite();
        QVERIFY(invite);
        const QString longID(length, QLatin1Char('i'));
        // The 255 letters fill places 0 to 254, the "e" takes 255 and its combining accent 256. A
        // cut after 256 code units would tear the accent off, so the expected name has 257.
        const QString longName =
            QString(255, QLatin1Char('n')) + QStringLiteral("e\u0301") + QString(length, filler);
        TestPhone phone(bridge.clock, {longID, longName, {}});
        QVERIFY(phone.connectTo(invite->port, invite->certSHA256));
        phone.sendPair(QStringLiteral("not the token"));
        checkRejected(phone, QStringLiteral("badToken"), badTokenText);
        const QList<JSONValue> rejected = bridge.folder.auditEntries("rejected");
        QCOMPARE(rejected.size(), 1);
        // The id is made of plain letters, so it is cut at exactly 256 characters.
        QCOMPARE(text(rejected.front(), "phoneID"), longID.first(256));
        // The 256th character is "e" with its accent: clipped after the whole character, never inside it.
        QCOMPARE(text(rejected.front(), "phoneName"), longName.first(257));
    }

    void hello_data()
    {
        // Refusals for a bad signature, an old proof or a replay are audited under the reason's
        // own name. An unknown phone and another protocol version are refused without an entry.
        QTest::addColumn<HelloCase>("helloCase");
        QTest::addColumn<QString>("reason"); // empty: none
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("auditMessage"); // empty: nothing audited
        QTest::newRow("good proof") << HelloCase::good << none << none << none;
        QTest::newRow("name with blanks around it") << HelloCase::trimmedName << none << none << none;
        QTest::newRow("name of blanks only") << HelloCase::blankName << none << none << none;
        QTest::newRow("another name") << HelloCase::newName << none << none << none;
        // Exactly 60 s is still accepted. The stale case sends a proof 61 s old.
        QTest::newRow("proof 60 s old") << HelloCase::sixtySecondsOld << none << none << none;
        QTest::newRow("bad signature")
            << HelloCase::badSignature << QString("badSignature") << noMessage << QString("badSignature");
        QTest::newRow("stale proof") << HelloCase::stale << QString("stale") << noMessage << QString("stale");
        QTest::newRow("replayed proof")
            << HelloCase::replayed << QString("replay") << noMessage << QString("replay");
        QTest::newRow("unknown phone")
            << HelloCase::unknownPhone << QString("unknownPhone") << unknownPhoneText << none;
        QTest::newRow("other protocol version")
            << HelloCase::otherVersion << QString("unsupportedVersion") << noMessage << none;
        QTest::newRow("body names another phone")
            << HelloCase::bodyNamesAnotherPhone << QString("badSignature") << noMessage
            << QString("badSignature");
    }

    // Pairs a phone, lets it go, then comes back with one variation of its hello. An accepted
    // hello must bring the welcome and the full burst; a refused one must end the connection and
    // leave just the audit entry its row names.
    void hello()
    {
        QFETCH(HelloCase, helloCase);
        QFETCH(QString, reason);
        QFETCH(QString, message);
        QFETCH(QString, auditMessage);

        RunningBridge bridge;
        QVERIFY(bridge.start());
        std::unique_ptr<TestPhone> paired = bridge.pairPhone("Pocket");
        QVERIFY(paired);
        // A copy, because the phone it came from is closed and the identity used below may be
        // altered. The audit check at the end needs the original id.
        const TestPhone::Identity known = paired->identity();
        paired->close();
        QVERIFY(paired->waitForClosed());
        // The bridge may notice the close later than the phone does. If the old session were still
        // counted, the check for exactly one session further down would fail.
        QTRY_COMPARE_WITH_TIMEOUT(bridge.controller->status().sessions().size(), 0, 5000);
        // Marks the end of the log so far, so that the pairing's own entry isn't taken for one of
        // the hello's.
        const qsizetype auditLines = bridge.folder.auditLines().size();

        TestPhone::Identity identity = known;
        // A known id with a secret that isn't its own: the bridge finds the phone, but the proof
        // doesn't match.
        if (helloCase == HelloCase::badSignature)
            identity.pairingSecret = QByteArray(32, '\x5a');
        // The other way round: the right secret under an id that was never paired.
        if (helloCase == HelloCase::unknownPhone)
            identity.phoneID = TextCodecs::uuidText(TextCodecs::randomUuid());
        TestPhone phone(bridge.clock, identity);
        const QString fingerprint = bridge.fingerprint();
        QVERIFY(phone.connectTo(bridge.port(), fingerprint));
        const QDateTime now = bridge.clock.now();
        switch (helloCase) {
        case HelloCase::good:
        case HelloCase::badSignature:
        case HelloCase::unknownPhone:
            phone.sendHello(identity.phoneName);
            break;
        case HelloCase::trimmedName:
            // Trimmed, this equals the stored name, so nothing about the phone may change.
            phone.sendHello(" Pocket\n");
            break;
        case HelloCase::blankName:
            // Nothing remains after trimming, and an empty name must not replace the stored one:
            // "Pocket" stays.
            phone.sendHello(" \n\t");
            break;
        case HelloCase::newName:
            phone.sendHello(" Tablet\n");
            break;
        case HelloCase::sixtySecondsOld:
            phone.sendHello(identity.phoneName, now.addMSecs(-60'000));
            break;
        case HelloCase::stale:
            phone.sendHello(identity.phoneName, now.addMSecs(-61'000));
            break;
        case HelloCase::replayed: {
            // The same hello is used on two connections. The first use succeeds and the copy is
            // refused, so the bridge has to remember proofs across connections and not just within
            // one.
            TestPhone earlier(bridge.clock, identity);
            QVERIFY(earlier.connectTo(bridge.port(), fingerprint));
            const Hello hello = earlier.sendHello(identity.phoneName);
            // The burst follows an accepted hello, so once it has come the bridge has certainly
            // used this proof. Sending the copy earlier could make it the first to arrive.
            QVERIFY(earlier.waitForFrames(burstWithoutAgents.size()));
            phone.send(hello);
            break;
        }
        case HelloCase::otherVersion:
            phone.sendHelloWithBody(*WireCoding::encoder().encode(HelloBody{identity.phoneID, 2, {}}));
            break;
        case HelloCase::bodyNamesAnotherPhone:
            // The connection uses the paired phone's identity, but the body names a random id. The
            // bridge has to compare the two, and it answers as it does for a wrong signature.
            phone.sendHelloWithBody(*WireCoding::encoder().encode(
                HelloBody{TextCodecs::uuidText(TextCodecs::randomUuid()), ProtocolVersion::current, {}}));
            break;
        }

        if (reason.isEmpty()) {
            // Ends on a welcome or a close, so that a refusal is reported at once with its reason.
            QVERIFY(QTest::qWaitFor([&] { return phone.welcome() || phone.isClosed(); }, 5000));
            QVERIFY2(phone.welcome(), qPrintable(reasonOf(phone)));
            QCOMPARE(phone.welcome()->macID, bridge.macID());
            QCOMPARE(phone.welcome()->macName, bridge.controller->macName());
            QCOMPARE(phone.welcome()->protocolVersion, ProtocolVersion::current);
            QCOMPARE(phone.welcome()->platform, std::optional(HostPlatform::macos));
            QVERIFY(phone.waitForFrames(burstWithoutAgents.size()));
            QCOMPARE(phone.frameTypes(), burstWithoutAgents);
            QCOMPARE(phone.refusedFrames(), QList<QString>());
            QCOMPARE(bridge.controller->status().sessions().size(), 1);
            // A new name, trimmed, is the session's and the stored phone's; blanks around the old one are
            // not.
            const QString name = helloCase == HelloCase::newName ? "Tablet" : "Pocket";
            QCOMPARE(bridge.controller->status().sessions().front().name, name);
            // A new name must update the stored phone: two entries here would mean that the bridge
            // had taken it for another phone.
            QCOMPARE(bridge.controller->status().state().pairedPhones.size(), 1);
            QCOMPARE(bridge.controller->status().state().pairedPhones.front().name, name);
            QCOMPARE(bridge.folder.auditLines().size(), auditLines); // a good hello is not audited
            return;
        }
        checkRejected(phone, reason, message);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!phone.welcome());
        // Skips the entries counted before the hello, which leaves what the refusal itself added.
        checkRefusalAudit(bridge.folder.auditEntries().mid(auditLines), auditMessage, known.phoneID,
                          "Pocket");
    }

    void rejections_data()
    {
        QTest::addColumn<Misstep>("misstep");
        // Says whether the message goes out on a paired connection or on one that has only been
        // opened. The same text can be refused in both states, but a frame, a hello or a pair
        // request is wrong in just one of them.
        QTest::addColumn<bool>("authenticated");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("auditMessage"); // empty: nothing audited

        // The three texts tell the phone what was wrong: the message couldn't be read at all, it
        // came before the handshake, or it was no signed frame although the handshake was done.
        const QString notOurs = QStringLiteral("Not a Pallisor message.");
        const QString handshakeFirst = QStringLiteral("Pair or say hello first.");
        const QString framesOnly = QStringLiteral("Expected a signed frame.");
        const QString malformed = QStringLiteral("malformed"), replay = QStringLiteral("replay"),
                      stale = QStringLiteral("stale"), badSignature = QStringLiteral("badSignature");
        QTest::newRow("text that is no JSON, before")
            << Misstep::notJson << false << malformed << notOurs << none;
        QTest::newRow("text that is no JSON, after")
            << Misstep::notJson << true << malformed << notOurs << none;
        QTest::newRow("unknown kind") << Misstep::unknownKind << false << malformed << notOurs << none;
        QTest::newRow("unknown kind, after") << Misstep::unknownKind << true << malformed << notOurs << none;
        QTest::newRow("frame before the handshake")
            << Misstep::frameFirst << false << malformed << handshakeFirst << none;
        QTest::newRow("welcome from the phone")
            << Misstep::welcomeFirst << false << malformed << handshakeFirst << none;
        QTest::newRow("hello after the handshake")
            << Misstep::helloAgain << true << malformed << framesOnly << none;
        QTest::newRow("pair after the handshake")
            << Misstep::pairAgain << true << malformed << framesOnly << none;
        // From here on the message is a frame on a paired connection. A replay, a time outside the
        // window and a wrong signature are audited; the malformed rows, here and above, are not.
        QTest::newRow("replayed frame") << Misstep::replayedFrame << true << replay << noMessage << replay;
        QTest::newRow("frame 61 s old") << Misstep::staleFrame << true << stale << noMessage << stale;
        QTest::newRow("frame 61 s ahead") << Misstep::futureFrame << true << stale << noMessage << stale;
        QTest::newRow("frame signed with another key")
            << Misstep::wrongKey << true << badSignature << noMessage << badSignature;
        // This frame and the next one are signed properly and fail on their content, so they are
        // malformed, but without a text to explain it.
        QTest::newRow("envelope without id")
            << Misstep::envelopeWithoutID << true << malformed << noMessage << none;
        QTest::newRow("payload that does not read")
            << Misstep::unreadablePayload << true << malformed << noMessage << none;
    }

    // Brings a connection into the state the row asks for, sends one wrong message and expects the
    // same ending for all of them: the rejection, the close, no session left, and an audit entry
    // if the row names one.
    void rejections()
    {
        QFETCH(Misstep, misstep);
        QFETCH(bool, authenticated);
        QFETCH(QString, reason);
        QFETCH(QString, message);
        QFETCH(QString, auditMessage);

        RunningBridge bridge;
        QVERIFY(bridge.start());
        std::unique_ptr<TestPhone> phone;
        if (authenticated) {
            phone = bridge.pairPhone();
            QVERIFY(phone);
        } else {
            phone = std::make_unique<TestPhone>(bridge.clock);
            QVERIFY(phone->connectTo(bridge.port(), bridge.fingerprint()));
        }
        // Taken after pairing, so the "paired" entry lies before the mark and isn't counted as a
        // refusal.
        const qsizetype auditLines = bridge.folder.auditLines().size();
        const QDateTime now = bridge.clock.now();
        // Signs in the proper form, but with a key that isn't the paired phone's secret.
        MessageSigner stranger(QByteArray(32, '\x33'));

        switch (misstep) {
        case Misstep::notJson:
            phone->sendText("hello");
            break;
        case Misstep::unknownKind:
            // Well-formed JSON with a kind and a body, but "Pair" with a capital isn't a kind the
            // bridge reads.
            phone->sendText(R"({"body":{},"kind":"Pair"})");
            break;
        case Misstep::frameFirst:
            // No phone is known on this connection yet, so there is no secret to check the
            // signature with. The refusal has to be about the missing handshake and not about the
            // signature.
            phone->send(stranger.signBody(envelopeBody("profile.unpin", "{}", now), now));
            break;
        case Misstep::welcomeFirst:
            // In a normal exchange this message goes from the bridge to the phone, so it can't
            // open a connection from the phone's side.
            phone->send(Welcome{"MAC", "Phone", ProtocolVersion::current, HostPlatform::macos});
            break;
        case Misstep::helloAgain:
            phone->sendHello(phone->identity().phoneName);
            break;
        case Misstep::pairAgain:
            phone->sendPair("any token");
            break;
        case Misstep::replayedFrame: {
            // Keeps the signed frame so that the identical one, nonce and signature included, can
            // be sent again. Waiting for the answer makes sure that the first copy was accepted.
            const SignedFrame frame = phone->sendMessage(unknownKeyPress());
            QVERIFY(phone->waitForFrameType("action.result"));
            phone->sendFrame(frame);
            break;
        }
        case Misstep::staleFrame:
            phone->sendMessage(unknownKeyPress(), now.addMSecs(-61'000));
            break;
        case Misstep::futureFrame:
            // The window holds in both directions: a frame 61 s in the future is refused as stale,
            // just like one 61 s old.
            phone->sendMessage(unknownKeyPress(), now.addMSecs(61'000));
            break;
        case Misstep::wrongKey:
            // The type, the payload and the time are all in order, so the foreign key is the only
            // reason to refuse it.
            phone->sendFrame(stranger.signBody(envelopeBody("profile.unpin", "{}", now), now));
            break;
        case Misstep::envelopeWithoutID:
            phone->sendBody(envelopeBody("profile.unpin", "{}", now, false));
            break;
        case Misstep::unreadablePayload:
            // Names an action but gives no invocation id, so the bridge would have nothing to
            // address its answer to.
            phone->sendBody(envelopeBody("action.invoke", R"({"actionID":"nope"})", now));
            break;
        }

        checkRejected(*phone, reason, message);
        if (QTest::currentTestFailed())
            return;
        // Retried because the bridge may drop the session a little after the phone has seen the
        // close.
        QTRY_COMPARE_WITH_TIMEOUT(bridge.controller->status().sessions().size(), 0, 5000);
        // Only refusals count here: the replayed key press was audited as a key press the first time.
        QList<JSONValue> added = bridge.folder.auditEntries().mid(auditLines);
        added.removeIf([](const JSONValue& entry) { return text(entry, "event") == "action"; });
        checkRefusalAudit(added, auditMessage, phone->phoneID(), phone->identity().phoneName);
    }

    // A message kind from a newer phone is skipped; the connection and the session go on.
    void unknownEnvelopeTypeIsIgnored()
    {
        RunningBridge bridge;
        QVERIFY(bridge.start());
        std::unique_ptr<TestPhone> phone = bridge.pairPhone();
        QVERIFY(phone);
        // The envelope is signed and complete, so only its type is unknown. The same connection
        // must then still answer a key press.
        phone->sendBody(envelopeBody("foo.bar", "{}", bridge.clock.now()));
        const QUuid press = TextCodecs::randomUuid();
        phone->sendMessage(unknownKeyPress(press));
        QVERIFY(phone->waitForFrames(burstWithoutAgents.size() + 1));
        QCOMPARE(phone->frameTypes().mid(burstWithoutAgents.size()), QStringList{"action.result"});
        // The id is that of the key press, so the single new frame can't be a reply to the unknown
        // message.
        QCOMPARE(phone->messageAt(burstWithoutAgents.size())->as<ActionResult>()->invocationID, press);
        QVERIFY(!phone->rejection());
        QVERIFY(phone->isConnected());
        QCOMPARE(bridge.controller->status().sessions().size(), 1);
    }

    // A binary message holding a wire message counts like a text one.
    void binaryMessagesAreRead()
    {
        RunningBridge bridge;
        QVERIFY(bridge.start());
        const std::optional<PairingInvite> invite = bridge.controller->makeInvite();
        QVERIFY(invite);
        TestPhone phone(bridge.clock);
        QVERIFY(phone.connectTo(invite->port, invite->certSHA256));
        phone.sendBinary(*WireMessage(PairRequest{invite->token, phone.phoneID(), "Binary", 1}).encoded());
        // The burst follows a successful pairing, so its arrival shows that the binary message was
        // read as a pair request.
        QVERIFY(phone.waitForFrames(burstWithoutAgents.size()));
        QVERIFY(phone.pairResponse());
    }

    // A connection that never starts the handshake is refused once the limit passes, while one
    // that has completed it must be left alone by the same limit.
    void silentConnectionTimesOut()
    {
        RunningBridge bridge;
        // The argument is the time a new connection has for its handshake. It is short so that the
        // timeout comes quickly, yet the first phone has to pair within it.
        QVERIFY(bridge.start(std::chrono::milliseconds(300)));
        // Paired inside the window: its timer runs out too, and must leave it alone.
        std::unique_ptr<TestPhone> quick = bridge.pairPhone();
        QVERIFY(quick);

        TestPhone silent(bridge.clock);
        QVERIFY(silent.connectTo(bridge.port(), bridge.fingerprint()));
        checkRejected(silent, "malformed", "Handshake timed out.");
        if (QTest::currentTestFailed())
            return;

        // This phone connected before the silent one, so its own 300 ms are over by now. Looking
        // earlier could miss a timer that still had to fire.
        QVERIFY(!quick->rejection());
        QVERIFY(quick->isConnected());
        quick->sendMessage(unknownKeyPress());
        QVERIFY(quick->waitForFrameType("action.result"));
        QCOMPARE(bridge.controller->status().sessions().size(), 1);
    }

    // The server reports listening again on its port when only the advertisement's news changes (the
    // daemon went away or came back). That is no new listener: the invite printed at start-up still pairs.
    void advertisementNewsKeepsThePrintedInvite()
    {
        RunningBridge bridge;
        QVERIFY(bridge.start(std::chrono::seconds(10), {"--print-pairing"}));
        QVERIFY(bridge.controller->status().state().invite);
        // A copy taken before the news arrives, so that an invite replaced afterwards would show a
        // different token.
        const PairingInvite printed = *bridge.controller->status().state().invite;
        // Set up after the start, so the printing done at start-up isn't counted and the expected
        // number is 0.
        QSignalSpy prints(bridge.controller.get(), &BridgeController::pairingPrinted);

        const auto news = BridgeServer::State::listening(bridge.port(), "The service isn't advertised.");
        // Emits the server's own signal with the same port and a new text, which gives the
        // controller the news without a real advertising daemon having to go away.
        Q_EMIT bridge.controller->server().stateChanged(news);
        QCOMPARE(bridge.controller->status().state().serverState, news);
        QCOMPARE(prints.size(), 0);
        QCOMPARE(bridge.controller->status().state().invite->token, printed.token);

        TestPhone phone(bridge.clock);
        // An unchanged token in the state isn't proof enough: the server must also still accept
        // it.
        QVERIFY(phone.pair(printed.port, printed.certSHA256, printed.token));
        QVERIFY(!phone.rejection());
    }

    void restartKeepsCertificateAndPairing()
    {
        RunningBridge bridge;
        QVERIFY(bridge.start());
        const QString fingerprint = bridge.fingerprint();
        const QString macID = bridge.macID();
        std::unique_ptr<TestPhone> first = bridge.pairPhone("Pocket");
        QVERIFY(first);
        QCOMPARE(first->presentedFingerprint(), fingerprint);
        // Copied before the phone is destroyed. It holds the secret that the later hello has to
        // prove.
        const TestPhone::Identity identity = first->identity();
        first.reset();
        bridge.stop();

        // The same object starts again on the same data folder, so the identity and the pairing
        // have to come from what the first run stored there. The port is asked for anew below and
        // not assumed to be the old one.
        QVERIFY(bridge.start());
        QCOMPARE(bridge.fingerprint(), fingerprint);
        QCOMPARE(bridge.macID(), macID);
        const std::optional<PairingInvite> invite = bridge.controller->makeInvite();
        QVERIFY(invite);
        QCOMPARE(invite->certSHA256, fingerprint);
        QCOMPARE(bridge.controller->status().state().pairedPhones.size(), 1);

        // The phone still trusts the certificate it pinned, and the bridge still knows the phone.
        TestPhone again(bridge.clock, identity);
        QVERIFY(again.hello(bridge.port(), fingerprint));
        QCOMPARE(again.presentedFingerprint(), fingerprint);
        QVERIFY(again.waitForFrames(burstWithoutAgents.size()));
        QCOMPARE(again.frameTypes(), burstWithoutAgents);
    }

    // A phone whose secret has gone from the secret store is a stranger, even though it is still listed.
    void helloWithoutTheStoredSecretIsUnknown()
    {
        // Removes one secret from the store between two runs. The list of phones stays as it was,
        // so it shows that being listed isn't enough to be let in.
        RunningBridge bridge;
        QVERIFY(bridge.start());
        std::unique_ptr<TestPhone> first = bridge.pairPhone("Pocket");
        QVERIFY(first);
        const TestPhone::Identity identity = first->identity();
        first.reset();
        // The file is edited while no bridge runs, so a running one can't write over the change,
        // and the next start has to read it.
        bridge.stop();

        const QString secretsPath = bridge.folder.filePath("dev-secrets.json");
        std::optional<JSONValue> secrets = JsonParser::parse(TestFiles::contents(secretsPath));
        QVERIFY(secrets && secrets->object());
        JSONValue::Object entries = *secrets->object();
        // Exactly one entry must go. If the key were named differently, nothing would be erased,
        // the bridge would still know the phone, and the refusal below would fail for a misleading
        // reason.
        QCOMPARE(entries.erase("phone." + identity.phoneID + ".secret"), std::size_t(1));
        QVERIFY(TestFiles::put(secretsPath,
                               JsonWriter::write(JSONValue(entries), JsonWriter::Style::Compact).value()));

        QVERIFY(bridge.start());
        // The phone is still listed, so the refusal that follows comes from the missing secret
        // alone.
        QCOMPARE(bridge.controller->status().state().pairedPhones.size(), 1);
        TestPhone phone(bridge.clock, identity);
        QVERIFY(phone.connectTo(bridge.port(), bridge.fingerprint()));
        phone.sendHello(identity.phoneName);
        checkRejected(phone, "unknownPhone", unknownPhoneText);
    }

    void unknownActionIsAnswered()
    {
        RunningBridge bridge;
        QVERIFY(bridge.start());
        std::unique_ptr<TestPhone> phone = bridge.pairPhone("Pocket");
        QVERIFY(phone);
        const QUuid press = TextCodecs::randomUuid();
        phone->sendMessage(unknownKeyPress(press));
        QVERIFY(phone->waitForFrameType("action.result"));
        // The burst fills the places before this one, so the first frame after it has to be the
        // answer.
        const std::optional<BridgeMessage> reply = phone->messageAt(burstWithoutAgents.size());
        QVERIFY(reply && reply->as<ActionResult>());
        QCOMPARE(*reply->as<ActionResult>(),
                 (ActionResult{press, "nope", ActionResult::Status::unknownAction, unknownActionText}));

        // Retried because the audit entry may be written after the answer has been sent.
        QTRY_COMPARE_WITH_TIMEOUT(bridge.folder.auditEntries("action").size(), 1, 5000);
        const JSONValue entry = bridge.folder.auditEntries("action").front();
        QCOMPARE(text(entry, "status"), "unknownAction");
        QCOMPARE(text(entry, "actionID"), "nope");
        QCOMPARE(text(entry, "invocationID"), TextCodecs::uuidText(press));
        QCOMPARE(text(entry, "phoneName"), "Pocket");
        // No profile defines the action, so the entry must leave these keys out altogether and not
        // write them empty.
        QVERIFY(!keysOf(entry).contains("profileID"));
        QVERIFY(!keysOf(entry).contains("steps"));
    }

    // An answer to a decision nobody waits for tells only the phone that sent it.
    void unknownDecisionIsAlreadyDecidedForTheSenderOnly()
    {
        RunningBridge bridge;
        QVERIFY(bridge.start());
        std::unique_ptr<TestPhone> sender = bridge.pairPhone("Sender");
        std::unique_ptr<TestPhone> other = bridge.pairPhone("Other");
        QVERIFY(sender && other);
        // A fresh random id that was never tracked, so no phone can be waiting for its result.
        const QUuid decision = TextCodecs::randomUuid();
        sender->sendMessage(PhoneMessage::decisionApprove(DecisionReply{decision, {}, false}));
        QVERIFY(sender->waitForFrameType("decision.resolved"));
        const std::optional<BridgeMessage> reply = sender->messageAt(burstWithoutAgents.size());
        QVERIFY(reply && reply->as<DecisionResolved>());
        QCOMPARE(*reply->as<DecisionResolved>(),
                 (DecisionResolved{decision, DecisionOutcome::alreadyDecided}));

        // A broadcast after the reply reaches both; the other phone sees it with nothing before it.
        bridge.controller->broadcast(BridgeMessage::rulesList({}));
        // The sender expects two frames after its burst and the other phone just one. Frames keep
        // their order on a connection, so a resolution sent to the other phone would show up ahead
        // of the rules.
        QVERIFY(sender->waitForFrames(burstWithoutAgents.size() + 2));
        QVERIFY(other->waitForFrames(burstWithoutAgents.size() + 1));
        QCOMPARE(other->frameTypes().mid(burstWithoutAgents.size()), QStringList{"rules.list"});
        QCOMPARE(sender->frameTypes().mid(burstWithoutAgents.size()),
                 QStringList({"decision.resolved", "rules.list"}));
    }

    // Decisions already waiting when a phone connects come after the rules, most dangerous first, then
    // oldest first.
    void burstCarriesPendingDecisionsInQueueOrder()
    {
        RunningBridge bridge;
        QVERIFY(bridge.start());
        const QDateTime now = bridge.clock.now();
        // Age and risk run against each other: the routine request is 20 s old, the question 5 s
        // and the destructive one 1 s. Tracked in this order, they must come out exactly reversed,
        // so sorting by age or by arrival would fail.
        const DecisionRequest routine =
            pendingRequest(DecisionRequest::Kind::approval, RiskTier::routine, now.addSecs(-20));
        const DecisionRequest question =
            pendingRequest(DecisionRequest::Kind::question, RiskTier::consequential, now.addSecs(-5));
        const DecisionRequest destructive =
            pendingRequest(DecisionRequest::Kind::approval, RiskTier::destructive, now.addSecs(-1));
        // Tracked before any phone is paired, so they can reach the phone only as part of what it
        // gets on connecting.
        bridge.controller->agents().track(routine);
        bridge.controller->agents().track(question);
        bridge.controller->agents().track(destructive);

        std::unique_ptr<TestPhone> phone = bridge.pairPhone();
        QVERIFY(phone);
        QVERIFY(phone->waitForFrames(burstWithoutAgents.size() + 3));
        // The kind of the request decides the frame's type: the question arrives as
        // "question.asked" between the two approvals.
        QCOMPARE(phone->frameTypes(),
                 burstWithoutAgents +
                     QStringList({"approval.requested", "question.asked", "approval.requested"}));
        const qsizetype first = burstWithoutAgents.size();
        QCOMPARE(phone->messageAt(first)->as<DecisionRequest>()->id, destructive.id);
        QCOMPARE(phone->messageAt(first + 1)->as<DecisionRequest>()->id, question.id);
        QCOMPARE(phone->messageAt(first + 2)->as<DecisionRequest>()->id, routine.id);
    }

    // The first phone's answer settles the decision for every phone; the second answer is too late and
    // only its sender hears so.
    void secondAnswerToADecisionIsAlreadyDecided()
    {
        RunningBridge bridge;
        QVERIFY(bridge.start());
        std::unique_ptr<TestPhone> first = bridge.pairPhone("First");
        std::unique_ptr<TestPhone> second = bridge.pairPhone("Second");
        QVERIFY(first && second);
        const DecisionRequest request =
            pendingRequest(DecisionRequest::Kind::approval, RiskTier::consequential, bridge.clock.now());
        // Tracking alone sends the phones nothing: the next frame each of them gets after the
        // burst is the resolution.
        bridge.controller->agents().track(request);

        first->sendMessage(PhoneMessage::decisionApprove(DecisionReply{request.id, {}, false}));
        const qsizetype burst = burstWithoutAgents.size();
        QVERIFY(first->waitForFrames(burst + 1));
        QVERIFY(second->waitForFrames(burst + 1));
        const DecisionResolved approved{request.id, DecisionOutcome::approved};
        QCOMPARE(*first->messageAt(burst)->as<DecisionResolved>(), approved);
        QCOMPARE(*second->messageAt(burst)->as<DecisionResolved>(), approved);
        // The decision has left the queue, which is why the second answer finds nothing to settle.
        QVERIFY(bridge.controller->agents().pending().empty());
        QCOMPARE(bridge.folder.auditEntries("decision").size(), 1);

        // Deliberately the opposite answer: if it were applied, the outcome would change or a
        // second "decision" entry would be written.
        second->sendMessage(PhoneMessage::decisionReject(DecisionReply{request.id, {}, false}));
        QVERIFY(second->waitForFrames(burst + 2));
        QCOMPARE(*second->messageAt(burst + 1)->as<DecisionResolved>(),
                 (DecisionResolved{request.id, DecisionOutcome::alreadyDecided}));
        // The broadcast marks a place in the first phone's stream. Had that phone been told of the
        // late answer, the notice would stand where "rules.list" is expected.
        bridge.controller->broadcast(BridgeMessage::rulesList({}));
        QVERIFY(first->waitForFrames(burst + 2));
        QCOMPARE(first->frames().at(std::size_t(burst + 1)).type, "rules.list");
        QCOMPARE(bridge.folder.auditEntries("decision").size(), 1);
    }

    // Two connections of one phone are two sessions, each with its own burst; closing one leaves the other.
    void twoConnectionsOfOnePhoneAreTwoSessions()
    {
        RunningBridge bridge;
        QVERIFY(bridge.start());
        std::unique_ptr<TestPhone> first = bridge.pairPhone();
        QVERIFY(first);
        // The second connection uses the same id and secret as the first, so the sessions can't be
        // kept by phone id alone.
        TestPhone second(bridge.clock, first->identity());
        QVERIFY(second.hello(bridge.port(), bridge.fingerprint()));
        QVERIFY(second.waitForFrames(burstWithoutAgents.size()));
        QCOMPARE(second.frameTypes(), burstWithoutAgents);
        QCOMPARE(bridge.controller->status().sessions().size(), 2);

        first->close();
        QTRY_COMPARE_WITH_TIMEOUT(bridge.controller->status().sessions().size(), 1, 5000);
        // After the first connection has gone, the second must still be served, so closing one
        // must not drop what belongs to the phone as a whole.
        second.sendMessage(unknownKeyPress());
        QVERIFY(second.waitForFrameType("action.result"));
        QVERIFY(second.isConnected());
    }

    // The kinds the bridge accepts and leaves alone get no reply, and the connection stays.
    void inertMessagesGetNoReply()
    {
        RunningBridge bridge;
        QVERIFY(bridge.start());
        std::unique_ptr<TestPhone> phone = bridge.pairPhone();
        QVERIFY(phone);
        const QDateTime now = bridge.clock.now();
        phone->sendMessage(PhoneMessage::decisionSnooze(DecisionReply{TextCodecs::randomUuid(), {}, false}));
        phone->sendMessage(PhoneMessage::sessionPause("session-1"));
        phone->sendMessage(PhoneMessage::sessionResume("session-1"));
        phone->sendMessage(PhoneMessage::ruleCreate(AllowRule{TextCodecs::randomUuid(), "app", "claude-code",
                                                              "bash", "make test", now, std::nullopt}));
        // A recording nobody started is neither cancelled nor saved.
        const ShortcutRequest stray{TextCodecs::randomUuid(), "com.example.editor"};
        phone->sendMessage(PhoneMessage::shortcutCancel(stray));
        phone->sendMessage(PhoneMessage::shortcutSave(stray));
        // Answers keep the order of the messages, so a reply to any of those above would come
        // before this one's. That spares the test a fixed wait to prove silence.
        phone->sendMessage(unknownKeyPress());
        QVERIFY(phone->waitForFrames(burstWithoutAgents.size() + 1));
        QCOMPARE(phone->frameTypes().mid(burstWithoutAgents.size()), QStringList{"action.result"});
        QVERIFY(!phone->rejection());
        QVERIFY(phone->isConnected());
    }

    void recordingForAnUnknownProfileFails()
    {
        RunningBridge bridge;
        QVERIFY(bridge.start());
        std::unique_ptr<TestPhone> phone = bridge.pairPhone();
        QVERIFY(phone);
        const ShortcutRequest request{TextCodecs::randomUuid(), "no.such.profile"};
        phone->sendMessage(PhoneMessage::shortcutRecord(request));
        QVERIFY(phone->waitForFrameType("shortcut.status"));
        const std::optional<BridgeMessage> status = phone->messageAt(burstWithoutAgents.size());
        QVERIFY(status && status->as<ShortcutStatus>());
        // The fields not set here keep their defaults, and the comparison covers the whole status,
        // so any further detail in the bridge's answer would fail.
        ShortcutStatus expected{request.requestID, ShortcutStatus::State::failed};
        expected.message = "This profile isn't on this computer.";
        QCOMPARE(*status->as<ShortcutStatus>(), expected);
    }

    // Follows one connection through pin, same pin, unpin and unpin again. The key press after
    // each repeated request shows that no context was sent in between.
    void pinSendsTheContextOnlyWhenItChanges()
    {
        RunningBridge bridge;
        QVERIFY(bridge.start());
        std::unique_ptr<TestPhone> phone = bridge.pairPhone();
        QVERIFY(phone);
        const std::optional<BridgeMessage> definitions = phone->messageAt(0);
        QVERIFY(definitions && definitions->as<ProfileSet>());
        QVERIFY(!definitions->as<ProfileSet>()->profiles.isEmpty());
        // Any profile will do, so the first one from the definitions at the head of the burst is
        // taken, with no id written into the test.
        const QString profileID = definitions->as<ProfileSet>()->profiles.front().id;
        const std::optional<QString> unpinned = phone->messageAt(2)->as<MacContext>()->activeProfileID;
        // A precondition: if this profile were already active, pinning it would change nothing and
        // the context awaited below would never come.
        QVERIFY(unpinned != profileID);

        // The index of the next frame to look at. Waiting for seen + 1 frames makes sure that it
        // exists, and it moves on after each frame checked.
        qsizetype seen = burstWithoutAgents.size();
        phone->sendMessage(PhoneMessage::profilePin(profileID));
        QVERIFY(phone->waitForFrames(seen + 1));
        QCOMPARE(phone->frames().at(seen).type, "mac.context");
        QCOMPARE(phone->messageAt(seen)->as<MacContext>()->activeProfileID, std::optional(profileID));
        ++seen;

        // The same pin again changes nothing, so only the key press that follows is answered.
        phone->sendMessage(PhoneMessage::profilePin(profileID));
        phone->sendMessage(unknownKeyPress());
        QVERIFY(phone->waitForFrames(seen + 1));
        QCOMPARE(phone->frames().at(seen).type, "action.result");
        ++seen;

        phone->sendMessage(PhoneMessage::profileUnpin());
        QVERIFY(phone->waitForFrames(seen + 1));
        QCOMPARE(phone->frames().at(seen).type, "mac.context");
        // Unpinning restores what was active before the pin, which may be no profile at all.
        QCOMPARE(phone->messageAt(seen)->as<MacContext>()->activeProfileID, unpinned);
        ++seen;

        // Nothing is pinned any more, so this request changes nothing and the key press gets the
        // next frame.
        phone->sendMessage(PhoneMessage::profileUnpin());
        phone->sendMessage(unknownKeyPress());
        QVERIFY(phone->waitForFrames(seen + 1));
        QCOMPARE(phone->frames().at(seen).type, "action.result");
        QCOMPARE(phone->refusedFrames(), QList<QString>());
    }

private:
    // Made together with the test object, so it is in place before the first bridge starts and
    // lasts through all the tests here.
    PrivateHome m_home;
};

// Runs the tests under a QCoreApplication: they need an event loop for sockets and timers, but no
// display.
QTEST_GUILESS_MAIN(TestPhoneRoad)
#include "tst_phoneroad.moc"
