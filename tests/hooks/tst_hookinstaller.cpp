// The installer on real files in a temporary home.

#include "agents/hooks/HookInstaller.h"
#include "base/JsonParser.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using TestFiles::modeOf;

namespace {

using Target = AgentRef::Vendor;
using Status = HookInstaller::Status;

// The tests never create this file. The installer writes the path into the hook command and works
// without anything being there.
const QString exe = QStringLiteral("/opt/pallisor/pallisor-bridge");
// Compared word for word. Install, uninstall and status all report a file they cannot use with the
// same text.
const QString notJSONText = QStringLiteral(
    "Your Claude Code settings file isn't valid JSON, so Pallisor won't change it. Fix it, then try again.");
const QString notAnObjectText = QStringLiteral(
    "Your Claude Code settings file doesn't contain a JSON object, so Pallisor won't change it.");

// A file that cannot be opened gives a marker instead of empty bytes, so a missing file is never
// mistaken for an empty one.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Creates the folders on the way and replaces what was there. A failed open marks the test as
// failed but returns only from this helper. The file is closed on return, so the installer sees
// all the bytes.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Text that does not parse gives a default value instead of an error, and so does a missing file,
// because readAll()'s marker is not JSON.
JSONValue parsed(const QString& path)
{
    return JsonParser::parse(readAll(path)).value_or(JSONValue());
}

// For literals in the tests only: the text must be valid JSON, as the result is dereferenced
// unchecked.
JSONValue json(const char* text)
{
    return *JsonParser::parse(QByteArray(text));
}

} // namespace

// Every test works in a temporary home of its own. Installers are built anew nearly each time they
// are needed, so what one call leaves for the next is in the files and not in an object.
class TestHookInstaller : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    QByteArray m_savedHome;
    QString home(const QString& relative) const { return m_home->filePath(relative); }
    QString sock() const { return home(QStringLiteral("data/hook.sock")); }
    // The settings path is looked up from HOME on each call, so this is only right between init()
    // and cleanup(). Another executable path plays a second copy of the bridge.
    HookInstaller claude(const QString& executable = exe) const
    {
        return HookInstaller(HookInstaller::defaultClaudeSettingsPath(), executable, sock(),
                             Target::claudeCode);
    }
    QString settings() const { return home(QStringLiteral(".claude/settings.json")); }
    QString backup() const { return settings() + QStringLiteral(".before-pallisor"); }
    // The command the installer is expected to write, with both paths in single quotes:
    // '/opt/pallisor/pallisor-bridge' --pallisor-hook --socket '...'. It does no escaping, so it
    // holds only while neither path contains a quote.
    QString command() const
    {
        return u'\'' + exe + QStringLiteral("' --pallisor-hook --socket '") + sock() + u'\'';
    }

