/*
 * These tests push hook events into an AgentHub and check what comes out on each side: the reply
 * the agent reads, the messages for phones, the audit entries and the sessions the hub keeps. Most
 * build a HubFixture, whose hub runs on the test's own thread, so nothing is answered unless the
 * test turns the event loop through send, Hook::output or pumpUntil. A request that needs a person
 * stays in pending() while its connection is held open, until a decision, the last phone leaving
 * or a closed connection ends it. Time moves only when a test advances the fixture's clock, which
 * makes stored times exactly comparable. The remaining tests call the headline and web chat
 * functions directly, without a hub.
 */
#include "HubFixture.h"
#include "agents/hooks/HookOutput.h"
#include "agents/hub/ChatAgent.h"

#include "tests/support/TestFiles.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace HubTest;
using TestFiles::contents;
using TestFiles::modeOf;

namespace {

// Gives the extra fields that turn a PreToolUse event into a question for the user: one question
// with the given text and a single option. hookEvent copies them into the event beside the session
// fields, just as it does with the result of bash().
JSONValue::Object question(const QString& text)
{
    JSONValue option{JSONValue::Object{}};
    option.set(QStringLiteral("label"), QStringLiteral("Postgres"));
    JSONValue asked{JSONValue::Object{}};
    asked.set(QStringLiteral("question"), text);
    asked.set(QStringLiteral("options"), JSONValue::Array{option});
    JSONValue input{JSONValue::Object{}};
    input.set(QStringLiteral("questions"), JSONValue::Array{asked});
    return {{QStringLiteral("tool_name"), JSONValue(QStringLiteral("AskUserQuestion"))},
            {QStringLiteral("tool_input"), input}};
}

} // namespace

