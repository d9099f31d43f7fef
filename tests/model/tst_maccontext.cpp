/*
 * Checks the JSON form, equality and window-title handling of the state reported for a Mac, and
 * the JSON form of the bridge's health record. Two fixtures carry most of it: one leaves the
 * optional fields unset, the other fills them. The writing tests compare exact bytes and then read
 * the value back, while the failure tests replace or remove one member of a valid value and expect
 * the error path to lead to it. A slot with a _data twin runs once per row of that table.
 */
#include "JsonEdits.h"

#include "base/JsonReader.h"
#include "base/JsonWriter.h"
#include "model/BridgeHealth.h"
#include "model/MacContext.h"
#include "model/MeetingState.h"

#include <QTest>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Given in UTC so that the expected JSON text doesn't depend on the time zone of the machine
// running the tests.
const QDateTime T = QDateTime::fromMSecsSinceEpoch(1740821400000, Qt::UTC); // 2025-03-01T09:30:00Z

QByteArray wire(const JSONValue& value)
{
    // A failed write yields a marker text, so the comparison that follows fails with a readable
    // difference instead of dereferencing an empty optional.
    return JsonWriter::write(value, JsonWriter::Style::Wire).value_or("<unwritable>");
}

MacContext minimal()
{
    return MacContext{.macName = u"Studio"_s, .accessibilityGranted = true};
}

// Sets each field to a value that survives a round trip. A new field belongs here, in the expected
// JSON below and in equalityCoversEveryField, or losing it would go unnoticed.
MacContext full()
{
    return MacContext{
        .macName = u"Studio"_s,
        .frontmostBundleID = u"com.figma.Desktop"_s,
        .frontmostAppName = u"Figma"_s,
        .activeProfileID = u"figma"_s,
        .meeting = MeetingState{u"Design review"_s, T, {u"Intro"_s, u"Logo / colours"_s}},
        .actionStates = {{u"system.muted"_s, true}, {u"figma.grid"_s, false}},
        .accessibilityGranted = false,
        .nextEvent = u"Design review · 15:30"_s,
        .appIcon = QByteArray("\xfb\xff\xbf\x89PNG", 7), // base64 "+/+/iVBORw==" holds slashes
        .outputVolume = 0.5,
        .tabTitle = u"Logo – v2"_s,
    };
}

} // namespace

class TestMacContext : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void contextJson();
    void contextReadFailures_data();
    void contextReadFailures();
    void equalityCoversEveryField();
    void nonFiniteVolumeIsAbsent_data();
    void nonFiniteVolumeIsAbsent();
    void healthJson();
    void tabTitle_data();
    void tabTitle();
};

void TestMacContext::contextJson()
{
    // Unset optionals leave no key behind, but an empty actionStates is still written, because
    // reading treats that key as required.
    QCOMPARE(wire(minimal().toJson()),
             QByteArray(R"({"accessibilityGranted":true,"actionStates":{},"macName":"Studio"})"));
    auto back = decodeJsonValue<MacContext>(minimal().toJson());
    QVERIFY2(back, qPrintable(back.error.text()));
    QCOMPARE(*back.value, minimal());

    // The exact bytes fix three habits of the writer: keys come out sorted, slashes are escaped as
    // \/, and characters such as the en dash stay as plain UTF-8.
    QCOMPARE(
        wire(full().toJson()),
        QByteArray(R"({"accessibilityGranted":false,"actionStates":{"figma.grid":false,"system.muted":true},)"
                   R"("activeProfileID":"figma","appIcon":"+\/+\/iVBORw==","frontmostAppName":"Figma",)"
                   R"("frontmostBundleID":"com.figma.Desktop","macName":"Studio",)"
                   R"("meeting":{"agenda":["Intro","Logo \/ colours"],"startedAt":"2025-03-01T09:30:00Z",)"
                   R"("title":"Design review"},"nextEvent":"Design review · 15:30","outputVolume":0.5,)"
                   R"("tabTitle":"Logo – v2"})"));
    back = decodeJsonValue<MacContext>(full().toJson());
    QVERIFY2(back, qPrintable(back.error.text()));
    QCOMPARE(*back.value, full());

    // Null optionals read as absent, unknown keys are ignored, an integer token is a volume.
    back =
        decodeJson<MacContext>(R"({"macName":"M","actionStates":{},"accessibilityGranted":false,)"
                               R"("nextEvent":null,"meeting":null,"appIcon":null,"outputVolume":1,"x":{}})");
    QVERIFY2(back, qPrintable(back.error.text()));
    QCOMPARE(back.value->nextEvent, std::nullopt);
    QCOMPARE(back.value->meeting, std::nullopt);
    QCOMPARE(back.value->appIcon, std::nullopt);
    QCOMPARE(back.value->outputVolume.toOptional(), std::optional(1.0));
}

