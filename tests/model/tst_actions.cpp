/*
 * Pins down how action records are shown, read from JSON, written back and chosen for the
 * application in front. The JSON tests compare written bytes exactly, then read them again and
 * compare values, so a change to key order, escaping or omitted keys shows up as a failure.
 * Rejected records are checked by the path their error names. The remaining tests build steps and
 * definitions directly and ask them for chord texts, for the steps of an application and whether
 * they need accessibility rights.
 */
#include "base/JsonReader.h"
#include "base/JsonWriter.h"
#include "model/ActionDefinition.h"
#include "model/ActionResult.h"
#include "model/ActionStep.h"

#include <QTest>

using Modifier = ActionStep::Modifier;
using Kind = ActionStep::Kind;

namespace {

// A value that can't be written becomes a marker text, so the comparison fails with something to
// read instead of reaching into an empty optional.
QByteArray wire(const JSONValue& value)
{
    return JsonWriter::write(value, JsonWriter::Style::Wire).value_or(QByteArray("<unwritable>"));
}

// A missing modifier list stays absent and is not turned into an empty one, as the two compare
// unequal and are written differently.
ActionStep keystroke(const QString& key, std::optional<QList<Modifier>> modifiers = std::nullopt)
{
    return ActionStep{.kind = Kind::keystroke, .key = key, .modifiers = std::move(modifiers)};
}

// The id of a builtin travels in the general value member, not in one of its own.
ActionStep builtin(const QString& id)
{
    return ActionStep{.kind = Kind::builtin, .value = id};
}

} // namespace

// Qt Test pairs slots by name: it calls the one ending in _data first and then runs its partner
// once for each row. Renaming one without the other breaks the pair.
class TestActions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void chordDisplay_data();
    void chordDisplay();
    void chordAbsentForNonKeystrokes();
    void stepJson_data();
    void stepJson();
    void definitionDefaultsAndWriting();
    void definitionFullRoundTrip();
    void rejectsBadRecords_data();
    void rejectsBadRecords();
    void stepsForFrontmostApplication();
    void requiresAccessibility();
    void resultJson();
    void enumTexts();
};

void TestActions::chordDisplay_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QList<Modifier>>("modifiers");
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QString>("pc");
    // Given as command then shift, shown as shift then command: the display has its own order,
    // whatever the list says. On a PC command becomes Win and the parts are joined with plus
    // signs.
    QTest::newRow("shift command s") << "s" << QList{Modifier::command, Modifier::shift}
                                     << QStringLiteral("⇧⌘S") << "Shift+Win+S";
    QTest::newRow("option return") << "return" << QList{Modifier::option} << QStringLiteral("⌥↩")
                                   << "Alt+Enter";
    QTest::newRow("f5 alone") << "f5" << QList<Modifier>{} << "F5"
                              << "F5";
    // The function modifier has no PC text, so it drops out there and leaves the bare key.
    QTest::newRow("fn f13") << "f13" << QList{Modifier::function} << "fn F13"
                            << "F13";
    // Key names match by exact case. "Return" is therefore treated like an ordinary text and
    // upper-cased, where "return" gives the arrow or Enter.
    QTest::newRow("capital Return is not a name") << "Return" << QList<Modifier>{} << "RETURN"
                                                  << "RETURN";
    // Only the display drops the repeat; three entries come out as two symbols.
    QTest::newRow("repeated modifiers count once")
        << "k" << QList{Modifier::command, Modifier::command, Modifier::shift} << QStringLiteral("⇧⌘K")
        << "Shift+Win+K";
    // The list is shuffled on purpose. The Mac order is fn, control, option, shift, command, with
    // a space after fn; the PC order is Ctrl, Alt, Shift, Win.
    QTest::newRow("all modifiers in fixed order")
        << "tab"
        << QList{Modifier::command, Modifier::shift, Modifier::function, Modifier::option, Modifier::control}
        << QStringLiteral("fn ⌃⌥⇧⌘⇥") << "Ctrl+Alt+Shift+Win+Tab";
    QTest::newRow("pagedown") << "pagedown" << QList{Modifier::control} << QStringLiteral("⌃⇟")
                              << "Ctrl+PgDn";
    QTest::newRow("forwarddelete") << "forwarddelete" << QList<Modifier>{} << QStringLiteral("⌦") << "Delete";
    QTest::newRow("left arrow is the same on both")
        << "left" << QList<Modifier>{} << QStringLiteral("←") << QStringLiteral("←");
    QTest::newRow("esc") << "esc" << QList<Modifier>{} << QStringLiteral("⎋") << "Esc";
    QTest::newRow("space") << "space" << QList<Modifier>{} << "Space"
                           << "Space";
    // The upper case must follow Unicode, as an ASCII-only conversion would leave the letter as it
    // is.
    QTest::newRow("non-ascii character upper-cased")
        << QStringLiteral("é") << QList<Modifier>{} << QStringLiteral("É") << QStringLiteral("É");
}

