/*
 * Checks profiles and profile sets: their JSON form, the lookup of profiles and actions, the
 * choice of a profile for the frontmost app and window title, and the built-in presets. Most
 * lookups run against small sets built by the helpers, where the order of the profiles matters
 * because the first match wins. The preset tests go further and walk through the shipped data, so
 * that a wrong id, key or step in it fails here. Table-driven slots take their rows from the _data
 * function of the same name.
 */
#include "base/JsonReader.h"
#include "base/JsonWriter.h"
#include "model/ProfileSet.h"

#include <QSet>
#include <QTest>

#include <future>

namespace {

QByteArray wire(const JSONValue& value)
{
    // The marker text turns a failed write into an ordinary mismatch in the comparison.
    return JsonWriter::write(value, JsonWriter::Style::Wire).value_or(QByteArray("<unwritable>"));
}

ActionDefinition action(const QString& id)
{
    // The title is the id in upper case, so a mix-up of the two fields shows up when a value is
    // written and read back.
    return ActionDefinition{.id = id, .title = id.toUpper(), .symbol = QStringLiteral("star")};
}

// The single action's id is built from the profile's id, as in "first.a", which keeps ids distinct
// between profiles. Both lists are taken by value and moved into the result.
Profile profile(const QString& id, QStringList bundles, QStringList titles, bool yields = false)
{
    return Profile{.id = id,
                   .name = id,
                   .symbol = QStringLiteral("star"),
                   .matchBundleIDs = std::move(bundles),
                   .matchWindowTitles = std::move(titles),
                   .actions = {action(id + QStringLiteral(".a"))},
                   .yieldsToWindowTitles = yields};
}

// The profiles the resolution table below runs against, in priority order.
ProfileSet resolutionFixture()
{
    // Browser and meeting both claim com.apple.Safari, and only browser yields to window titles.
    // Meeting also carries an empty pattern, and video can be reached by title alone. The rows in
    // resolution_data rely on these overlaps, so changing a profile here can alter what several of
    // them prove.
    ProfileSet set;
    set.profiles = {
        profile(QStringLiteral("terminal"), {QStringLiteral("com.apple.Terminal")}, {}),
        profile(QStringLiteral("browser"),
                {QStringLiteral("com.apple.Safari"), QStringLiteral("com.google.Chrome")},
                {QStringLiteral("Safari Help")}, true),
        profile(QStringLiteral("editor"), {QStringLiteral("com.example.editor")}, {}),
        profile(QStringLiteral("meeting"), {QStringLiteral("com.apple.Safari")},
                {QStringLiteral(""), QStringLiteral("standup"), QStringLiteral("Café")}),
        profile(QStringLiteral("video"), {}, {QStringLiteral("YouTube")}),
    };
    return set;
}

// Builtin names the presets may use, without an argument. A preset step with a new builtin fails
// presetsContent until its name is added here.
const QSet<QString> knownBuiltins{
    QStringLiteral("mac.lock"),          QStringLiteral("screenshot.annotate"),
    QStringLiteral("system.volume"),     QStringLiteral("media.playPause"),
    QStringLiteral("system.muteToggle"), QStringLiteral("dev.terminalInProject"),
    QStringLiteral("dev.gitStatus"),
};
// Key names longer than one character that a preset keystroke may use; single characters are
// accepted without being listed.
const QSet<QString> namedKeys{
    QStringLiteral("return"),
    QStringLiteral("enter"),
    QStringLiteral("tab"),
    QStringLiteral("space"),
    QStringLiteral("delete"),
    QStringLiteral("backspace"),
    QStringLiteral("forwarddelete"),
    QStringLiteral("escape"),
    QStringLiteral("esc"),
    QStringLiteral("left"),
    QStringLiteral("right"),
    QStringLiteral("up"),
    QStringLiteral("down"),
    QStringLiteral("home"),
    QStringLiteral("end"),
    QStringLiteral("pageup"),
    QStringLiteral("pagedown"),
    QStringLiteral("f1"),
    QStringLiteral("f2"),
    QStringLiteral("f3"),
    QStringLiteral("f4"),
    QStringLiteral("f5"),
    QStringLiteral("f6"),
    QStringLiteral("f7"),
    QStringLiteral("f8"),
    QStringLiteral("f9"),
    QStringLiteral("f10"),
    QStringLiteral("f11"),
    QStringLiteral("f12"),
};

} // namespace

class TestProfiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The built-in profiles follow the same applications on Linux, by their desktop-entry ids.
    void presetsMatchLinuxDesktopEntries_data()
    {
        QTest::addColumn<QString>("bundleID");
        QTest::addColumn<QString>("profile");
        QTest::newRow("firefox-esr") << "firefox-esr"
                                     << "browser";
        QTest::newRow("chromium") << "chromium"
                                  << "browser";
        QTest::newRow("code") << "code"
                              << "dev";
        QTest::newRow("zoom") << "Zoom"
                              << "meetings";
        QTest::newRow("figma") << "figma-linux"
                               << "figma";
        QTest::newRow("the macOS id still") << "com.figma.Desktop"
                                            << "figma";
    }
    void presetsMatchLinuxDesktopEntries()
    {
        QFETCH(QString, bundleID);
        // No window title is passed, so the profile has to be found by the application id alone.
        const auto profile = ProfileSet::presets().profileFor(bundleID, std::nullopt);
        QVERIFY(profile);
        QTEST(profile->id, "profile");
    }

    void minimalProfileDefaultsAndWriting();
    void setJson();
    void rejectsBadSets_data();
    void rejectsBadSets();
    void profileByID();
    void resolution_data();
    void resolution();
    void actionLookupOrder();
    void presetsDecode();
    void presetsContent();
    void presetsLoadOnceAcrossThreads();
};

void TestProfiles::minimalProfileDefaultsAndWriting()
{
    // The nulls for "more" and "tabs" read like missing keys, and the unknown key "x" is ignored.
    // "actions" has to be there, even if empty.
    auto decoded = decodeJson<Profile>(
        R"({"id":"p","name":"P","symbol":"star","actions":[],"more":null,"tabs":null,"x":true})");
    QVERIFY2(decoded, qPrintable(decoded.error.text()));
    const Profile& p = *decoded.value;
    QVERIFY(p.matchBundleIDs.isEmpty() && p.matchWindowTitles.isEmpty() && p.more.isEmpty());
    QVERIFY(!p.isMeeting && !p.yieldsToWindowTitles && !p.tabs);
    // Defaults are written out in full, so the result has more keys than the input; only the unset
    // tabs stay out.
    QCOMPARE(
        wire(p.toJson()),
        QByteArray(R"({"actions":[],"id":"p","isMeeting":false,"matchBundleIDs":[],"matchWindowTitles":[],)"
                   R"("more":[],"name":"P","symbol":"star","yieldsToWindowTitles":false})"));

    Profile full =
        profile(QStringLiteral("web"), {QStringLiteral("com.apple.Safari")}, {QStringLiteral("Meet")});
    full.more = {action(QStringLiteral("web.next")), action(QStringLiteral("web.prev"))};
    full.tabs = TabControl{QStringLiteral("web.next"), QStringLiteral("web.prev"), QStringLiteral("Tabs")};
    full.isMeeting = true;
    // One action from the helper plus two in "more" makes three. The "more" actions come last, so
    // web.prev ends the list.
    QCOMPARE(full.availableActions().size(), 3);
    QCOMPARE(full.allActions(), full.availableActions());
    QCOMPARE(full.availableActions().last().id, QStringLiteral("web.prev"));
    auto back = decodeJsonValue<Profile>(full.toJson());
    QVERIFY2(back, qPrintable(back.error.text()));
    QCOMPARE(*back.value, full);
    QCOMPARE(wire(full.tabs->toJson()),
             QByteArray(R"({"label":"Tabs","next":"web.next","previous":"web.prev"})"));
    // Tabs need both directions, so "next" without "previous" is refused.
    QVERIFY(!decodeJson<TabControl>(R"({"next":"a"})"));
}

void TestProfiles::setJson()
{
    auto windows = decodeJson<ProfileSet>(R"({"version":3,"profiles":[],"system":[],"platform":"windows"})");
    QVERIFY(windows);
    QCOMPARE(windows.value->platform, std::optional(HostPlatform::windows));
    QCOMPARE(windows.value->version, 3);

    auto none = decodeJson<ProfileSet>(R"({"version":1,"profiles":[],"system":[],"platform":null})");
    QVERIFY(none);
    QVERIFY(!none.value->platform);
    // A null platform is read as unset and then left out of the written text, not written back as
    // null.
    QCOMPARE(wire(none.value->toJson()), QByteArray(R"({"profiles":[],"system":[],"version":1})"));

    // Fills the system list and the platform as well, so that the round trip also covers the parts
    // the fixture leaves unset.
    ProfileSet set = resolutionFixture();
    set.system = {action(QStringLiteral("sys.a"))};
    set.platform = HostPlatform::macos;
    auto back = decodeJsonValue<ProfileSet>(set.toJson());
    QVERIFY2(back, qPrintable(back.error.text()));
    QCOMPARE(*back.value, set);
}

