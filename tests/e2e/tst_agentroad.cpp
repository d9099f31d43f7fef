/*
 * Plays both ends of a hook exchange around an in-process bridge: a Hook writes one agent event to
 * the bridge's socket, the paired phone receives the frames it causes and may reply, and what the
 * hook prints is compared byte for byte. Each test makes its own bridge and data folder, so no
 * session, rule or audit entry passes from one test to the next. The one shared piece is the
 * private home, set up with the test object and so in place before a bridge first starts. The
 * phone has to be paired before the hook runs wherever a decision is expected, because a request
 * made with no phone connected is not held for one.
 */
#include "RunningBridge.h"
#include "agents/hooks/HookOutput.h"
#include "protocol/PhoneMessage.h"
#include "tests/hub/HubFixture.h"

#include <QTest>

using namespace HubTest;

namespace {

// The tool fields of an event that asks one question with a single option, "Postgres". The data
// row that answers uses that same label.
JSONValue::Object askUser(const QString& text)
{
    // Each value is made as an empty object first and filled from the inside out: the option, then
    // the question holding it, then the input holding the question.
    JSONValue option{JSONValue::Object{}};
    option.set("label", "Postgres");
    JSONValue asked{JSONValue::Object{}};
    asked.set("question", text);
    asked.set("options", JSONValue::Array{option});
    JSONValue input{JSONValue::Object{}};
    input.set("questions", JSONValue::Array{asked});
    return {{"tool_name", JSONValue("AskUserQuestion")}, {"tool_input", input}};
}

// The bytes a hook should print for that verdict. The input must decode, as the result is
// dereferenced unchecked. The agent can only be learned from the input here, since the command
// line isn't passed in.
QByteArray expectedOutput(const HookVerdict& verdict, const QByteArray& input)
{
    const auto text = HookOutput::render(verdict, *HookInput::decode(input).value);
    // A verdict that renders to nothing gives no bytes at all, not a lone newline; anything else
    // ends in exactly one newline.
    return text ? text->toUtf8() + '\n' : QByteArray();
}

} // namespace

// The agents' road from end to end: the real executable in hook mode on the bridge's own hook socket, and
// the test phone over TLS on 127.0.0.1 deciding what the agent is told.
class TestAgentRoad : public QObject {
    Q_OBJECT

    PrivateHome m_home;

    // The decision the phone was asked last, once it has arrived.
    static std::optional<DecisionRequest> asked(TestPhone& phone, const QString& type)
    {
        if (!phone.waitForFrameType(type))
            return std::nullopt;
        // The newest frame is taken, not the one that ended the wait, so a test with two requests
        // of one type has to wait for the second itself before calling this.
        const auto message = last(phone, type);
        return message ? std::optional(*message->as<DecisionRequest>()) : std::nullopt;
    }

    // The payload of the newest frame of that type, returned as a copy because the list of frames
    // is local. Absent when there is no such frame or when the newest has no decoded message.
    static std::optional<BridgeMessage> last(const TestPhone& phone, const QString& type)
    {
        const auto frames = phone.framesOfType(type);
        if (frames.empty() || !frames.back().message)
            return std::nullopt;
        return frames.back().message->payload;
    }

    // Reads the log afresh on each call, so it can be polled until an expected entry turns up.
    static QList<AuditEntry> audit(RunningBridge& bridge)
    {
        QList<AuditEntry> entries;
        for (const JSONValue& value : bridge.folder.auditEntries())
            entries.append(AuditEntry::fromJson(value, QString()));
        return entries;
    }

private Q_SLOTS:
    void aClaudeSessionsLifeOnThePhone()
    {
        RunningBridge bridge;
        QVERIFY(bridge.start());
        auto phone = bridge.pairPhone("Pocket");
        QVERIFY(phone);
        const QString socket = bridge.controller->hookSocketPath();
        const QString cwd = bridge.folder.path();
        // Each hook's output is taken before the next one starts, which keeps the events in this
        // order. None of them has anything to tell the agent, so every output is present but
        // empty.
        for (const QByteArray& line :
             {hookEvent("SessionStart", "life-1", cwd, {{"source", JSONValue("startup")}}),
              hookEvent("UserPromptSubmit", "life-1", cwd, {{"prompt", JSONValue("Fix the login bug")}}),
              hookEvent("PreToolUse", "life-1", cwd, bash("ls")),
              hookEvent("Stop", "life-1", cwd, {{"last_assistant_message", JSONValue("Done.")}}),
              hookEvent("SessionEnd", "life-1", cwd)})
            QCOMPARE(Hook(socket, line).output(), std::optional<QByteArray>(""));
        // The frame of the last event is awaited first; the whole list is compared only after it
        // has come.
        QVERIFY(phone->waitForFrameType("session.ended"));
        // The pairing burst is four frames, indices 0 to 3, so the agent's own frames start at
        // index 4. Five events leave four frames: not every event sends one.
        QStringList agentFrames = phone->frameTypes().mid(burstWithoutAgents.size());
        QCOMPARE(agentFrames,
                 QStringList({"session.started", "session.status", "session.completed", "session.ended"}));
        const auto started = phone->messageAt(burstWithoutAgents.size());
        QCOMPARE(started->as<AgentSession>()->id, QStringLiteral("life-1"));
        QCOMPARE(started->as<AgentSession>()->agent.name, QStringLiteral("Claude Code"));
    }

