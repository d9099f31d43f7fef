/*
 * Checks how hook messages are read and answered: the list of hook events, the decoding of JSON
 * into a HookInput and back, and the JSON text that HookOutput renders for a verdict. The small
 * helpers build inputs from fixture text, and the tables of rows feed them through decode or
 * render. Expected output is compared as exact text, so the sorted order of the keys is part of
 * what is tested. A render that returns nothing and a render that returns an empty text are kept
 * apart throughout.
 */
#include "agents/hooks/HookEvent.h"
#include "agents/hooks/HookInput.h"
#include "agents/hooks/HookOutput.h"
#include "agents/hooks/HookVerdict.h"
#include "base/JsonParser.h"
#include "base/JsonWriter.h"

#include <QTest>

// Lets a HookVerdict travel in a QVariant, as the verdict column of renders_data and its QFETCH
// need. The macro specializes a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(HookVerdict)

namespace {

// A fixture that does not parse ends the whole run through qFatal, because it says nothing about
// the code under test. Callers therefore get a plain value and have no error to check.
JSONValue parsed(const QByteArray& text)
{
    QString error;
    std::optional<JSONValue> value = JsonParser::parse(text, &error);
    if (!value)
        qFatal("bad fixture %s: %s", text.constData(), qPrintable(error));
    return *value;
}

// Tool name and tool input stay unset when their arguments are empty. An empty byte array thus
// means that tool_input is missing, while "{}" gives one that is present and holds an empty
// object; renders_data has a row for each.
HookInput hookInput(const QString& event, const QString& tool = QString(), const QByteArray& toolInput = {})
{
    // Designated initializers must follow the order in which HookInput declares its members, so
    // moving a member there can break this line.
    HookInput input{.sessionID = QStringLiteral("s1"), .hookEventName = event, .cwd = QStringLiteral("/p")};
    if (!tool.isEmpty())
        input.toolName = tool;
    if (!toolInput.isEmpty())
        input.toolInput = parsed(toolInput);
    return input;
}

// Stands for nullopt, so that one byte column can hold both a rendered text and no result.
const QByteArray noOutput = "(none)";

// The keys are deliberately unsorted for the answer rows: question stands before options here and
// after it in the rendered updatedInput.
const QByteArray question = R"({"questions":[{"question":"Which DB?","options":[{"label":"Postgres"}]}]})";

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot ending in _data is not
// a test itself; it fills the table for the slot it is named after, which then runs once for each
// row.
class TestHookRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void events();
    void decodesInput_data();
    void decodesInput();
    void inputRoundTrip();
    void agentOfInput();
    void renders_data();
    void renders();
    void renderingThatCannotBeWrittenIsEmpty();
};

// The order of HookEvents::all is pinned along with the names, so adding, removing or moving an
// event needs a change here too.
void TestHookRecords::events()
{
    QStringList names;
    for (HookEvent event : HookEvents::all)
        names.append(HookEvents::rawValue(event));
    QCOMPARE(names, QStringList({QStringLiteral("PermissionRequest"), QStringLiteral("PreToolUse"),
                                 QStringLiteral("Notification"), QStringLiteral("Stop"),
                                 QStringLiteral("UserPromptSubmit"), QStringLiteral("SessionStart"),
                                 QStringLiteral("SessionEnd")}));
    // Each raw name must lead back to its event. The two events that wait for a decision have a
    // matcher, checked below; for the others it must be nullopt.
    for (HookEvent event : HookEvents::all) {
        QCOMPARE(HookEvents::fromRawValue(HookEvents::rawValue(event)), event);
        const bool waits = event == HookEvent::permissionRequest || event == HookEvent::preToolUse;
        QCOMPARE(HookEvents::needsDecision(event), waits);
        if (!waits)
            QCOMPARE(HookEvents::matcher(event), std::nullopt);
    }
    QCOMPARE(HookEvents::matcher(HookEvent::permissionRequest), QStringLiteral("*"));
    QCOMPARE(HookEvents::matcher(HookEvent::preToolUse), QStringLiteral("AskUserQuestion"));
    // Raw names are matched by exact case, and an empty name is no event.
    QCOMPARE(HookEvents::fromRawValue(u"permissionrequest"), std::nullopt);
    QCOMPARE(HookEvents::fromRawValue(u""), std::nullopt);
}

