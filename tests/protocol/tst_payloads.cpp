/*
 * Checks how the protocol's payload records are written to and read from JSON, and how an allow
 * rule is made from a decision and later matched against requests. Small helpers wrap the shared
 * encoder and decoder, so tests compare exact bytes or whole records. A common sample decision,
 * routine and eligible by default, is the starting point for the rule tests, which change one
 * aspect at a time to show what stops a rule from being made or from matching. Table-driven tests
 * pair a data function with the test of the same name.
 */
#include "ProtocolFixtures.h"

#include "protocol/AllowRule.h"
#include "protocol/PayloadRecords.h"
#include "protocol/TaskDispatch.h"
#include "protocol/WireCoding.h"

#include <QTest>

using namespace ProtocolFixtures;

namespace {

// Records are written with the UUID in this upper-case form, so the JSON literals below can repeat
// it as it stands.
const QUuid decisionId = QUuid::fromString(u"123E4567-E89B-12D3-A456-426614174000");

// The defaults describe a request that does yield an allow rule: an approval, routine and
// eligible. Without a rule pattern, the rule falls back to the exact action, "npm test".
DecisionRequest decision(DecisionRequest::Kind kind = DecisionRequest::Kind::approval,
                         RiskTier tier = RiskTier::routine, std::optional<bool> eligible = true,
                         std::optional<QString> rulePattern = std::nullopt)
{
    return DecisionRequest(decisionId, kind, AgentRef::claudeCode, QStringLiteral("S1"),
                           QStringLiteral("app"), QStringLiteral("Run tests"), QStringLiteral("bash"),
                           QStringLiteral("npm test"), QStringLiteral("Runs the suite"), tier, std::nullopt,
                           {}, 300, eligible, at(T), std::move(rulePattern));
}

// A failed write gives the marker text instead of an empty array, so a comparison with expected
// JSON shows at once that encoding failed.
template <typename T>
QByteArray write(const T& record)
{
    return WireCoding::encoder().encode(record).value_or("<not written>");
}

// Hands back the whole Expected, so a test can look at the error as well as the value. T cannot be
// deduced from the argument and must be named by the caller.
template <typename T>
Expected<T, WireError> read(const QByteArray& json)
{
    return WireCoding::decoder().decode<T>(json);
}

} // namespace