    // Each way a phone can answer, and the exact text the agent then reads.
    void thePhoneDecides_data()
    {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("kind"); // routine, destructive, question
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("text");
        QTest::newRow("a routine command approved") << ""
                                                    << "routine"
                                                    << "approve"
                                                    << "";
        // The spaces and the newline around the reason are deliberate: the phone sends them as
        // they are, and the agent must read "and said: use git clean" without them.
        QTest::newRow("a destructive command rejected with a reason") << ""
                                                                      << "destructive"
                                                                      << "reject"
                                                                      << "  use git clean \n";
        QTest::newRow("a question answered") << ""
                                             << "question"
                                             << "answer"
                                             << "Postgres";
        QTest::newRow("snoozed, then the phone leaves") << ""
                                                        << "destructive"
                                                        << "snooze"
                                                        << "";
        QTest::newRow("a Codex command approved") << "codex"
                                                  << "routine"
                                                  << "approve"
                                                  << "";
        QTest::newRow("a Codex command rejected") << "codex"
                                                  << "destructive"
                                                  << "reject"
                                                  << "";
    }
    // Runs one row: start a hook, wait for the request on the phone, reply as the row says, then
    // compare the hook's output with the verdict that reply should lead to.
    void thePhoneDecides()
    {
        QFETCH(QString, agent);
        QFETCH(QString, kind);
        QFETCH(QString, answer);
        QFETCH(QString, text);
        RunningBridge bridge;
        QVERIFY(bridge.start());
        auto phone = bridge.pairPhone("Pocket");
        QVERIFY(phone);
        const bool question = kind == "question";
        JSONValue::Object tool =
            question ? askUser("Which DB?") : bash(kind == "routine" ? "npm test" : "rm -rf build");
        // The agent is named twice for Codex: as an argument for the executable, and in the event
        // so that expectedOutput can render for the same agent.
        if (!agent.isEmpty())
            tool.emplace("pallisor_agent", JSONValue(agent));
        // A question comes in as PreToolUse, a command to approve as PermissionRequest.
        const QByteArray input =
            hookEvent(question ? "PreToolUse" : "PermissionRequest", "decide-1", bridge.folder.path(), tool);
        Hook hook(bridge.controller->hookSocketPath(), input,
                  agent.isEmpty() ? QStringList() : QStringList{"--agent", agent});
        const auto request = asked(*phone, question ? "question.asked" : "approval.requested");
        QVERIFY(request);
        // For a question the tier is compared with itself, so only the two kinds of command are
        // held to a tier.
        QCOMPARE(request->riskTier, kind == "routine"       ? RiskTier::routine
                                    : kind == "destructive" ? RiskTier::destructive
                                                            : request->riskTier);
        QCOMPARE(request->agent.name,
                 agent.isEmpty() ? QStringLiteral("Claude Code") : QStringLiteral("Codex"));

        // The request's own id ties the reply to the waiting hook. Empty text is sent as absent,
        // and the final false asks for no allow rule.
        const DecisionReply reply{request->id, text.isEmpty() ? std::nullopt : std::optional(text), false};
        // Stays as it is for the snooze row, where the phone leaves without deciding.
        HookVerdict verdict = HookVerdict::noDecision();
        if (answer == "approve") {
            phone->sendMessage(PhoneMessage::decisionApprove(reply));
            verdict = HookVerdict::allow();
        } else if (answer == "reject") {
            phone->sendMessage(PhoneMessage::decisionReject(reply));
            verdict = HookVerdict::deny(
                text.isEmpty()
                    ? "The user rejected this from Pallisor on their iPhone."
                    : "The user rejected this from Pallisor on their iPhone and said: " + text.trimmed());
        } else if (answer == "answer") {
            phone->sendMessage(PhoneMessage::decisionAnswer(reply));
            verdict = HookVerdict::answer(text);
        } else {
            phone->sendMessage(PhoneMessage::decisionSnooze(reply));
            turns(100);
            QCOMPARE(hook.process->state(), QProcess::Running); // a snooze answers nothing
            // Losing the phone is what ends the wait: the hook then finishes with no decision.
            phone->close();
        }
        QCOMPARE(hook.output(), std::optional<QByteArray>(expectedOutput(verdict, input)));
        QVERIFY(bridge.controller->agents().pending().empty());
        // The snoozing phone has closed its connection, so only the other rows can expect this
        // frame.
        if (answer != "snooze")
            QVERIFY(phone->waitForFrameType("decision.resolved"));
    }