void TestHookRecords::decodesInput_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("decodes");

    QTest::newRow("minimal") << QByteArray(R"({"session_id":"s","hook_event_name":"Stop","cwd":"/"})")
                             << true;
    // X is no known event and the input still decodes: decode takes the name as text and does not
    // check it against the list of events.
    QTest::newRow("unknown keys ignored")
        << QByteArray(R"({"session_id":"s","hook_event_name":"X","cwd":"/","turn_id":7,"model":{"a":1}})")
        << true;
    // An explicit null counts as absent for an optional key. The "null required" row shows that
    // the same null fails for a required one.
    QTest::newRow("null optionals")
        << QByteArray(R"({"session_id":"s","hook_event_name":"Stop","cwd":"/","transcript_path":null,)"
                      R"("tool_input":null,"stop_hook_active":null})")
        << true;
    QTest::newRow("no cwd") << QByteArray(R"({"session_id":"s","hook_event_name":"Stop"})") << false;
    QTest::newRow("session_id a number")
        << QByteArray(R"({"session_id":1,"hook_event_name":"Stop","cwd":"/"})") << false;
    QTest::newRow("null required") << QByteArray(R"({"session_id":null,"hook_event_name":"Stop","cwd":"/"})")
                                   << false;
    // An optional key may be missing or null, but a value of the wrong type fails the whole decode
    // instead of being dropped.
    QTest::newRow("optional of the wrong type")
        << QByteArray(R"({"session_id":"s","hook_event_name":"Stop","cwd":"/","stop_hook_active":"yes"})")
        << false;
    QTest::newRow("tool_name a number")
        << QByteArray(R"({"session_id":"s","hook_event_name":"Stop","cwd":"/","tool_name":3})") << false;
    QTest::newRow("an array") << QByteArray("[]") << false;
    QTest::newRow("malformed") << QByteArray(R"({"session_id":"s",)") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestHookRecords::decodesInput()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, decodes);
    const Decoded<HookInput> decoded = HookInput::decode(json);
    // The cast gives QCOMPARE two operands of the same type, which it requires.
    QCOMPARE(bool(decoded), decodes);
    // A failed decode must also carry a text that can be reported.
    if (!decodes)
        QVERIFY(!decoded.error.text().isEmpty());
}

// Compares the decoded record with its JSON in both directions. A key that HookInput did not carry
// would be missing from toJson and fail the comparison, so a new field should be added to this
// text as well.
void TestHookRecords::inputRoundTrip()
{
    const QByteArray json =
        R"({"session_id":"abc","hook_event_name":"PermissionRequest","cwd":"/w/p","transcript_path":"/t.jsonl",)"
        R"("permission_mode":"default","agent_type":"main","tool_name":"Bash",)"
        R"("tool_input":{"command":"ls","n":9007199254740993,"f":2.5},"tool_use_id":"t1","message":"m",)"
        R"("title":"T","notification_type":"idle_prompt","last_assistant_message":"done",)"
        R"("stop_hook_active":false,"prompt":"p","source":"startup","reason":"other","pallisor_agent":"codex"})";
    const Decoded<HookInput> decoded = HookInput::decode(json);
    QVERIFY2(decoded, qPrintable(decoded.error.text()));
    const HookInput& input = *decoded.value;
    QCOMPARE(input.sessionID, QStringLiteral("abc"));
    QCOMPARE(input.transcriptPath, QStringLiteral("/t.jsonl"));
    QCOMPARE(input.stopHookActive, false);
    QCOMPARE(input.event(), HookEvent::permissionRequest);
    // 9007199254740993 is 2^53 + 1, which a double cannot hold; it would turn into
    // 9007199254740992. The exact digits show that integers do not pass through a double. The keys
    // come out sorted, so f now stands before n.
    QCOMPARE(JsonWriter::text(*input.toolInput),
             QStringLiteral(R"({"command":"ls","f":2.5,"n":9007199254740993})"));
    QCOMPARE(input.toJson(), parsed(json));
    QCOMPARE(HookInput::fromJson(input.toJson(), QString()), input);

    // Equal records must have equal hashes. After one optional is cleared only inequality is
    // checked, since unequal records may still share a hash.
    HookInput other = input;
    QCOMPARE(qHash(other), qHash(input));
    other.reason.reset();
    QVERIFY(other != input);
    // Unset optionals are left out of the JSON, not written as null.
    QCOMPARE(JsonWriter::text(hookInput(QStringLiteral("Stop")).toJson()),
             QStringLiteral(R"({"cwd":"/p","hook_event_name":"Stop","session_id":"s1"})"));
}

