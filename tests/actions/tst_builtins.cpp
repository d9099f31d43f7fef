/*
 * Runs the built-in commands against a simulated desktop and compares the text they answer and the
 * state they leave behind. A test sets up a SimDesktop, builds Builtins on it, sends an identifier
 * such as "system.volume:-4" through run(), and flattens the result with text() so that success
 * and failure compare as plain strings. Answers come through callbacks, so the helpers wait on the
 * event loop. The project tests look for marker files in temporary folders, and the git test
 * starts the installed git there.
 */
#include "actions/Builtins.h"
#include "platform/sim/SimDesktop.h"
#include "tests/support/TestFiles.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

// The built-in commands on the simulated desktop, git against real repositories in temporary folders.
class BuiltinsTest : public QObject {
    Q_OBJECT

    static StepResult run(Builtins& builtins, const QString& identifier,
                          std::optional<qint32> pid = std::nullopt)
    {
        // The answer may come inside the call or later from the event loop, and qWaitFor covers
        // both, since it checks the condition and then processes events for up to 10 seconds. A
        // command that stays silent turns into an error value, so the test fails with readable
        // text instead of hanging.
        std::optional<StepResult> answer;
        builtins.run(identifier, pid, [&](StepResult result) { answer = result; });
        if (!QTest::qWaitFor([&] { return answer.has_value(); }, 10000))
            return Unexpected{StepError::failed(QStringLiteral("no answer"))};
        return *answer;
    }
    static Expected<QString, StepError> projectOf(Builtins& builtins, qint32 pid)
    {
        // The optional is wrapped around the Expected so that "not answered yet" stays distinct
        // from "answered with an error", which also ends the wait.
        std::optional<Expected<QString, StepError>> answer;
        builtins.projectDirectory(pid, [&](Expected<QString, StepError> folder) { answer = folder; });
        if (!QTest::qWaitFor([&] { return answer.has_value(); }, 10000))
            return Unexpected{StepError::failed(QStringLiteral("no answer"))};
        return *answer;
    }
    static QString text(const StepResult& result)
    {
        // Three outcomes fold into one string: a success with a message gives the message, a
        // success without one gives "", and a failure gives "error: " and its text. An empty
        // expected answer in the tables therefore means success without a message, not a missing
        // result.
        return result ? result.value().value_or(QString()) : QStringLiteral("error: ") + result.error().text;
    }
    static void makeFile(const QString& path)
    {
        // mkpath creates the missing parents and accepts those that exist, so files sharing
        // folders can be listed in any order. The helper returns void because a failing QVERIFY
        // leaves its function with a plain return.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QVERIFY(TestFiles::put(path, {}));
    }

private Q_SLOTS:
    void volume_data()
    {
        // Levels are fractions from 0 to 1, while steps and answers are in percent: a step of 4 on
        // 0.50 gives 0.54 and the answer "54%".
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<double>("before"); // negative: unreadable
        QTest::addColumn<bool>("mutedBefore");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<double>("after");
        QTest::addColumn<bool>("mutedAfter");
        QTest::newRow("default step") << "system.volume" << 0.50 << false << "54%" << 0.54 << false;
        // 0.98 plus the default step of 4 points would be 1.02, so the result is held at 1.0. The
        // next row does the same at the bottom, where 0.02 less 0.04 ends at 0.
        QTest::newRow("up to the top") << "system.volume" << 0.98 << false << "100%" << 1.0 << false;
        QTest::newRow("down to the floor") << "system.volume:-4" << 0.02 << false << "0%" << 0.0 << false;
        QTest::newRow("down ten") << "system.volume:-10" << 0.50 << false << "40%" << 0.40 << false;
        // The step is read as a decimal number, exponent included: .1e1 is 1, so 0.50 becomes
        // 0.51.
        QTest::newRow("fraction and exponent")
            << "system.volume:.1e1" << 0.50 << false << "51%" << 0.51 << false;
        // A level that can't be read doesn't fail the step. It counts as 0.50, and 10 points more
        // give 0.60.
        QTest::newRow("unreadable starts at half")
            << "system.volume:+10" << -1.0 << false << "60%" << 0.60 << false;
        // Only the direction decides about the mute: going up clears it, while going down changes
        // the level and leaves the sound muted, as the next row shows.
        QTest::newRow("raising unmutes") << "system.volume" << 0.50 << true << "54%" << 0.54 << false;
        QTest::newRow("lowering stays muted") << "system.volume:-4" << 0.50 << true << "46%" << 0.46 << true;
        // Text that isn't a plain finite decimal number is refused whole: words, hexadecimal,
        // surrounding white space, a lone sign, or 1e999, which overflows a double. The level then
        // stays at 0.50. The empty string is the exception in this list: "system.volume:" behaves
        // as if no step were given and goes up by 4, hence the two expectations below.
        for (const char* bad : {"abc", "nan", "inf", "0x10", " 4", "4 ", "4\n", "", "1e999", "+"})
            QTest::newRow(qPrintable(QStringLiteral("refused ") + QString::fromLatin1(bad)))
                << QStringLiteral("system.volume:") + QString::fromLatin1(bad) << 0.50 << false
                << (QString::fromLatin1(bad).isEmpty()
                        ? QStringLiteral("54%")
                        : QStringLiteral("error: Bad volume step “%1”.").arg(QString::fromLatin1(bad)))
                << (QString::fromLatin1(bad).isEmpty() ? 0.54 : 0.50) << false;
    }
    void volume()
    {
        QFETCH(double, before);
        QFETCH(bool, mutedBefore);
        SimDesktop desktop;
        // A negative number in the table stands for no readable level, as a double column can't
        // hold an empty optional.
        desktop.audioSim.level = before < 0 ? std::nullopt : std::optional(before);
        desktop.audioSim.muted = mutedBefore;
        Builtins builtins(desktop);
        QFETCH(QString, identifier);
        QTEST(text(run(builtins, identifier)), "answer");
        QFETCH(double, after);
        // The level is compared with a small tolerance because sums such as 0.50 + 0.04 need not
        // be exact in binary. A level that is still unreadable counts as -1, which is far from the
        // expected values between 0 and 1.
        QVERIFY2(qAbs(desktop.audioSim.level.value_or(-1) - after) < 1e-6 || (before < 0 && after == 0.50),
                 qPrintable(QString::number(desktop.audioSim.level.value_or(-1))));
        QTEST(desktop.audioSim.muted.value_or(false), "mutedAfter");
    }