    void anAllowRuleAnswersAloneUntilRevoked()
    {
        RunningBridge bridge;
        QVERIFY(bridge.start());
        auto phone = bridge.pairPhone("Pocket");
        QVERIFY(phone);
        const QString socket = bridge.controller->hookSocketPath();
        const QByteArray input =
            hookEvent("PermissionRequest", "rule-1", bridge.folder.path(), bash("npm test"));
        // Worked out once and used for both runs, so the rule's answer must match the phone's
        // answer exactly.
        const QByteArray allow = expectedOutput(HookVerdict::allow(), input);
        Hook first(socket, input);
        const auto request = asked(*phone, "approval.requested");
        QVERIFY(request);
        // The final true asks for a rule along with the approval.
        phone->sendMessage(PhoneMessage::decisionApprove(DecisionReply{request->id, std::nullopt, true}));
        QCOMPARE(first.output(), std::optional<QByteArray>(allow));
        // The burst already held a rules.list at index 3, so the search starts at index 4 to find
        // the one sent for the new rule.
        QVERIFY(phone->waitForFrameType("rules.list", burstWithoutAgents.size()));
        const auto listed = last(*phone, "rules.list");
        QCOMPARE(listed->as<QList<AllowRule>>()->size(), 1);
        QCOMPARE(listed->as<QList<AllowRule>>()->first().pattern, QStringLiteral("npm test"));

        // With no phone connected the identical request is allowed at once.
        phone->close();
        // Waits until the bridge itself has dropped the connection. Without this the second
        // request could still find the phone connected, and would not show that the rule answers
        // alone.
        QVERIFY(pumpUntil([&] { return bridge.controller->status().sessions().isEmpty(); }));
        QCOMPARE(Hook(socket, input).output(), std::optional<QByteArray>(allow));
        // Polled, as the hook having its answer doesn't mean the audit entry can be read yet.
        QVERIFY(pumpUntil([&] {
            const auto entries = audit(bridge);
            return std::any_of(entries.begin(), entries.end(), [](const AuditEntry& e) {
                return e.message && e.message->contains(" · allowed by rule ");
            });
        }));
        const QString rulesPath = QDir(bridge.folder.path()).filePath("rules.json");
        QFile rules(rulesPath);
        QVERIFY(rules.open(QIODevice::ReadOnly));
        QVERIFY(rules.readAll().contains("\"pattern\":\"npm test\""));
        // Closed so that the same QFile can be opened again after the revocation and read from the
        // start.
        rules.close();

        // A phone that says hello again is told the rule, and revokes it.
        auto again = std::make_unique<TestPhone>(bridge.clock, phone->identity());
        // The same identity comes back with hello in place of pairing, so no new invite is needed.
        QVERIFY(again->hello(bridge.port(), bridge.fingerprint()));
        QVERIFY(again->waitForFrameType("rules.list"));
        // The rule goes by the id of the request it was made from.
        again->sendMessage(PhoneMessage::ruleRevoke(request->id));
        QVERIFY(again->waitForFrameType("rules.list", burstWithoutAgents.size()));
        QVERIFY(pumpUntil([&] { return bridge.controller->agents().rules().isEmpty(); }));
        QVERIFY(rules.open(QIODevice::ReadOnly));
        // Revoking the last rule leaves a file with an empty array, not a missing or empty file.
        QCOMPARE(rules.readAll(), QByteArray("[]"));
    }

    // With nobody to ask, the hook prints nothing and the decision stays with the agent's own
    // prompt. The audit log has to say why.
    void withoutAPhoneTheTerminalAsks()
    {
        RunningBridge bridge;
        QVERIFY(bridge.start());
        QCOMPARE(Hook(bridge.controller->hookSocketPath(),
                      hookEvent("PermissionRequest", "alone-1", bridge.folder.path(), bash("git push")))
                     .output(),
                 std::optional<QByteArray>(""));
        QVERIFY(pumpUntil([&] {
            const auto entries = audit(bridge);
            // The emptiness check comes first because last() must not be called on an empty list.
            return !entries.isEmpty() && entries.last().status == std::optional<QString>("noDecision");
        }));
        QVERIFY(audit(bridge).last().message->contains("no iPhone connected, asked in the terminal"));
    }

