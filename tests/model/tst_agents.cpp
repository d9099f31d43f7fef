/*
 * Tests the agent-side model: risk tiers, agent references, sessions and their JSON, the quick
 * replies drawn from a question, and the Unicode text helpers beneath them. The session helper
 * builds a valid baseline that tests vary by one property, and wire renders JSON to exact bytes
 * for comparison. JSON tests go both ways, from value to bytes and back to an equal value, while
 * failure tests also check the path reported with the error. Behaviour with many cases sits in
 * _data tables that feed the test function of the same name.
 */
#include "JsonEdits.h"

#include "base/JsonReader.h"
#include "base/JsonWriter.h"
#include "base/UnicodeText.h"
#include "model/AgentRef.h"
#include "model/AgentSession.h"
#include "model/RiskTier.h"
#include "model/SuggestedReplies.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A whole second, so the expected JSON shows no fraction; the fractional case adds its
// milliseconds explicitly.
const QDateTime T = QDateTime::fromMSecsSinceEpoch(1740821400000, Qt::UTC); // 2025-03-01T09:30:00Z

// Fills every required field with fixed values. The task and permissionMode stay unset, so a test
// that needs them assigns them afterwards.
AgentSession session(AgentSession::Status status, const QString& headline, std::optional<QString> reply)
{
    return AgentSession{.id = u"S1"_s,
                        .agent = AgentRef::claudeCode,
                        .project = u"app"_s,
                        .status = status,
                        .headline = headline,
                        .updatedAt = T,
                        .reply = std::move(reply)};
}

// A failed write becomes a marker text that equals no expected JSON, so the comparison fails and
// shows it instead of dereferencing an empty result.
QByteArray wire(const JSONValue& value)
{
    return JsonWriter::write(value, JsonWriter::Style::Wire).value_or("<unwritable>");
}

} // namespace

class TestAgents : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void riskTierOrderAndTexts();
    void agentReferences();
    void sessionJson();
    void sessionReadFailures_data();
    void sessionReadFailures();
    void endsWithQuestion_data();
    void endsWithQuestion();
    void approvesOnItsOwn_data();
    void approvesOnItsOwn();
    void suggestedReplies_data();
    void suggestedReplies();
    void unicodeText();
};

void TestAgents::riskTierOrderAndTexts()
{
    // Code may compare tiers with the relational operators, so the order routine, consequential,
    // destructive is part of the contract, not just the names.
    QVERIFY(RiskTier::routine < RiskTier::consequential);
    QVERIFY(RiskTier::consequential < RiskTier::destructive);
    QVERIFY(RiskTier::destructive >= RiskTier::destructive);
    QVERIFY(!(RiskTier::routine > RiskTier::consequential));
    QCOMPARE(RiskTiers::allCases.size(), size_t(3));
    QCOMPARE(RiskTiers::allCases[0], RiskTier::routine);
    QCOMPARE(RiskTiers::allCases[2], RiskTier::destructive);
    QCOMPARE(enumText(RiskTier::consequential), u"consequential"_s);
    QCOMPARE(enumFromText<RiskTier>(u"destructive"), std::optional(RiskTier::destructive));
    // Enum texts match by exact case; a capitalised name gives no value rather than a near match.
    QCOMPARE(enumFromText<RiskTier>(u"Routine"), std::nullopt);
}

void TestAgents::agentReferences()
{
    QCOMPARE(AgentRef::claudeCode.id, u"claude-code"_s);
    QCOMPARE(AgentRef::claudeCode.name, u"Claude Code"_s);
    QCOMPARE(AgentRef::claudeCode.vendor, AgentRef::Vendor::claudeCode);
    // The extra parentheses keep the commas inside the braces from being read as macro arguments.
    QCOMPARE(AgentRef::codex, (AgentRef{u"codex"_s, u"Codex"_s, AgentRef::Vendor::codex}));
    QCOMPARE(wire(AgentRef::claudeCode.toJson()),
             QByteArray(R"({"id":"claude-code","name":"Claude Code","vendor":"claudeCode"})"));

    const AgentRef chat{u"chat.slack"_s, u"Team chat"_s, AgentRef::Vendor::generic};
    auto back = decodeJsonValue<AgentRef>(chat.toJson());
    // QVERIFY2 leaves the test function on failure, so the dereference below is reached only when
    // decoding gave a value.
    QVERIFY2(back, qPrintable(back.error.text()));
    QCOMPARE(*back.value, chat);
    // Equal references must hash equally, or lookups in a QHash or QSet would miss them. The copy
    // makes this a comparison of two objects.
    QCOMPARE(qHash(chat), qHash(AgentRef(chat)));

    // Only the capital C is wrong here. An unknown vendor is a read error and does not fall back
    // to generic, and the error's path names the offending key.
    auto bad = decodeJson<AgentRef>(R"({"id":"x","name":"X","vendor":"ClaudeCode"})");
    QVERIFY(!bad);
    QCOMPARE(bad.error.path, u"vendor"_s);
}

