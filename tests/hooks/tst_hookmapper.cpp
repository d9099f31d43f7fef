/*
 * Feeds hand-built hook inputs to HookMapper and compares the decision requests, session updates
 * and shortened texts it returns with literal expected values. Tests whose name has a `_data` twin
 * run once per row of the table that twin fills; the others build their inputs inline. The helpers
 * at the top supply a fixed project, a fixed clock and an earlier session, so results can be
 * compared exactly. No test changes shared state, so each can run alone.
 */
#include "agents/hooks/HookMapper.h"
#include "base/JsonParser.h"
#include "base/UnicodeText.h"
#include "protocol/BridgeMessage.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The expected texts depend on this root: paths below it are shown relative, and its last part,
// "proj", turns up in reasons, scope labels and sessions.
const HookProject project(u"/work/proj"_s);
// The clock is passed into the mapper as an argument, which is what lets the tests compare
// requestedAt and updatedAt for equality.
const QDateTime now = QDateTime::fromSecsSinceEpoch(1740821400, Qt::UTC);
// Stands for an absent optional in the text columns of the tables. An empty string could not do
// this, because it would hide the difference between a missing value and a blank one.
const QString none = u"(none)"_s;

// An empty tool or toolInput leaves the field unset instead of setting it to an empty value, so
// the "no tool" row really tests a missing name. JSON that does not parse ends the whole run
// through qFatal, since it is a mistake in the fixture and not a result.
HookInput hookInput(const QString& event, const QString& tool = {}, const QByteArray& toolInput = {})
{
    HookInput input{.sessionID = u"s1"_s, .hookEventName = event, .cwd = u"/work/proj"_s};
    if (!tool.isEmpty())
        input.toolName = tool;
    if (!toolInput.isEmpty()) {
        QString error;
        input.toolInput = JsonParser::parse(toolInput, &error);
        if (!input.toolInput)
            qFatal("bad fixture %s", toolInput.constData());
    }
    return input;
}

// Maps one PermissionRequest with the default timeout. The result is empty when the mapper
// declines to ask, which some callers expect.
std::optional<DecisionRequest> permission(const QString& tool, const QByteArray& toolInput)
{
    return HookMapper::decisionRequest(hookInput(u"PermissionRequest"_s, tool, toolInput), project,
                                       HookTimeouts::decisionSeconds, now);
}

// The task, reply and mode hold values that no tested event sends, and the time lies a minute
// before `now`, so a test can tell a kept field from a replaced one.
AgentSession existingSession()
{
    AgentSession session;
    session.id = u"s1"_s;
    session.agent = AgentRef::claudeCode;
    session.project = u"proj"_s;
    session.status = AgentSession::Status::running;
    session.headline = u"Working"_s;
    session.updatedAt = now.addSecs(-60);
    session.permissionMode = u"plan"_s;
    session.task = u"old task"_s;
    session.reply = u"old reply"_s;
    return session;
}

} // namespace

// Qt Test finds the tests through the meta-object, so a new one must be declared among these
// private slots as well as defined below.
class TestHookMapper : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void projectNames();
    void agents();
    void whichRequest_data();
    void whichRequest();
    void approvalTexts_data();
    void approvalTexts();
    void approvalRecord();
    void reasons();
    void exactActionSizeLimit();
    void clipsAtCharacters();
    void question();
    void unusableQuestions_data();
    void unusableQuestions();
    void sessionUpdates_data();
    void sessionUpdates();
    void sessionKeepsAndTakes();
    void stopReplyMakesRoomForTheQuestion();
    void plainText_data();
    void plainText();
    void keySentence_data();
    void keySentence();
};

// A trailing slash does not change the name, while the bare root keeps "/" and an empty path gives
// an empty name. A second argument replaces the name but leaves the root alone.
void TestHookMapper::projectNames()
{
    QCOMPARE(HookProject(u"/a/b"_s).name, u"b"_s);
    QCOMPARE(HookProject(u"/a/b/"_s).name, u"b"_s);
    QCOMPARE(HookProject(u"/"_s).name, u"/"_s);
    QCOMPARE(HookProject(QString()).name, QString());
    QCOMPARE(HookProject(u"/a/b"_s, u"Shown"_s).name, u"Shown"_s);
    QCOMPARE(HookProject(u"/a/b"_s, u"Shown"_s).root, u"/a/b"_s);
}

// The match on the agent marker is exact: "codex" selects codex, while "Codex" gives the same
// agent as no marker at all. The ids are compared as literals so that renaming one shows up here.
void TestHookMapper::agents()
{
    HookInput input = hookInput(u"Stop"_s);
    QCOMPARE(HookMapper::agent(input), AgentRef::claudeCode);
    input.pallisorAgent = u"codex"_s;
    QCOMPARE(HookMapper::agent(input), AgentRef::codex);
    input.pallisorAgent = u"Codex"_s;
    QCOMPARE(HookMapper::agent(input), AgentRef::claudeCode);
    QCOMPARE(AgentRef::codex.id, u"codex"_s);
    QCOMPARE(AgentRef::claudeCode.id, u"claude-code"_s);
}