private Q_SLOTS:
    // Runs before every test and every data row. HOME is saved before it is replaced, which keeps
    // the tests away from the real settings of whoever runs them. CODEX_HOME is cleared because it
    // would otherwise lead the Codex tests out of the temporary home.
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        m_savedHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(m_home->path()));
        qunsetenv("CODEX_HOME");
    }
    // QtTest calls this after a failed test too, so HOME is put back in any case and a CODEX_HOME
    // set by one test does not reach the next.
    void cleanup()
    {
        qputenv("HOME", m_savedHome);
        qunsetenv("CODEX_HOME");
    }

    void installIntoMissingFile()
    {
        QCOMPARE(claude().status(), Status::notInstalled());
        const auto result = claude().install();
        QVERIFY2(result, qPrintable(result ? QString() : result.error()));
        // There was no file before, so there is nothing to back up and no backup path to return.
        QCOMPARE(result.value(), std::nullopt);
        QVERIFY(!QFileInfo::exists(backup()));
        QCOMPARE(modeOf(settings()), 0600);

        const QByteArray text = readAll(settings());
        QVERIFY(text.endsWith("}\n"));
        // Slashes are written plainly, so the paths in the file stay readable and are not turned
        // into \/opt\/pallisor.
        QVERIFY(!text.contains("\\/"));
        const JSONValue hooks = *parsed(settings())[u"hooks"_qs];
        // The two events with a matcher and the five in the loop below make seven, so together
        // these checks leave no room for an event nobody expects.
        QCOMPARE(hooks.object()->size(), size_t(7));
        const JSONValue hook(JSONValue::Object{{u"command"_qs, JSONValue(command())},
                                               {u"timeout"_qs, JSONValue(330)},
                                               {u"type"_qs, JSONValue("command")}});
        // Without a matcher the key is left out altogether. The comparison covers the whole value,
        // so an empty or null matcher in the file would fail.
        auto group = [](JSONValue hook, std::optional<QString> matcher) {
            JSONValue::Object group{{u"hooks"_qs, JSONValue(JSONValue::Array{std::move(hook)})}};
            if (matcher)
                group.emplace(u"matcher"_qs, JSONValue(*matcher));
            return JSONValue(JSONValue::Array{JSONValue(std::move(group))});
        };
        QCOMPARE(*hooks[u"PermissionRequest"_qs], group(hook, u"*"_qs));
        QCOMPARE(*hooks[u"PreToolUse"_qs], group(hook, u"AskUserQuestion"_qs));
        JSONValue shortHook = hook;
        shortHook.set(u"timeout"_qs, JSONValue(5));
        for (const char* event : {"Notification", "Stop", "UserPromptSubmit", "SessionStart", "SessionEnd"})
            QCOMPARE(*hooks[QLatin1StringView(event)], group(shortHook, std::nullopt));
        QCOMPARE(claude().status(), Status::installed());
        QCOMPARE(claude().installedExecutablePaths(), QSet<QString>{exe});
    }

    void codexTarget()
    {
        QTemporaryDir codexHome;
        // A folder outside the temporary home, so the path can only have come from the variable.
        qputenv("CODEX_HOME", QFile::encodeName(codexHome.path()));
        const QString path = HookInstaller::defaultCodexHooksPath();
        QCOMPARE(path, codexHome.filePath(u"hooks.json"_qs));
        const HookInstaller codex(path, exe, sock(), Target::codex);
        QVERIFY(codex.install());
        const JSONValue hooks = *parsed(path)[u"hooks"_qs];
        // Codex gets five events, without Notification and PreToolUse, and SessionEnd has a
        // shorter timeout than the others. Comparing the sizes first catches an extra event that
        // the loop would not visit.
        const std::map<QString, qint64> expected{{u"PermissionRequest"_qs, 330},
                                                 {u"Stop"_qs, 5},
                                                 {u"UserPromptSubmit"_qs, 5},
                                                 {u"SessionStart"_qs, 5},
                                                 {u"SessionEnd"_qs, 3}};
        QCOMPARE(hooks.object()->size(), expected.size());
        for (const auto& [event, timeout] : expected) {
            const JSONValue& group = hooks[event]->array()->first();
            // No group has a matcher here, not even PermissionRequest, which has one for Claude
            // Code.
            QVERIFY2(!group[u"matcher"_qs], qPrintable(event));
            const JSONValue& hook = group[u"hooks"_qs]->array()->first();
            // The same command as for Claude Code, with the agent named at the end.
            QCOMPARE(*hook[u"command"_qs]->string(), command() + u" --agent codex"_qs);
            QCOMPARE(hook[u"timeout"_qs]->numberValue()->exactInteger, std::optional<qint64>(timeout));
        }
        QCOMPARE(codex.status(), Status::installed());
        // Claude Code's file is another file altogether.
        QVERIFY(!QFileInfo::exists(settings()));
    }

    void blankCodexHomeIsUnset_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("value");
        QTest::newRow("unset") << std::optional<QByteArray>();
        QTest::newRow("empty") << std::optional<QByteArray>("");
        QTest::newRow("blank") << std::optional<QByteArray>("  \t");
    }
    void blankCodexHomeIsUnset()
    {
        QFETCH(std::optional<QByteArray>, value);
        // The unset row leaves the variable as init() left it; the other rows set it to something
        // blank. All three must lead to the folder under HOME.
        if (value)
            qputenv("CODEX_HOME", *value);
        QCOMPARE(HookInstaller::defaultCodexHooksPath(), home(u".codex/hooks.json"_qs));
    }

    void keepsTheUsersOwnSettings()
    {
        const QByteArray original =
            R"({"model":"opus","hooks":{"PermissionRequest":[{"matcher":"Bash","hooks":)"
            R"([{"type":"command","command":"/usr/local/bin/mine"}]}]}})";
        writeAll(settings(), original);
        // Sets mode 0640, which differs from the 0600 of a newly created file, so the checks below
        // can tell a kept mode from a default one.
        QFile::setPermissions(settings(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        const auto result = claude().install();
        QVERIFY(result);
        QCOMPARE(result.value(), std::optional<QString>(backup()));
        QCOMPARE(readAll(backup()), original);
        QCOMPARE(modeOf(settings()), 0640);
        QCOMPARE(modeOf(backup()), 0640);

        const JSONValue after = parsed(settings());
        QCOMPARE(*after[u"model"_qs], JSONValue("opus"));
        // The user's group stays first and unchanged, and the bridge's group is added after it,
        // although both are for the same event.
        const JSONValue::Array& permission =
            *after[u"hooks"_qs]->operator[](u"PermissionRequest"_qs)->array();
        QCOMPARE(permission.size(), 2);
        QCOMPARE(permission[0],
                 (*json(original.constData())[u"hooks"_qs])[u"PermissionRequest"_qs]->array()->at(0));
        QCOMPARE(*permission[1][u"hooks"_qs]->array()->at(0)[u"command"_qs], JSONValue(command()));

        // Twice: the same bytes, and the backup as it was.
        const QByteArray once = readAll(settings());
        // The second installation returns no backup path and must not touch the first backup.
        // Copying the file again would put the bridge's own hooks into the backup, and the
        // original would be lost.
        QCOMPARE(claude().install().value(), std::nullopt);
        QCOMPARE(readAll(settings()), once);
        QCOMPARE(readAll(backup()), original);

        QVERIFY(claude().uninstall());
        // The original is compact while the installer writes indented text, so equal bytes mean
        // that the file was restored and not just rebuilt from its values.
        QCOMPARE(readAll(settings()), original);
        QVERIFY(!QFileInfo::exists(backup()));
        QCOMPARE(claude().status(), Status::notInstalled());
    }

    void userEditAfterInstallIsKeptOnUninstall()
    {
        writeAll(settings(), "{\"model\":\"opus\"}");
        QVERIFY(claude().install());
        // The user changes the file while the hooks are in it. Restoring the backup would now lose
        // the theme, so uninstalling has to take out the bridge's entries and keep the rest. The
        // hooks key goes as well once it is empty, and so does the backup.
        JSONValue edited = parsed(settings());
        edited.set(u"theme"_qs, JSONValue("dark/blue"));
        writeAll(settings(), *HookInstaller::jsonText(edited));
        QVERIFY(claude().uninstall());
        QCOMPARE(readAll(settings()),
                 QByteArray("{\n  \"model\" : \"opus\",\n  \"theme\" : \"dark/blue\"\n}\n"));
        QVERIFY(!QFileInfo::exists(backup()));
    }

    void blankAndMissingFiles()
    {
        // A blank file counts as empty settings and not as broken JSON. It is still backed up, and
        // uninstalling brings back the same blank bytes.
        writeAll(settings(), "  \n");
        QVERIFY(claude().install());
        QCOMPARE(readAll(backup()), QByteArray("  \n"));
        QVERIFY(claude().uninstall());
        QCOMPARE(readAll(settings()), QByteArray("  \n"));

        // Starts again from no file at all. What the installer created itself is deleted on
        // uninstalling, not left behind as an empty object.
        QFile::remove(settings());
        QVERIFY(claude().install());
        QVERIFY(claude().uninstall());
        QVERIFY(!QFileInfo::exists(settings()));
        QVERIFY(!QFileInfo::exists(backup()));
        QVERIFY(claude().uninstall()); // a missing file stays missing
        QVERIFY(!QFileInfo::exists(settings()));
    }

    // These rows feed refusesWhatItCannotRead() further down. The expected text separates content
    // that does not parse from content that parses but is no object.
    void refusesWhatItCannotRead_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");
        QTest::newRow("not JSON") << QByteArray("{") << notJSONText;
        QTest::newRow("trailing garbage") << QByteArray("{} x") << notJSONText;
        QTest::newRow("array") << QByteArray("[1]") << notAnObjectText;
        QTest::newRow("string") << QByteArray("\"x\"") << notAnObjectText;
        // A number no double holds could only be written back as something else.
        QTest::newRow("number that does not survive") << QByteArray("{\"big\":1e400}") << notJSONText;
    }
    // The text names the file of the agent the installer serves.
    void errorsNameTheAgentsOwnFile()
    {
        const QString path = HookInstaller::defaultCodexHooksPath();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        const HookInstaller codex(path, exe, sock(), Target::codex);
        writeAll(path, "{");
        // The status carries the same text as an error, so a broken file can be reported before
        // anyone tries to install.
        QCOMPARE(codex.status(), Status::unreadable(QStringLiteral(
                                     "Your Codex hooks file isn't valid JSON, so Pallisor won't change it. "
                                     "Fix it, then try again.")));
        writeAll(path, "[]");
        QCOMPARE(codex.install().error(),
                 QStringLiteral(
                     "Your Codex hooks file doesn't contain a JSON object, so Pallisor won't change it."));
    }

    // Installing, asking for the status and uninstalling must all refuse for the same reason, and
    // the file must keep its bytes after each attempt. Asking for the installed paths does not
    // fail but finds none.
    void refusesWhatItCannotRead()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        writeAll(settings(), content);
        const auto installed = claude().install();
        QVERIFY(!installed);
        QCOMPARE(installed.error(), error);
        QCOMPARE(readAll(settings()), content);
        QVERIFY(!QFileInfo::exists(backup()));
        QCOMPARE(claude().status(), Status::unreadable(error));
        const auto removed = claude().uninstall();
        QVERIFY(!removed);
        QCOMPARE(removed.error(), error);
        QCOMPARE(readAll(settings()), content);
        QVERIFY(claude().installedExecutablePaths().isEmpty());
    }

    void neverWritesWhatItCannotSerialise()
    {
        // JSON has no way to write infinity, so there is no text at all instead of an altered
        // value. The other tests dereference jsonText() because their values can all be written.
        QCOMPARE(HookInstaller::jsonText(JSONValue(JSONValue::Object{{u"x"_qs, JSONValue(INFINITY)}})),
                 std::nullopt);
    }

    void quotesThePaths()
    {
        const QString odd = QStringLiteral("/opt/it's/exe");
        const HookInstaller installer = claude(odd);
        // Inside single quotes a quote has to end the quoting, stand escaped, and start it again,
        // so it's becomes 'it'\''s'. Reading the path back from the file below must undo exactly
        // this.
        QVERIFY(installer.hookCommand().startsWith(u"'/opt/it'\\''s/exe' --pallisor-hook --socket '"_qs));
        QVERIFY(installer.install());
        QCOMPARE(installer.installedExecutablePaths(), QSet<QString>{odd});
        QCOMPARE(installer.status(), Status::installed());
    }

    void unquoteFirstWord_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<std::optional<QString>>("word");
        // A quoted word may contain spaces. In the next row the parts a, quote, b, quote and c
        // join into a'b'c, and the word ends at the first space outside quotes. An unclosed quote
        // gives no word instead of a guess.
        QTest::newRow("quoted") << u"'/a b/exe' --pallisor-hook"_qs << std::optional<QString>(u"/a b/exe"_qs);
        QTest::newRow("two quotes") << u"'a'\\''b'\\''c' x"_qs << std::optional<QString>(u"a'b'c"_qs);
        QTest::newRow("unquoted") << u"  /usr/bin/x --pallisor-hook"_qs
                                  << std::optional<QString>(u"/usr/bin/x"_qs);
        QTest::newRow("unterminated") << u"'/a/b --pallisor-hook"_qs << std::optional<QString>();
        QTest::newRow("blank") << u"   "_qs << std::optional<QString>();
    }
    void unquoteFirstWord()
    {
        QFETCH(QString, command);
        QFETCH(std::optional<QString>, word);
        QCOMPARE(HookInstaller::unquoteFirstWord(command), word);
    }

    void status()
    {
        QVERIFY(claude().install());
        QCOMPARE(claude().status(), Status::installed());
        // Another copy of the executable is not this one.
        QCOMPARE(claude(u"/elsewhere/pallisor-bridge"_qs).status(), Status::outdated());

        JSONValue settingsObject = parsed(settings());
        // This is a copy, so each change has to be put back with set() before the file is written.
        // With one event of the seven missing, the hooks count as outdated, not as uninstalled.
        JSONValue::Object hooks = *settingsObject[u"hooks"_qs]->object();
        hooks.erase(u"Stop"_qs);
        settingsObject.set(u"hooks"_qs, JSONValue(hooks));
        writeAll(settings(), *HookInstaller::jsonText(settingsObject));
        QCOMPARE(claude().status(), Status::outdated());

        // An event list holding anything but groups holds no hook of ours.
        hooks[u"Stop"_qs] = JSONValue(JSONValue::Array{JSONValue(1)});
        settingsObject.set(u"hooks"_qs, JSONValue(hooks));
        writeAll(settings(), *HookInstaller::jsonText(settingsObject));
        QCOMPARE(claude().status(), Status::outdated());
        // Installing keeps the user's odd element in front of the bridge's group, so it still does not count.
        QVERIFY(claude().install());
        // The two elements are the user's number and the bridge's new group.
        QCOMPARE(parsed(settings())[u"hooks"_qs]->operator[](u"Stop"_qs)->array()->size(), 2);
        QCOMPARE(claude().status(), Status::outdated());
    }

    void sharedGroupKeepsTheUsersHook()
    {
        const QString own = command();
        JSONValue shared =
            json(R"({"hooks":{"PermissionRequest":[{"matcher":"Bash","hooks":[)"
                 R"({"type":"command","command":"mine"},{"type":"command","command":"x"}]}]}})");
        JSONValue::Array groupHooks =
            *shared[u"hooks"_qs]->operator[](u"PermissionRequest"_qs)->array()->at(0)[u"hooks"_qs]->array();
        // The command contains the temporary home's path, which is known only at run time, so it
        // replaces the "x" that held its place in the literal.
        groupHooks[1].set(u"command"_qs, JSONValue(own));
        JSONValue group = shared[u"hooks"_qs]->operator[](u"PermissionRequest"_qs)->array()->at(0);
        group.set(u"hooks"_qs, JSONValue(groupHooks));
        const JSONValue settingsObject(JSONValue::Object{
            {u"hooks"_qs, JSONValue(JSONValue::Object{
                              {u"PermissionRequest"_qs, JSONValue(JSONValue::Array{group})},
                              {u"Odd"_qs, JSONValue(JSONValue::Object{{u"keep"_qs, JSONValue(true)}})}})}});
        // Only the bridge's own hook goes. The group stays with its matcher because the user's
        // hook is still in it, and the event that holds an object instead of a list is passed
        // over.
        QCOMPARE(HookInstaller::removingOwnHooks(settingsObject),
                 json(R"({"hooks":{"Odd":{"keep":true},"PermissionRequest":[{"matcher":"Bash","hooks":[)"
                      R"({"type":"command","command":"mine"}]}]}})"));

        // Removal leaves an event that is an object alone; installing replaces it.
        writeAll(settings(), *HookInstaller::jsonText(
                                 json(R"({"hooks":{"Stop":{"not":"a list"},"Other":[{"hooks":[]}]}})")));
        QVERIFY(claude().install());
        const JSONValue after = parsed(settings());
        QVERIFY(after[u"hooks"_qs]->operator[](u"Stop"_qs)->array());
        // A group with no hooks was not emptied by the bridge, so it is kept and not tidied away.
        QCOMPARE(*after[u"hooks"_qs]->operator[](u"Other"_qs), json(R"([{"hooks":[]}])"));
    }

    void backupOfAFileWithOldEntriesLeavesThemOut()
    {
        const HookInstaller old = claude(u"/old/place/pallisor-bridge"_qs);
        QVERIFY(old.install());
        JSONValue withModel = parsed(settings());
        withModel.set(u"model"_qs, JSONValue("opus"));
        writeAll(settings(), *HookInstaller::jsonText(withModel));
        // The installation above found no file and so made no backup. Removing it anyway makes
        // sure that the backup checked below comes from the next installation.
        QFile::remove(backup());

        const auto result = claude().install();
        QCOMPARE(result.value(), std::optional<QString>(backup()));
        // The backup is not a plain copy here: the entries for the old path are taken out first,
        // since restoring them would bring back hooks for an executable in another place.
        QCOMPARE(readAll(backup()), QByteArray("{\n  \"model\" : \"opus\"\n}\n"));
        // The new path replaces the old one and does not join it, or every event would run two
        // hooks.
        QCOMPARE(claude().installedExecutablePaths(), QSet<QString>{exe});
    }

    void symbolicLinkSurvives()
    {
        const QString real = home(u"dotfiles/claude-settings.json"_qs);
        writeAll(real, "{\"model\":\"opus\"}\n");
        QFile::setPermissions(real,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        // The link needs its folder to exist. writeAll() created only the folder of the real file.
        QDir().mkpath(home(u".claude"_qs));
        QVERIFY(QFile::link(real, settings()));

        QVERIFY(claude().install());
        // The change has to land in the file behind the link. Replacing the path itself would
        // leave a plain file there and the user's real file without the hooks.
        QVERIFY(QFileInfo(settings()).isSymLink());
        QCOMPARE(claude().status(), Status::installed());
        QVERIFY(parsed(real)[u"hooks"_qs]);
        QCOMPARE(modeOf(real), 0644);
        // The backup lies beside the link, not beside the real file, but has the content and the
        // mode of the real file.
        QCOMPARE(readAll(backup()), QByteArray("{\"model\":\"opus\"}\n"));
        QCOMPARE(modeOf(backup()), 0644);

        QVERIFY(claude().uninstall());
        QVERIFY(QFileInfo(settings()).isSymLink());
        QCOMPARE(readAll(real), QByteArray("{\"model\":\"opus\"}\n"));
    }

    void commandNamesTheRunningExecutableByItsAbsolutePath()
    {
        const QString running = HookInstaller::runningExecutablePath();
        QVERIFY(QFileInfo(running).isAbsolute());
        // This needs the application object that the main macro at the end creates.
        QCOMPARE(running, QCoreApplication::applicationFilePath());
    }

    void snippetShowsTheEntries()
    {
        // The snippet must be a complete JSON document on its own, with the same entries under its
        // hooks key as hookEntries() returns.
        const JSONValue snippet = *JsonParser::parse(claude().snippet().toUtf8());
        QCOMPARE(*snippet[u"hooks"_qs], claude().hookEntries());
        QVERIFY(claude().snippet().endsWith(u'\n'));
    }
};

QTEST_GUILESS_MAIN(TestHookInstaller)
#include "tst_hookinstaller.moc"