void TestAgents::sessionJson()
{
    // Absent optionals are left out, keys sorted, nested agent written whole.
    const AgentSession bare = session(AgentSession::Status::completed, u"Ready?"_s, std::nullopt);
    QCOMPARE(wire(bare.toJson()),
             QByteArray(R"({"agent":{"id":"claude-code","name":"Claude Code","vendor":"claudeCode"},)"
                        R"("headline":"Ready?","id":"S1","project":"app","status":"completed",)"
                        R"("updatedAt":"2025-03-01T09:30:00Z"})"));
    auto back = decodeJsonValue<AgentSession>(bare.toJson());
    QVERIFY2(back, qPrintable(back.error.text()));
    QCOMPARE(*back.value, bare);

    // The slashes in this headline come out escaped as \/ in the wire style, and must read back as
    // plain slashes.
    AgentSession full = session(AgentSession::Status::waiting, u"Runs /usr/bin/make"_s, u"Done."_s);
    full.permissionMode = u"plan"_s;
    full.task = u"Fix the build"_s;
    QCOMPARE(wire(full.toJson()),
             QByteArray(R"({"agent":{"id":"claude-code","name":"Claude Code","vendor":"claudeCode"},)"
                        R"("headline":"Runs \/usr\/bin\/make","id":"S1","permissionMode":"plan",)"
                        R"("project":"app","reply":"Done.","status":"waiting","task":"Fix the build",)"
                        R"("updatedAt":"2025-03-01T09:30:00Z"})"));
    back = decodeJsonValue<AgentSession>(full.toJson());
    QVERIFY2(back, qPrintable(back.error.text()));
    QCOMPARE(*back.value, full);

    // Null optionals read as absent; unknown keys are ignored; a fraction of a second is accepted.
    back = decodeJson<AgentSession>(
        R"({"agent":{"id":"codex","name":"Codex","vendor":"codex"},"headline":"h","id":"S2","project":"p",)"
        R"("status":"running","updatedAt":"2025-03-01T09:30:00.250Z","task":null,"reply":null,)"
        R"("permissionMode":null,"extra":[1]})");
    // One input covers three tolerances: the three nulls leave their optionals empty, "extra" is
    // skipped, and .250 in the date adds 250 ms to T.
    QVERIFY2(back, qPrintable(back.error.text()));
    QCOMPARE(back.value->task, std::nullopt);
    QCOMPARE(back.value->reply, std::nullopt);
    QCOMPARE(back.value->agent, AgentRef::codex);
    QCOMPARE(back.value->updatedAt, T.addMSecs(250));
}