void TestHookRecords::agentOfInput()
{
    HookInput input = hookInput(QStringLiteral("Stop"));
    QVERIFY(!input.isCodex());
    input.pallisorAgent = QStringLiteral("codex");
    QVERIFY(input.isCodex());
    // The agent name is compared by exact case, so Codex is not codex.
    input.pallisorAgent = QStringLiteral("Codex");
    QVERIFY(!input.isCodex());
}

// Every verdict against every event (and a name that is none), then the question answer's conditions.
void TestHookRecords::renders_data()
{
    QTest::addColumn<HookVerdict>("verdict");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QByteArray>("toolInput");
    QTest::addColumn<QByteArray>("output");

    // Each name is the first half of a row name, which is also the key into the printed table
    // below, so the two must change together.
    const QList<std::pair<const char*, HookVerdict>> verdicts{
        {"allow", HookVerdict::allow()},
        {"deny", HookVerdict::deny(QStringLiteral("no/way"))},
        {"answer", HookVerdict::answer(QStringLiteral("Postgres"))},
        {"noDecision", HookVerdict::noDecision()},
    };
    QStringList events;
    for (HookEvent event : HookEvents::all)
        events.append(HookEvents::rawValue(event));
    // These differ from real event names only in case. All four verdicts must render nothing for
    // them.
    events.append(QStringLiteral("permissionrequest"));
    events.append(QStringLiteral("preToolUse"));

    // Holds just the pairs that print something. Four verdicts times nine event names give 36
    // rows: these four expect text, and the other 32 fall back to noOutput, for example allow on
    // PreToolUse.
    const QHash<QString, QByteArray> printed{
        {QStringLiteral("allow PermissionRequest"),
         R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})"},
        {QStringLiteral("deny PermissionRequest"),
         R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":"no/way"},)"
         R"("hookEventName":"PermissionRequest"}})"},
        {QStringLiteral("deny PreToolUse"),
         R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny",)"
         R"("permissionDecisionReason":"no/way"}})"},
        {QStringLiteral("answer PreToolUse"),
         R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"allow","updatedInput":)"
         R"({"answers":{"Which DB?":"Postgres"},"questions":[{"options":[{"label":"Postgres"}],)"
         R"("question":"Which DB?"}]}}})"},
    };
    for (const auto& [verdictName, verdict] : verdicts) {
        for (const QString& event : events) {
            const QString name = QString::fromUtf8(verdictName) + u' ' + event;
            // Every row of this product uses the right tool and a valid question, so where nothing
            // is printed the pair of verdict and event is the cause.
            QTest::newRow(qPrintable(name)) << verdict << event << QStringLiteral("AskUserQuestion")
                                            << question << printed.value(name, noOutput);
        }
    }

    const HookVerdict postgres = HookVerdict::answer(QStringLiteral("Postgres"));
    const QString preToolUse = QStringLiteral("PreToolUse");
    const QString askUser = QStringLiteral("AskUserQuestion");
    // Earlier answers are replaced as a whole, so "old" is gone, and only the first question, Q/1,
    // gets the answer. Other members keep their values: the integer above 2^53 stays exact,
    // 1000000000000000 gets no exponent and the slashes no backslash.
    QTest::newRow("answers replaced, unknown members exact")
        << postgres << preToolUse << askUser
        << QByteArray(R"({"questions":[{"question":"Q/1"},{"question":"Q2"}],"answers":{"old":"x"},)"
                      R"("n":9007199254740993,"big":1000000000000000,"x":{"y/z":[1,2.5,null,true,"é"]}})")
        << QByteArray(R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"allow",)"
                      R"("updatedInput":{"answers":{"Q/1":"Postgres"},"big":1000000000000000,)"
                      R"("n":9007199254740993,"questions":[{"question":"Q/1"},{"question":"Q2"}],)"
                      R"("x":{"y/z":[1,2.5,null,true,"é"]}}}})");
    // From here to the "no input" row one condition of the question answer is missing at a time.
    // Each case must give no output at all rather than an allow with a partial answer.
    QTest::newRow("another tool") << postgres << preToolUse << QStringLiteral("Bash") << question << noOutput;
    QTest::newRow("no questions") << postgres << preToolUse << askUser << QByteArray(R"({"questions":[]})")
                                  << noOutput;
    QTest::newRow("questions not an array")
        << postgres << preToolUse << askUser << QByteArray(R"({"questions":{"question":"Q"}})") << noOutput;
    // Only the first question counts. The second one has a text, yet the answer must not move on
    // to it.
    QTest::newRow("first question without text")
        << postgres << preToolUse << askUser
        << QByteArray(R"({"questions":[{"question":1},{"question":"Q"}]})") << noOutput;
    QTest::newRow("first question not an object")
        << postgres << preToolUse << askUser << QByteArray(R"({"questions":["Q"]})") << noOutput;
    QTest::newRow("empty input") << postgres << preToolUse << askUser << QByteArray("{}") << noOutput;
    QTest::newRow("input not an object")
        << postgres << preToolUse << askUser << QByteArray("[1]") << noOutput;
    QTest::newRow("no input") << postgres << preToolUse << askUser << QByteArray() << noOutput;
    // In the raw string, \n is a backslash and an n, so the expected bytes hold the JSON escape,
    // while the reason passed in holds a real line feed.
    QTest::newRow("reason with a quote and a line feed")
        << HookVerdict::deny(QStringLiteral("say \"no\"\n")) << preToolUse << askUser << question
        << QByteArray(R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny",)"
                      R"("permissionDecisionReason":"say \"no\"\n"}})");
}