void TestMacContext::contextReadFailures_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("replacement"); // JSON text; empty = remove the key
    QTest::addColumn<QString>("failingPath");
    QTest::newRow("actionStates missing") << u"actionStates"_s << QString() << u"actionStates"_s;
    QTest::newRow("actionStates a list") << u"actionStates"_s << u"[]"_s << u"actionStates"_s;
    // The state's own key contains a dot, so the path "actionStates.system.muted" has three dotted
    // parts for only two levels of nesting; splitting a path at its dots doesn't recover the keys.
    QTest::newRow("state not a flag")
        << u"actionStates"_s << uR"({"system.muted":1})"_s << u"actionStates.system.muted"_s;
    QTest::newRow("accessibility missing")
        << u"accessibilityGranted"_s << QString() << u"accessibilityGranted"_s;
    QTest::newRow("macName null") << u"macName"_s << u"null"_s << u"macName"_s;
    // Seven base64 characters without padding: the length is no multiple of four, so the text has
    // to be refused, not decoded leniently.
    QTest::newRow("icon not base64") << u"appIcon"_s << u"\"iVBORw0\""_s << u"appIcon"_s;
    // The doubled backslash leaves \n for the JSON parser, which turns it into a real line break
    // inside the base64 text.
    QTest::newRow("icon with a line break") << u"appIcon"_s << u"\"iVBO\\nRw==\""_s << u"appIcon"_s;
    QTest::newRow("volume as text") << u"outputVolume"_s << u"\"0.5\""_s << u"outputVolume"_s;
    QTest::newRow("meeting without agenda")
        << u"meeting"_s << uR"({"title":"t","startedAt":"2025-03-01T09:30:00Z"})"_s << u"meeting.agenda"_s;
    QTest::newRow("meeting start not a date")
        << u"meeting"_s << uR"({"title":"t","startedAt":"09:30","agenda":[]})"_s << u"meeting.startedAt"_s;
    QTest::newRow("tab title mistyped") << u"tabTitle"_s << u"false"_s << u"tabTitle"_s;
}

void TestMacContext::contextReadFailures()
{
    QFETCH(QString, key);
    QFETCH(QString, replacement);
    QFETCH(QString, failingPath);
    // Starting from the full context means the edited member is the only thing that can fail, so
    // the reported path must belong to it.
    auto result = decodeJsonValue<MacContext>(withMember(full().toJson(), key, replacement));
    QVERIFY(!result);
    QCOMPARE(result.error.path, failingPath);
}

void TestMacContext::equalityCoversEveryField()
{
    QCOMPARE(full(), full());
    // One copy per field, each altered in exactly one place below. A field left out of the
    // comparison makes its copy equal to the original, and the index in the failure message tells
    // which one.
    QList<MacContext> changed(11, full());
    changed[0].macName = u"studio"_s;
    changed[1].frontmostBundleID.reset();
    changed[2].frontmostAppName = u"figma"_s;
    changed[3].activeProfileID = u"dev"_s;
    // Same entries in swapped order, so the agenda has to compare as a list and not as a set.
    changed[4].meeting->agenda = {u"Logo / colours"_s, u"Intro"_s};
    changed[5].actionStates[u"system.muted"_s] = false;
    changed[6].accessibilityGranted = true;
    changed[7].nextEvent.reset();
    changed[8].appIcon->back() = 'H'; // one byte of the icon
    changed[9].outputVolume = 0.25;
    changed[10].tabTitle = u"Logo – v3"_s;
    for (qsizetype i = 0; i < changed.size(); ++i)
        QVERIFY2(!(changed[i] == full()), qPrintable(QString::number(i)));

    // The meeting's start needs its own check, since the copy above changes only the agenda; one
    // second is enough to differ.
    MacContext later = full();
    later.meeting->startedAt = T.addSecs(1);
    QVERIFY(!(later == full()));
}