void TestAgents::sessionReadFailures_data()
{
    // Each row damages one member of an otherwise valid session, so the failure can only come from
    // that member.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("replacement"); // JSON text for the key's value; empty = remove the key
    QTest::addColumn<QString>("failingPath");
    QTest::newRow("status done") << u"status"_s << u"\"done\""_s << u"status"_s;
    QTest::newRow("status case") << u"status"_s << u"\"Running\""_s << u"status"_s;
    QTest::newRow("headline missing") << u"headline"_s << QString() << u"headline"_s;
    QTest::newRow("headline null") << u"headline"_s << u"null"_s << u"headline"_s;
    QTest::newRow("updatedAt not a date") << u"updatedAt"_s << u"\"yesterday\""_s << u"updatedAt"_s;
    // The number is T in seconds since the epoch, yet it is refused: a date has to be written as
    // text.
    QTest::newRow("updatedAt a number") << u"updatedAt"_s << u"1740821400"_s << u"updatedAt"_s;
    // The error path descends into nested objects, so a key missing inside the agent is reported
    // as agent.vendor and not as agent.
    QTest::newRow("agent without vendor") << u"agent"_s << uR"({"id":"a","name":"A"})"_s << u"agent.vendor"_s;
    // Being optional does not excuse a wrong type: an absent or null task reads as empty, but a
    // number fails. The baseline has no task, so this row adds the member.
    QTest::newRow("task mistyped") << u"task"_s << u"5"_s << u"task"_s;
    QTest::newRow("id a number") << u"id"_s << u"7"_s << u"id"_s;
}

void TestAgents::sessionReadFailures()
{
    QFETCH(QString, key);
    QFETCH(QString, replacement);
    QFETCH(QString, failingPath);
    const JSONValue json = session(AgentSession::Status::running, u"h"_s, std::nullopt).toJson();
    auto result = decodeJsonValue<AgentSession>(withMember(json, key, replacement));
    QVERIFY(!result);
    QCOMPARE(result.error.path, failingPath);
}

void TestAgents::endsWithQuestion_data()
{
    // The status travels through the table as an int and is cast back to the enum in the test.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<bool>("hasReply");
    QTest::addColumn<bool>("endsWithQuestion");
    QTest::addColumn<QStringList>("quickReplies");
    const int completed = int(AgentSession::Status::completed);
    const QString deploy = u"Should I deploy to staging or production?"_s;
    const QStringList deployReplies{u"Deploy to staging"_s, u"Production"_s};
    // All three conditions hold here: the session is completed, it has a reply, and the headline's
    // last character is a question mark. The next rows break one at a time.
    QTest::newRow("completed, reply") << completed << deploy << true << true << deployReplies;
    QTest::newRow("completed, no reply") << completed << deploy << false << false << QStringList();
    QTest::newRow("waiting") << int(AgentSession::Status::waiting) << deploy << true << false
                             << QStringList();
    QTest::newRow("failed") << int(AgentSession::Status::failed) << deploy << true << false << QStringList();
    // The headline is not trimmed first, so a single trailing space is enough to make this no
    // question.
    QTest::newRow("space after ?") << completed << u"Should I commit? "_s << true << false << QStringList();
    // The combining accent joins the question mark into one character, so the last character is no
    // longer a plain "?". A check of code units before the accent would get this wrong.
    QTest::newRow("accented ?") << completed << u"Done?\u0301"_s << true << false << QStringList();
    // The two results are separate: a headline can end with a question and still offer no quick
    // replies, because no alternatives or yes/no opener are found in it.
    QTest::newRow("no reply offered") << completed << u"Ready?"_s << true << true << QStringList();
    QTest::newRow("yes/no") << completed << u"Do you want me to commit these changes?"_s << true << true
                            << QStringList{u"Yes"_s, u"No"_s};
}

void TestAgents::endsWithQuestion()
{
    QFETCH(int, status);
    QFETCH(QString, headline);
    QFETCH(bool, hasReply);
    QFETCH(bool, endsWithQuestion);
    QFETCH(QStringList, quickReplies);
    // The reply's own text never matters: only its presence.
    const AgentSession s = session(AgentSession::Status(status), headline,
                                   hasReply ? std::optional(u"Left or right?"_s) : std::nullopt);
    QCOMPARE(s.endsWithQuestion(), endsWithQuestion);
    QCOMPARE(s.quickReplies(), quickReplies);
}