void TestProfiles::rejectsBadSets_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("path");
    QTest::newRow("missing system") << QByteArray(R"({"version":1,"profiles":[]})") << "system";
    QTest::newRow("fractional version")
        << QByteArray(R"({"version":1.5,"profiles":[],"system":[]})") << "version";
    // Linux is no host platform of a profile set, and an unknown name is an error here, not an
    // unset platform.
    QTest::newRow("unknown platform")
        << QByteArray(R"({"version":1,"profiles":[],"system":[],"platform":"linux"})") << "platform";
    QTest::newRow("profile without actions")
        << QByteArray(R"({"version":1,"system":[],"profiles":[{"id":"p","name":"P","symbol":"s"}]})")
        << "profiles[0].actions";
    // "type" is not a step kind. The error lies four levels down, and the path has to name each
    // list index on the way: profile 0, action 0 in "more", step 0.
    QTest::newRow("bad nested step kind")
        << QByteArray(
               R"({"version":1,"system":[],"profiles":[{"id":"p","name":"P","symbol":"s","actions":[],)"
               R"("more":[{"id":"a","title":"A","symbol":"s","steps":[{"kind":"type"}]}]}]})")
        << "profiles[0].more[0].steps[0].kind";
    // The list itself is valid but its element is not, so the path ends in the index [0] and not
    // in the list's name.
    QTest::newRow("bundle list of numbers")
        << QByteArray(
               R"({"version":1,"system":[],"profiles":[{"id":"p","name":"P","symbol":"s","actions":[],)"
               R"("matchBundleIDs":[1]}]})")
        << "profiles[0].matchBundleIDs[0]";
    QTest::newRow("tabs without previous")
        << QByteArray(
               R"({"version":1,"system":[],"profiles":[{"id":"p","name":"P","symbol":"s","actions":[],)"
               R"("tabs":{"next":"a"}}]})")
        << "profiles[0].tabs.previous";
}

void TestProfiles::rejectsBadSets()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, path);
    auto decoded = decodeJson<ProfileSet>(input);
    // Nothing is salvaged from a bad set: one wrong element deep inside makes the whole decode
    // fail.
    QVERIFY(!decoded);
    QCOMPARE(decoded.error.path, path);
}

void TestProfiles::profileByID()
{
    ProfileSet set = resolutionFixture();
    // Adds a profile with an empty id and a second "editor", to show what happens with empty and
    // duplicate ids.
    set.profiles.append(profile(QString(), {}, {}));
    set.profiles.append(profile(QStringLiteral("editor"), {QStringLiteral("later")}, {}));
    // The bundle list tells the two editors apart: getting com.example.editor back proves that the
    // earlier one is returned.
    QCOMPARE(set.profile(QStringLiteral("editor"))->matchBundleIDs,
             QStringList{QStringLiteral("com.example.editor")});
    // An absent id finds nothing, even though a profile with an empty id exists; an empty id that
    // is given does find that profile.
    QVERIFY(!set.profile(std::nullopt));
    QCOMPARE(set.profile(QString())->id, QString());
    QVERIFY(!set.profile(QStringLiteral("Editor")));
}