    // A task for a busy session is acknowledged at once but delivered later, as the reason in the
    // output of that session's next Stop hook.
    void aDispatchedTaskGoesOutAtTheNextStop()
    {
        RunningBridge bridge;
        QVERIFY(bridge.start());
        auto phone = bridge.pairPhone("Pocket");
        QVERIFY(phone);
        const QString socket = bridge.controller->hookSocketPath();
        const QString cwd = bridge.folder.path();
        // Makes the session known to the bridge and busy before the task names it; the output only
        // has to exist.
        QVERIFY(Hook(socket, hookEvent("UserPromptSubmit", "busy-1", cwd, {{"prompt", JSONValue("work")}}))
                    .output());
        phone->sendMessage(PhoneMessage::taskDispatch(
            TaskDispatch{"claude-code", "x", "add a test", TaskDispatch::Target::existingSession("busy-1")}));
        QVERIFY(phone->waitForFrameType("action.result"));
        const auto result = last(*phone, "action.result");
        QCOMPARE(result->as<ActionResult>()->actionID, QStringLiteral("task.dispatch"));
        QCOMPARE(result->as<ActionResult>()->message,
                 std::optional<QString>("Claude Code gets it when it finishes its current step."));
        const auto printed = Hook(socket, hookEvent("Stop", "busy-1", cwd)).output();
        QVERIFY(printed);
        QCOMPARE(*(*json(*printed))["reason"],
                 JSONValue("The user sent this from Pallisor on their iPhone. Do it next:\n\nadd a test"));
    }

    // What an agent sends is text for the phone, never anything the bridge runs; and no request is ever
    // too large for the phone's connection.
    void hostileAgentInputReachesThePhoneAsText()
    {
        RunningBridge bridge;
        QVERIFY(bridge.start());
        auto phone = bridge.pairPhone("Pocket");
        QVERIFY(phone);
        // A file that would appear if a shell ever ran the command text. It is looked for at the
        // very end.
        const QString trap = QDir(bridge.folder.path()).filePath("pwned");
        // Quotes, a variable and backticks in a folder name that really exists, so the path is
        // tried as well as the command.
        const QString cwd = QDir(bridge.folder.path()).filePath("it's \"$HOME\" `x`");
        QVERIFY(QDir().mkpath(cwd));
        // Holds both forms of command substitution, control characters and 100,000 letters. At
        // this length it must still arrive unshortened.
        const QString command =
            "echo $(touch " + trap + ") `touch " + trap + "` \x01\x1b[2J " + QString(100000, 'a');
        // The session id looks like a command-line option and must come through as a plain id.
        Hook hook(bridge.controller->hookSocketPath(),
                  hookEvent("PermissionRequest", "-rf", cwd, bash(command)));
        auto request = asked(*phone, "approval.requested");
        QVERIFY(request);
        QCOMPARE(request->exactAction, command);
        QCOMPARE(request->sessionID, QStringLiteral("-rf"));
        QCOMPARE(request->project, QFileInfo(cwd).fileName());

        // 199,000 control characters would be 1.2 MB of escapes: the phone gets a shortened, marked copy.
        const QString controls(199000, QChar(0x01)); // just under the largest action that is asked about
        // Counted before the second hook starts, so the first request, already among the frames,
        // can't satisfy the wait below.
        const qsizetype seen = qsizetype(phone->frames().size());
        Hook huge(bridge.controller->hookSocketPath(),
                  hookEvent("PermissionRequest", "huge-1", cwd, bash("echo " + controls)));
        QVERIFY(phone->waitForFrameType("approval.requested", seen));
        request = asked(*phone, "approval.requested");
        QVERIFY(request);
        QCOMPARE(request->sessionID, QStringLiteral("huge-1"));
        // The full action would be 199,005 characters with its "echo ", so even the shortened text
        // with its mark must come out below the 199,000 of the controls alone.
        QVERIFY(request->exactAction.size() < controls.size());
        QVERIFY(request->exactAction.endsWith("(shortened to fit the phone)"));
        // A shortened action can't be turned into an allow rule.
        QVERIFY(!request->allowRuleEligible);
        QVERIFY(phone->isConnected());
        // Neither request was answered, so closing the phone releases both hooks, each with empty
        // output.
        phone->close();
        QCOMPARE(hook.output(), std::optional<QByteArray>(""));
        QCOMPARE(huge.output(), std::optional<QByteArray>(""));
        QVERIFY(!QFile::exists(trap));
    }
};

// Runs the slots with a QCoreApplication: the tests need an event loop for sockets and processes,
// but no display.
QTEST_GUILESS_MAIN(TestAgentRoad)
#include "tst_agentroad.moc"