void TestMacContext::nonFiniteVolumeIsAbsent_data()
{
    QTest::addColumn<double>("volume");
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("+inf") << std::numeric_limits<double>::infinity();
    QTest::newRow("-inf") << -std::numeric_limits<double>::infinity();
}

void TestMacContext::nonFiniteVolumeIsAbsent()
{
    QFETCH(double, volume);
    // Three ways to put a value in are tried: assigning a double, assigning an optional, and
    // designated initialization. Each has to drop a non-finite number, or one route could still
    // let NaN in.
    MacContext built = minimal();
    built.outputVolume = volume;
    QVERIFY(!built.outputVolume.has_value());
    MacContext fromOptional = minimal();
    fromOptional.outputVolume = std::optional(volume);
    const MacContext designated{.macName = u"Studio"_s, .accessibilityGranted = true, .outputVolume = volume};

    for (const MacContext& context : {built, fromOptional, designated}) {
        // Writable, equal to itself and to the context without a volume, so an unchanged Mac stays quiet.
        QCOMPARE(wire(context.toJson()), wire(minimal().toJson()));
        // A stored NaN would break this line, because NaN never equals itself; the context would
        // then look changed on each comparison.
        QVERIFY(context == context);
        QCOMPARE(context, minimal());
        QVERIFY(context.outputVolume == std::nullopt);
        QVERIFY(context.outputVolume == std::optional<double>());
        // The operands are swapped here so that the comparison also works with the plain optional
        // on the left.
        QVERIFY(std::optional<double>() == context.outputVolume);
    }

    // A finite volume is kept as given, and still compares with a plain number or optional.
    MacContext finite = minimal();
    finite.outputVolume = 0.5;
    QVERIFY(finite.outputVolume == 0.5);
    QVERIFY(finite.outputVolume == std::optional(0.5));
    // A present volume must not equal an empty optional, which guards against a comparison that
    // looks only at the number.
    QVERIFY(!(finite.outputVolume == std::optional<double>()));
    QCOMPARE(*finite.outputVolume, 0.5);
}

void TestMacContext::healthJson()
{
    const BridgeHealth health{u"1.4"_s, true, {AgentRef::Vendor::claudeCode, AgentRef::Vendor::codex}, 3600};
    const QByteArray expected =
        R"({"accessibilityGranted":true,"bridgeVersion":"1.4","hooksInstalled":["claudeCode","codex"],"uptimeSeconds":3600})";
    QCOMPARE(wire(health.toJson()), expected);
    auto back = decodeJson<BridgeHealth>(expected);
    QVERIFY2(back, qPrintable(back.error.text()));
    QCOMPARE(*back.value, health);

    const BridgeHealth none{u"0"_s, false, {}, 0};
    QCOMPARE(
        wire(none.toJson()),
        QByteArray(
            R"({"accessibilityGranted":false,"bridgeVersion":"0","hooksInstalled":[],"uptimeSeconds":0})"));

    // Each entry replaces one member of the valid record, and an empty replacement removes it. The
    // unquoted 1.4 is a JSON number and so no valid bridgeVersion, and "cursor" at index 1 gives
    // the path hooksInstalled[1].
    const struct {
        const char* key;
        const char* replacement;
        const char* path;
    } failures[] = {
        {"hooksInstalled", R"(["claudeCode","cursor"])", "hooksInstalled[1]"},
        {"hooksInstalled", "", "hooksInstalled"},
        {"uptimeSeconds", "1.5", "uptimeSeconds"},
        {"uptimeSeconds", "", "uptimeSeconds"},
        {"bridgeVersion", "1.4", "bridgeVersion"},
        {"accessibilityGranted", "", "accessibilityGranted"},
    };
    for (const auto& f : failures) {
        auto result = decodeJsonValue<BridgeHealth>(
            withMember(health.toJson(), QString::fromUtf8(f.key), QString::fromUtf8(f.replacement)));
        QVERIFY2(!result, f.key);
        QCOMPARE(result.error.path, QString::fromUtf8(f.path));
    }
}

