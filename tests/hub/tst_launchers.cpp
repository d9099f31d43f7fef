/*
 * Runs TaskLauncher and CodexLauncher against small shell scripts that record their arguments,
 * folder, PATH and input, and compares those records with what was asked for. TaskLauncher hands
 * its script to a callback that plays the terminal, so each test decides whether the script runs
 * and then looks at what is left in the dispatch folder. The Codex tests build the environment by
 * hand, so the search for the binary starts in folders the test made. Where a launch goes on after
 * the call returns, the test pumps events until a record or exit code appears before it compares.
 */
#include "HubFixture.h"
#include "agents/hub/CodexLauncher.h"
#include "agents/hub/TaskLauncher.h"

#include "tests/support/TestFiles.h"

#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace HubTest;
using TestFiles::contents;
using TestFiles::modeOf;

namespace {

// QVERIFY returns only from this helper: a failed write marks the test as failed, but the caller
// runs on. Without permissions the file keeps the mode that put gave it.
void writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions = {})
{
    QVERIFY(TestFiles::put(path, bytes));
    if (permissions)
        QVERIFY(QFile::setPermissions(path, permissions));
}

// Mode 0700. It also serves as the private mode of a folder, where the execute bit is what lets
// the owner enter.
const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// A stand-in for an agent's program that writes down how it was started.
QByteArray recorder(const QString& record)
{
    // Each argument ends in a NUL, so one that holds line feeds stays whole. The record's path
    // stands in single quotes and must not contain one itself. The input is recorded last, which
    // makes the .stdin file the sign that the other three are written.
    return "#!/bin/sh\n"
           "printf '%s\\0' \"$@\" > '" +
           record.toUtf8() +
           ".argv'\n"
           "pwd > '" +
           record.toUtf8() +
           ".cwd'\n"
           "printf '%s' \"$PATH\" > '" +
           record.toUtf8() +
           ".path'\n"
           "cat > '" +
           record.toUtf8() + ".stdin'\n";
}

QStringList argv(const QString& record)
{
    QStringList list = QString::fromUtf8(contents(record + ".argv")).split(QChar(0));
    // The NUL after the last argument leaves an empty piece: "a\0b\0" splits into "a", "b" and "".
    // A start with no arguments reads as one empty string, since printf then still prints one NUL.
    list.removeLast();
    return list;
}

QString text(const QString& path)
{
    return QString::fromUtf8(contents(path));
}

} // namespace