// An approval takes the PermissionRequest event and a named tool, known or not; a question takes
// PreToolUse together with AskUserQuestion.
void TestHookMapper::whichRequest_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("kind");

    const QByteArray unused;
    QTest::newRow("permission for Bash") << u"PermissionRequest"_s << u"Bash"_s << u"approval"_s;
    QTest::newRow("permission for an unknown tool") << u"PermissionRequest"_s << u"Frob"_s << u"approval"_s;
    // The question tool gets its request from PreToolUse, as a later row shows, so its permission
    // event yields nothing.
    QTest::newRow("permission for the question tool")
        << u"PermissionRequest"_s << u"AskUserQuestion"_s << none;
    QTest::newRow("permission to leave plan mode") << u"PermissionRequest"_s << u"ExitPlanMode"_s << none;
    QTest::newRow("no tool") << u"PermissionRequest"_s << QString() << none;
    QTest::newRow("question before use") << u"PreToolUse"_s << u"AskUserQuestion"_s << u"question"_s;
    QTest::newRow("Bash before use") << u"PreToolUse"_s << u"Bash"_s << none;
    QTest::newRow("Stop with a tool") << u"Stop"_s << u"Bash"_s << none;
    QTest::newRow("name in another case") << u"permissionrequest"_s << u"Bash"_s << none;
}

void TestHookMapper::whichRequest()
{
    QFETCH(QString, event);
    QFETCH(QString, tool);
    QFETCH(QString, kind);
    // The input suits the tool in each row, so a result of none comes from the event and tool
    // names and not from unusable input.
    const QByteArray toolInput = tool == u"AskUserQuestion"_s
                                     ? R"({"questions":[{"question":"Which?","options":[{"label":"A"}]}]})"
                                     : R"({"command":"ls"})";
    const std::optional<DecisionRequest> request = HookMapper::decisionRequest(
        hookInput(event, tool, toolInput), project, HookTimeouts::decisionSeconds, now);
    QCOMPARE(request ? enumText(request->kind) : none, kind);
}

