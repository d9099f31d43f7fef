/*
 * Tests decision requests, their outcomes and the queue that orders them. The request helper
 * builds a complete request of a given tier and time, and shape condenses a queue into short
 * labels so that its order can be compared at a glance. The request tests cover the eligibility
 * rule, JSON in both directions and values derived from fields. The queue tests then check order,
 * duplicates, snoozes and the choice of the next request to show, with every time given relative
 * to T instead of read from a clock.
 */
#include "JsonEdits.h"

#include "base/JsonReader.h"
#include "base/JsonWriter.h"
#include "base/TextCodecs.h"
#include "model/DecisionOutcome.h"
#include "model/DecisionQueue.h"
#include "model/DecisionRequest.h"

#include <QTest>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

const QDateTime T = QDateTime::fromMSecsSinceEpoch(1740821400000, Qt::UTC); // 2025-03-01T09:30:00Z
// The literal is a valid UUID, so the optional can be dereferenced. Its letters also allow the
// JSON tests to try both cases.
const QUuid knownId = *TextCodecs::parseUuid(u"123E4567-E89B-12D3-A456-426614174000");

// The default id is made anew for every call, so two requests with equal tier and time are ties
// and not duplicates. Tests about duplicates or removal pass knownId or keep the request to reuse
// its id.
DecisionRequest request(RiskTier tier, qint64 secondsAfterT, QUuid id = QUuid::createUuid(),
                        std::optional<bool> eligible = std::nullopt)
{
    return DecisionRequest(id, DecisionRequest::Kind::approval, AgentRef::claudeCode, u"S1"_s, u"app"_s,
                           u"Run a command"_s, u"bash"_s, u"rm -rf /tmp/x"_s, u"Clean up"_s, tier,
                           std::nullopt, {}, 300, eligible, T.addSecs(secondsAfterT));
}

// A failed write yields a text that matches no expected JSON, so it shows up as an ordinary
// comparison failure.
QByteArray wire(const JSONValue& value)
{
    return JsonWriter::write(value, JsonWriter::Style::Wire).value_or("<unwritable>");
}

// The tiers and times of a queue, as "D15" (destructive, requested 15 s after T).
QStringList shape(const QList<DecisionRequest>& items)
{
    QStringList out;
    for (const DecisionRequest& r : items)
        out << enumText(r.riskTier).left(1).toUpper() + QString::number(T.secsTo(r.requestedAt));
    return out;
}

} // namespace

// Lets RiskTier be used as a test column through QVariant. The macro has to stand at global scope,
// outside any namespace.
Q_DECLARE_METATYPE(RiskTier)

class TestDecisions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eligibilityOnConstruction_data();
    void eligibilityOnConstruction();
    void requestJson();
    void requestReadFailures_data();
    void requestReadFailures();
    void derivedValues();
    void outcomeTexts();
    void queueOrder();
    void queueDeduplicates();
    void snoozes();
    void takeoverCandidate();
};

void TestDecisions::eligibilityOnConstruction_data()
{
    // A request is stored as eligible only if its tier is routine and the caller did not pass
    // false. A higher tier overrides even an explicit true.
    QTest::addColumn<RiskTier>("tier");
    QTest::addColumn<std::optional<bool>>("given");
    QTest::addColumn<bool>("stored");
    QTest::newRow("routine, none given") << RiskTier::routine << std::optional<bool>() << true;
    QTest::newRow("routine, true") << RiskTier::routine << std::optional(true) << true;
    QTest::newRow("routine, false") << RiskTier::routine << std::optional(false) << false;
    QTest::newRow("consequential, true") << RiskTier::consequential << std::optional(true) << false;
    QTest::newRow("consequential, none") << RiskTier::consequential << std::optional<bool>() << false;
    QTest::newRow("destructive, true") << RiskTier::destructive << std::optional(true) << false;
}

void TestDecisions::eligibilityOnConstruction()
{
    QFETCH(RiskTier, tier);
    QFETCH(std::optional<bool>, given);
    QFETCH(bool, stored);
    DecisionRequest r = request(tier, 0, knownId, given);
    QCOMPARE(r.allowRuleEligible, stored);
    // Replacing the tier later leaves the flag as it was.
    r.riskTier = RiskTier::routine;
    // For the "destructive, true" row the constructor cleared the flag, and turning the request
    // routine afterwards must not bring it back. The rule is applied once, at construction.
    QCOMPARE(r.allowRuleEligible, stored);
}