// The hub's hook road, sessions, decisions and allow rules, driven over its real socket (by raw request
// lines, and by the real executable in hook mode where what the agent reads is the point).
class TestAgentHub : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aClaudeSessionsLifeReachesThePhones()
    {
        HubFixture f;
        f.hub->phoneArrived();
        const QString cwd = f.dir.filePath("app");
        QVERIFY(QDir().mkpath(cwd));
        const QString id = "s-life-1";
        // Each event gets its own hook process, and output() waits for it to end before the next
        // one starts, so the hub sees the events in this order. An empty output means the agent is
        // told nothing, which is different from a failed hook: that gives no value at all.
        for (const QByteArray& line :
             {hookEvent("SessionStart", id, cwd, {{"source", JSONValue("startup")}}),
              hookEvent("UserPromptSubmit", id, cwd, {{"prompt", JSONValue("Fix the login bug")}}),
              hookEvent("PreToolUse", id, cwd, bash("ls")),
              hookEvent("Stop", id, cwd,
                        {{"last_assistant_message", JSONValue("Done. Shall I update CHANGELOG.md?")}}),
              hookEvent("SessionEnd", id, cwd, {{"reason", JSONValue("exit")}})}) {
            Hook hook(f.socket, line);
            QCOMPARE(hook.output(), std::optional<QByteArray>(QByteArray()));
        }
        // Five events give four messages: the prompt and the tool call after it share one
        // session.status, so a plain tool call does not add another message for phones.
        QCOMPARE(f.kinds(),
                 QStringList({"session.started", "session.status", "session.completed", "session.ended"}));
        // The end event removes the session, so its last state can only be read from the completed
        // message recorded before it, at index 2.
        const AgentSession* none = f.session(id);
        QVERIFY(!none);
        const AgentSession completed = *f.messages[2].as<AgentSession>();
        QCOMPARE(completed.project, QStringLiteral("app"));
        // The headline comes from the end of the last assistant message, not its start: "Done." is
        // dropped, and the full stop inside CHANGELOG.md does not cut the question short.
        QCOMPARE(completed.headline, QStringLiteral("Shall I update CHANGELOG.md?")); // the whole question
        QCOMPARE(f.hub->cwd(id), std::optional<QString>(cwd)); // the working folder is remembered
        QVERIFY(!f.hub->host(id));                             // where it ran is not
    }

    void undecodableRequestChangesNothing()
    {
        HubFixture f;
        // The reply must still come, as an empty JSON object, so that the caller is not left
        // waiting on a request the hub could not use.
        const auto reply = f.send(R"({"session_id":"s1","hook_event_name":"Stop"})"); // no cwd
        QCOMPARE(reply, std::optional<QByteArray>("{}\n"));
        QVERIFY(f.hub->sessionsInDisplayOrder().isEmpty());
        QVERIFY(!f.hub->cwd("s1"));
        QVERIFY(!f.hub->host("s1"));
        QVERIFY(f.messages.isEmpty());
    }

    void projectIsTheNearestGitFolderCachedByCwd()
    {
        HubFixture f;
        const QString root = f.dir.filePath("repo");
        QVERIFY(QDir().mkpath(root + "/.git"));
        QVERIFY(QDir().mkpath(root + "/src/deep"));
        // The search climbs from src/deep through src to repo, where it meets the .git folder. The
        // project's name is then the last part of that root.
        QCOMPARE(f.hub->project(root + "/src/deep"), HookProject(root));
        QCOMPARE(f.hub->project(root + "/src/deep").name, QStringLiteral("repo"));
        // Without a .git up to the home folder the working folder stays exactly as sent.
        const QString loose = QDir::homePath() + "/pallisor-no-such-folder/";
        // The slash at the end must survive too, so the path is neither cleaned nor resolved on
        // this branch.
        QCOMPARE(f.hub->project(loose).root, loose);
        // Cached: a .git made later changes nothing for that folder.
        const QString later = f.dir.filePath("later/x");
        QVERIFY(QDir().mkpath(later));
        const HookProject before = f.hub->project(later);
        QVERIFY(QDir().mkpath(f.dir.filePath("later/.git")));
        // A fresh search would now find .git one level up and give the folder "later" as root, so
        // equality with the earlier result proves that the cached answer was used.
        QCOMPARE(f.hub->project(later), before);
    }

    void hostFactsMergeAndDesktopSessionsFollowTheEntryPoint()
    {
        HubFixture f;
        const QString id = "s-host";
        // The pallisor_ fields describe where the session runs. The entry point "claude-desktop"
        // sets the desktop flag, and later events that leave a field out must not erase what this
        // one said.
        f.send(hookEvent("SessionStart", id, "/w/a",
                         {{"pallisor_tty", JSONValue("/dev/pts/4")},
                          {"pallisor_entrypoint", JSONValue("claude-desktop")},
                          {"pallisor_app_session", JSONValue("local_abc")}}));
        QVERIFY(f.hub->host(id)->desktop);
        f.send(hookEvent("UserPromptSubmit", id, "/w/b", {{"prompt", JSONValue("go")}}));
        QVERIFY(f.hub->host(id)->desktop); // no entry point: unchanged
        SessionHost host = f.hub->host(id).value_or(SessionHost{});
        QCOMPARE(host.tty, std::optional<QString>("/dev/pts/4")); // kept from the earlier event
        QCOMPARE(host.cwd, std::optional<QString>("/w/b"));       // always the latest
        QCOMPARE(host.appSession, std::optional<QString>("local_abc"));
        // An event that does name an entry point decides the flag anew, so "cli" clears it even
        // though the app session was recorded earlier.
        f.send(hookEvent("Stop", id, "/w/b", {{"pallisor_entrypoint", JSONValue("cli")}}));
        QVERIFY(!f.hub->host(id)->desktop);
    }

    void permissionModeAloneBroadcastsOnlyWhenItChanges()
    {
        HubFixture f;
        f.send(hookEvent("SessionStart", "s-mode", "/w", {{"source", JSONValue("startup")}}));
        // Drops the message from the session's start, so that the checks below count only what the
        // notifications cause.
        f.messages.clear();
        // A Notification of no waiting type makes no update of its own.
        const auto note = [&](const char* mode) {
            f.send(
                hookEvent("Notification", "s-mode", "/w",
                          {{"notification_type", JSONValue("other")}, {"permission_mode", JSONValue(mode)}}));
        };
        note("plan");
        QCOMPARE(f.kinds(), QStringList{"session.status"});
        QCOMPARE(f.session("s-mode")->permissionMode, std::optional<QString>("plan"));
        // The same mode a second time must stay silent: the list still holds the one message from
        // the first call.
        note("plan");
        QCOMPARE(f.messages.size(), 1);
    }

    void codexSessionEndKeepsTheSessionListed_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("running becomes completed") << "UserPromptSubmit"
                                                   << "completed";
        QTest::newRow("waiting stays waiting") << "Notification"
                                               << "waiting";
    }
    // Unlike the Claude session in the first test, a Codex session stays in the list after its end
    // event. Running turns into completed, while waiting is kept, since the user still has
    // something to look at.
    void codexSessionEndKeepsTheSessionListed()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        HubFixture f;
        // One set of fields serves both rows: the prompt matters to UserPromptSubmit, and the
        // notification type is what makes Notification put the session into waiting.
        JSONValue::Object codex{{"pallisor_agent", JSONValue("codex")},
                                {"prompt", JSONValue("x")},
                                {"notification_type", JSONValue("idle_prompt")}};
        f.send(hookEvent(before, "c-1", "/w", codex));
        // Without this step the old and new times would be equal, and the updatedAt check could
        // not show that the end event refreshed the session.
        f.clock.advanceMillis(5000);
        f.send(hookEvent("SessionEnd", "c-1", "/w", codex));
        QVERIFY(f.session("c-1"));
        QCOMPARE(enumText(f.session("c-1")->status), after);
        QCOMPARE(f.session("c-1")->updatedAt, f.clock.now());
        QCOMPARE(f.kinds().last(), QStringLiteral("session.status"));
    }

    void headline_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The carriage return and line feed count as one break, and empty lines are skipped until
        // the first line with text. Everything after that line is left out.
        QTest::newRow("two empty lines first") << "\n\r\nthird\nfourth"
                                               << "third";
        QTest::newRow("unicode line breaks") << u"\u2028\u0085one\u2029two"_qs << "one";
        QTest::newRow("90 characters stay") << QString(90, 'a') << QString(90, 'a');
        // The limit is 90 characters with the ellipsis included: 91 characters are cut to 89 and
        // the ellipsis makes 90, while exactly 90 pass unchanged.
        QTest::newRow("91 become 89 and an ellipsis") << QString(91, 'b') << QString(89, 'b') + QChar(0x2026);
        // The first character is an e with a combining accent, two code units that count as one
        // character. The text is thus 92 units but 91 characters, and the result keeps the
        // accented letter and 88 more before the ellipsis. Cutting by units would lose one letter.
        QTest::newRow("characters, not code units") << QString(91, 'e').replace(0, 1, u"e\u0301"_qs)
                                                    << u"e\u0301"_qs + QString(88, 'e') + QChar(0x2026);
        QTest::newRow("empty") << ""
                               << "";
    }
    void headline()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(AgentHub::headline(text), expected);
    }

    // Every outcome a phone can give, as the agent reads it and as the session then shows.
    void phoneOutcomes_data()
    {
        // The outcome and verdict enums travel through the table as plain integers, and
        // phoneOutcomes() casts them back.
        QTest::addColumn<bool>("isQuestion");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QString>("verdictText");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("headline"); // "=summary" for the request's summary
        using O = DecisionOutcome;
        using V = HookVerdict::Kind;
        const QString deny = "The user rejected this from Pallisor on their iPhone.";
        const QString denyWith = "The user rejected this from Pallisor on their iPhone and said: use pnpm";
        const QString terminal = "Asking in the terminal";
        QTest::newRow("approve") << false << int(O::approved) << "" << int(V::allow) << ""
                                 << "running"
                                 << "=summary";
        // A bare approval holds no answer to a question, so the agent gets no verdict, asks in its
        // terminal, and the session goes on waiting.
        QTest::newRow("approve a question") << true << int(O::approved) << "" << int(V::noDecision) << ""
                                            << "waiting" << terminal;
        // The reason is trimmed before it joins the message: "  use pnpm \n" ends as "said: use
        // pnpm". The next row has no reason and gets the shorter sentence.
        QTest::newRow("reject with a reason") << false << int(O::rejected) << "  use pnpm \n"
                                              << int(V::deny) << denyWith << "running"
                                              << "=summary";
        QTest::newRow("reject") << false << int(O::rejected) << "" << int(V::deny) << deny << "running"
                                << "=summary";
        QTest::newRow("answer a question") << true << int(O::answered) << " Postgres\n"
                                           << int(V::answer) << "Postgres"
                                           << "running"
                                           << "Postgres";
        // Blanks alone trim to nothing, which counts as no answer. An empty answer must not be
        // handed to the agent as if the user had chosen it.
        QTest::newRow("answer a question with blanks")
            << true << int(O::answered) << " \n " << int(V::noDecision) << ""
            << "waiting" << terminal;
        // Text sent in reply to an approval does not allow the action. It becomes a rejection with
        // that text as the reason, so the agent reads the advice and does not run the command.
        QTest::newRow("answer an approval")
            << false << int(O::answered) << "use pnpm" << int(V::deny) << denyWith << "running"
            << "=summary";
        QTest::newRow("no decision") << false << int(O::noDecision) << "" << int(V::noDecision) << ""
                                     << "waiting" << terminal;
        QTest::newRow("already decided") << true << int(O::alreadyDecided) << "" << int(V::noDecision) << ""
                                         << "waiting" << terminal;
    }
    void phoneOutcomes()
    {
        QFETCH(bool, isQuestion);
        QFETCH(int, outcome);
        QFETCH(QString, text);
        QFETCH(int, verdict);
        QFETCH(QString, verdictText);
        QFETCH(QString, status);
        QFETCH(QString, headline);
        HubFixture f;
        f.hub->phoneArrived();
        const QString cwd = f.dir.path();
        // Questions reach the hub as a PreToolUse event for the question tool, approvals as a
        // PermissionRequest, and the two are announced to phones under different message kinds.
        const QByteArray input = hookEvent(isQuestion ? "PreToolUse" : "PermissionRequest", "s-out", cwd,
                                           isQuestion ? question("Which DB?") : bash("rm -rf build"));
        Hook hook(f.socket, input);
        // The hook process is now blocked on its reply. The loop has to turn until the hub has
        // taken the request in, because before that there is no decision to look up.
        QVERIFY(pumpUntil([&] { return f.hub->pending().size() == 1; }));
        // This is a copy, since the pending entry is gone after decide() while the id and summary
        // are still needed below.
        const DecisionRequest request = f.hub->pending().begin()->second.request;
        QCOMPARE(f.session("s-out")->status, AgentSession::Status::waiting);
        QCOMPARE(f.kinds().last(),
                 isQuestion ? QStringLiteral("question.asked") : QStringLiteral("approval.requested"));

        DecisionReply reply{request.id, text.isEmpty() ? std::nullopt : std::optional(text), false};
        QVERIFY(f.hub->decide(request.id, DecisionOutcome(outcome), QStringLiteral("phone-1"), reply));
        // Only the first decision counts. A second phone is refused, and the single ended entry
        // further down still names phone-1.
        QVERIFY(!f.hub->decide(request.id, DecisionOutcome::approved, QStringLiteral("phone-2"), reply));

        // The expected text is rendered from the same input the hook received, as the wording
        // depends on the event. When there is nothing to render, the hook must print nothing, not
        // even a line break.
        const auto expected = HookOutput::render(HookVerdict{HookVerdict::Kind(verdict), verdictText},
                                                 *HookInput::decode(input).value);
        QCOMPARE(hook.output(),
                 std::optional<QByteArray>(expected ? expected->toUtf8() + '\n' : QByteArray()));
        QCOMPARE(enumText(f.session("s-out")->status), status);
        QCOMPARE(f.session("s-out")->headline, headline == "=summary" ? request.summary : headline);
        QCOMPARE(f.ended.size(), 1);
        QCOMPARE(f.ended[0].phoneID, std::optional<QString>("phone-1"));
        QCOMPARE(f.kinds().last(), QStringLiteral("decision.resolved"));
        QVERIFY(f.hub->rules().isEmpty()); // nobody asked for one
    }

    void anApprovalWithCreateRuleAnswersTheNextOneAlone()
    {
        HubFixture f;
        f.hub->phoneArrived();
        const QString cwd = f.dir.path();
        const QByteArray input = hookEvent("PermissionRequest", "s-rule", cwd, bash("npm test"));
        Hook first(f.socket, input);
        QVERIFY(pumpUntil([&] { return f.hub->pending().size() == 1; }));
        const DecisionRequest request = f.hub->pending().begin()->second.request;
        // A rule can come only from a routine request, so this check guards the premise of the
        // test. createRuleMakesNoRuleForARiskierApproval covers the other case.
        QCOMPARE(request.riskTier, RiskTier::routine);
        f.hub->decide(request.id, DecisionOutcome::approved, "phone-1",
                      DecisionReply{request.id, std::nullopt, true});
        // The reply is written out in full here, so a change in key order or spacing shows up even
        // if the renderer changed in the same way.
        const QByteArray allow =
            R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})"
            "\n";
        QCOMPARE(first.output(), std::optional<QByteArray>(allow));
        QCOMPARE(f.hub->rules().size(), 1);
        QVERIFY(f.kinds().contains("rules.list"));

        // rules.json: one compact line, sorted keys, the decision's id in upper case, whole seconds.
        const QString root = QFileInfo(cwd).fileName();
        const QByteArray stored = contents(f.hub->rulesPath());
        const QString idText = request.id.toString(QUuid::WithoutBraces).toUpper();
        // The creation time is predictable because the clock has not moved since the approval.
        // Slashes in the path are stored escaped, so /tmp/x appears as \/tmp\/x, and the expected
        // text needs the same replacement.
        QCOMPARE(stored,
                 QStringLiteral(R"([{"actionKind":"bash","agentID":"claude-code","createdAt":"%1",)"
                                R"("id":"%2","pattern":"npm test","project":"%3","projectPath":"%4"}])")
                     .arg(f.clock.now().toUTC().toString(Qt::ISODate), idText, root,
                          QString(cwd).replace("/", "\\/"))
                     .toUtf8());
        // The file decides which commands run unasked, so only its owner may read or write it.
        QCOMPARE(modeOf(f.hub->rulesPath()), 0600);

        // Even with no phone the same request is allowed at once, and audited as allowed by the rule.
        f.hub->lastPhoneLeft();
        f.audit.clear();
        Hook second(f.socket, input);
        // The rule must be looked up before the hub checks for a phone. In the other order, this
        // request would end without a verdict, as in withoutAPhoneTheTerminalAsks.
        QCOMPARE(second.output(), std::optional<QByteArray>(allow));
        QVERIFY(f.hub->pending().empty());
        QCOMPARE(f.audit.size(), 1);
        QCOMPARE(f.audit[0].status, std::optional<QString>("approved"));
        QCOMPARE(f.audit[0].message, std::optional<QString>("Claude Code · " + root + " · allowed by rule " +
                                                            idText + ": npm test"));
        QCOMPARE(f.session("s-rule")->status, AgentSession::Status::running);

        // A new hub reads the rule back; revoking it rewrites the file and says so.
        f.make(false);
        // The new hub uses the same folder but does not listen, so the rule can only have come
        // from the file.
        QCOMPARE(f.hub->rules().size(), 1);
        f.audit.clear();
        f.messages.clear();
        f.hub->revokeRule(QUuid::createUuid(), "phone-1"); // unknown: nothing at all
        QVERIFY(f.audit.isEmpty());
        QCOMPARE(contents(f.hub->rulesPath()), stored);
        f.hub->revokeRule(request.id, "phone-1");
        // Revoking the last rule leaves an empty array in the file and does not delete the file.
        QCOMPARE(contents(f.hub->rulesPath()), QByteArray("[]"));
        QCOMPARE(f.kinds(), QStringList{"rules.list"});
        QCOMPARE(f.audit.size(), 1);
        QCOMPARE(f.audit[0].status, std::optional<QString>("revoked"));
        QCOMPARE(f.audit[0].phoneID, std::optional<QString>("phone-1"));
        QCOMPARE(f.audit[0].message, std::optional<QString>(root + " · npm test"));
    }

    void createRuleMakesNoRuleForARiskierApproval()
    {
        HubFixture f;
        f.hub->phoneArrived();
        // This command is above the routine tier. The approval itself still goes through and
        // releases the hook, but the request for a rule is ignored and no rules file is even
        // created.
        Hook hook(f.socket, hookEvent("PermissionRequest", "s-risk", f.dir.path(), bash("rm -rf build")));
        QVERIFY(pumpUntil([&] { return f.hub->pending().size() == 1; }));
        const QUuid id = f.hub->pending().begin()->first;
        f.hub->decide(id, DecisionOutcome::approved, "p", DecisionReply{id, std::nullopt, true});
        QVERIFY(hook.output());
        QVERIFY(f.hub->rules().isEmpty());
        QVERIFY(!QFile::exists(f.hub->rulesPath()));
    }

    void aRulesFileWithOneBadElementCountsAsEmpty()
    {
        // The first hub serves only to tell the path of the rules file. Rules are read by the hub
        // that make() builds after the file is written.
        HubFixture f(false);
        QFile file(f.hub->rulesPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The second element has no pattern. The whole list is then dropped, the first element
        // with it, so a damaged file leads to more questions and never to a partly read set of
        // rules.
        file.write(R"([{"actionKind":"bash","agentID":"claude-code","createdAt":"2025-03-01T09:30:00Z",)"
                   R"("id":"6F1C1D46-6E0B-4C3D-9A4B-1A2B3C4D5E6F","pattern":"ls","project":"app"},)"
                   R"({"actionKind":"bash","agentID":"claude-code","createdAt":"2025-03-01T09:30:00Z",)"
                   R"("id":"7F1C1D46-6E0B-4C3D-9A4B-1A2B3C4D5E6F","project":"app"}])");
        file.close();
        f.make(false);
        QVERIFY(f.hub->rules().isEmpty());
    }

    void withoutAPhoneTheTerminalAsks()
    {
        HubFixture f;
        const QString cwd = f.dir.path();
        f.send(hookEvent("SessionStart", "s-none", cwd));
        // The status is copied by value, as the session it comes from may change when the next
        // request arrives.
        const auto statusBefore = f.session("s-none")->status;
        // No phoneArrived() was called, so nobody could answer. The hook must end at once with
        // empty output, nothing may stay pending, and the audit entry is the only trace.
        Hook hook(f.socket, hookEvent("PermissionRequest", "s-none", cwd, bash("git push")));
        QCOMPARE(hook.output(), std::optional<QByteArray>(QByteArray()));
        QVERIFY(f.hub->pending().empty());
        QCOMPARE(f.session("s-none")->status, statusBefore);
        QCOMPARE(f.audit.size(), 1);
        QCOMPARE(f.audit[0].event, AuditEntry::Event::decision);
        QCOMPARE(f.audit[0].status, std::optional<QString>("noDecision"));
        QVERIFY(f.audit[0].message->startsWith("Claude Code · " + QFileInfo(cwd).fileName() +
                                               " · no iPhone connected, asked in the terminal: "));
    }

    void theLastPhoneLeavingWithdrawsOnlyWhatAgentsWaitFor()
    {
        HubFixture f;
        f.hub->phoneArrived();
        Hook hook(f.socket, hookEvent("PermissionRequest", "s-left", f.dir.path(), bash("git push")));
        QVERIFY(pumpUntil([&] { return f.hub->pending().size() == 1; }));
        DecisionRequest demo;
        demo.id = QUuid::createUuid();
        demo.timeoutSeconds = 300;
        demo.requestedAt = f.clock.now();
        // A tracked request has no hook connection behind it. That is why the last phone leaving
        // does not touch it, and only withdrawAll() ends it.
        f.hub->track(demo);
        f.hub->lastPhoneLeft();
        QCOMPARE(hook.output(), std::optional<QByteArray>(QByteArray()));
        QCOMPARE(f.hub->pending().size(), size_t(1)); // the demo's stays
        QVERIFY(f.hub->pending().count(demo.id));
        QCOMPARE(f.ended.size(), 1);
        QCOMPARE(f.ended[0].outcome, DecisionOutcome::noDecision);
        QCOMPARE(f.session("s-left")->headline, QStringLiteral("Asking in the terminal"));
        f.hub->withdrawAll();
        QVERIFY(f.hub->pending().empty());
    }

    void aHookThatGaveUpEndsItsDecision()
    {
        HubFixture f;
        f.hub->phoneArrived();
        // send() gives no value both when the connection fails and when the request is held, so
        // the pending count on the next line is what shows that it was held.
        QVERIFY(!f.send(hookEvent("PermissionRequest", "s-gone", f.dir.path(), bash("git push"))));
        QCOMPARE(f.hub->pending().size(), size_t(1));
        // The id has to be read before the entry disappears. Taking the descriptor out of the
        // waiting list also matters: the fixture's destructor closes whatever is left there, and
        // would otherwise close this number twice.
        const QUuid id = f.hub->pending().begin()->first;
        ::close(f.waiting.takeFirst());
        QVERIFY(pumpUntil([&] { return f.hub->pending().empty(); }));
        QCOMPARE(f.ended.size(), 1);
        QCOMPARE(f.ended[0].outcome, DecisionOutcome::noDecision);
        QCOMPARE(f.kinds().last(), QStringLiteral("decision.resolved"));
        // The agent asks in its terminal now, and the session says so.
        QCOMPARE(f.session("s-gone")->status, AgentSession::Status::waiting);
        QCOMPARE(f.session("s-gone")->headline, QStringLiteral("Asking in the terminal"));
        // A phone may answer after the agent has stopped waiting. Such a late decision is refused
        // because its request is no longer pending.
        QVERIFY(!f.hub->decide(id, DecisionOutcome::approved, "p", std::nullopt));
    }

    void pruningEndsOnlyStaleSessionsNobodyWaitsOn()
    {
        HubFixture f;
        f.hub->phoneArrived();
        f.send(hookEvent("SessionStart", "s-old", "/w"));
        f.send(hookEvent("SessionStart", "s-asks", "/w"));
        f.send(hookEvent("SessionStart", "s-edge", "/w"));
        f.hub->syncChatSessions(ChatAgent::enabled(QList<Choice>{{"chat.claude", ""}}));
        // s-asks is as old as s-old when pruning runs, since both were last updated before the
        // clock moved. Only its pending request keeps it listed.
        QVERIFY(!f.send(hookEvent("PermissionRequest", "s-asks", "/w", bash("git push"))));
        f.clock.advanceMillis(1000);
        // This event exists to refresh the session's time one second after the others. At exactly
        // the limit a session is kept, so the comparison in the pruning must be strict.
        f.send(hookEvent("Notification", "s-edge", "/w", {{"notification_type", JSONValue("other")}}));
        // s-old was last updated 28,801 s before, s-edge exactly 28,800 s.
        f.hub->pruneStaleSessions(f.clock.now().addSecs(AgentHub::staleSessionSeconds));
        QVERIFY(!f.session("s-old"));
        QVERIFY(f.session("s-asks"));
        QVERIFY(f.session("s-edge"));
        // The chat session is also past the limit by one second, but it stands for a choice in the
        // settings and is removed by syncChatSessions(), not by age.
        QVERIFY(f.session("chat.claude"));
    }

    void chatSessionsFollowTheChoices()
    {
        HubFixture f(false);
        // A blank label falls back to the catalogue's name, and a chat's project is the host name
        // of its web address.
        f.hub->syncChatSessions(ChatAgent::enabled(QList<Choice>{{"chat.dot", "Dot"}, {"chat.gemini", ""}}));
        QCOMPARE(f.kinds(), QStringList({"session.started", "session.started"}));
        QCOMPARE(f.session("chat.gemini")->project, QStringLiteral("gemini.google.com"));
        QCOMPARE(f.session("chat.dot")->agent.name, QStringLiteral("Dot"));
        QCOMPARE(f.session("chat.dot")->headline, QStringLiteral("ready"));
        f.hub->setStatus("chat.dot", AgentSession::Status::completed, "sent it");
        f.messages.clear();
        // The second list drops Gemini, which ends its session, and clears the label of the other
        // chat, whose name falls back to the catalogue's. That change of name sends a status
        // message but must not reset the status text set above.
        f.hub->syncChatSessions(ChatAgent::enabled(QList<Choice>{{"chat.dot", ""}}));
        QCOMPARE(f.kinds(), QStringList({"session.ended", "session.status"}));
        QVERIFY(!f.session("chat.gemini"));
        QCOMPARE(f.session("chat.dot")->headline, QStringLiteral("sent it")); // kept
        QCOMPARE(f.session("chat.dot")->agent.name, QStringLiteral("ChatGPT"));
    }

    void chatChoicesFollowTheCatalogue()
    {
        const QList<Choice> choices{{QStringLiteral("chat.claude"), QStringLiteral("  Work Claude \n")},
                                    {QStringLiteral("chat.unknown"), QStringLiteral("x")},
                                    {QStringLiteral("chat.dot"), QStringLiteral("   ")},
                                    {QStringLiteral("chat.claude"), QStringLiteral("second")}};
        // Four choices leave two chats: the unknown id is skipped, and the second entry for
        // chat.claude is ignored because the first one already settled it.
        const QList<ChatAgent> enabled = ChatAgent::enabled(choices);
        QCOMPARE(enabled.size(), 2);
        // Catalogue order, not the order of the choices.
        QCOMPARE(enabled[0].agent.id, QStringLiteral("chat.dot"));
        QCOMPARE(enabled[0].agent.name, QStringLiteral("ChatGPT")); // a blank label keeps the catalogue's
        QCOMPARE(enabled[1].agent.id, QStringLiteral("chat.claude"));
        QCOMPARE(enabled[1].agent.name, QStringLiteral("Work Claude")); // the first choice's label, trimmed
    }

    void threadAddresses_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<bool>("used");
        QTest::newRow("https thread") << "https://gemini.google.com/app/abc" << true;
        QTest::newRow("plain http") << "http://gemini.google.com/app/abc" << false;
        QTest::newRow("a file") << "file:///etc/passwd" << false;
        QTest::newRow("another scheme") << "claude://code/continue" << false;
        QTest::newRow("not an address") << "just words" << false;
    }
    // A saved address is used only if it is https. Anything else gives no value, so text from the
    // settings cannot open a local file or start another program through its scheme.
    void threadAddresses()
    {
        QFETCH(QString, saved);
        QFETCH(bool, used);
        QCOMPARE(ChatAgent::threadAddress(saved).has_value(), used);
    }

    // The saved threads live in the user's settings under the web chats' own keys.
    void savedThreadsComeFromTheUsersSettings()
    {
        QTemporaryDir settingsFolder;
        // Sends user settings to a temporary folder, so the test neither reads nor changes the
        // real ones. The setting holds for the whole process, not just for this test.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
        const ChatAgent gemini = *ChatAgent::catalogueEntry("chat.gemini");
        const ChatAgent verra = *ChatAgent::catalogueEntry("chat.verra");
        QCOMPARE(gemini.webTarget(false), gemini.home.address);
        {
            // The block ends the life of this object, and its destructor writes the values out
            // before the chats read them.
            QSettings settings;
            settings.setValue("geminiThreadURL", "https://gemini.google.com/app/t1");
            settings.setValue("verraThreadURL", "file:///etc/passwd");
        }
        QCOMPARE(gemini.savedThreadText(), std::optional(QStringLiteral("https://gemini.google.com/app/t1")));
        QCOMPARE(gemini.webTarget(false), QUrl("https://gemini.google.com/app/t1"));
        QCOMPARE(gemini.webTarget(true), gemini.home.address); // a new chat starts at home
        QCOMPARE(verra.webTarget(false), verra.home.address);  // only https threads are used
        QVERIFY(!ChatAgent::catalogueEntry("chat.dot")->savedThreadText());
    }

    void theTraceFollowsItsSwitchAndCannotBeForged()
    {
        HubFixture f(false);
        AgentSession session;
        // The id carries a line break followed by text shaped like a trace line of its own.
        // Written unchanged, it would look like a second, genuine entry.
        session.id = "s-trace\n2026-01-01T00:00:00Z bridge forged";
        session.headline = "line";
        // With the switch off, this update must leave no log file behind.
        f.hub->apply(SessionUpdate::started(session));
        const QString log = f.dir.filePath("hook-debug.log");
        QVERIFY(!QFile::exists(log));
        // An empty file of this name is the switch. The hub notices it on the next update, without
        // being built again.
        QFile flag(f.dir.filePath("hook-debug"));
        QVERIFY(flag.open(QIODevice::WriteOnly));
        flag.close();
        session.headline = "two\rlines\x1b[2J";
        f.hub->apply(SessionUpdate::status(session));
        const QByteArray written = contents(log);
        QCOMPARE(written.count('\n'), 1);
        // The two blanks after s-trace show that the id's line break and the forged text behind it
        // did not get through, and the headline stops at its carriage return. With a single line
        // break in the log, one update stays one line.
        QVERIFY(
            written.contains(" bridge update s-trace  status=running asks=false phone=false headline=two"));
        QVERIFY(!written.contains('\r'));
        QVERIFY(!written.contains('\x1b'));
    }
};

// No window system is needed, but the core application object is, as the sockets and hook
// processes depend on its event loop.
QTEST_GUILESS_MAIN(TestAgentHub)
#include "tst_agenthub.moc"