// Summary, exact action and rule pattern per tool: what the phone shows and what an allow rule matches.
void TestHookMapper::approvalTexts_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("exactAction");
    QTest::addColumn<QString>("rulePattern");

    // The parameter order matches the columns above; QTest::newRow streams by position, so the two
    // must change together.
    const auto row = [](const char* name, const char* tool, const QByteArray& input, const QString& summary,
                        const QString& exact, const QString& pattern) {
        QTest::newRow(name) << QString::fromUtf8(tool) << input << summary << exact << pattern;
    };
    // The description is trimmed before it becomes the summary. Bash rows carry no pattern,
    // although approvalRecord shows that such a request can still be eligible for an allow rule.
    row("Bash with a description", "Bash", R"({"command":"ls -la","description":"  List files\n"})",
        u"List files"_s, u"ls -la"_s, none);
    row("Bash without one", "Bash", R"({"command":"ls"})", u"Run a command"_s, u"ls"_s, none);
    // A description of blanks is empty once trimmed, so the general summary is used.
    row("Bash with an empty one", "Bash", R"({"command":"ls","description":" "})", u"Run a command"_s,
        u"ls"_s, none);
    // Only the strings of a word list are joined, with single spaces: the number 3 is dropped and
    // "git status" remains.
    row("command as words", "Bash", R"({"command":["git","status",3]})", u"Run a command"_s, u"git status"_s,
        none);
    // The path takes three forms: the summary has the file name, the exact action the path
    // relative to the project, and the pattern the full path as the tool gave it.
    row("Edit every occurrence", "Edit",
        R"({"file_path":"/work/proj/src/a.ts","old_string":"a","new_string":"b","replace_all":true})",
        u"Edit a.ts"_s, u"src/a.ts\n(every occurrence)\n\n- a\n+ b"_s, u"/work/proj/src/a.ts"_s);
    // Here replace_all is the number 1, not the boolean true, so no "(every occurrence)" line
    // appears. Each old line gets its own "- ", and an empty new string still gives one bare "+ ".
    row("Edit lines", "Edit",
        R"({"file_path":"/work/proj/a.ts","old_string":"x\ny","new_string":"","replace_all":1})",
        u"Edit a.ts"_s, u"a.ts\n\n- x\n- y\n+ "_s, u"/work/proj/a.ts"_s);
    // An entry that is not an object is shown as an empty pair instead of being skipped, and a
    // missing new_string counts as empty. Each edit ends in a line feed and a blank line parts it
    // from the next, hence the final line feed that a plain Edit lacks.
    row("MultiEdit", "MultiEdit",
        R"({"file_path":"/work/proj/a.ts","edits":[{"old_string":"a","new_string":"b"},5,{"old_string":"c"}]})",
        u"Edit a.ts"_s, u"a.ts\n\n- a\n+ b\n\n- \n+ \n\n- c\n+ \n"_s, u"/work/proj/a.ts"_s);
    // The count is the number of pieces between line feeds, with empty content as the exception:
    // "" gives 0, "x" gives 1 and "x\n" gives 2.
    row("Write empty", "Write", R"({"file_path":"/work/proj/a.txt","content":""})", u"Write a.txt"_s,
        u"a.txt \u00B7 0 lines\n\n"_s, u"/work/proj/a.txt"_s);
    row("Write one line", "Write", R"({"file_path":"/work/proj/a.txt","content":"x"})", u"Write a.txt"_s,
        u"a.txt \u00B7 1 lines\n\nx"_s, u"/work/proj/a.txt"_s);
    row("Write a line feed", "Write", R"({"file_path":"/work/proj/a.txt","content":"x\n"})", u"Write a.txt"_s,
        u"a.txt \u00B7 2 lines\n\nx\n"_s, u"/work/proj/a.txt"_s);
    // The raw string needs the delimiter `j` because the source text print(1) followed by a quote
    // would otherwise close it early.
    row("NotebookEdit", "NotebookEdit",
        R"j({"notebook_path":"/work/proj/n.ipynb","cell_id":"c1","edit_mode":"replace","new_source":"print(1)"
})j",
        u"Edit n.ipynb"_s, u"n.ipynb\ncell c1\nreplace\n\nprint(1)"_s, u"/work/proj/n.ipynb"_s);
    // Missing fields keep their places as empty lines, so the path is followed by four line feeds:
    // after the path, the cell, the mode and the blank line.
    row("NotebookEdit bare", "NotebookEdit", R"({"notebook_path":"n.ipynb"})", u"Edit n.ipynb"_s,
        u"n.ipynb\n\n\n\n"_s, u"n.ipynb"_s);
    // Among the Read rows a pattern appears just where the exact action differs from the raw path.
    // Here the two are the same, so there is none.
    row("Read outside", "Read", R"({"file_path":"/etc/hosts"})", u"Read hosts"_s, u"/etc/hosts"_s, none);
    // The range values are printed as JSON, so the string "5" keeps its quotes while the number 10
    // has none. The added range makes the exact action differ from the path, and the pattern then
    // carries the path alone.
    row("Read a range", "Read", R"({"file_path":"/etc/hosts","offset":10,"limit":"5"})", u"Read hosts"_s,
        u"/etc/hosts (10, \"5\")"_s, u"/etc/hosts"_s);
    // Only the shown path is normalised: "./src/.." cancels out and leaves README.md, while the
    // pattern keeps the spelling the tool sent.
    row("Read inside, raw path kept", "Read", R"({"file_path":"/work/proj/./src/../README.md"})",
        u"Read README.md"_s, u"README.md"_s, u"/work/proj/./src/../README.md"_s);
    // "/work/project2" begins with the same letters as the root without lying inside it. A plain
    // prefix test would show "ect2/a", so the comparison has to respect the path separator.
    row("Read the root's sibling", "Read", R"({"file_path":"/work/project2/a"})", u"Read a"_s,
        u"/work/project2/a"_s, none);
    row("Grep", "Grep", R"({"pattern":"todo","path":"src","glob":"*.ts"})", u"Search files"_s,
        u"grep todo  in src  (*.ts)"_s, none);
    // A search without a path is shown as one in ".".
    row("Glob without path", "Glob", R"({"pattern":"*.md"})", u"Search files"_s, u"glob *.md  in ."_s, none);
    row("LS", "LS", R"({"path":"/work/proj/src"})", u"Search files"_s, u"src"_s, none);
    // The summary names only the host; the exact action keeps the query string and adds the prompt
    // after a blank line.
    row("WebFetch", "WebFetch", R"({"url":"https://example.com/a?b","prompt":"summarise"})",
        u"Fetch example.com"_s, u"https://example.com/a?b\n\nsummarise"_s, none);
    // Text with no host in it is put into the summary as it stands.
    row("WebFetch of no URL", "WebFetch", R"({"url":"not a url"})", u"Fetch not a url"_s, u"not a url"_s,
        none);
    row("WebSearch", "WebSearch", R"({"query":"qt regex"})", u"Search the web"_s, u"qt regex"_s, none);
    row("Task", "Task", R"({"description":"Find bugs","subagent_type":"general","prompt":"look"})",
        u"Start a subagent: Find bugs"_s, u"general\n\nlook"_s, none);
    // Without a description the summary falls back to the subagent type, and without a prompt the
    // exact action has no trailing blank lines.
    row("Agent without description", "Agent", R"({"subagent_type":"general"})",
        u"Start a subagent: general"_s, u"general"_s, none);
    // A tool with no layout of its own is shown as indented JSON with sorted keys: the input has b
    // before a, the output a before b.
    row("another tool", "mcp__x__y", R"({"b":"/x","a":1})", u"Use mcp__x__y"_s,
        u"mcp__x__y\n{\n  \"a\" : 1,\n  \"b\" : \"/x\"\n}"_s, none);
}

void TestHookMapper::approvalTexts()
{
    QFETCH(QString, tool);
    QFETCH(QByteArray, input);
    QFETCH(QString, summary);
    QFETCH(QString, exactAction);
    QFETCH(QString, rulePattern);

    const std::optional<DecisionRequest> request = permission(tool, input);
    // QVERIFY leaves the test on failure, so the comparisons below never read an empty optional.
    QVERIFY(request);
    QCOMPARE(request->summary, summary);
    QCOMPARE(request->exactAction, exactAction);
    // An absent pattern becomes the marker text, which lets one string column cover both cases.
    QCOMPARE(request->rulePattern.value_or(none), rulePattern);
}