void TestHookRecords::renders()
{
    QFETCH(HookVerdict, verdict);
    QFETCH(QString, event);
    QFETCH(QString, tool);
    QFETCH(QByteArray, toolInput);
    QFETCH(QByteArray, output);

    const std::optional<QString> rendered = HookOutput::render(verdict, hookInput(event, tool, toolInput));
    // An absent result becomes noOutput before the comparison, so a mismatch prints readable text.
    // A result that is present but empty would still differ from it.
    QCOMPARE(rendered ? rendered->toUtf8() : noOutput, output);
}

void TestHookRecords::renderingThatCannotBeWrittenIsEmpty()
{
    // A high surrogate with no low surrogate after it is not valid UTF-16 and has no UTF-8 form,
    // so the JSON holding it cannot be written.
    const QString loneSurrogate(1, QChar(0xD800));
    const std::optional<QString> rendered =
        HookOutput::render(HookVerdict::deny(loneSurrogate), hookInput(QStringLiteral("PermissionRequest")));
    // The result is present but empty: the verdict does apply to this event and only its text
    // failed. nullopt would mean that there was nothing to say.
    QVERIFY(rendered.has_value());
    QCOMPARE(*rendered, QString());
}

// Supplies a main with a QCoreApplication, so no display is needed. The moc file is included after
// it because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestHookRecords)
#include "tst_hookrecords.moc"
