/*
 * Drives a hub with simulated hook events and fake launchers, then compares what comes out: the
 * answer to the phone, the launcher calls and the audit entries. Hook events come first in the
 * session cases, since the event that created a session, and whether it carried a prompt, decides
 * which road a dispatch takes. The dispatch() helper submits a task and turns the event loop until
 * the callback has run, so the checks after it see the finished state. Every test builds its own
 * HubFixture and so starts without sessions, queues or audit entries from another test.
 */
#include "HubFixture.h"

#include <QTest>

using namespace HubTest;

namespace {

// The defaults describe a dispatch that got no callback: arrived stays false, the status reads
// failure and the message is empty, so a timeout cannot pass for a success.
struct Answer {
    bool arrived = false;
    ActionResult::Status status = ActionResult::Status::failure;
    QString message;
};

// Runs a dispatch and waits for its answer, which always comes on a later turn of the loop.
Answer dispatch(HubFixture& f, const TaskDispatch& task)
{
    // Shared with the callback, which holds its own copy: if the wait below gives up, a late
    // answer still writes to live memory and not to a dead stack frame.
    auto answer = std::make_shared<Answer>();
    f.hub->dispatch(task, QStringLiteral("phone-1"), [answer](ActionResult::Status status, QString message) {
        *answer = {true, status, message};
    });
    // The loop has not turned yet here, so an answer already present came from inside the call.
    // The returned message then differs from what the tests expect, and arrived is false.
    if (answer->arrived)
        return {false, {}, QStringLiteral("answered inside the call")};
    // The result of the wait is not looked at: on a timeout the untouched defaults are returned
    // and the caller's comparisons fail.
    pumpUntil([&] { return answer->arrived; });
    return *answer;
}

// The agent ID is claude-code even when the target is a Codex session. The Codex rows below still
// expect Codex wording and the Codex launcher, so the hub has to go by the session and not by the
// task's agent.
TaskDispatch toSession(const QString& id, const QString& text, const QString& project = QStringLiteral("app"))
{
    return TaskDispatch{QStringLiteral("claude-code"), project, text,
                        TaskDispatch::Target::existingSession(id)};
}

// The project is a bare name, not a path. The hub has to find the folder from what earlier hook
// events reported.
TaskDispatch freshSession(const QString& agentID, const QString& project, const QString& text)
{
    return TaskDispatch{agentID, project, text, TaskDispatch::Target::newSession()};
}

// Merged into a hook event, this makes the session a Codex one; events without it count as Claude
// Code.
const JSONValue::Object codex{{QStringLiteral("pallisor_agent"), JSONValue(QStringLiteral("codex"))}};

} // namespace