void TestActions::chordDisplay()
{
    QFETCH(QString, key);
    QFETCH(QList<Modifier>, modifiers);
    QFETCH(QString, mac);
    QFETCH(QString, pc);
    const ActionStep step = keystroke(key, modifiers);
    QCOMPARE(step.chordDisplay(HostPlatform::macos), std::optional(mac));
    // Without an argument the Mac spelling is used, whatever system the test runs on.
    QCOMPARE(step.chordDisplay(), std::optional(mac));
    QCOMPARE(step.chordDisplay(HostPlatform::windows), std::optional(pc));
}

void TestActions::chordAbsentForNonKeystrokes()
{
    // A keystroke without a key has nothing to show, so the result is absent and not an empty
    // text.
    QCOMPARE(ActionStep{.kind = Kind::keystroke}.chordDisplay(), std::nullopt);
    // The kind decides, not the key: a menu step has no chord even when a key is set.
    QCOMPARE((ActionStep{.kind = Kind::menu, .key = QStringLiteral("s")}.chordDisplay()), std::nullopt);
    QCOMPARE(builtin(QStringLiteral("mac.lock")).chordDisplay(HostPlatform::windows), std::nullopt);
    // An absent modifier list and an empty one show alike but are different values.
    const ActionStep absent = keystroke(QStringLiteral("a"));
    const ActionStep empty = keystroke(QStringLiteral("a"), QList<Modifier>{});
    QCOMPARE(absent.chordDisplay(), empty.chordDisplay());
    QVERIFY(absent != empty);
}

void TestActions::stepJson_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("kind only") << QByteArray(R"({"kind":"delay"})") << QByteArray(R"({"kind":"delay"})");
    // An empty list is written out, while a null one, as in the next row, leaves no key behind.
    // Both rows also show that object keys are written in alphabetical order.
    QTest::newRow("empty modifiers are kept")
        << QByteArray(R"({"kind":"keystroke","key":"a","modifiers":[]})")
        << QByteArray(R"({"key":"a","kind":"keystroke","modifiers":[]})");
    QTest::newRow("nulls read as absent")
        << QByteArray(R"({"kind":"keystroke","key":"a","modifiers":null,"value":null,"menuPath":null})")
        << QByteArray(R"({"key":"a","kind":"keystroke"})");
    // The file keeps the order it was given, although the chord text for the same step puts the
    // modifiers in a fixed order.
    QTest::newRow("modifier order kept")
        << QByteArray(R"({"kind":"keystroke","key":"s","modifiers":["shift","command"]})")
        << QByteArray(R"({"key":"s","kind":"keystroke","modifiers":["shift","command"]})");
    // The unknown key x is ignored on reading and so is gone from the written form. Wire style
    // writes a slash as \/, which JSON reads as the same character.
    QTest::newRow("menu path, slash escaped on the wire")
        << QByteArray(R"({"kind":"menu","menuPath":["File","Save/Export"],"x":1})")
        << QByteArray(R"({"kind":"menu","menuPath":["File","Save\/Export"]})");
    QTest::newRow("url") << QByteArray(R"({"kind":"url","value":"https://example.org/a"})")
                         << QByteArray(R"({"kind":"url","value":"https:\/\/example.org\/a"})");
}