void TestMacContext::tabTitle_data()
{
    QTest::addColumn<std::optional<QString>>("window");
    QTest::addColumn<std::optional<QString>>("app");
    QTest::addColumn<std::optional<QString>>("tab");
    using Text = std::optional<QString>;
    // Split at " – ", the pieces are "Inbox", "Mail" and "Google Chrome"; the last one names the
    // app, so the first two are joined again with their dash.
    QTest::newRow("browser name after en dashes")
        << Text(u"Inbox – Mail – Google Chrome"_s) << Text(u"Google Chrome"_s) << Text(u"Inbox – Mail"_s);
    QTest::newRow("app name inside the last piece") << Text(u"README.md - my-project - Visual Studio Code"_s)
                                                    << Text(u"Code"_s) << Text(u"README.md - my-project"_s);
    // The second piece contains the known name Figma, so the cut falls there and not at Safari,
    // leaving just "Notes".
    QTest::newRow("first piece naming a known app cuts")
        << Text(u"Notes - Figma Community - Safari"_s) << Text(u"Safari"_s) << Text(u"Notes"_s);
    // "Figma Tips" also holds a known name, but cutting at the first piece would leave no title at
    // all.
    QTest::newRow("first piece never tested")
        << Text(u"Figma Tips - Notes"_s) << Text(u"Preview"_s) << Text(u"Figma Tips - Notes"_s);
    QTest::newRow("em dash") << Text(u"Doc — Mozilla Firefox"_s) << Text() << Text(u"Doc"_s);
    // The en dash is tried first and gives "A — B" and "Safari — C", so the cut leaves "A — B".
    // Trying the em dash first would leave only "A".
    QTest::newRow("en dash before em dash") << Text(u"A — B – Safari — C"_s) << Text() << Text(u"A — B"_s);
    QTest::newRow("case ignored in pieces")
        << Text(u"Plan - SAFARI"_s) << Text(u"Safari"_s) << Text(u"Plan"_s);
    QTest::newRow("no app name, unknown app")
        << Text(u"Budget — Numbers"_s) << Text() << Text(u"Budget — Numbers"_s);
    // A title that is nothing but the app's name says nothing about a tab, so the result is
    // absent, not an empty string.
    QTest::newRow("only the app name") << Text(u"Safari"_s) << Text(u"Safari"_s) << Text();
    QTest::newRow("app name in other case") << Text(u"slack"_s) << Text(u"Slack"_s) << Text();
    QTest::newRow("three spaces") << Text(u"   "_s) << Text(u"Preview"_s) << Text();
    QTest::newRow("absent") << Text() << Text(u"Preview"_s) << Text();
    QTest::newRow("white space around")
        << Text(u"\n\t Report.pdf \u00A0"_s) << Text(u"Preview"_s) << Text(u"Report.pdf"_s);
    // Trimming removes the leading space, after which "- Safari" no longer holds a dash with
    // spaces on both sides, and nothing is split.
    QTest::newRow("trimmed before the split") << Text(u" - Safari"_s) << Text() << Text(u"- Safari"_s);
    // The pieces are "A", an empty one and "Figma". Joining the first two gives "A - ", and
    // trimming that result leaves "A -".
    QTest::newRow("empty piece before the name") << Text(u"A -  - Figma"_s) << Text() << Text(u"A -"_s);
    // Any text contains the empty string, so searching for an empty app name would wrongly cut off
    // "Draft".
    QTest::newRow("empty app name ignored")
        << Text(u"Doc - Draft"_s) << Text(QString()) << Text(u"Doc - Draft"_s);
    QTest::newRow("hyphen without spaces")
        << Text(u"my-project-Safari"_s) << Text() << Text(u"my-project-Safari"_s);
}

void TestMacContext::tabTitle()
{
    QFETCH(std::optional<QString>, window);
    QFETCH(std::optional<QString>, app);
    QFETCH(std::optional<QString>, tab);
    QCOMPARE(MacContext::tabTitleFromWindow(window, app), tab);
}

QTEST_GUILESS_MAIN(TestMacContext)
#include "tst_maccontext.moc"