void TestDecisions::requestJson()
{
    const DecisionRequest r = request(RiskTier::routine, 0, knownId);
    // Keys are sorted and unset optionals left out, but the empty options list is still written
    // because the reader requires it. The id is upper-case without braces.
    const QByteArray expected =
        R"({"actionKind":"bash","agent":{"id":"claude-code","name":"Claude Code","vendor":"claudeCode"},)"
        R"("allowRuleEligible":true,"exactAction":"rm -rf \/tmp\/x","id":"123E4567-E89B-12D3-A456-426614174000",)"
        R"("kind":"approval","options":[],"project":"app","reason":"Clean up",)"
        R"("requestedAt":"2025-03-01T09:30:00Z","riskTier":"routine","sessionID":"S1",)"
        R"("summary":"Run a command","timeoutSeconds":300})";
    QCOMPARE(wire(r.toJson()), expected);
    auto back = decodeJson<DecisionRequest>(expected);
    QVERIFY2(back, qPrintable(back.error.text()));
    QCOMPARE(*back.value, r);

    DecisionRequest question = r;
    question.kind = DecisionRequest::Kind::question;
    question.options = {u"Staging"_s, u"Production"_s};
    question.scopeLabel = u"deploy"_s;
    // A pattern that is set but empty differs from no pattern: it has to be written as "" and come
    // back as a set value.
    question.rulePattern = QString();
    const QByteArray written = wire(question.toJson());
    QVERIFY(written.contains(R"("options":["Staging","Production"])"));
    QVERIFY(written.contains(R"("rulePattern":"")"));
    QVERIFY(written.contains(R"("scopeLabel":"deploy")"));
    back = decodeJson<DecisionRequest>(written);
    QVERIFY2(back, qPrintable(back.error.text()));
    QCOMPARE(*back.value, question);

    // The reader keeps the stored flag, even where construction would have cleared it; a lower-case id,
    // nulls for the optionals and unknown keys are fine.
    QByteArray destructive = expected;
    // This edit raises the tier and adds a null and an unknown key, while allowRuleEligible stays
    // true in the text.
    destructive.replace(R"("riskTier":"routine")", R"("riskTier":"destructive","scopeLabel":null,"x":1)");
    destructive.replace("123E4567-E89B-12D3-A456-426614174000", "123e4567-e89b-12d3-a456-426614174000");
    back = decodeJson<DecisionRequest>(destructive);
    QVERIFY2(back, qPrintable(back.error.text()));
    QCOMPARE(back.value->riskTier, RiskTier::destructive);
    QVERIFY(back.value->allowRuleEligible);
    QCOMPARE(back.value->id, knownId);
    QCOMPARE(back.value->scopeLabel, std::nullopt);
}

void TestDecisions::requestReadFailures_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("replacement"); // JSON text; empty = remove the key
    // The list may be empty, but neither a missing key nor null stands in for an empty list.
    QTest::newRow("options missing") << u"options"_s << QString();
    QTest::newRow("options null") << u"options"_s << u"null"_s;
    QTest::newRow("option not text") << u"options"_s << u"[\"a\",1]"_s;
    QTest::newRow("allowRuleEligible missing") << u"allowRuleEligible"_s << QString();
    // Numbers are not accepted as booleans, so 1 does not read as true.
    QTest::newRow("allowRuleEligible a number") << u"allowRuleEligible"_s << u"1"_s;
    QTest::newRow("id not a UUID") << u"id"_s << u"\"decision-1\""_s;
    // QUuid itself accepts braces; this reader is stricter and takes the bare form only.
    QTest::newRow("id braced") << u"id"_s << u"\"{123E4567-E89B-12D3-A456-426614174000}\""_s;
    QTest::newRow("kind unknown") << u"kind"_s << u"\"Approval\""_s;
    QTest::newRow("riskTier unknown") << u"riskTier"_s << u"\"high\""_s;
    QTest::newRow("timeout fractional") << u"timeoutSeconds"_s << u"1.5"_s;
    QTest::newRow("timeout text") << u"timeoutSeconds"_s << u"\"300\""_s;
    // This is 2^63, one more than the largest qint64, so it has to be refused rather than wrapped
    // to a negative time-out.
    QTest::newRow("timeout beyond int64") << u"timeoutSeconds"_s << u"9223372036854775808"_s;
    // Without a zone the moment would depend on the reader's local time, so such a date is an
    // error.
    QTest::newRow("requestedAt without zone") << u"requestedAt"_s << u"\"2025-03-01T09:30:00\""_s;
    QTest::newRow("sessionID missing") << u"sessionID"_s << QString();
    QTest::newRow("agent not an object") << u"agent"_s << u"\"claude-code\""_s;
}