void TestActions::stepJson()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, written);
    auto decoded = decodeJson<ActionStep>(input);
    QVERIFY2(decoded, qPrintable(decoded.error.text()));
    QCOMPARE(wire(decoded.value->toJson()), written);
    // Reads the written form back, so a member that toJson drops or alters makes the two values
    // differ.
    auto again = decodeJson<ActionStep>(written);
    QVERIFY(again);
    QCOMPARE(*again.value, *decoded.value);
}

void TestActions::definitionDefaultsAndWriting()
{
    // These three keys are the required ones; the rest must come from defaults.
    auto decoded = decodeJson<ActionDefinition>(R"({"id":"a","title":"A","symbol":"star"})");
    QVERIFY2(decoded, qPrintable(decoded.error.text()));
    // Refers into decoded, which has to live as long as this name is used.
    const ActionDefinition& action = *decoded.value;
    QCOMPARE(action.confirmation, ActionConfirmation::none);
    QVERIFY(action.steps.isEmpty());
    QVERIFY(!action.variants);
    QVERIFY(!action.verified);
    QVERIFY(!action.prominent);
    // Defaulted members are written even when unset by the input, such as "steps":[] and
    // "verified":false. Optional ones, such as variants and stateKey, are left out.
    QCOMPARE(wire(action.toJson()),
             QByteArray(R"({"confirmation":"none","id":"a","prominent":false,"steps":[],"symbol":"star",)"
                        R"("title":"A","verified":false})"));
    // Nulls on defaulted and optional keys read as missing.
    auto nulls = decodeJson<ActionDefinition>(
        R"({"id":"a","title":"A","symbol":"star","confirmation":null,"steps":null,"variants":null,)"
        R"("verified":null,"prominent":null,"stateKey":null})");
    QVERIFY2(nulls, qPrintable(nulls.error.text()));
    QCOMPARE(*nulls.value, action);
}

void TestActions::definitionFullRoundTrip()
{
    // Fills the optional members that the defaults test leaves absent. The variant with an empty
    // list has to survive the round trip, since it means "do nothing" for that application and not
    // "no variant".
    const ActionDefinition action{
        .id = QStringLiteral("system.mute"),
        .title = QStringLiteral("Mute"),
        .symbol = QStringLiteral("speaker.wave.2"),
        .confirmation = ActionConfirmation::hold,
        .scopeLabel = QStringLiteral("Mac"),
        .stateKey = QStringLiteral("system.muted"),
        .onTitle = QStringLiteral("Unmute"),
        .onSymbol = QStringLiteral("speaker.slash"),
        .steps = {builtin(QStringLiteral("system.muteToggle"))},
        .variants = std::map<QString, QList<ActionStep>>{{QStringLiteral("com.apple.Terminal"), {}}},
        .verified = true,
        .prominent = true,
    };
    // Keys are alphabetical at both levels, so the order of the members above has no influence on
    // the bytes.
    const QByteArray expected =
        R"({"confirmation":"hold","id":"system.mute","onSymbol":"speaker.slash","onTitle":"Unmute",)"
        R"("prominent":true,"scopeLabel":"Mac","stateKey":"system.muted",)"
        R"("steps":[{"kind":"builtin","value":"system.muteToggle"}],"symbol":"speaker.wave.2",)"
        R"("title":"Mute","variants":{"com.apple.Terminal":[]},"verified":true})";
    QCOMPARE(wire(action.toJson()), expected);
    auto back = decodeJson<ActionDefinition>(expected);
    QVERIFY2(back, qPrintable(back.error.text()));
    QCOMPARE(*back.value, action);
}