void TestHookMapper::approvalRecord()
{
    // A read-only git command serves as the routine case: it has no scope label and may be covered
    // by an allow rule.
    const std::optional<DecisionRequest> routine = permission(u"Bash"_s, R"({"command":"git status"})");
    QVERIFY(routine);
    QVERIFY(!routine->id.isNull());
    QCOMPARE(routine->kind, DecisionRequest::Kind::approval);
    QCOMPARE(routine->agent, AgentRef::claudeCode);
    QCOMPARE(routine->sessionID, u"s1"_s);
    QCOMPARE(routine->project, u"proj"_s);
    QCOMPARE(routine->actionKind, u"bash"_s);
    QCOMPARE(routine->riskTier, RiskTier::routine);
    QCOMPARE(routine->scopeLabel, std::nullopt);
    QVERIFY(routine->options.isEmpty());
    QCOMPARE(routine->timeoutSeconds, 300);
    QVERIFY(routine->allowRuleEligible);
    QCOMPARE(routine->requestedAt, now);
    // The same input mapped twice gives two ids, so an id names one request and not one action.
    QVERIFY(permission(u"Bash"_s, R"({"command":"git status"})")->id != routine->id);

    // A destructive command gains a scope label that names the effect and the project, and it
    // cannot be covered by an allow rule.
    const std::optional<DecisionRequest> destructive = permission(u"Bash"_s, R"({"command":"rm -rf build"})");
    QCOMPARE(destructive->riskTier, RiskTier::destructive);
    QCOMPARE(destructive->scopeLabel, u"Deletes files \u00B7 proj"_s);
    QVERIFY(!destructive->allowRuleEligible);

    // The classifier reads only a string command; the words form is shown but never routine.
    const std::optional<DecisionRequest> words = permission(u"Bash"_s, R"({"command":["git","status"]})");
    QCOMPARE(words->riskTier, RiskTier::consequential);
    QVERIFY(!words->allowRuleEligible);

    // With no command text there is nothing to show, so no request is made. The list [1,2] counts
    // as empty because it holds no strings.
    QCOMPARE(permission(u"Bash"_s, R"({"command":""})"), std::nullopt);
    QCOMPARE(permission(u"Bash"_s, R"({"command":[1,2]})"), std::nullopt);
    QCOMPARE(permission(u"Bash"_s, R"({})"), std::nullopt);
}

void TestHookMapper::reasons()
{
    // The result is read without a check, so each tool input passed here must be one that yields a
    // request.
    const auto reason = [](const QString& tool, const QByteArray& toolInput, bool codex) {
        HookInput input = hookInput(u"PermissionRequest"_s, tool, toolInput);
        if (codex)
            input.pallisorAgent = u"codex"_s;
        return HookMapper::decisionRequest(input, project, 300, now)->reason;
    };
    // For Bash the description already serves as the summary, so this agent's reason is a general
    // sentence instead of the same words again. For Write, below, the summary comes from the file
    // name and the description is free to be the reason.
    QCOMPARE(reason(u"Bash"_s, R"({"command":"ls","description":"List"})", false),
             u"Claude Code wants to run this in proj"_s);
    QCOMPARE(reason(u"Write"_s, R"({"file_path":"a","description":"Save it"})", false), u"Save it"_s);
    QCOMPARE(reason(u"Write"_s, R"({"file_path":"a"})", false), u"Claude Code asks before using Write"_s);
    // With the codex marker a Bash description does become the reason; without one, the fallback
    // names both the tool and the project.
    QCOMPARE(reason(u"Bash"_s, R"({"command":"ls","description":"Run tests"})", true), u"Run tests"_s);
    QCOMPARE(reason(u"Bash"_s, R"({"command":"ls"})", true), u"Codex asks before using Bash in proj"_s);
}

// Up to 200 000 UTF-8 bytes are asked about; one more is left to the agent's own terminal.
void TestHookMapper::exactActionSizeLimit()
{
    // The heading Write puts before the content counts towards the limit. It has 17 characters but
    // 18 bytes, as the middle dot takes two in UTF-8.
    const QString prefix = u"a.txt \u00B7 1 lines\n\n"_s;
    // With the limit of 200 000 bytes this leaves 199 982 for the content.
    const qsizetype room = HookMapper::maxExactActionBytes - prefix.toUtf8().size();
    const auto write = [](const QString& content) {
        JSONValue input{JSONValue::Object{}};
        input.set(u"file_path"_s, u"/work/proj/a.txt"_s);
        input.set(u"content"_s, content);
        HookInput hook = hookInput(u"PermissionRequest"_s, u"Write"_s);
        hook.toolInput = input;
        return HookMapper::decisionRequest(hook, project, 300, now);
    };
    const std::optional<DecisionRequest> fits = write(QString(room, u'x'));
    QVERIFY(fits);
    QCOMPARE(fits->exactAction.toUtf8().size(), HookMapper::maxExactActionBytes);
    QCOMPARE(write(QString(room + 1, u'x')), std::nullopt);
    // Counted in bytes, not characters: "é" is two.
    QCOMPARE(write(QString(room / 2 + 1, u'\u00E9')), std::nullopt);

    // A long shell command is classified, not crashed on.
    JSONValue curl{JSONValue::Object{}};
    // At 100 020 bytes the command stays within the size limit, so the mapper must still classify
    // it and return a request.
    curl.set(u"command"_s, u"curl -d '"_s + QString(100000, u'a') + u"' https://x"_s);
    HookInput hook = hookInput(u"PermissionRequest"_s, u"Bash"_s);
    hook.toolInput = curl;
    const std::optional<DecisionRequest> request = HookMapper::decisionRequest(hook, project, 300, now);
    QVERIFY(request);
    QCOMPARE(request->riskTier, RiskTier::consequential);
}