// The two launchers against stand-ins of the agents' programs: the terminal script really runs (under a
// login bash, as a terminal would run it), Codex's tool really starts.
class TestLaunchers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void scriptLines_data()
    {
        QTest::addColumn<std::optional<QString>>("resume");
        QTest::addColumn<QString>("last");
        // The "--" ends the options, so a prompt that starts with a dash is still taken as text.
        QTest::newRow("new conversation") << std::optional<QString>() << R"(exec claude -- "$prompt")";
        QTest::newRow("resumed") << std::optional<QString>("abc-1")
                                 << R"(exec claude --resume 'abc-1' -- "$prompt")";
    }
    void scriptLines()
    {
        QFETCH(std::optional<QString>, resume);
        QFETCH(QString, last);
        const QString script = TaskLauncher::script("/home/u/Bob's", "/r/P.txt", "/r/P.command", resume);
        // A quote in a path closes the quoting, adds an escaped quote and opens it again: Bob's
        // becomes 'Bob'\''s'. The prompt must be read before its file is removed, and the removal
        // must come before exec, which replaces the shell. The empty last entry comes from the
        // script's final line feed.
        QCOMPARE(
            script.split('\n'),
            QStringList({"#!/bin/bash -l",
                         R"(cd -- '/home/u/Bob'\''s' || { rm -f -- '/r/P.txt' '/r/P.command'; exit 1; })",
                         R"x(prompt="$(cat -- '/r/P.txt')")x", "rm -f -- '/r/P.txt' '/r/P.command'", "clear",
                         last, ""}));
    }

    // The script as a terminal runs it: hostile paths and texts arrive as they were, and nothing is left.
    void theScriptRunsClaudeWithTheTextIntact_data()
    {
        QTest::addColumn<std::optional<QString>>("resume");
        QTest::newRow("new") << std::optional<QString>();
        QTest::newRow("resume") << std::optional<QString>("8d3c-Session_1");
    }
    void theScriptRunsClaudeWithTheTextIntact()
    {
        QFETCH(std::optional<QString>, resume);
        QTemporaryDir dir;
        const QString bin = dir.filePath("bin");
        const QString home = dir.filePath("home");
        const QString folder = dir.filePath("dispatch");
        QVERIFY(QDir().mkpath(bin) && QDir().mkpath(home));
        const QString project = dir.filePath("Bob's \"$HOME\" `id` $(x) proj");
        QVERIFY(QDir().mkpath(project));
        const QString record = dir.filePath("claude");
        writeFile(bin + "/claude", recorder(record), executable);
        // The user's login profile is what puts claude on PATH for the login shell.
        writeFile(home + "/.bash_profile", "PATH='" + bin.toUtf8() + "':\"$PATH\"\n");
        // Starts like an option and holds quotes, substitutions and a line feed in the middle. It
        // has no line feed at the end, because the script reads it with $(...), which strips
        // those.
        const QString prompt = "-p 'now' \"q\" $(touch /tmp/pwned) `id` $HOME \\n ünï\nsecond line";

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home);
        QObject terminals; // a terminal still running when the test ends goes with it
        TaskLauncher launcher(folder, [&](const QString& program, const QStringList& arguments) {
            // The terminal's part: run what it was given, as an argument vector.
            if (program != "x-terminal-emulator" || arguments.size() != 2 || arguments[0] != "-e")
                return false;
            auto* terminal = new QProcess(&terminals);
            terminal->setProcessEnvironment(environment);
            // The script's path is itself the program here, so the launcher must have made the
            // file executable and its first line picks the login bash.
            terminal->start(arguments[1], {});
            QObject::connect(terminal, &QProcess::finished, terminal, &QObject::deleteLater);
            return terminal->waitForStarted();
        });
        QVERIFY(launcher.launch(project, prompt, resume));
        // The recorder opens this file last, so the argument and folder records are complete once
        // it exists.
        QVERIFY(pumpUntil([&] { return QFile::exists(record + ".stdin"); }));
        turns(50);
        QStringList expected{"--", prompt};
        if (resume)
            expected = QStringList{"--resume", *resume} + expected;
        QCOMPARE(argv(record), expected);
        QCOMPARE(text(record + ".cwd").trimmed(), project);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
        // The test never made this folder: the launcher did, and with access for its owner alone.
        QCOMPARE(modeOf(folder) & 0777, 0700);
    }

    // The launch counts as a success because the terminal started; the failure comes later, inside
    // the script, which must then remove both files itself. QProcess::execute waits for bash to
    // end, so no events need pumping.
    void aMissingFolderLeavesNothingBehind()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("dispatch");
        bool ran = false;
        TaskLauncher launcher(folder, [&](const QString&, const QStringList& arguments) {
            QProcess::execute("/bin/bash", {arguments[1]}); // exits at its failed cd
            ran = true;
            return true;
        });
        QVERIFY(launcher.launch(dir.filePath("gone"), "x", std::nullopt));
        QVERIFY(ran);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
    }

    void aFolderNotPrivatelyOursIsRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("open to others") << "0755";
        QTest::newRow("a link to a private folder") << "link";
    }
    void aFolderNotPrivatelyOursIsRefused()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString folder = dir.filePath("dispatch");
        if (kind == "link") {
            QVERIFY(QDir().mkdir(dir.filePath("real")));
            // The target is as private as the launcher could ask for, which leaves the link as the
            // only ground for refusal.
            QVERIFY(QFile::setPermissions(dir.filePath("real"), executable | QFile::ReadUser));
            QVERIFY(QFile::link(dir.filePath("real"), folder));
        } else {
            QVERIFY(QDir().mkdir(folder));
            // Set with chmod because the mode mkdir gives depends on the umask.
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        }
        bool started = false;
        // Would report success if it were reached, so a false result can only come from the
        // launcher's own check of the folder.
        TaskLauncher launcher(folder, [&](const QString&, const QStringList&) { return started = true; });
        QVERIFY(!launcher.launch(dir.path(), "x", std::nullopt));
        QVERIFY(!started);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
    }

    // The script never runs in this case, so removing the files falls to the launcher.
    void aTerminalThatDoesNotStartLeavesNothingBehind()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("dispatch");
        TaskLauncher launcher(folder, [](const QString&, const QStringList&) { return false; });
        QVERIFY(!launcher.launch(dir.path(), "x", std::nullopt));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
    }

    void codexResumesWithThePromptOnItsInput()
    {
        QTemporaryDir dir;
        const QString bin = dir.filePath("bin");
        const QString early = dir.filePath("early");
        QVERIFY(QDir().mkpath(bin) && QDir().mkpath(early));
        const QString record = dir.filePath("codex");
        // $$ is the script's own shell, so the list shows what codex was started with. The exit
        // code 1 lets the test tell a passed-on code from a plain 0.
        writeFile(bin + "/codex",
                  recorder(record) + "ls /proc/$$/fd > '" + record.toUtf8() + ".fds'\nexit 1\n", executable);
        writeFile(early + "/codex", "#!/bin/sh\nexit 0\n", QFile::ReadOwner); // not executable: skipped
        QProcessEnvironment environment;
        environment.insert("HOME", dir.filePath("nohome"));
        environment.insert("PATH", early + ":" + bin + ":/usr/bin:/bin");
        CodexLauncher launcher(environment);
        QCOMPARE(launcher.findBinary(), std::optional<QString>(bin + "/codex"));

        // A pipe the bridge holds without close-on-exec, as a library might: codex inherits neither end.
        int ends[2];
        QVERIFY(::pipe(ends) == 0);
        std::optional<int> status;
        const QString work = dir.filePath("work");
        QVERIFY(QDir().mkpath(work));
        QCOMPARE(launcher.resume("019a-c0de", "naïve prompt\n", work, [&](int code) { status = code; }),
                 std::optional<CodexLauncher::Failure>());
        QVERIFY(pumpUntil([&] { return status.has_value(); }));
        QCOMPARE(*status, 1);
        ::close(ends[0]);
        ::close(ends[1]);
        // Closing the ends leaves their numbers in the array, so they can still be looked up in
        // the list.
        const QStringList fds = text(record + ".fds").split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(!fds.contains(QString::number(ends[0])) && !fds.contains(QString::number(ends[1])),
                 qPrintable(fds.join(u' ')));
        // The prompt is not among the arguments: "-" stands in its place and the text arrives on
        // standard input.
        QCOMPARE(argv(record), QStringList({"exec", "resume", "--skip-git-repo-check", "019a-c0de", "-"}));
        QCOMPARE(text(record + ".stdin"), QStringLiteral("naïve prompt\n"));
        QCOMPARE(text(record + ".cwd").trimmed(), work);
        // The fixed folders go in front and the given PATH follows unchanged, so /usr/bin and /bin
        // appear twice.
        QCOMPARE(text(record + ".path"),
                 "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:" + early + ":" + bin + ":/usr/bin:/bin");
    }

    void codexFailures()
    {
        QTemporaryDir dir;
        QProcessEnvironment environment;
        environment.insert("HOME", dir.filePath("nohome"));
        environment.insert("PATH", dir.path());
        CodexLauncher none(environment);
        bool exited = false;
        if (!none.findBinary()) // a machine with codex installed system-wide still finds it
            QCOMPARE(none.resume("s", "p", dir.path(), [&](int) { exited = true; }),
                     std::optional(CodexLauncher::Failure::notInstalled));
        // The folder on PATH now holds a codex, so the missing working folder is what makes this
        // start fail.
        writeFile(dir.filePath("codex"), "#!/bin/sh\nexit 0\n", executable);
        CodexLauncher found(environment);
        QCOMPARE(found.resume("s", "p", dir.filePath("missing"), [&](int) { exited = true; }),
                 std::optional(CodexLauncher::Failure::launch));
        turns(50);
        // A start that fails is reported by the return value alone; the exit callback must stay
        // silent even after further event turns.
        QVERIFY(!exited);
        // Without a PATH the result must not end in a colon, since an empty entry means the
        // current folder.
        QProcessEnvironment bare;
        QCOMPARE(CodexLauncher(bare).toolPath(),
                 QStringLiteral("/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin"));
    }
};

QTEST_GUILESS_MAIN(TestLaunchers)
#include "tst_launchers.moc"