void TestActions::rejectsBadRecords_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("path");
    QTest::newRow("missing symbol") << QByteArray(R"({"id":"a","title":"A"})") << "symbol";
    // Null is refused here because title is required; on a key with a default the same null reads
    // as missing.
    QTest::newRow("null title") << QByteArray(R"({"id":"a","title":null,"symbol":"s"})") << "title";
    // The index counts from 0, and the first step is valid, so the error must point to the second
    // as steps[1].
    QTest::newRow("unknown step kind")
        << QByteArray(R"({"id":"a","title":"A","symbol":"s","steps":[{"kind":"delay"},{"kind":"type"}]})")
        << "steps[1].kind";
    QTest::newRow("unknown modifier")
        << QByteArray(
               R"({"id":"a","title":"A","symbol":"s","steps":[{"kind":"keystroke","modifiers":["cmd"]}]})")
        << "steps[0].modifiers[0]";
    QTest::newRow("confirmation in the wrong case")
        << QByteArray(R"({"id":"a","title":"A","symbol":"s","confirmation":"Confirm"})") << "confirmation";
    // A default fills in for a missing or null value only. A value of the wrong type is an error
    // and is not quietly replaced.
    QTest::newRow("defaulted key with the wrong type")
        << QByteArray(R"({"id":"a","title":"A","symbol":"s","verified":"yes"})") << "verified";
    QTest::newRow("number as a boolean")
        << QByteArray(R"({"id":"a","title":"A","symbol":"s","prominent":1})") << "prominent";
    // The dot in com.x belongs to the key and is not escaped in the path, so variants.com.x names
    // one member and not two nested ones.
    QTest::newRow("variant that is not a list")
        << QByteArray(R"({"id":"a","title":"A","symbol":"s","variants":{"com.x":{}}})") << "variants.com.x";
    // A missing key is reported by the path it would have had, including the step it is missing
    // from.
    QTest::newRow("step without kind")
        << QByteArray(R"({"id":"a","title":"A","symbol":"s","steps":[{"key":"a"}]})") << "steps[0].kind";
}

void TestActions::rejectsBadRecords()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, path);
    auto decoded = decodeJson<ActionDefinition>(input);
    QVERIFY(!decoded);
    // The path is compared as well, since a record refused for some other reason would otherwise
    // pass unnoticed.
    QCOMPARE(decoded.error.path, path);
}

void TestActions::stepsForFrontmostApplication()
{
    const QList<ActionStep> terminalSteps{keystroke(QStringLiteral("t"), QList{Modifier::command})};
    ActionDefinition action{
        .id = QStringLiteral("a"), .title = QStringLiteral("A"), .symbol = QStringLiteral("s")};
    action.variants =
        std::map<QString, QList<ActionStep>>{{QStringLiteral("com.apple.Terminal"), terminalSteps}};

    // No default steps: the variant runs for its application, nothing for any other.
    QCOMPARE(action.stepsFor(QStringLiteral("com.apple.Terminal")), terminalSteps);
    // Identifiers compare by exact case: the small t makes this another application, and without
    // default steps the list is empty.
    QVERIFY(action.stepsFor(QStringLiteral("com.apple.terminal")).isEmpty());
    QVERIFY(action.stepsFor(QStringLiteral("com.example.other")).isEmpty());

    // An empty variant overrides non-empty steps; an absent identifier always takes `steps`.
    action.steps = {builtin(QStringLiteral("mac.lock"))};
    (*action.variants)[QStringLiteral("com.example.empty")] = {};
    QVERIFY(action.stepsFor(QStringLiteral("com.example.empty")).isEmpty());
    QCOMPARE(action.stepsFor(std::nullopt), action.steps);
    // The same mismatch as above now falls back on the default steps, as there are some to use.
    QCOMPARE(action.stepsFor(QStringLiteral("com.apple.terminal")), action.steps);
}