void TestDecisions::requestReadFailures()
{
    QFETCH(QString, key);
    QFETCH(QString, replacement);
    const JSONValue edited = withMember(request(RiskTier::routine, 0).toJson(), key, replacement);
    auto result = decodeJsonValue<DecisionRequest>(edited);
    QVERIFY(!result);
    // Only the start of the path is compared, since an error may lie deeper than the edited key,
    // as with a bad element inside options.
    QVERIFY2(result.error.path.startsWith(key), qPrintable(result.error.text()));

    // The envelope's spelling is not this record's.
    if (key == u"sessionID"_s) {
        // The edited request already lacks sessionID, and adding sessionId with a valid value must
        // not fill the gap: keys are matched by exact case.
        QVERIFY(!decodeJsonValue<DecisionRequest>(withMember(edited, u"sessionId"_s, u"\"S1\""_s)));
    }
}

void TestDecisions::derivedValues()
{
    DecisionRequest r = request(RiskTier::routine, 0);
    // The helper's time-out is 300 seconds, so expiry is five minutes after the request time.
    QCOMPARE(r.expiresAt(), T.addSecs(5 * 60));
    // With no pattern set, the exact action serves as the pattern. A set pattern replaces it, and
    // that includes an empty one, as the next check shows.
    QCOMPARE(r.effectiveRulePattern(), u"rm -rf /tmp/x"_s);
    r.rulePattern = QString();
    QCOMPARE(r.effectiveRulePattern(), QString());
    r.rulePattern = u"rm -rf /tmp/*"_s;
    QCOMPARE(r.effectiveRulePattern(), u"rm -rf /tmp/*"_s);

    // A time-out from outside can be any integer: the expiry saturates instead of wrapping into the past.
    r.timeoutSeconds = std::numeric_limits<qint64>::max();
    QVERIFY(r.expiresAt() > T.addYears(1000));
    r.timeoutSeconds = std::numeric_limits<qint64>::min();
    // The negative extreme saturates in the other direction: it gives a time before T and must not
    // wrap into the future.
    QVERIFY(r.expiresAt() < T);
}

void TestDecisions::outcomeTexts()
{
    // The order of this list mirrors the enumerator values from 0 to 4, because the loop casts the
    // index to the enum. Reordering the enumerators breaks the test.
    const QStringList texts{u"approved"_s, u"rejected"_s, u"answered"_s, u"noDecision"_s,
                            u"alreadyDecided"_s};
    for (int i = 0; i < texts.size(); ++i) {
        QCOMPARE(enumText(DecisionOutcome(i)), texts[i]);
        QCOMPARE(enumFromText<DecisionOutcome>(texts[i]), std::optional(DecisionOutcome(i)));
    }
    QCOMPARE(enumFromText<DecisionOutcome>(u"NoDecision"), std::nullopt);
}

void TestDecisions::queueOrder()
{
    // The given order is mixed on purpose: the higher tier comes first, and within a tier the
    // earlier request. So D15 goes before D20, and C5 before R10 although a plain sort by time
    // would put C5 at the front.
    DecisionQueue queue({request(RiskTier::routine, 10), request(RiskTier::destructive, 20),
                         request(RiskTier::consequential, 5), request(RiskTier::destructive, 15)});
    QCOMPARE(shape(queue.items()), (QStringList{u"D15"_s, u"D20"_s, u"C5"_s, u"R10"_s}));

    // Insertion keeps the order, ties after the requests already queued.
    const DecisionRequest tieFirst = request(RiskTier::consequential, 5);
    const DecisionRequest tieSecond = request(RiskTier::consequential, 5);
    queue.insert(tieFirst);
    queue.insert(request(RiskTier::destructive, 0));
    queue.insert(tieSecond);
    // D0 goes to the front as the earliest destructive request. The original C5 then sits at index
    // 3, with the two inserted ties behind it at 4 and 5 in the order they arrived.
    QCOMPARE(shape(queue.items()),
             (QStringList{u"D0"_s, u"D15"_s, u"D20"_s, u"C5"_s, u"C5"_s, u"C5"_s, u"R10"_s}));
    QCOMPARE(queue.items()[4].id, tieFirst.id);
    QCOMPARE(queue.items()[5].id, tieSecond.id);
    // Checking neighbours is enough: no item may have to come before the one ahead of it.
    for (qsizetype i = 1; i < queue.items().size(); ++i)
        QVERIFY(!DecisionQueue::precedes(queue.items()[i], queue.items()[i - 1]));

    // Ties given to the constructor keep their given order too.
    const DecisionRequest a = request(RiskTier::routine, 7);
    const DecisionRequest b = request(RiskTier::routine, 7);
    // Passing b before a, the reverse of their creation, shows that position in the list decides a
    // tie.
    QCOMPARE(DecisionQueue({b, a}).items().first().id, b.id);
    QVERIFY(DecisionQueue::precedes(request(RiskTier::destructive, 99), request(RiskTier::routine, 0)));
    // For a tie the answer is false, as a strict ordering demands; sorting algorithms rely on
    // that.
    QVERIFY(!DecisionQueue::precedes(a, b));
}