void TestAgents::approvesOnItsOwn_data()
{
    QTest::addColumn<std::optional<QString>>("mode");
    QTest::addColumn<bool>("approves");
    // An absent mode and an empty one both count as not approving.
    QTest::newRow("absent") << std::optional<QString>() << false;
    QTest::newRow("empty") << std::optional(QString()) << false;
    QTest::newRow("default") << std::optional(u"default"_s) << false;
    QTest::newRow("plan") << std::optional(u"plan"_s) << false;
    QTest::newRow("acceptEdits") << std::optional(u"acceptEdits"_s) << false;
    QTest::newRow("auto") << std::optional(u"auto"_s) << true;
    QTest::newRow("bypassPermissions") << std::optional(u"bypassPermissions"_s) << true;
    QTest::newRow("dontAsk") << std::optional(u"dontAsk"_s) << true;
    // Modes are compared exactly, with neither case folding nor trimming, so an unfamiliar
    // spelling falls on the side of asking.
    QTest::newRow("case differs") << std::optional(u"DontAsk"_s) << false;
    QTest::newRow("padded") << std::optional(u" auto"_s) << false;
}

void TestAgents::approvesOnItsOwn()
{
    QFETCH(std::optional<QString>, mode);
    QFETCH(bool, approves);
    AgentSession s = session(AgentSession::Status::running, u"h"_s, std::nullopt);
    s.permissionMode = mode;
    QCOMPARE(s.approvesOnItsOwn(), approves);
    // The session is running, and in that status isAutoApproving has to agree with the answer
    // drawn from the mode.
    QCOMPARE(s.isAutoApproving(), approves);
}

void TestAgents::suggestedReplies_data()
{
    QTest::addColumn<QString>("question");
    QTest::addColumn<QStringList>("replies");
    const QStringList yesNo{u"Yes"_s, u"No"_s};
    const QStringList stagingProduction{u"Deploy to staging"_s, u"Production"_s};

    // "Should I" is cut off, the rest is split at " or ", and each half gets a capital: "deploy to
    // staging" and "production" become the two replies.
    QTest::newRow("lead-in removed") << u"Should I deploy to staging or production?"_s << stagingProduction;
    // Emphasis marks and quotes around the whole question are peeled off before it is read,
    // including nested ones such as _` in a later row.
    QTest::newRow("in double asterisks")
        << u"**Should I deploy to staging or production?**"_s << stagingProduction;
    QTest::newRow("in curly quotes") << u"\u201CShould I deploy to staging or production?\u201D"_s
                                     << stagingProduction;
    QTest::newRow("in backticks and underscores")
        << u"_`Should I deploy to staging or production?`_"_s << stagingProduction;
    // The text up to the comma goes first, which exposes "should I" as a lead-in to remove as
    // well.
    QTest::newRow("clause after comma") << u"Got it, should I keep the tests or delete them?"_s
                                        << QStringList{u"Keep the tests"_s, u"Delete them"_s};
    QTest::newRow("after colon") << u"Two options: merge now or wait for review?"_s
                                 << QStringList{u"Merge now"_s, u"Wait for review"_s};
    // The split is at the last "or", so the first half keeps its own "or": "use red or blue,"
    // loses only its trailing comma.
    QTest::newRow("last or") << u"Should I use red or blue, or green?"_s
                             << QStringList{u"Use red or blue"_s, u"Green"_s};
    // Once a lead-in has been removed, a comma belongs to the alternatives. Cutting at it here
    // would lose "rebase".
    QTest::newRow("comma kept behind a lead-in")
        << u"Do you want me to rebase, merge or squash?"_s << QStringList{u"Rebase, merge"_s, u"Squash"_s};
    QTest::newRow("OR in capitals") << u"Should we push OR wait?"_s << QStringList{u"Push"_s, u"Wait"_s};
    QTest::newRow("B keeps its tail")
        << u"Keep it or drop it for now, then?"_s << QStringList{u"Keep it"_s, u"Drop it for now, then"_s};
    QTest::newRow("tabs around alternatives")
        << u"Left\t or \tright?"_s << QStringList{u"Left"_s, u"Right"_s};
    QTest::newRow("capitalised non-ASCII") << u"élan or zeal?"_s << QStringList{u"Élan"_s, u"Zeal"_s};
    // Upper-casing can lengthen the text: ß becomes SS, so the capital cannot be written over the
    // first character in place.
    QTest::newRow("full upper-casing") << u"ßx or yy?"_s << QStringList{u"SSx"_s, u"Yy"_s};

    QTest::newRow("yes/no question") << u"Do you want me to commit these changes?"_s << yesNo;
    QTest::newRow("yes/no in asterisks") << u"**Do you want me to commit these changes?**"_s << yesNo;
    QTest::newRow("okay opener") << u"Okay to proceed?"_s << yesNo;
    // The opener is matched together with the space after it, so "OK" directly before the question
    // mark does not count.
    QTest::newRow("opener needs its space") << u"OK?"_s << QStringList();
    QTest::newRow("no opener") << u"Ready?"_s << QStringList();
    QTest::newRow("not a question") << u"Should I go left or right."_s << QStringList();
    QTest::newRow("line break after ?") << u"Should I go?\n"_s << QStringList();
    QTest::newRow("tab before question") << u"\tDo it?"_s << QStringList();
    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("only a question mark") << u"?"_s << QStringList();

    // One character is too short for a reply, while the two characters of "No" and "Yy" in other
    // rows are enough.
    QTest::newRow("one-character alternatives") << u"Which one: A or B?"_s << QStringList();
    // Two replies that differ only in case would offer no choice, so neither is given.
    QTest::newRow("equal ignoring case") << u"Yes or yes?"_s << QStringList();
    QTest::newRow("empty alternative") << u"Should I stop or ?"_s << QStringList();
    const QString long48 = QString(48, u'x');
    // The limit is 48 characters for an alternative, inclusive. One more, in the next row,
    // discards both replies, not just the long one.
    QTest::newRow("48 characters") << (long48 + u" or no?"_s)
                                   << QStringList{u"X"_s + QString(47, u'x'), u"No"_s};
    QTest::newRow("49 characters") << (long48 + u"x or no?"_s) << QStringList();
    // 48 characters as read, 96 UTF-16 units: a decomposed "é" is one character.
    QString decomposed;
    for (int i = 0; i < 48; ++i)
        decomposed += u"e\u0301"_s;
    // Each pair is two UTF-16 units, so sliced(2) drops the first whole character, and the capital
    // E with its accent takes its place.
    QTest::newRow("48 decomposed characters")
        << (u"no or "_s + decomposed + u"?"_s) << QStringList{u"No"_s, u"E\u0301"_s + decomposed.sliced(2)};
}