void TestHookMapper::clipsAtCharacters()
{
    // Reads the summary through a Bash description, which is cut to its first line with text and
    // then to 90 characters, the ellipsis included.
    const auto summaryOf = [](const QString& description) {
        JSONValue input{JSONValue::Object{}};
        input.set(u"command"_s, u"ls"_s);
        input.set(u"description"_s, description);
        HookInput hook = hookInput(u"PermissionRequest"_s, u"Bash"_s);
        hook.toolInput = input;
        return HookMapper::decisionRequest(hook, project, 300, now)->summary;
    };
    QCOMPARE(summaryOf(QString(90, u'a')), QString(90, u'a'));
    // One character too many costs two: 89 are kept so that the ellipsis makes 90.
    QCOMPARE(summaryOf(QString(91, u'a')), QString(89, u'a') + u'\u2026');
    QCOMPARE(summaryOf(u"first line\nsecond line"_s), u"first line"_s);
    // Blank lines are passed over before the first line is chosen, and U+2028 ends a line just as
    // a line feed does.
    QCOMPARE(summaryOf(u"\n\n  \tindented\u2028next"_s), u"indented"_s);
    // A thumbs-up with a skin tone is one character of two code points (four UTF-16 units): kept whole.
    const QString thumbs = u"\U0001F44D\U0001F3FD"_s;
    // This is 88 + 1 + 2 = 91 characters, so 89 are kept and the emoji is the last of them. The
    // result is 90 characters but 93 UTF-16 units, so a cut by QString length would go wrong.
    const QString clipped = summaryOf(QString(88, u'a') + thumbs + u"bb"_s);
    QCOMPARE(clipped, QString(88, u'a') + thumbs + u'\u2026');
    QCOMPARE(UnicodeText::characterCount(clipped), 90);
    const QString accented = u"e\u0301"_s; // "é" as a letter and a combining accent
    // The accented letter is the 90th of 91 characters and gives way whole to the ellipsis; its
    // accent is not left behind. Without the "z" the text has exactly 90 and stays uncut.
    QCOMPARE(summaryOf(QString(89, u'a') + accented + u'z'), QString(89, u'a') + u'\u2026');
    QCOMPARE(summaryOf(QString(89, u'a') + accented), QString(89, u'a') + accented);
}

void TestHookMapper::question()
{
    // The two raw strings join into one JSON text.
    const QByteArray toolInput =
        R"({"questions":[{"question":"Which DB?","header":"Database","multiSelect":false,)"
        R"("options":[{"label":"Postgres","description":"relational"},{"label":"SQLite","description":""}]}]})";
    const std::optional<DecisionRequest> request = HookMapper::decisionRequest(
        hookInput(u"PreToolUse"_s, u"AskUserQuestion"_s, toolInput), project, 120, now);
    QVERIFY(request);
    QCOMPARE(request->kind, DecisionRequest::Kind::question);
    QCOMPARE(request->summary, u"Database"_s);
    // An option's description follows its label after a colon, and an empty one leaves out the
    // colon too.
    QCOMPARE(request->exactAction, u"Which DB?\n\n\u2022 Postgres: relational\n\u2022 SQLite"_s);
    QCOMPARE(request->reason, u"Which DB?"_s);
    QCOMPARE(request->actionKind, u"question"_s);
    QCOMPARE(request->riskTier, RiskTier::routine);
    QCOMPARE(request->options, QStringList({u"Postgres"_s, u"SQLite"_s}));
    // The 120 passed in differs from the default of 300, which proves that the caller's timeout is
    // carried through.
    QCOMPARE(request->timeoutSeconds, 120);
    QVERIFY(!request->allowRuleEligible);
    QCOMPARE(request->rulePattern, std::nullopt);
    QCOMPARE(request->scopeLabel, std::nullopt);

    const std::optional<DecisionRequest> noHeader = HookMapper::decisionRequest(
        hookInput(u"PreToolUse"_s, u"AskUserQuestion"_s,
                  R"({"questions":[{"question":"Go on?","options":[{"label":"Yes"}]}]})"),
        project, 120, now);
    // Without a header the question itself becomes the summary.
    QCOMPARE(noHeader->summary, u"Go on?"_s);
}