void TestProfiles::resolution_data()
{
    QTest::addColumn<std::optional<QString>>("bundleID");
    QTest::addColumn<std::optional<QString>>("windowTitle");
    QTest::addColumn<std::optional<QString>>("expected");
    const std::optional<QString> none;
    // Decodes as UTF-8, which the rows with escaped bytes at the end of the table depend on.
    auto s = [](const char* text) { return std::optional(QString::fromUtf8(text)); };
    QTest::newRow("bundle match") << s("com.apple.Terminal") << none << s("terminal");
    QTest::newRow("bundle match is case-sensitive") << s("com.apple.terminal") << none << none;
    QTest::newRow("pattern found ignoring case") << none << s("Daily STANDUP notes") << s("meeting");
    // The search goes one way only: the title must contain the pattern, and "Daily STAND" lacks
    // the end of "standup".
    QTest::newRow("a title inside a longer pattern is no match") << none << s("Daily STAND") << none;
    QTest::newRow("non-yielding bundle match wins over a title")
        << s("com.apple.Terminal") << s("standup") << s("terminal");
    // Chrome belongs to browser, which yields, and the title contains "standup", so meeting is
    // chosen. Terminal in the row before doesn't yield and keeps its match despite the same word.
    QTest::newRow("yielding bundle match loses to another title match")
        << s("com.google.Chrome") << s("Team standup - Chrome") << s("meeting");
    QTest::newRow("yielding bundle match without a title match")
        << s("com.google.Chrome") << s("News") << s("browser");
    // Meeting also lists Safari, but "Safari Help" is browser's own pattern, so the title leads
    // back to browser.
    QTest::newRow("yielding bundle match that is also the title match")
        << s("com.apple.Safari") << s("Safari Help Center") << s("browser");
    QTest::newRow("earlier profile takes a shared bundle id")
        << s("com.apple.Safari") << none << s("browser");
    QTest::newRow("title alone") << none << s("Cats - YouTube") << s("video");
    QTest::newRow("unknown bundle falls back to the title") << s("com.unknown") << s("YouTube") << s("video");
    // The empty pattern in meeting is contained in any title; unless it is skipped, meeting would
    // take each window that no earlier profile claims.
    QTest::newRow("empty pattern matches nothing") << none << s("Anything") << none;
    QTest::newRow("empty title") << none << s("") << none;
    QTest::newRow("neither given") << none << none << none;
    // The title spells the accented letter as "e" followed by the combining accent U+0301, while
    // the pattern may hold it as one character. Both have to be brought to the same form before
    // they are compared.
    QTest::newRow("decomposed accent matches the precomposed pattern")
        << none << s("Le cafe\xcc\x81 du coin") << s("meeting");
    // The bytes C3 89 are a capital É, so ignoring case has to work beyond ASCII.
    QTest::newRow("upper-case accented title") << none << s("CAF\xc3\x89 ORDERS") << s("meeting");
}

void TestProfiles::resolution()
{
    QFETCH(std::optional<QString>, bundleID);
    QFETCH(std::optional<QString>, windowTitle);
    QFETCH(std::optional<QString>, expected);
    const auto found = resolutionFixture().profileFor(bundleID, windowTitle);
    // Reduces the profile to its id, so that "no profile" and a wrong profile are told apart in a
    // single comparison.
    QCOMPARE(found ? std::optional(found->id) : std::nullopt, expected);
}

void TestProfiles::actionLookupOrder()
{
    ProfileSet set;
    // The ids "shared" and "dup" each exist twice, and the titles differ, so the title shows which
    // copy the lookup found.
    ActionDefinition inSystem = action(QStringLiteral("shared"));
    inSystem.title = QStringLiteral("from system");
    set.system = {inSystem};
    Profile first = profile(QStringLiteral("first"), {}, {});
    ActionDefinition inMore = action(QStringLiteral("dup"));
    inMore.title = QStringLiteral("first more");
    first.more = {inMore};
    Profile second = profile(QStringLiteral("second"), {}, {});
    ActionDefinition inActions = action(QStringLiteral("dup"));
    inActions.title = QStringLiteral("second actions");
    second.actions = {inActions, action(QStringLiteral("shared"))};
    set.profiles = {first, second};

    // The system list is searched before the profiles, so its copy wins over the one in the second
    // profile.
    QCOMPARE(set.action(QStringLiteral("shared"))->title, QStringLiteral("from system"));
    // Profile order counts before the kind of list: "dup" in the first profile's "more" wins over
    // "dup" among the second profile's main actions.
    QCOMPARE(set.action(QStringLiteral("dup"))->title, QStringLiteral("first more"));
    QCOMPARE(set.action(QStringLiteral("first.a"))->id, QStringLiteral("first.a"));
    QVERIFY(!set.action(QStringLiteral("missing")));
}

void TestProfiles::presetsDecode()
{
    // Decodes the embedded text directly first, so a mistake in it is reported with its path. The
    // shared set must then equal this fresh copy.
    auto decoded = decodeJson<ProfileSet>(ProfileSet::presetsJson());
    QVERIFY2(decoded, qPrintable(decoded.error.text()));
    const ProfileSet& presets = ProfileSet::presets();
    QCOMPARE(presets, *decoded.value);
    QVERIFY(!presets.profiles.isEmpty());
    // Written and read back unchanged, as the bridge's copy in the data folder is.
    auto again = decodeJsonValue<ProfileSet>(presets.toJson());
    QVERIFY(again);
    QCOMPARE(*again.value, presets);
}