class TestPayloads : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decisionReply()
    {
        // An absent text leaves no key behind, and the keys come out in alphabetical order. The
        // comparison is by bytes, so a change in either would show here.
        QCOMPARE(
            write(DecisionReply{decisionId, std::nullopt, false}),
            QByteArray("{\"createRule\":false,\"decisionID\":\"123E4567-E89B-12D3-A456-426614174000\"}"));
        // createRule has no default: a reply without it is refused rather than read as false.
        QVERIFY(!read<DecisionReply>("{\"decisionID\":\"123E4567-E89B-12D3-A456-426614174000\"}"));
        // An explicit null reads the same as a missing key, so text becomes std::nullopt.
        const auto noText = read<DecisionReply>(
            "{\"decisionID\":\"123E4567-E89B-12D3-A456-426614174000\",\"createRule\":true,\"text\":null}");
        QCOMPARE(noText.value(), (DecisionReply{decisionId, std::nullopt, true}));
        // No text and an empty text are different replies. Hashing the optional as if it were a
        // plain string would blur them.
        QVERIFY(qHash(DecisionReply{decisionId, std::nullopt, true}) !=
                qHash(DecisionReply{decisionId, QString(), true}));
    }

    void shortcutStatus()
    {
        // Only the request ID and the state are needed; the remaining fields stay absent.
        const auto minimal = read<ShortcutStatus>(
            "{\"requestID\":\"123E4567-E89B-12D3-A456-426614174000\",\"state\":\"failed\"}");
        QCOMPARE(minimal.value(), (ShortcutStatus{decisionId, ShortcutStatus::State::failed}));
        // State names are matched with their case, so "Failed" is not "failed".
        QVERIFY(!read<ShortcutStatus>(
            "{\"requestID\":\"123E4567-E89B-12D3-A456-426614174000\",\"state\":\"Failed\"}"));
        // Fields are given by position. The std::nullopt in the middle is the message, which the
        // check below expects to be missing from the JSON.
        const ShortcutStatus saved{decisionId,
                                   ShortcutStatus::State::saved,
                                   QStringLiteral("⌘S"),
                                   QStringLiteral("custom.figma.0a1b2c3d"),
                                   std::nullopt,
                                   QStringLiteral("Save"),
                                   QStringLiteral("keyboard")};
        QCOMPARE(read<ShortcutStatus>(write(saved)).value(), saved);
        QVERIFY(!write(saved).contains("message"));
        QVERIFY(read<ShortcutRequest>(
            "{\"requestID\":\"123E4567-E89B-12D3-A456-426614174000\",\"profileID\":\"figma\"}"));
        // Differs from the accepted text above only in "profileId" for "profileID": keys are
        // matched with their case, and the required one then counts as missing.
        QVERIFY(!read<ShortcutRequest>(
            "{\"requestID\":\"123E4567-E89B-12D3-A456-426614174000\",\"profileId\":\"figma\"}"));
    }

    void targets_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("outcome"); // "new", "existing:<id>" or an error message
        QTest::newRow("new") << QByteArray("{\"newSession\":{}}") << "new";
        QTest::newRow("new with an extra key") << QByteArray("{\"newSession\":{},\"x\":1}") << "new";
        // The mere presence of the newSession object chooses the case; what stands inside it is
        // not read.
        QTest::newRow("new, contents ignored") << QByteArray("{\"newSession\":{\"_0\":5}}") << "new";
        QTest::newRow("existing") << QByteArray("{\"existingSession\":{\"_0\":\"S1\"}}") << "existing:S1";
        // Exactly one of the two known keys must be present. Unknown keys do not count towards
        // that, so "x" beside newSession is harmless, while "x" alone amounts to none.
        QTest::newRow("both") << QByteArray("{\"existingSession\":{\"_0\":\"S1\"},\"newSession\":{}}")
                              << "Invalid number of keys found, expected one.";
        QTest::newRow("neither") << QByteArray("{\"x\":{}}") << "Invalid number of keys found, expected one.";
        // For rows marked "error" only the failure is checked, not its wording.
        QTest::newRow("existing without _0") << QByteArray("{\"existingSession\":{}}") << "error";
        QTest::newRow("existing id a number") << QByteArray("{\"existingSession\":{\"_0\":1}}") << "error";
        QTest::newRow("new not an object") << QByteArray("{\"newSession\":true}") << "error";
        QTest::newRow("a string") << QByteArray("\"newSession\"") << "error";
    }
    void targets()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, outcome);
        const auto target = read<TaskDispatch::Target>(json);
        if (outcome == u"new") {
            QCOMPARE(target.value(), TaskDispatch::Target::newSession());
        } else if (outcome.startsWith(u"existing:")) {
            // 9 is the length of "existing:", so "existing:S1" leaves the ID "S1".
            QCOMPARE(target.value(), TaskDispatch::Target::existingSession(outcome.mid(9)));
        } else {
            QVERIFY(!target);
            if (outcome != u"error") {
                // A wrong number of keys is reported as a type mismatch carrying this exact
                // message, so both are part of what is held fixed here.
                QCOMPARE(target.error().decoding()->message, outcome);
                QCOMPARE(target.error().decoding()->kind, DecodeError::Kind::TypeMismatch);
            }
        }
    }

    void taskDispatch()
    {
        const TaskDispatch dispatch{QStringLiteral("claude-code"), QStringLiteral("app"),
                                    QStringLiteral("Fix it"),
                                    TaskDispatch::Target::existingSession(QStringLiteral("S1"))};
        // The target is written as an object with one key naming the case, and the session ID sits
        // under "_0" inside it. The unset templateID does not appear.
        QCOMPARE(write(dispatch),
                 QByteArray("{\"agentID\":\"claude-code\",\"instruction\":\"Fix it\",\"project\":\"app\","
                            "\"target\":{\"existingSession\":{\"_0\":\"S1\"}}}"));
        QCOMPARE(read<TaskDispatch>(write(dispatch)).value(), dispatch);
        TaskDispatch fresh = dispatch;
        fresh.target = TaskDispatch::Target::newSession();
        fresh.templateID = QStringLiteral("review");
        // Even a new session, which carries no value, is written as an empty object. The text
        // spans two neighbouring keys, so it also holds their order.
        QVERIFY(write(fresh).contains("\"target\":{\"newSession\":{}},\"templateID\":\"review\""));
        QCOMPARE(read<TaskDispatch>(write(fresh)).value(), fresh);
        QVERIFY(qHash(fresh.target) != qHash(dispatch.target));
    }

    void ruleFromDecision_data()
    {
        // Kinds and tiers travel through the table as plain integers and are cast back in the
        // test. The rows therefore depend on the order of the enumerators: kind 0 is approval and
        // tier 0 is routine.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("tier");
        QTest::addColumn<bool>("eligible");
        QTest::addColumn<QString>("rulePattern"); // null: absent
        QTest::addColumn<QString>("pattern");     // null: no rule
        QTest::newRow("routine approval") << 0 << 0 << true << QString() << "npm test";
        QTest::newRow("with a rule pattern") << 0 << 0 << true << "npm *"
                                             << "npm *";
        // An empty string is not a null one. This pattern is present, though blank, so it is used
        // as it is and the exact action does not step in.
        QTest::newRow("empty rule pattern") << 0 << 0 << true << ""
                                            << "";
        QTest::newRow("question") << 1 << 0 << true << QString() << QString();
        QTest::newRow("not eligible") << 0 << 0 << false << QString() << QString();
        // The row says eligible, yet the tier rules the request out: routine is the only tier for
        // which a rule is made.
        QTest::newRow("consequential") << 0 << 1 << true << QString() << QString();
        QTest::newRow("destructive") << 0 << 2 << true << QString() << QString();
    }
    void ruleFromDecision()
    {
        QFETCH(int, kind);
        QFETCH(int, tier);
        QFETCH(bool, eligible);
        QFETCH(QString, rulePattern);
        QFETCH(QString, pattern);
        // A null QString in the table stands for an absent pattern, since an optional cannot be a
        // column here without being registered.
        DecisionRequest d = decision(DecisionRequest::Kind(kind), RiskTier(tier), eligible,
                                     rulePattern.isNull() ? std::nullopt : std::optional(rulePattern));
        // Sets the field directly so that it agrees with the tier. For the consequential row, true
        // and "not routine" give false.
        d.allowRuleEligible = eligible && RiskTier(tier) == RiskTier::routine;
        // The creation time lies 5 seconds after T, so the check on createdAt shows that it comes
        // from this argument.
        const auto rule = AllowRule::from(d, QStringLiteral("/Users/me/app"), at(T + 5000));
        if (pattern.isNull()) {
            QCOMPARE(rule, std::nullopt);
            // Nothing matches it either, not even a rule built to fit it by hand.
            const AllowRule handMade{
                decisionId, d.project, d.agent.id, d.actionKind, d.effectiveRulePattern(), at(T)};
            QVERIFY(!handMade.matches(d, std::nullopt));
            // Leaving here matters: the checks below dereference the rule, and in these rows there
            // is none.
            return;
        }
        QVERIFY(rule);
        QCOMPARE(rule->pattern, pattern);
        QCOMPARE(rule->id, d.id);
        QCOMPARE(rule->agentID, QStringLiteral("claude-code"));
        QCOMPARE(rule->actionKind, QStringLiteral("bash"));
        QCOMPARE(rule->createdAt, at(T + 5000));
        QCOMPARE(rule->projectPath, std::optional(QStringLiteral("/Users/me/app")));
        // A rule must match the very request it was made from, also when the pattern is "npm *" or
        // empty.
        QVERIFY(rule->matches(d, QStringLiteral("/Users/me/app")));
        QCOMPARE(read<AllowRule>(write(*rule)).value(), *rule);
    }

    void ruleMatching_data()
    {
        QTest::addColumn<QString>("rulePath");    // null: absent
        QTest::addColumn<QString>("requestPath"); // null: absent
        QTest::addColumn<QString>("requestProject");
        QTest::addColumn<QString>("requestAction");
        QTest::addColumn<bool>("matches");
        // When both sides have a path, the paths alone decide and the project names are ignored.
        // If either path is missing, the names are compared instead. The next rows go through
        // these combinations.
        QTest::newRow("same path") << "/a"
                                   << "/a"
                                   << "app"
                                   << "npm test" << true;
        QTest::newRow("same path, other project name") << "/a"
                                                       << "/a"
                                                       << "other"
                                                       << "npm test" << true;
        // Two checkouts may share a name, so equal names must not outweigh different paths.
        QTest::newRow("other path, same project name") << "/a"
                                                       << "/b"
                                                       << "app"
                                                       << "npm test" << false;
        QTest::newRow("request without path: names decide") << "/a" << QString() << "app"
                                                            << "npm test" << true;
        // "/b" has nothing to be compared with here, so the match rests on "app" being equal on
        // both sides.
        QTest::newRow("rule without path: names decide") << QString() << "/b"
                                                         << "app"
                                                         << "npm test" << true;
        QTest::newRow("no path, other name") << QString() << QString() << "other"
                                             << "npm test" << false;
        QTest::newRow("action differs in case") << "/a"
                                                << "/a"
                                                << "app"
                                                << "NPM test" << false;
        // The pattern is compared as a whole. "npm test" does not cover a longer command that
        // merely begins with it.
        QTest::newRow("pattern is no wildcard") << "/a"
                                                << "/a"
                                                << "app"
                                                << "npm test --watch" << false;
    }
    void ruleMatching()
    {
        QFETCH(QString, rulePath);
        QFETCH(QString, requestPath);
        QFETCH(QString, requestProject);
        QFETCH(QString, requestAction);
        QFETCH(bool, matches);
        const AllowRule rule{decisionId,
                             QStringLiteral("app"),
                             QStringLiteral("claude-code"),
                             QStringLiteral("bash"),
                             QStringLiteral("npm test"),
                             at(T),
                             rulePath.isNull() ? std::nullopt : std::optional(rulePath)};
        // Agent, kind of action, tier and eligibility keep their matching defaults, so the outcome
        // of a row rests on the paths, the project and the action.
        DecisionRequest d = decision();
        d.project = requestProject;
        d.exactAction = requestAction;
        QCOMPARE(rule.matches(d, requestPath.isNull() ? std::nullopt : std::optional(requestPath)), matches);
    }

    void ruleMatchingOtherFields()
    {
        // The dereference relies on the default decision yielding a rule, as the "routine
        // approval" row above establishes.
        const AllowRule rule = *AllowRule::from(decision(), std::nullopt, at(T));
        DecisionRequest otherAgent = decision();
        otherAgent.agent = AgentRef::codex;
        QVERIFY(!rule.matches(otherAgent, std::nullopt));
        DecisionRequest otherKind = decision();
        otherKind.actionKind = QStringLiteral("edit");
        QVERIFY(!rule.matches(otherKind, std::nullopt));
        // The control for the two refusals above: the unchanged decision matches, so it was the
        // altered agent or kind that stopped them.
        QVERIFY(rule.matches(decision(), std::nullopt));
        QVERIFY(!write(rule).contains("projectPath"));
        // An ID and a project are not enough; a rule with its other required fields missing is
        // refused rather than filled with blanks.
        QVERIFY(!read<AllowRule>("{\"id\":\"123E4567-E89B-12D3-A456-426614174000\",\"project\":\"app\"}"));
    }
};

QTEST_GUILESS_MAIN(TestPayloads)
#include "tst_payloads.moc"