void TestHookMapper::unusableQuestions_data()
{
    // Each row breaks one requirement and keeps the rest valid: a single question, given as an
    // object, with text, with single choice, and with a limited, non-empty list of labelled
    // options.
    QTest::addColumn<QByteArray>("toolInput");
    const QByteArray options = R"([{"label":"A"}])";
    QTest::newRow("two questions") << QByteArray(
        R"({"questions":[{"question":"Q","options":[{"label":"A"}]},{"question":"R","options":[{"label":"A"}]}]})");
    QTest::newRow("no questions") << QByteArray(R"({"questions":[]})");
    QTest::newRow("empty question") << QByteArray(
        R"({"questions":[{"question":"","options":[{"label":"A"}]}]})");
    QTest::newRow("multiple choice") << QByteArray(
        R"({"questions":[{"question":"Q","multiSelect":true,"options":[{"label":"A"}]}]})");
    QTest::newRow("no options") << QByteArray(R"({"questions":[{"question":"Q","options":[]}]})");
    QTest::newRow("seven options") << QByteArray(
        R"({"questions":[{"question":"Q","options":[{"label":"1"},{"label":"2"},{"label":"3"},{"label":"4"},)"
        R"({"label":"5"},{"label":"6"},{"label":"7"}]}]})");
    // One option without a label rejects the whole question; offering only the remaining ones
    // would change what is being asked.
    QTest::newRow("option without label")
        << QByteArray(R"({"questions":[{"question":"Q","options":[{"label":"A"},{"description":"B"}]}]})");
    QTest::newRow("option not an object")
        << QByteArray(R"({"questions":[{"question":"Q","options":["A"]}]})");
    QTest::newRow("question not an object") << QByteArray(R"({"questions":["Q"]})");
}

void TestHookMapper::unusableQuestions()
{
    QFETCH(QByteArray, toolInput);
    QCOMPARE(HookMapper::decisionRequest(hookInput(u"PreToolUse"_s, u"AskUserQuestion"_s, toolInput), project,
                                         300, now),
             std::nullopt);
}

void TestHookMapper::sessionUpdates_data()
{
    // Rows whose kind is none leave status and headline empty; the test returns before it would
    // compare them.
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("detail"); // notification type, prompt, source or last message
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("headline");

    // An event from a session not yet known announces it as started, while the same event from a
    // known session changes nothing.
    QTest::newRow("permission, new") << u"PermissionRequest"_s << false << QString() << u"started"_s
                                     << u"running"_s << u"Working"_s;
    QTest::newRow("permission, known")
        << u"PermissionRequest"_s << true << QString() << none << QString() << QString();
    QTest::newRow("pre-tool, new") << u"PreToolUse"_s << false << QString() << u"started"_s << u"running"_s
                                   << u"Working"_s;
    QTest::newRow("idle prompt") << u"Notification"_s << true << u"idle_prompt"_s << u"status"_s
                                 << u"waiting"_s << u"Claude is waiting"_s;
    // Without a message of its own the notification gets a fixed headline. The kind stays "status"
    // even though the session is new.
    QTest::newRow("elicitation, no message")
        << u"Notification"_s << false << u"elicitation_dialog"_s << u"status"_s << u"waiting"_s
        << u"Waiting for your input in the terminal"_s;
    QTest::newRow("permission prompt notice")
        << u"Notification"_s << true << u"permission_prompt"_s << none << QString() << QString();
    // The headline is the key sentence of the message, here the closing question, and not its
    // first line.
    QTest::newRow("stop") << u"Stop"_s << true << u"## Done\nAll tests pass. Shall I push?"_s
                          << u"completed"_s << u"completed"_s << u"Shall I push?"_s;
    QTest::newRow("stop, nothing said")
        << u"Stop"_s << true << QString() << u"completed"_s << u"completed"_s << u"Finished"_s;
    // The headline is the first line of the trimmed prompt.
    QTest::newRow("prompt, known") << u"UserPromptSubmit"_s << true << u"  fix the bug\nplease "_s
                                   << u"status"_s << u"running"_s << u"fix the bug"_s;
    QTest::newRow("empty prompt, new")
        << u"UserPromptSubmit"_s << false << u" "_s << u"started"_s << u"running"_s << u"Working"_s;
    QTest::newRow("resume, known") << u"SessionStart"_s << true << u"resume"_s << none << QString()
                                   << QString();
    // The source decides both the headline and whether a known session is reported: "resume" for a
    // known one gives nothing, while "startup" does so again as started.
    QTest::newRow("compact, new") << u"SessionStart"_s << false << u"compact"_s << u"started"_s
                                  << u"completed"_s << u"Resumed, ready for a prompt"_s;
    QTest::newRow("startup, known") << u"SessionStart"_s << true << u"startup"_s << u"started"_s
                                    << u"completed"_s << u"Ready for a prompt"_s;
    QTest::newRow("end") << u"SessionEnd"_s << true << QString() << u"ended"_s << u"completed"_s
                         << u"Session ended"_s;
    QTest::newRow("unknown event") << u"SubagentStop"_s << true << QString() << none << QString()
                                   << QString();
}