void TestProfiles::presetsContent()
{
    const ProfileSet& presets = ProfileSet::presets();
    // On failure QVERIFY2 leaves the test function, so the profile dereferenced right after this
    // loop is known to exist.
    for (const char* id : {"figma", "dev", "meetings"})
        QVERIFY2(presets.profile(QString::fromLatin1(id)), id);
    QVERIFY(presets.profile(QStringLiteral("meetings"))->isMeeting);

    QSet<QString> profileIDs;
    QSet<QString> actionIDs;
    // Collects the system actions and those of each profile in one list, because an action id has
    // to be unique across the whole set: the lookup by id returns just the first match.
    QList<ActionDefinition> everyAction = presets.system;
    for (const Profile& p : presets.profiles) {
        QVERIFY2(!profileIDs.contains(p.id), qPrintable(p.id));
        profileIDs.insert(p.id);
        everyAction += p.availableActions();
        // Both tab actions must belong to the same profile, in its main list or in "more"; an id
        // that exists only in another profile isn't enough.
        if (p.tabs) {
            const auto own = p.availableActions();
            const auto has = [&](const QString& id) {
                return std::any_of(own.begin(), own.end(),
                                   [&](const ActionDefinition& a) { return a.id == id; });
            };
            QVERIFY2(has(p.tabs->next) && has(p.tabs->previous), qPrintable(p.id));
        }
    }
    for (const ActionDefinition& a : everyAction) {
        QVERIFY2(!actionIDs.contains(a.id), qPrintable(a.id));
        actionIDs.insert(a.id);
        // The presets use a single state key. Another one has to be added here before a preset
        // action can refer to it.
        if (a.stateKey)
            QCOMPARE(*a.stateKey, QStringLiteral("system.muted"));
        // Steps that apply only to certain applications are checked together with the common ones,
        // so a mistake in a rarely used variant is found as well.
        QList<ActionStep> steps = a.steps;
        if (a.variants)
            for (const auto& [bundle, list] : *a.variants)
                steps += list;
        for (const ActionStep& step : steps) {
            if (step.kind == ActionStep::Kind::builtin) {
                // A builtin's value may carry an argument after a colon, so only the part before
                // the first colon is compared: "system.volume:x" is checked as "system.volume". A
                // missing value becomes an empty name, which isn't in the set and fails.
                const QString name = step.value.value_or(QString()).section(u':', 0, 0);
                QVERIFY2(knownBuiltins.contains(name), qPrintable(a.id));
            }
            if (step.kind == ActionStep::Kind::keystroke) {
                // Checked first because the next line dereferences the key.
                QVERIFY2(step.key, qPrintable(a.id));
                QVERIFY2(namedKeys.contains(*step.key) || step.key->size() == 1, qPrintable(a.id));
            }
        }
    }
    // Found by the resolution the bridge runs for the applications the demo shows.
    QCOMPARE(presets.profileFor(QStringLiteral("com.figma.Desktop"), std::nullopt)->id,
             QStringLiteral("figma"));
    QCOMPARE(presets.profileFor(QStringLiteral("com.apple.dt.Xcode"), std::nullopt)->id,
             QStringLiteral("dev"));
    QCOMPARE(presets.profileFor(QStringLiteral("us.zoom.xos"), std::nullopt)->id, QStringLiteral("meetings"));
    // Chrome by itself doesn't point to a meeting; the window title has to bring up the meetings
    // profile.
    QCOMPARE(
        presets.profileFor(QStringLiteral("com.google.Chrome"), QStringLiteral("Weekly - Google Meet"))->id,
        QStringLiteral("meetings"));
}

void TestProfiles::presetsLoadOnceAcrossThreads()
{
    // First uses may race; every caller must see the one decoded set.
    std::vector<std::future<const ProfileSet*>> callers;
    // The explicit launch policy matters: with the default one, the calls could be put off until
    // get() and run one after another on this thread, with no race to test.
    for (int i = 0; i < 8; ++i)
        callers.push_back(std::async(std::launch::async, [] { return &ProfileSet::presets(); }));
    // Addresses are compared, not contents, since two separately decoded sets would be equal but
    // still be two objects.
    for (auto& caller : callers)
        QCOMPARE(caller.get(), &ProfileSet::presets());
}

QTEST_GUILESS_MAIN(TestProfiles)
#include "tst_profiles.moc"