// Task dispatch from the phone: queued for a busy session and delivered at its next stop, continued for an
// idle one, started anew in a known project, typed into a chat; and reveal. The launchers are fakes here;
// tst_launchers runs the real ones.
class TestDispatch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Two texts are queued and three Stops follow: the first Stop gets the older text, the second
    // the newer one, the third nothing.
    void queuedInstructionsGoOutOnePerStopOldestFirst()
    {
        HubFixture f;
        const QString cwd = f.dir.path();
        // A submitted prompt makes the session busy. Without it the dispatch would continue the
        // session through a launcher and nothing would be queued.
        f.send(hookEvent("UserPromptSubmit", "s-busy", cwd, {{"prompt", JSONValue("work")}}));
        // The blanks around the text and its line feed are trimmed, as the reason, headline and
        // audit entry below show.
        const Answer first = dispatch(f, toSession("s-busy", "  run the tests\n"));
        QCOMPARE(first.status, ActionResult::Status::success);
        QCOMPARE(first.message, QStringLiteral("Claude Code gets it when it finishes its current step."));
        // Shell syntax and quotes have to come out of the second Stop character for character.
        dispatch(f, toSession("s-busy", "then $(push) `it` 'now'"));
        QCOMPARE(f.hub->queued("s-busy").size(), 2);

        // Removes the entries written by the dispatches, so the count of 1 below covers just the
        // delivery.
        f.audit.clear();
        Hook stop(f.socket, hookEvent("Stop", "s-busy", cwd));
        const auto printed = stop.output();
        QVERIFY(printed);
        const auto reply = json(*printed);
        QVERIFY(reply);
        // The reply holds exactly the two keys checked next. Blocking the stop is what makes the
        // agent go on, with the reason as its next instruction.
        QCOMPARE(reply->object()->size(), size_t(2));
        QCOMPARE(*(*reply)["decision"], JSONValue("block"));
        QCOMPARE(*(*reply)["reason"],
                 JSONValue("The user sent this from Pallisor on their iPhone. Do it next:\n\nrun the tests"));
        // A blocked stop does not end the work, so the session stays running and its headline
        // changes from the old prompt to the delivered text.
        QCOMPARE(f.session("s-busy")->status, AgentSession::Status::running);
        QCOMPARE(f.session("s-busy")->headline, QStringLiteral("run the tests"));
        QCOMPARE(f.audit.size(), 1);
        QCOMPARE(f.audit[0].status, std::optional<QString>("delivered"));
        QCOMPARE(f.audit[0].message,
                 std::optional<QString>("Claude Code · " + QFileInfo(cwd).fileName() + " · run the tests"));

        const auto second = json(*Hook(f.socket, hookEvent("Stop", "s-busy", cwd)).output());
        QCOMPARE(
            *(*second)["reason"],
            JSONValue(
                "The user sent this from Pallisor on their iPhone. Do it next:\n\nthen $(push) `it` 'now'"));
        // With the queue empty the hook prints nothing and the agent may stop. The optional must
        // hold an empty array; an absent output would fail the comparison.
        QCOMPARE(Hook(f.socket, hookEvent("Stop", "s-busy", cwd)).output(), std::optional<QByteArray>(""));
    }

    // A phone cannot pile up instructions without end: past the bound the dispatch fails and queues nothing.
    void aFullQueueRefusesTheNextInstruction()
    {
        HubFixture f;
        f.send(hookEvent("UserPromptSubmit", "s-full", "/w", {{"prompt", JSONValue("work")}}));
        // Each step up to the bound has to succeed, which places the refusal exactly at the
        // instruction after maxQueuedInstructions.
        for (qsizetype i = 0; i < SessionTable::maxQueuedInstructions; ++i)
            QCOMPARE(dispatch(f, toSession("s-full", QStringLiteral("step %1").arg(i))).status,
                     ActionResult::Status::success);
        f.audit.clear();
        const Answer refused = dispatch(f, toSession("s-full", "one more"));
        QCOMPARE(refused.status, ActionResult::Status::failure);
        QCOMPARE(
            refused.message,
            QStringLiteral("Too much is already waiting for Claude Code's next step. Nothing was sent."));
        // The size is unchanged, so the refused text did not push out an older one either.
        QCOMPARE(f.hub->queued("s-full").size(), SessionTable::maxQueuedInstructions);
        QCOMPARE(f.audit.size(), 1);
        QCOMPARE(f.audit[0].status, std::optional<QString>("failed"));
    }

    // The prompt makes the session busy so that "later" is really queued; the end of the session
    // must then discard it, as no further Stop will collect it.
    void aSessionEndDropsItsQueue()
    {
        HubFixture f;
        f.send(hookEvent("UserPromptSubmit", "s-end", "/w", {{"prompt", JSONValue("work")}}));
        dispatch(f, toSession("s-end", "later"));
        f.send(hookEvent("SessionEnd", "s-end", "/w"));
        QVERIFY(f.hub->queued("s-end").isEmpty());
    }

    // The existing-session table, row by row, with what each road asked of the launchers.
    void existingSession_data()
    {
        QTest::addColumn<QString>("setup"); // how the session came to be
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // The first launcher call as text: "claude <id> resume", "codex <id>" or "app <target>".
        // Empty means that no launcher was asked.
        QTest::addColumn<QString>("launched");
        using S = ActionResult::Status;
        QTest::newRow("unknown")
            << "none" << int(S::failure)
            << "This computer doesn't know that session any more. Start a new session instead."
            << "";
        QTest::newRow("idle in a terminal")
            << "idle" << int(S::success) << "Continuing this Claude Code conversation in a terminal."
            << "claude s-1 resume";
        // The fake records the call and then reports failure, so the launched text is the same as
        // in the row above while the answer differs.
        QTest::newRow("idle, the terminal does not start")
            << "idle, no terminal" << int(S::failure) << "Couldn't open a terminal."
            << "claude s-1 resume";
        QTest::newRow("idle in the desktop app")
            << "desktop" << int(S::success) << "Sent to Claude Code in the Claude app."
            << "app local_abc";
        QTest::newRow("idle in the desktop app, no app session")
            << "desktop without id" << int(S::failure)
            << "Pallisor doesn't know this session's Claude app ID yet. It will after its next step. Nothing "
               "was typed."
            << "";
        QTest::newRow("idle in the desktop app, a draft waits")
            << "desktop, draft" << int(S::failure)
            << "There's unsent text in its message box on this computer. Nothing was typed."
            << "app local_abc";
        QTest::newRow("idle codex") << "codex idle" << int(S::success)
                                    << "Sent to Codex. Open the chat in the Codex app to see it there."
                                    << "codex s-1";
        // A busy Codex session queues like a busy Claude Code one, so no launcher is asked yet.
        QTest::newRow("busy codex") << "codex busy" << int(S::success)
                                    << "Codex gets it when it finishes its current step."
                                    << "";
        QTest::newRow("codex not installed")
            << "codex missing" << int(S::failure)
            << "Pallisor can't find the codex command on this computer. Reply in the Codex app."
            << "codex s-1";
        // The message equals that of a terminal that did not start, but launched is empty: the ID
        // is turned down before it reaches a launcher, where a command line could read it as an
        // option.
        QTest::newRow("an option for a session id")
            << "hostile id" << int(S::failure) << "Couldn't open a terminal."
            << "";
        // Guards the end of the ID check: in many regular expression dialects "$" also matches
        // just before a final line feed, which would let this ID through.
        QTest::newRow("a session id ending in a line feed")
            << "id with a line feed" << int(S::failure) << "Couldn't open a terminal."
            << "";
    }
    // The setup text is matched by prefix, by substring and as a whole, so its wording matters:
    // "desktop, draft" gets the desktop entrypoint and an app session as well as the draft
    // failure, while "desktop without id" gets the entrypoint alone.
    void existingSession()
    {
        QFETCH(QString, setup);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, launched);
        HubFixture f;
        const QString cwd = f.dir.path();
        QString id = "s-1";
        JSONValue::Object extra;
        if (setup.startsWith("codex"))
            extra = codex;
        if (setup.startsWith("desktop")) {
            extra.emplace("pallisor_entrypoint", JSONValue("claude-desktop"));
            if (!setup.contains("without"))
                extra.emplace("pallisor_app_session", JSONValue("local_abc"));
        }
        if (setup == "hostile id")
            id = "--dangerously-skip-permissions";
        if (setup == "id with a line feed")
            id = "s-1\n";
        if (setup == "codex busy")
            extra.emplace("prompt", JSONValue("work"));
        // SessionStart leaves the session idle, UserPromptSubmit with a prompt makes it busy. For
        // "none" no event is sent, so the hub has not heard of s-1.
        if (setup != "none")
            f.send(hookEvent(setup == "codex busy" ? "UserPromptSubmit" : "SessionStart", id, cwd, extra));
        if (setup == "idle, no terminal")
            f.launchers->claudeStarts = false;
        if (setup == "desktop, draft")
            f.launchers->deliveryFailure = AgentLaunchers::DeliveryFailure::draftInBox;
        if (setup == "codex missing")
            f.launchers->codexStart = AgentLaunchers::CodexStart::notInstalled;

        const Answer answer = dispatch(f, toSession(id, "do it"));
        QVERIFY(answer.arrived);
        QCOMPARE(int(answer.status), status);
        QCOMPARE(answer.message, message);
        // Rebuilds the launched text from the fakes' records, looking at the Claude, Codex and app
        // launchers in that order.
        QString asked;
        if (!f.launchers->claude.isEmpty()) {
            const auto& call = f.launchers->claude.first();
            QCOMPARE(call.projectPath, cwd);
            QCOMPARE(call.prompt, QStringLiteral("do it"));
            // A call without a resume ID would read "claude - resume" and fail the comparison, so
            // a conversation started anew by mistake shows up.
            asked = "claude " + call.resumeSessionID.value_or("-") + " resume";
        } else if (!f.launchers->codex.isEmpty()) {
            QCOMPARE(f.launchers->codex.first().cwd, cwd);
            asked = "codex " + f.launchers->codex.first().sessionID;
        } else if (!f.launchers->delivered.isEmpty()) {
            asked = "app " + f.launchers->delivered.first().first;
        }
        QCOMPARE(asked, launched);
        // One "sent" or "failed" line per dispatch; a continued Codex session adds "delivered" before it.
        const AuditEntry& last = f.audit.last();
        QCOMPARE(last.status,
                 std::optional<QString>(status == int(ActionResult::Status::success) ? "sent" : "failed"));
        QCOMPARE(last.phoneID, std::optional<QString>("phone-1"));
        // For the idle terminal row this is "app · running session · Continuing this Claude Code
        // conversation in a terminal. · do it". "app" is the default project of toSession(), not
        // the folder's name.
        QCOMPARE(last.message, std::optional<QString>("app · running session · " + message + " · do it"));
        QCOMPARE(f.audit.size(), setup == "codex idle" ? 2 : 1);
    }

    // The dispatch is answered with success once Codex has started. A later exit with code 1
    // cannot change that answer, so it has to show in the session's status and headline.
    void aCodexThatFailsMarksItsSession()
    {
        HubFixture f;
        f.send(hookEvent("SessionStart", "c-1", f.dir.path(), codex));
        QCOMPARE(dispatch(f, toSession("c-1", "go on")).status, ActionResult::Status::success);
        QCOMPARE(f.session("c-1")->status, AgentSession::Status::running);
        f.launchers->codexExited(1);
        QCOMPARE(f.session("c-1")->status, AgentSession::Status::failed);
        QCOMPARE(f.session("c-1")->headline, QStringLiteral("Codex couldn't continue this session."));
    }

    // Unlike a Claude Code Stop, a Codex Stop is not blocked with the queued text: the hook prints
    // nothing, and the hub continues the session through the launcher after a pause.
    void aCodexStopWithAQueuedTextContinuesItAfterwards()
    {
        // The hub's own pause: a shorter one may run out before a loaded machine has seen the hook end.
        HubFixture f(false);
        // Set before make(), so that the hub made there uses the default pause from Settings.
        f.codexContinueDelay = AgentHub::Settings{}.codexContinueDelay;
        f.make();
        const QString cwd = f.dir.path();
        JSONValue::Object busy = codex;
        busy.emplace("prompt", JSONValue("work"));
        f.send(hookEvent("UserPromptSubmit", "c-2", cwd, busy));
        dispatch(f, toSession("c-2", "next step"));
        QCOMPARE(Hook(f.socket, hookEvent("Stop", "c-2", cwd, codex), {"--agent", "codex"}).output(),
                 std::optional<QByteArray>(""));
        QVERIFY(f.launchers->codex.isEmpty()); // not while the hook still runs
        QVERIFY(pumpUntil([&] { return !f.launchers->codex.isEmpty(); }));
        QCOMPARE(f.launchers->codex.first().prompt, QStringLiteral("next step"));
        QCOMPARE(f.launchers->codex.first().cwd, cwd);
    }

    void newSession_data()
    {
        QTest::addColumn<QString>("agentID");
        QTest::addColumn<QString>("project");
        QTest::addColumn<QString>("message");
        QTest::newRow("a known project") << "claude-code"
                                         << "repo"
                                         << "Starting Claude Code in repo in a terminal.";
        // The project is known in this row too, so the refusal comes from the agent alone.
        QTest::newRow("codex") << "codex"
                               << "repo"
                               << "Only Claude Code sessions can be started from the iPhone.";
        QTest::newRow("an unseen project")
            << "claude-code"
            << "elsewhere"
            << "Pallisor doesn't know where elsewhere is. Run Claude Code there once first.";
    }
    void newSession()
    {
        QFETCH(QString, agentID);
        QFETCH(QString, project);
        QFETCH(QString, message);
        HubFixture f;
        // Two clones named alike: the one an agent reported last is started in.
        const QString older = f.dir.filePath("a/repo");
        const QString newer = f.dir.filePath("b/repo");
        // Both folders end in "repo", so the name sent by the phone fits either and the choice
        // rests on the reports below.
        QVERIFY(QDir().mkpath(older + "/.git") && QDir().mkpath(newer + "/.git"));
        f.send(hookEvent("SessionStart", "s-a", older));
        f.send(hookEvent("SessionStart", "s-b", newer));
        f.send(hookEvent("Notification", "s-b", newer));
        f.send(hookEvent("Notification", "s-a", older + "/src"));
        // The reports come in the order a, b, b, a, b. Without this last one the older clone, seen
        // through its src folder, would be the latest.
        f.send(hookEvent("Notification", "s-b", newer));
        // The text starts like a command-line option and has to reach the launcher unchanged as
        // the prompt.
        const Answer answer = dispatch(f, freshSession(agentID, project, "-p fix it"));
        QCOMPARE(answer.message, message);
        if (answer.status == ActionResult::Status::success) {
            QCOMPARE(f.launchers->claude.size(), 1);
            QCOMPARE(f.launchers->claude[0].projectPath, newer);
            QCOMPARE(f.launchers->claude[0].prompt, QStringLiteral("-p fix it"));
            QVERIFY(!f.launchers->claude[0].resumeSessionID);
        } else {
            // A refused request must not open a terminal.
            QVERIFY(f.launchers->claude.isEmpty());
        }
        QCOMPARE(f.audit.last().message,
                 std::optional<QString>(project + " · new session · " + message + " · -p fix it"));
    }

    // Trimming leaves nothing of the text. No event has made "repo" known here, yet the answer
    // speaks of the empty instruction, so that check comes before the project lookup.
    void anEmptyInstructionIsRefusedUnaudited()
    {
        HubFixture f;
        const Answer answer = dispatch(f, freshSession("claude-code", "repo", " \n\t "));
        QCOMPARE(answer.status, ActionResult::Status::failure);
        QCOMPARE(answer.message, QStringLiteral("The instruction is empty."));
        QVERIFY(f.audit.isEmpty());
    }

    void chat_data()
    {
        // Otherwise a DeliveryFailure value cast to int, which chat() casts back.
        QTest::addColumn<int>("failure"); // -1: delivered
        QTest::addColumn<QString>("message");
        using F = AgentLaunchers::DeliveryFailure;
        QTest::newRow("delivered") << -1 << "Sent to Dot in ChatGPT.";
        QTest::newRow("no keys")
            << int(F::noKeys)
            << "Pallisor Bridge can't type into ChatGPT: it needs an X11 display, and none "
               "could be opened.";
        QTest::newRow("no accessibility")
            << int(F::noAccessibility)
            << "Pallisor Bridge can't type into ChatGPT: it needs the desktop's accessibility support, which "
               "Allow… turns on.";
        QTest::newRow("not installed") << int(F::notInstalled) << "ChatGPT isn't available on this computer.";
        QTest::newRow("draft")
            << int(F::draftInBox)
            << "There's unsent text in its message box on this computer. Nothing was typed.";
        QTest::newRow("not in front")
            << int(F::notFrontmost) << "Couldn't bring ChatGPT forward. Nothing was typed.";
    }
    // A chat is addressed as a new session of its agent, but no terminal opens: the text goes to
    // the fake's delivery road, and its failure decides the message.
    void chat()
    {
        QFETCH(int, failure);
        QFETCH(QString, message);
        HubFixture f(false);
        // Creates the chat's session without any hook event. "chat.dot" then serves both as agent
        // ID and as session ID, as the headline check shows.
        f.hub->syncChatSessions(ChatAgent::enabled(QList<Choice>{{"chat.dot", "Dot"}}));
        if (failure >= 0)
            f.launchers->deliveryFailure = AgentLaunchers::DeliveryFailure(failure);
        const Answer answer = dispatch(f, freshSession("chat.dot", "ChatGPT", "hello"));
        QCOMPARE(answer.message, message);
        // The attempt is recorded in the failing rows too, so each failure comes from the delivery
        // and not from an earlier refusal.
        QCOMPARE(f.launchers->delivered, (QList<QPair<QString, QString>>{{"chat.dot new", "hello"}}));
        // The headline takes the text after a successful delivery; after a failure it stays at
        // "ready", so it does not claim an instruction that was not typed.
        QCOMPARE(f.session("chat.dot")->headline,
                 failure < 0 ? QStringLiteral("hello") : QStringLiteral("ready"));
        QCOMPARE(f.audit.last().message, std::optional<QString>("Dot · ChatGPT · " + message + " · hello"));
    }

    void reveal()
    {
        HubFixture f;
        // The event carries the terminal and the entrypoint. Both must come back in the reveal
        // call below.
        f.send(hookEvent("SessionStart", "s-r", "/w",
                         {{"pallisor_tty", JSONValue("/dev/pts/7")},
                          {"pallisor_entrypoint", JSONValue("claude-desktop")}}));
        // The same shared answer and wait as in dispatch(), without the check for an answer given
        // inside the call.
        auto ask = [&](const QString& id) {
            auto answer = std::make_shared<Answer>();
            f.hub->reveal(id, QStringLiteral("phone-1"), [answer](ActionResult::Status status, QString text) {
                *answer = {true, status, text};
            });
            pumpUntil([&] { return answer->arrived; });
            return *answer;
        };
        const Answer known = ask("s-r");
        QCOMPARE(known.status, ActionResult::Status::success);
        QCOMPARE(f.launchers->revealed.size(), 1);
        QCOMPARE(f.launchers->revealed[0].tty, std::optional<QString>("/dev/pts/7"));
        QVERIFY(f.launchers->revealed[0].desktop);
        QCOMPARE(f.audit.last().status, std::optional<QString>("shown"));

        // No event has named this session, so there is no place to show. The attempt is still
        // audited, with the raw ID where a session's name is lacking.
        const Answer unknown = ask("s-nowhere");
        QCOMPARE(unknown.status, ActionResult::Status::failure);
        QCOMPARE(unknown.message,
                 QStringLiteral(
                     "Pallisor doesn't know where this session runs yet. It will after its next step."));
        QCOMPARE(f.audit.last().status, std::optional<QString>("failed"));
        QCOMPARE(f.audit.last().actionID, std::optional<QString>("agent.reveal"));
        QCOMPARE(f.audit.last().message, std::optional<QString>("s-nowhere · " + unknown.message));
    }
};

// Runs the tests with a core application and no display. The moc include after it is needed
// because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestDispatch)
#include "tst_dispatch.moc"