void TestHookMapper::sessionUpdates()
{
    QFETCH(QString, event);
    QFETCH(bool, exists);
    QFETCH(QString, detail);
    QFETCH(QString, kind);
    QFETCH(QString, status);
    QFETCH(QString, headline);

    HookInput input = hookInput(event);
    // The detail column is put into the field that the event reads. Events without a branch here
    // leave it unused.
    if (event == u"Notification"_s) {
        input.notificationType = detail;
        // Only the idle prompt gets a message, so the elicitation row exercises the fixed
        // headline.
        if (detail == u"idle_prompt"_s)
            input.message = u"Claude is waiting"_s;
    } else if (event == u"Stop"_s) {
        // An empty detail sets the field to an empty string; sessionKeepsAndTakes covers the case
        // where it is not set at all.
        input.lastAssistantMessage = detail;
    } else if (event == u"UserPromptSubmit"_s) {
        input.prompt = detail;
    } else if (event == u"SessionStart"_s) {
        input.source = detail;
    }
    const std::optional<AgentSession> existing = exists ? std::optional(existingSession()) : std::nullopt;
    const std::optional<SessionUpdate> update = HookMapper::sessionUpdate(input, project, existing, now);
    QCOMPARE(update ? enumText(update->kind) : none, kind);
    if (!update)
        return;
    QCOMPARE(enumText(update->session.status), status);
    QCOMPARE(update->session.headline, headline);
    QCOMPARE(update->session.id, u"s1"_s);
    QCOMPARE(update->session.project, u"proj"_s);
    QCOMPARE(update->session.updatedAt, now);
    // The update must survive its conversion to a message: the type is "session." plus the kind,
    // and the body reads back as an equal session.
    const BridgeMessage message = update->message();
    QCOMPARE(message.type(), u"session."_s + kind);
    QCOMPARE(*message.as<AgentSession>(), update->session);
}

void TestHookMapper::sessionKeepsAndTakes()
{
    const AgentSession known = existingSession();
    // Stop replaces the reply but keeps the task, and the earlier mode stays because this input
    // does not carry one.
    HookInput stop = hookInput(u"Stop"_s);
    stop.lastAssistantMessage = u"Done."_s;
    std::optional<SessionUpdate> update = HookMapper::sessionUpdate(stop, project, known, now);
    QCOMPARE(update->session.task, u"old task"_s);
    QCOMPARE(update->session.reply, u"Done."_s);
    QCOMPARE(update->session.permissionMode, u"plan"_s);

    // A Stop without a message clears the earlier reply, so an old answer is never shown as the
    // new one. The mode now present in the input wins over the stored one.
    stop.lastAssistantMessage.reset();
    stop.permissionMode = u"default"_s;
    update = HookMapper::sessionUpdate(stop, project, known, now);
    QCOMPARE(update->session.reply, std::nullopt);
    QCOMPARE(update->session.permissionMode, u"default"_s);

    // While the stop-hook flag is set, a Stop gives no update at all.
    stop.stopHookActive = true;
    QCOMPARE(HookMapper::sessionUpdate(stop, project, known, now), std::nullopt);

    // A new prompt starts a new task and clears the reply to the previous one. If the prompt text
    // is missing, the old task goes as well.
    HookInput prompt = hookInput(u"UserPromptSubmit"_s);
    prompt.prompt = u"  fix the bug\nplease "_s;
    update = HookMapper::sessionUpdate(prompt, project, known, now);
    QCOMPARE(update->session.task, u"fix the bug"_s);
    QCOMPARE(update->session.reply, std::nullopt);
    prompt.prompt.reset();
    QCOMPARE(HookMapper::sessionUpdate(prompt, project, known, now)->session.task, std::nullopt);

    // A start without a source still gives an update, and it keeps both task and reply.
    HookInput start = hookInput(u"SessionStart"_s);
    update = HookMapper::sessionUpdate(start, project, known, now);
    QCOMPARE(update->session.task, u"old task"_s);
    QCOMPARE(update->session.reply, u"old reply"_s);

    HookInput codexEnd = hookInput(u"SessionEnd"_s);
    codexEnd.pallisorAgent = u"codex"_s;
    // With no earlier session to copy from, the agent is taken from the input.
    QCOMPARE(HookMapper::sessionUpdate(codexEnd, project, std::nullopt, now)->session.agent, AgentRef::codex);
}

void TestHookMapper::stopReplyMakesRoomForTheQuestion()
{
    QString filler;
    // Two-digit numbers give every sentence 33 characters, 1320 in all. The test relies on that
    // being more than replyLimit; raise the count if the limit grows.
    for (int i = 0; i < 40; ++i)
        filler += u"Changed file number %1 as asked. "_s.arg(i, 2, 10, QChar(u'0'));
    const QString question = u"Should I also update the changelog?"_s;
    HookInput stop = hookInput(u"Stop"_s);
    stop.lastAssistantMessage = filler + question;

    const std::optional<SessionUpdate> update = HookMapper::sessionUpdate(stop, project, std::nullopt, now);
    // The question stands at the very end, where plain shortening would cut it off, yet it must
    // appear in both the headline and the reply.
    QCOMPARE(update->session.headline, question);
    const QString reply = *update->session.reply;
    QVERIFY(reply.endsWith(u' ' + question));
    QVERIFY(UnicodeText::characterCount(reply) <= HookMapper::replyLimit);
    // The question has 35 characters and the joining space one more, so the text before it is
    // shortened to replyLimit - 36.
    const qsizetype room = HookMapper::replyLimit - question.size() - 1;
    QCOMPARE(reply, HookMapper::plainText(filler + question, room) + u' ' + question);

    // A short message keeps the question where it is.
    stop.lastAssistantMessage = u"Done. Push now?"_s;
    QCOMPARE(HookMapper::sessionUpdate(stop, project, std::nullopt, now)->session.reply,
             u"Done. Push now?"_s);
}