void TestDecisions::queueDeduplicates()
{
    const DecisionRequest first = request(RiskTier::routine, 0, knownId);
    // The same id with another tier and summary: a duplicate is recognised by id alone.
    DecisionRequest again = request(RiskTier::destructive, 0, knownId);
    again.summary = u"Something else"_s;

    // The first request with an id wins, even though the second is more urgent.
    const DecisionQueue built({first, again});
    QCOMPARE(built.items(), QList<DecisionRequest>{first});

    DecisionQueue queue({first});
    const DecisionQueue before = queue;
    // Inserting a known id changes nothing: the queued request is neither updated nor moved.
    queue.insert(again);
    QCOMPARE(queue, before);

    QCOMPARE(queue.remove(knownId), std::optional(first));
    QVERIFY(queue.isEmpty());
    // Removing an id that is not queued is no error; it returns an empty optional.
    QCOMPARE(queue.remove(knownId), std::nullopt);
    QCOMPARE(queue.mostUrgent(), std::nullopt);
}

void TestDecisions::snoozes()
{
    const DecisionRequest r = request(RiskTier::consequential, 0, knownId);
    DecisionQueue queue;
    // A snooze may come before its request.
    queue.snooze(knownId, T.addSecs(60));
    queue.insert(r);
    QVERIFY(queue.isSnoozed(knownId, T));
    QVERIFY(queue.isSnoozed(knownId, T.addSecs(59)));
    // The end of a snooze is exclusive: it holds at 59 seconds and is over at exactly 60.
    QVERIFY(!queue.isSnoozed(knownId, T.addSecs(60)));
    QVERIFY(!queue.isSnoozed(QUuid::createUuid(), T));

    // A later snooze replaces the earlier one.
    queue.snooze(knownId, T.addSecs(10));
    // The new end lies before the old one, so this also shows that the latest call counts and not
    // the longest snooze.
    QVERIFY(!queue.isSnoozed(knownId, T.addSecs(30)));

    // Removing an id drops its snooze whether or not it is queued.
    DecisionQueue empty;
    empty.snooze(knownId, T.addSecs(60));
    // The empty return says only that no request was queued; the snooze is still dropped, as the
    // next checks confirm.
    QCOMPARE(empty.remove(knownId), std::nullopt);
    QVERIFY(!empty.isSnoozed(knownId, T));
    QVERIFY(empty.snoozedUntil().isEmpty());
    QCOMPARE(empty, DecisionQueue());

    QCOMPARE(queue.remove(knownId), std::optional(r));
    QVERIFY(queue.snoozedUntil().isEmpty());
}

void TestDecisions::takeoverCandidate()
{
    const DecisionRequest snoozed = request(RiskTier::destructive, 0);
    const DecisionRequest next = request(RiskTier::consequential, 0);
    const DecisionRequest routine = request(RiskTier::routine, 0);
    // Given in reverse, the requests are queued as destructive, consequential, routine, and the
    // most urgent one is then snoozed for a minute.
    DecisionQueue queue({routine, next, snoozed});
    queue.snooze(snoozed.id, T.addSecs(60));

    // While the first request is snoozed, the candidate is the next one in order. One second later
    // the snooze has ended and the first is back.
    QCOMPARE(queue.takeoverCandidate(T.addSecs(59), false), std::optional(next));
    QCOMPARE(queue.takeoverCandidate(T.addSecs(60), false), std::optional(snoozed));
    // mostUrgent takes no time and ignores snoozes, so it names the destructive request
    // throughout.
    QCOMPARE(queue.mostUrgent(), std::optional(snoozed));

    queue.remove(next.id);
    // The destructive request is still snoozed at T and the consequential one is gone, so only the
    // routine request can be offered.
    QCOMPARE(queue.takeoverCandidate(T, false), std::optional(routine));
    QCOMPARE(queue.takeoverCandidate(T, true), std::nullopt); // routine waits out a meeting

    const DecisionQueue routineOnly({routine, request(RiskTier::routine, 1)});
    // With the flag set, a queue of only routine requests offers no candidate, though it is not
    // empty and mostUrgent still returns its first item.
    QCOMPARE(routineOnly.takeoverCandidate(T, true), std::nullopt);
    QCOMPARE(routineOnly.mostUrgent(), std::optional(routine));
    QCOMPARE(routineOnly.takeoverCandidate(T, false), std::optional(routine));
}

QTEST_GUILESS_MAIN(TestDecisions)
#include "tst_decisions.moc"