void TestActions::requiresAccessibility()
{
    QVERIFY(keystroke(QStringLiteral("a")).requiresAccessibility());
    // The kind is enough to decide; the step needs no menu path for the answer to be yes.
    QVERIFY((ActionStep{.kind = Kind::menu}).requiresAccessibility());
    for (Kind kind : {Kind::url, Kind::shortcut, Kind::launchApp, Kind::builtin, Kind::delay})
        QVERIFY(!ActionStep{.kind = kind}.requiresAccessibility());

    ActionDefinition action{
        .id = QStringLiteral("a"), .title = QStringLiteral("A"), .symbol = QStringLiteral("s")};
    // Two steps of kinds that need no rights, so the definition needs none either.
    action.steps = {builtin(QStringLiteral("mac.lock")),
                    ActionStep{.kind = Kind::delay, .value = QStringLiteral("5")}};
    QVERIFY(!action.requiresAccessibility());
    // A variant with no steps adds no need.
    action.variants = std::map<QString, QList<ActionStep>>{{QStringLiteral("com.x"), {}}};
    QVERIFY(!action.requiresAccessibility());
    (*action.variants)[QStringLiteral("com.y")] = {
        ActionStep{.kind = Kind::menu, .menuPath = QStringList{QStringLiteral("File")}}};
    // One menu step in one variant is enough, although the default steps need nothing. The
    // question is put without naming an application, so the variants have to count as well.
    QVERIFY(action.requiresAccessibility());
}

void TestActions::resultJson()
{
    const QUuid id = QUuid::fromString(QStringLiteral("123e4567-e89b-12d3-a456-426614174000"));
    const ActionResult result{id, QStringLiteral("task.dispatch"), ActionResult::Status::needsPermission, {}};
    // The id was given in lower case and is written in upper case without braces. The absent
    // message leaves no key at all.
    const QByteArray expected =
        R"({"actionID":"task.dispatch","invocationID":"123E4567-E89B-12D3-A456-426614174000",)"
        R"("status":"needsPermission"})";
    QCOMPARE(wire(result.toJson()), expected);
    auto back = decodeJson<ActionResult>(expected);
    QVERIFY(back);
    QCOMPARE(*back.value, result);
    QVERIFY(!back.value->message);

    // Reading accepts the lower-case spelling too, and it gives the same id as the upper-case form
    // above.
    auto lower = decodeJson<ActionResult>(
        R"({"actionID":"x","invocationID":"123e4567-e89b-12d3-a456-426614174000","status":"failure",)"
        R"("message":"Couldn't change the volume."})");
    QVERIFY(lower);
    QCOMPARE(lower.value->invocationID, id);
    QCOMPARE(lower.value->message, std::optional(QStringLiteral("Couldn't change the volume.")));

    // Three refusals, each for one reason: an id that is not a UUID, a missing status, and a
    // status whose first letter has the wrong case.
    QVERIFY(!decodeJson<ActionResult>(R"({"actionID":"x","invocationID":"not-a-uuid","status":"success"})"));
    QVERIFY(!decodeJson<ActionResult>(
        R"({"actionID":"x","invocationID":"123e4567-e89b-12d3-a456-426614174000"})"));
    QVERIFY(!decodeJson<ActionResult>(
        R"({"actionID":"x","invocationID":"123e4567-e89b-12d3-a456-426614174000","status":"Success"})"));
}

void TestActions::enumTexts()
{
    // Enum texts match by exact case, so "launchapp" in the next line finds nothing and gives an
    // empty result rather than some default kind.
    QCOMPARE(enumFromText<ActionStep::Kind>(u"launchApp"), std::optional(Kind::launchApp));
    QCOMPARE(enumFromText<ActionStep::Kind>(u"launchapp"), std::nullopt);
    QCOMPARE(enumFromText<ActionStep::Modifier>(u"function"), std::optional(Modifier::function));
    QCOMPARE(enumFromText<ActionConfirmation>(u"hold"), std::optional(ActionConfirmation::hold));
    // The opposite direction: the text written for a value is its name in the code, which ties the
    // JSON form to the spelling of the enumerator.
    QCOMPARE(enumText(ActionResult::Status::unknownAction), QStringLiteral("unknownAction"));
}

QTEST_GUILESS_MAIN(TestActions)
#include "tst_actions.moc"