void TestHookMapper::plainText_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("plain");

    QTest::newRow("marks removed")
        << u"# Title\n> quoted **bold** and `code`\n- item\n* star\n\u2022 dot\n+ plus"_s << 600
        << u"Title\nquoted bold and code\nitem\nstar\ndot\nplus"_s;
    // Line marks are stripped repeatedly until text is reached, not just once per line.
    QTest::newRow("nested marks") << u"## > - * deep"_s << 600 << u"deep"_s;
    // The fence lines and the code between them go together and leave no blank line.
    QTest::newRow("fences dropped") << u"Run:\n```sh\nmake\n```\nDone."_s << 600 << u"Run:\nDone."_s;
    QTest::newRow("links keep their text")
        << u"See [the docs](https://x/y) and [b](c)."_s << 600 << u"See the docs and b."_s;
    // The inner link is replaced first, giving "[x a](c)", which is then a link itself and becomes
    // "x a".
    QTest::newRow("nested links") << u"[x [a](b)](c)"_s << 600 << u"x a"_s;
    // The target of the first link runs to the first closing parenthesis, so it is "[b](c" and
    // only "a" is left.
    QTest::newRow("link text with a parenthesis") << u"[a]([b](c)"_s << 600 << u"a"_s;
    // Replacing "[(w](v)" by "(w" puts "](" next to the text before it. That is no link, as no
    // opening bracket precedes it, so it must stay.
    QTest::newRow("rewrite meets the text before") << u"z][(w](v)"_s << 600 << u"z](w"_s;
    // The input has 700 000 characters, so the rewriting has to cope with length. The limit leaves
    // 599 before the ellipsis, and the cut goes back to the last space among them, which keeps
    // 597.
    QTest::newRow("thousands of links")
        << u"[a](b) "_s.repeated(100000) << 600 << (u"a "_s.repeated(298) + u'a' + u'\u2026');
    QTest::newRow("unclosed link left") << u"a [b](c"_s << 600 << u"a [b](c"_s;
    QTest::newRow("empty lines collapse") << u"\n\na\n\n\n\nb\n\n"_s << 600 << u"a\n\nb"_s;
    // The first sentence ends at 20 of the 30 characters, so the cut is made there and needs no
    // ellipsis.
    QTest::newRow("cut at a sentence")
        << u"First sentence here. Second one runs on and on"_s << 30 << u"First sentence here."_s;
    // Here a sentence ends after only 6 of 30 characters, which would lose too much. The cut goes
    // back to the last space instead and keeps 27 characters plus the ellipsis.
    QTest::newRow("cut at a word") << u"Short. and then a very long tail of words"_s << 30
                                   << u"Short. and then a very long\u2026"_s;
    QTest::newRow("cut without space") << QString(40, u'x') << 10 << QString(9, u'x') + u'\u2026';
    QTest::newRow("exactly the limit") << QString(10, u'x') << 10 << QString(10, u'x');
}

void TestHookMapper::plainText()
{
    QFETCH(QString, markdown);
    QFETCH(int, limit);
    QFETCH(QString, plain);
    QCOMPARE(HookMapper::plainText(markdown, limit), plain);
}

void TestHookMapper::keySentence_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::newRow("question last") << u"I fixed it. Want me to push?"_s << u"Want me to push?"_s;
    // Only the last three sentences are searched for a question. "Ready?" comes fourth from the
    // end, so the first sentence is chosen. The row also needs "One." and "Two." to count as
    // sentences: were they dropped as too short, "Ready?" would come within reach.
    QTest::newRow("question before the last three")
        << u"Intro here. Ready? One. Two. Three."_s << u"Intro here."_s;
    QTest::newRow("question third from last") << u"Done. Push? One. Two."_s << u"Push?"_s;
    QTest::newRow("no question") << u"First. Second!"_s << u"First."_s;
    // "A." is too short to count as a sentence, so the next one becomes the first.
    QTest::newRow("short pieces dropped") << u"A. It works now"_s << u"It works now"_s;
    QTest::newRow("lines split") << u"Line one\nIs it fine?"_s << u"Is it fine?"_s;
    // When every piece is too short, the text itself is returned and not an empty headline.
    QTest::newRow("nothing long enough") << u"Ok."_s << u"Ok."_s;
    QTest::newRow("a dot inside a word")
        << u"Shall I update CHANGELOG.md?"_s << u"Shall I update CHANGELOG.md?"_s;
    // The dots within 2.1.0 have no space after them and do not split; the one after the last
    // digit does.
    QTest::newRow("a version number") << u"Bumped to 2.1.0. Tag it?"_s << u"Tag it?"_s;
}

void TestHookMapper::keySentence()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QCOMPARE(HookMapper::keySentence(text), key);
}

// The tests need no window system, so a main function with only a core application is enough. The
// moc output is included after it because the Q_OBJECT class is defined in a source file and not
// in a header.
QTEST_GUILESS_MAIN(TestHookMapper)
#include "tst_hookmapper.moc"