void TestAgents::suggestedReplies()
{
    QFETCH(QString, question);
    QFETCH(QStringList, replies);
    // The leading :: is needed because the test slot of the same name hides the free function
    // inside the class.
    QCOMPARE(::suggestedReplies(question), replies);
}

void TestAgents::unicodeText()
{
    using namespace UnicodeText;
    QCOMPARE(characterCount(u""), 0);
    QCOMPARE(characterCount(u"e\u0301x"), 2);
    QCOMPARE(characterCount(u"\U0001F469\u200D\U0001F4BB!"), 2); // a joined emoji is one character
    // The emoji is a surrogate pair in UTF-16, and the helper returns both halves together.
    QCOMPARE(lastCharacter(u"a\U0001F600"), QStringView(u"\U0001F600"));
    // The b goes together with its accent; dropping one unit would have left "ab".
    QCOMPARE(droppingLastCharacter(u"ab\u0301"), u"a"_s);
    QVERIFY(hasPrefix(u"do it", u"do "));
    // The accent attaches to the space, so the text holds "do" and an accented space, and the
    // plain space of the prefix matches no whole character.
    QVERIFY(!hasPrefix(u"do \u0301it", u"do "));
    // Line breaks are not white space for this helper. Trimming at the end stops at the newline at
    // once, which also keeps the space before it.
    QCOMPARE(trimmedWhiteSpace(u"\u00A0\t x \n"), u"x \n"_s);
    // The wider variant also removes the line separator U+2028 and the CR LF pair, along with the
    // ideographic space U+3000.
    QCOMPARE(trimmedWhiteSpaceAndLineBreaks(u"\u2028\u3000 x\r\n"), u"x"_s);
    QVERIFY(equalIgnoringCase(u"STRASSE", u"strasse"));
    QCOMPARE(lowercased(u"ÉCRÃ"), u"écrã"_s);
}

// Runs the private slots under a QCoreApplication; each _data slot supplies the rows for its
// namesake and is not a test itself.
QTEST_GUILESS_MAIN(TestAgents)
#include "tst_agents.moc"