    void soundFailures_data()
    {
        // The setup column is a key that soundFailures() turns into one change to the simulated
        // output. A new row needs a matching branch there, or it would run against a working
        // device.
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("answer");
        QTest::newRow("no device") << "system.volume"
                                   << "no device"
                                   << "error: No sound output device.";
        // A device that can't be determined gives the same answer as having none, so the user sees
        // one message for both.
        QTest::newRow("device unreadable") << "system.muteToggle"
                                           << "unreadable device"
                                           << "error: No sound output device.";
        QTest::newRow("no volume control") << "system.volume"
                                           << "no volume"
                                           << "error: This sound output has no volume control.";
        QTest::newRow("volume write fails") << "system.volume"
                                            << "write fails"
                                            << "error: Couldn't change the volume.";
        QTest::newRow("can't be muted") << "system.muteToggle"
                                        << "no mute"
                                        << "error: This sound output can't be muted.";
        // Toggling depends on the present state, so an unreadable mute ends the step. This differs
        // from the volume, where an unreadable level is replaced by one half.
        QTest::newRow("mute unreadable") << "system.muteToggle"
                                         << "mute unreadable"
                                         << "error: Couldn't read the mute state.";
        QTest::newRow("mute write fails") << "system.muteToggle"
                                          << "write fails"
                                          << "error: Couldn't change the mute state.";
    }
    void soundFailures()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, setup);
        SimDesktop desktop;
        SimAudioOutput& audio = desktop.audioSim;
        if (setup == QStringLiteral("no device"))
            audio.device = 0;
        else if (setup == QStringLiteral("unreadable device"))
            audio.device = std::nullopt;
        else if (setup == QStringLiteral("no volume"))
            audio.hasVolume = false;
        else if (setup == QStringLiteral("write fails"))
            audio.failWrites = true;
        else if (setup == QStringLiteral("no mute"))
            audio.hasMute = false;
        else if (setup == QStringLiteral("mute unreadable"))
            audio.muted = std::nullopt;
        Builtins builtins(desktop);
        QTEST(text(run(builtins, identifier)), "answer");
        // Without a device the getters answer nullopt rather than 0 or false, so a caller can tell
        // "no sound output" from "silent" and "not muted".
        if (setup == QStringLiteral("no device")) {
            QCOMPARE(builtins.currentVolume(), std::nullopt);
            QCOMPARE(builtins.isMuted(), std::nullopt);
        }
    }

    void muteTogglesBackAndForth()
    {
        SimDesktop desktop;
        Builtins builtins(desktop);
        // The answer names the state after the toggle, not the one before, and isMuted() must
        // agree with it each time.
        QCOMPARE(text(run(builtins, QStringLiteral("system.muteToggle"))), QStringLiteral("Sound muted"));
        QCOMPARE(builtins.isMuted(), std::optional(true));
        QCOMPARE(text(run(builtins, QStringLiteral("system.muteToggle"))), QStringLiteral("Sound on"));
        QCOMPARE(builtins.isMuted(), std::optional(false));
    }

    void names_data()
    {
        // The identifier is a name with an optional argument after a colon. The rows fit a split
        // in which empty parts don't count: "::" has no name left and is refused, while
        // ":system.muteToggle" still finds its command. The refusal quotes the identifier as it
        // was sent, colons included.
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("answer");
        QTest::newRow("unknown") << "foo"
                                 << "error: “foo” isn't available in this bridge version yet.";
        QTest::newRow("empty") << ""
                               << "error: “” isn't available in this bridge version yet.";
        QTest::newRow("only colons") << "::"
                                     << "error: “::” isn't available in this bridge version yet.";
        QTest::newRow("case matters") << "Mac.Lock"
                                      << "error: “Mac.Lock” isn't available in this bridge version yet.";
        // A command that takes no argument ignores one instead of refusing it, so this row locks
        // and succeeds without a message.
        QTest::newRow("lock with an argument") << "mac.lock:x"
                                               << "";
        QTest::newRow("leading colon skipped") << ":system.muteToggle"
                                               << "Sound muted";
        QTest::newRow("screenshot") << "screenshot.annotate"
                                    << "Select an area on this computer.";
        // The simulated desktop starts without players, so this goes out as a media key and
        // succeeds without a message.
        QTest::newRow("play/pause") << "media.playPause"
                                    << "";
    }
    void names()
    {
        QFETCH(QString, identifier);
        SimDesktop desktop;
        Builtins builtins(desktop);
        QTEST(text(run(builtins, identifier)), "answer");
    }

    void lockAndScreenshotGoToTheSession()
    {
        SimDesktop desktop;
        Builtins builtins(desktop);
        run(builtins, QStringLiteral("mac.lock"));
        run(builtins, QStringLiteral("screenshot.annotate"));
        // The counters are compared before the error is set below, so they cover just the two
        // calls that succeed.
        QCOMPARE(desktop.sessionSim.locks, 1);
        QCOMPARE(desktop.sessionSim.screenshots, 1);
        // One session error reaches the user in two wordings: the screenshot command puts its own
        // sentence in front, while the lock command passes the text on unchanged.
        desktop.sessionSim.error = QStringLiteral("no portal");
        QCOMPARE(text(run(builtins, QStringLiteral("screenshot.annotate"))),
                 QStringLiteral("error: Couldn't start a screenshot: no portal"));
        QCOMPARE(text(run(builtins, QStringLiteral("mac.lock"))), QStringLiteral("error: no portal"));
    }

    void playPauseGoesToAPlayerElseTheMediaKey()
    {
        SimDesktop desktop;
        Builtins builtins(desktop);
        // With no player known, the command falls back to pressing the media key, which the
        // simulated keyboard records.
        run(builtins, QStringLiteral("media.playPause"));
        QCOMPARE(desktop.keysSim.mediaKeys, QList<KeyPoster::MediaKey>{KeyPoster::MediaKey::playPause});

        // The second entry is marked as playing, so it is chosen although it isn't first in the
        // list. The toggle stops it, which is why the next call has to choose differently.
        desktop.playersSim.players = {{QStringLiteral("first")}, {QStringLiteral("second"), true}};
        run(builtins, QStringLiteral("media.playPause"));
        QCOMPARE(desktop.playersSim.players[1].toggles, 1); // the playing one
        QCOMPARE(desktop.playersSim.players[0].toggles, 0);
        run(builtins, QStringLiteral("media.playPause"));
        QCOMPARE(desktop.playersSim.players[0].toggles, 1); // none playing now: the first one
        // The count is still 1 from the call before the players were added: a player that takes
        // the command replaces the key press, and the two never both happen here.
        QCOMPARE(desktop.keysSim.mediaKeys.size(), 1);

        // The players are still listed at this point, yet the step answers with the desktop's
        // permission message. The missing grant thus counts even where a player could have taken
        // the command.
        desktop.setTrusted(false);
        QCOMPARE(text(run(builtins, QStringLiteral("media.playPause"))),
                 QStringLiteral("error: ") + desktop.permissionMessage());
        // The kind is checked besides the text because it is what lets a caller tell a missing
        // permission from an ordinary failure.
        QCOMPARE(run(builtins, QStringLiteral("media.playPause")).error().kind,
                 StepError::Kind::needsPermission);
    }

    void projectRoot_data()
    {
        QTest::addColumn<QStringList>("files"); // made below the temporary folder
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("root"); // "" = none
        // Package.swift in repo/app is nearer to the document, but the .git folder further up
        // decides. The search for git therefore has to reach the top before a project file may
        // count.
        QTest::newRow("git wins over a nearer project file")
            << QStringList{"repo/.git/HEAD", "repo/app/Package.swift", "repo/app/src/x.swift"}
            << "repo/app/src/x.swift"
            << "repo";
        // Both repo/app and repo hold a project file here. Going up from src, repo/app is met
        // first and wins.
        QTest::newRow("without git the nearest project file")
            << QStringList{"repo/app/Package.swift", "repo/app/src/x.swift", "repo/Other.xcodeproj/x"}
            << "repo/app/src/x.swift"
            << "repo/app";
        // Here .git is an ordinary file, as git itself writes it in linked worktrees and
        // submodules, so a test for a folder alone would miss these.
        QTest::newRow("a git file counts too") << QStringList{"wt/.git", "wt/a/b.txt"} << "wt/a/b.txt"
                                               << "wt";
        // The path ends with a slash and names an existing folder, so the search has to begin in
        // proj and not in its parent.
        QTest::newRow("a folder path starts at itself") << QStringList{"proj/.git/x"} << "proj/"
                                                        << "proj";
        QTest::newRow("neither") << QStringList{"plain/a/b.txt"} << "plain/a/b.txt"
                                 << "";
    }
    void projectRoot()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, document);
        QFETCH(QString, root);
        QTemporaryDir base;
        for (const QString& file : files)
            makeFile(base.filePath(file));
        const auto found = Builtins::projectRoot(base.filePath(document));
        // The walk doesn't stop at the temporary folder but goes on to the real file system above
        // it. A marker found up there depends on the machine, so the "none" case only demands that
        // nothing inside the temporary folder is returned. Other results are compared after
        // cleanPath, so the expected path is in normalised form.
        if (root.isEmpty())
            QVERIFY(!found || !found->startsWith(base.path()));
        else
            QCOMPARE(found, std::optional(QDir::cleanPath(base.filePath(root))));
    }

    // Another application's document text must never send the walk round in circles.
    void relativeOrOddPathsAreNotWalked()
    {
        QCOMPARE(Builtins::projectRoot(QStringLiteral("foo/bar")), std::nullopt);
        QCOMPARE(Builtins::projectRoot(QString()), std::nullopt);
        QCOMPARE(Builtins::projectRoot(QStringLiteral("/")), std::nullopt);
        // The ".." parts here climb further than the root, so taking them one by one would never
        // arrive at a sensible parent. The answer must be nullopt, just as for a relative or an
        // empty path.
        QCOMPARE(Builtins::projectRoot(QStringLiteral("//x/../../..")), std::nullopt);
    }

    void projectDirectoryFromTheFocusedDocumentThenTheConfiguration()
    {
        QTemporaryDir base;
        makeFile(base.filePath(QStringLiteral("repo/.git/HEAD")));
        makeFile(base.filePath(QStringLiteral("repo/src/main.cpp")));
        SimDesktop desktop;
        // Process 77 has a focused window whose document is a file URL. The command has to turn it
        // into a local path and then climb from repo/src/main.cpp to repo, where .git lies.
        desktop.accessibilitySim.setFocusedWindow(
            77, QStringLiteral("main.cpp"),
            QUrl::fromLocalFile(base.filePath(QStringLiteral("repo/src/main.cpp"))).toString());
        Builtins builtins(desktop);
        QCOMPARE(projectOf(builtins, 77).value(), base.filePath(QStringLiteral("repo")));
        // The answer shows only the last part of the folder, "repo", while the terminal is opened
        // with the full path, so both are checked.
        QCOMPARE(text(run(builtins, QStringLiteral("dev.terminalInProject"), 77)), QStringLiteral("repo"));
        QCOMPARE(desktop.workspaceSim.openedTerminals, QList<QString>{base.filePath(QStringLiteral("repo"))});

        // Process 78 has no window set and no default folder is configured yet, so both sources
        // are empty and the user is told about each of them.
        const auto none = projectOf(builtins, 78);
        QCOMPARE(none.error().text,
                 QStringLiteral(
                     "Open a project in your editor first, or set devProjectDirectory in config.json."));
        // This folder is never created, so the configured path is handed back as it stands,
        // without a check that it exists.
        builtins.defaultProjectDirectory = base.filePath(QStringLiteral("elsewhere"));
        QCOMPARE(projectOf(builtins, 78).value(), base.filePath(QStringLiteral("elsewhere")));
        // The window of process 77 still has its document, but without the accessibility grant it
        // isn't used and the configured folder answers instead.
        desktop.accessibilitySim.trusted = false;
        QCOMPARE(projectOf(builtins, 77).value(), base.filePath(QStringLiteral("elsewhere")));
        desktop.accessibilitySim.setFocusedWindow(79, QStringLiteral("x"),
                                                  QStringLiteral("file:relative/path"));
        // The grant is back before the last check, so the fallback for process 79 is due to its
        // relative file URL and not to the missing permission.
        desktop.accessibilitySim.trusted = true;
        QCOMPARE(projectOf(builtins, 79).value(), base.filePath(QStringLiteral("elsewhere")));
    }

    void terminalThatIsMissingOrNeverAnswers()
    {
        SimDesktop desktop;
        Builtins builtins(desktop);
        // No process is passed in this test, so the configured folder is the one used. The
        // simulated workspace opens nothing, and the path need not exist.
        builtins.defaultProjectDirectory = QStringLiteral("/srv/project");
        desktop.workspaceSim.terminalInstalled = false;
        QCOMPARE(text(run(builtins, QStringLiteral("dev.terminalInProject"))),
                 QStringLiteral("error: No terminal is installed."));
        desktop.workspaceSim.terminalInstalled = true;
        // The workspace now never reports whether the terminal opened. After the shortened wait of
        // 50 ms the step counts as done and answers with the folder name, well before the 10
        // seconds of run() are over.
        desktop.workspaceSim.openAnswer = SimWorkspace::Answer::never;
        builtins.setOpeningWait(50ms);
        QCOMPARE(text(run(builtins, QStringLiteral("dev.terminalInProject"))), QStringLiteral("project"));
    }

    void gitStatusOfARealRepository()
    {
        if (!QFile::exists(Builtins::gitPath))
            QSKIP("git is not installed");
        QTemporaryDir base;
        const QString repo = base.filePath(QStringLiteral("repo"));
        QDir().mkpath(repo);
        // The branch is named explicitly, since the default name depends on the git configuration
        // of the machine and appears in the expected answers. execute() returns the exit code, or
        // a negative number when git can't start or crashes.
        QCOMPARE(QProcess::execute(Builtins::gitPath,
                                   {QStringLiteral("-C"), repo, QStringLiteral("init"), QStringLiteral("-q"),
                                    QStringLiteral("-b"), QStringLiteral("main")}),
                 0);
        SimDesktop desktop;
        Builtins builtins(desktop);
        builtins.defaultProjectDirectory = repo;
        QCOMPARE(text(run(builtins, QStringLiteral("dev.gitStatus"))),
                 QStringLiteral("No commits yet on main · clean"));
        // Neither file is added to the index, so untracked files count as changed: two files give
        // "2 changed".
        makeFile(repo + QStringLiteral("/a.txt"));
        makeFile(repo + QStringLiteral("/b.txt"));
        QCOMPARE(text(run(builtins, QStringLiteral("dev.gitStatus"))),
                 QStringLiteral("No commits yet on main · 2 changed"));
        // The parent of the repository isn't one itself, so git fails and its own message becomes
        // the error. Only the beginning is compared because git continues the sentence. The
        // temporary folder must not lie inside another repository.
        builtins.defaultProjectDirectory = base.path();
        QVERIFY(text(run(builtins, QStringLiteral("dev.gitStatus")))
                    .startsWith(QStringLiteral("error: fatal: not a git repository")));
        // The redirect sends the start to a program that doesn't exist, while the error still
        // names the path the command asked for.
        desktop.processesSim.redirect.insert(Builtins::gitPath, QStringLiteral("/no/git/here"));
        QCOMPARE(text(run(builtins, QStringLiteral("dev.gitStatus"))),
                 QStringLiteral("error: Couldn't run /usr/bin/git: No such file or directory"));
    }

    void summaries_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("summary");
        QTest::newRow("changes") << "## main...origin/main\n M a\n?? b\n"
                                 << "main...origin/main · 2 changed";
        QTest::newRow("clean") << "## main\n"
                               << "main · clean";
        // Empty output has no first line to name a branch, so a question mark takes its place.
        QTest::newRow("nothing") << ""
                                 << "? · clean";
        // A first line without the marker is used as it is, and the empty line after it isn't
        // counted as a change.
        QTest::newRow("no branch marker") << "odd\n\n"
                                          << "odd · clean";
    }
    void summaries()
    {
        QFETCH(QString, output);
        QTEST(Builtins::summarizeGitStatus(output), "summary");
    }
};

// The waits need an event loop but no windows, so a QCoreApplication is enough and the test runs
// without a display.
QTEST_GUILESS_MAIN(BuiltinsTest)
#include "tst_builtins.moc"
