/*
 * Starts shell scripts and small programs through SystemProcessRunner and checks what comes back.
 * run() answers later through a callback, which the tests turn into a plain return value by
 * spinning the event loop; launch() returns at once with a start error or nothing, so its effects
 * are watched through files the child writes. Timings are chosen so that the child's sleep, the
 * deadline and the helper's waiting time fall clearly apart; change one and the others need
 * checking.
 */
#include "base/SystemProcessRunner.h"
#include "tests/support/TestFiles.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

using namespace std::chrono_literals;

// Runs real children of /bin/sh: the runner's answers, its deadline handling and its pipes.
class ProcessRunnerTest : public QObject {
    Q_OBJECT

    struct Outcome {
        // Counted instead of flagged, so that a test can demand exactly one answer.
        int calls = 0;
        // An answer fills one of these two: a child that ran has a result, even with a failing
        // status, and a program that could not start has just the reason.
        std::optional<ProcessRunner::Result> result;
        std::optional<QString> startError;
    };

    // Waits for the first answer with the event loop running, then a little longer. Without an
    // answer in waitMs it returns an Outcome with zero calls and both optionals empty, so check
    // one of them before reading the result. A timeout under test has to stay well below waitMs.
    static Outcome runAndWait(ProcessRunner& runner, const QString& program, const QStringList& arguments,
                              ProcessRunner::Options options, int waitMs = 5000)
    {
        // Shared with the callback, because an answer may arrive after the waiting has given up,
        // when a local variable would be gone.
        auto outcome = std::make_shared<Outcome>();
        runner.run(program, arguments, options, [outcome](Expected<ProcessRunner::Result, QString> answer) {
            ++outcome->calls;
            if (answer)
                outcome->result = answer.value();
            else
                outcome->startError = answer.error();
        });
        (void)QTest::qWaitFor([&] { return outcome->calls > 0; }, waitMs);
        // A late second answer would show up here.
        QTest::qWait(50);
        return *outcome;
    }

private Q_SLOTS:
    void answersWithStatusAndOutputs_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        // Standard output comes back untouched, spaces and newline included; the next row shows
        // that standard error is trimmed.
        QTest::newRow("success") << "printf ' a \\n'" << 0 << " a \n"
                                 << "";
        QTest::newRow("failure with stderr trimmed")
            << "printf '  No such shortcut\\n' >&2; exit 1" << 1 << ""
            << "No such shortcut";
        // Octal 377 is the byte 0xff, never valid in UTF-8; it becomes U+FFFD, the bytes ef bf bd.
        // The expected literal is split because "\xBDb" would be read as one longer hex escape.
        QTest::newRow("invalid UTF-8 replaced") << "printf 'a\\377b'" << 0
                                                << QString::fromUtf8("a\xEF\xBF\xBD"
                                                                     "b")
                                                << "";
        // cat ends as soon as its input does. With an input left open it would wait, and "done"
        // would not be printed.
        QTest::newRow("stdin is empty") << "cat; echo done" << 0 << "done\n"
                                        << "";
    }
    void answersWithStatusAndOutputs()
    {
        QFETCH(QString, script);
        SystemProcessRunner runner;
        const Outcome outcome =
            runAndWait(runner, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, {});
        QCOMPARE(outcome.calls, 1);
        QVERIFY(outcome.result);
        QTEST(outcome.result->status, "status");
        QTEST(outcome.result->standardOutput, "out");
        QTEST(outcome.result->standardError, "err");
        QVERIFY(!outcome.result->timedOut);
    }

    void startFailureGivesTheSystemsReason_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("reason");
        // The reasons are the system's messages for ENOENT and EACCES, compared word for word.
        QTest::newRow("missing") << "/usr/bin/no-such-program-here"
                                 << "No such file or directory";
        QTest::newRow("not executable") << "plain-file"
                                        << "Permission denied";
    }
    void startFailureGivesTheSystemsReason()
    {
        QFETCH(QString, program);
        QTemporaryDir folder;
        // A name without a leading slash stands for a file the test makes in its own folder.
        if (!program.startsWith(QLatin1Char('/'))) {
            program = folder.filePath(program);
            QVERIFY(TestFiles::put(program, "#!/bin/sh\n"));
            // No execute bit for anyone, so the start is refused even when the tests run as root.
            QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner));
        }
        SystemProcessRunner runner;
        const Outcome outcome = runAndWait(runner, program, {}, {});
        QCOMPARE(outcome.calls, 1);
        QTEST(outcome.startError.value_or(QString()), "reason");
        // launch() has no callback, so the same reason must come as its return value.
        QCOMPARE(runner.launch(program, {}), std::optional<QString>(outcome.startError));
    }

    void workingDirectoryIsUsed()
    {
        QTemporaryDir folder;
        SystemProcessRunner runner;
        ProcessRunner::Options options;
        options.workingDirectory = folder.path();
        const Outcome outcome = runAndWait(runner, QStringLiteral("/bin/pwd"), {}, options);
        // pwd prints the real path, while the temporary folder may be reached through a symbolic
        // link; the canonical path makes the two comparable.
        QCOMPARE(outcome.result->standardOutput.trimmed(), QDir(folder.path()).canonicalPath());
    }

    // More than a pipe holds: read while the child runs, never a stall until the deadline.
    void largeOutputDoesNotStall()
    {
        SystemProcessRunner runner;
        ProcessRunner::Options options;
        // Shorter than the helper's five seconds, so a stall shows as timedOut and not as a
        // missing answer.
        options.timeout = 3s;
        // 300000 and 200000 bytes are both well over the 64 KiB a Linux pipe holds by default. A
        // child blocks on a full pipe, so a runner that drained one stream and neglected the other
        // would hang too.
        const Outcome outcome = runAndWait(
            runner, QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"),
             QStringLiteral("head -c 300000 /dev/zero | tr '\\0' x; head -c 200000 /dev/zero >&2")},
            options);
        QCOMPARE(outcome.result->status, 0);
        QVERIFY(!outcome.result->timedOut);
        QCOMPARE(outcome.result->standardOutput.size(), 300000);
    }

    void deadlineEndsTheWholeGroup_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("status");
        // The child's grandchild keeps the pipes open; it dies with the group.
        QTest::newRow("TERM") << "sleep 30 & echo started; wait" << SIGTERM;
        // An ignored signal stays ignored in the programs the shell starts, so TERM stops neither
        // the loop nor its sleep, and KILL has to.
        QTest::newRow("TERM ignored, then KILL")
            << "trap '' TERM; echo started; while :; do sleep 0.05; done" << SIGKILL;
    }
    void deadlineEndsTheWholeGroup()
    {
        QFETCH(QString, script);
        // The grace between TERM and KILL. With the 300 ms deadline, the stubborn script ends
        // after about half a second, far inside the helper's wait.
        SystemProcessRunner runner(200ms);
        ProcessRunner::Options options;
        options.timeout = 300ms;
        const Outcome outcome =
            runAndWait(runner, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, options);
        QCOMPARE(outcome.calls, 1);
        QVERIFY(outcome.result->timedOut);
        // For a child ended by a signal, the status is the signal's number.
        QTEST(outcome.result->status, "status");
        // What was printed before the deadline is kept in the answer.
        QCOMPARE(outcome.result->standardOutput, QStringLiteral("started\n"));
    }

    void leaveRunningAnswersAtTheDeadline()
    {
        QTemporaryDir folder;
        const QString marker = folder.filePath(QStringLiteral("finished"));
        SystemProcessRunner runner;
        ProcessRunner::Options options;
        options.timeout = 100ms;
        options.atDeadline = ProcessRunner::AtDeadline::leaveRunning;
        // The answer is due at 100 ms and the helper lingers 50 ms more, while the script touches
        // the marker after 400 ms. That gap is what lets the next checks see the file first
        // absent, then present.
        const Outcome outcome =
            runAndWait(runner, QStringLiteral("/bin/sh"),
                       {QStringLiteral("-c"), QStringLiteral("sleep 0.4; touch '%1'").arg(marker)}, options);
        QCOMPARE(outcome.calls, 1);
        QVERIFY(outcome.result->timedOut);
        QVERIFY(!QFile::exists(marker));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 3000); // it was left to finish
    }

    void launchDoesNotWait()
    {
        QTemporaryDir folder;
        const QString marker = folder.filePath(QStringLiteral("launched"));
        SystemProcessRunner runner;
        QCOMPARE(runner.launch(QStringLiteral("/bin/sh"),
                               {QStringLiteral("-c"), QStringLiteral("sleep 0.1; pwd > '%1'").arg(marker)},
                               folder.path()),
                 std::nullopt);
        // The script sleeps before writing, so a file already here would mean that launch() had
        // waited for the child.
        QVERIFY(!QFile::exists(marker));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 3000);
    }

    void aLaunchedChildGetsTheLaunchVariables()
    {
        // Asked for at each launch (a token is good for one); set over the inherited value; run() adds none.
        qputenv("PALLISOR_TEST_TOKEN", "inherited");
        int asked = 0;
        // The count goes into the token, so the child's output tells which call supplied it:
        // "token-1" is the first.
        SystemProcessRunner runner(SystemProcessRunner::defaultGrace, [&asked] {
            ++asked;
            return ProcessRunner::Variables{{"PALLISOR_TEST_TOKEN", "token-" + QByteArray::number(asked)},
                                            {"PALLISOR_TEST_OTHER", "b c"}};
        });
        QTemporaryDir folder;
        const QString seen = folder.filePath(QStringLiteral("seen"));
        // The text is written under another name and then renamed, so that once the awaited file
        // exists it is complete. HOME is printed to show that the launch variables are added to
        // the inherited ones and do not replace them.
        const QString print = QStringLiteral(
            "echo \"$PALLISOR_TEST_TOKEN/$PALLISOR_TEST_OTHER/$HOME\" > '%1.part' && mv '%1.part' '%1'");
        QCOMPARE(runner.launch(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), print.arg(seen)}),
                 std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(seen), 3000);
        QFile file(seen);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), "token-1/b c/" + qgetenv("HOME") + "\n");
        QCOMPARE(asked, 1);
        // The same runner, but through run(): the child sees the inherited value, and the supplier
        // is not asked again.
        const Outcome outcome =
            runAndWait(runner, QStringLiteral("/bin/sh"),
                       {QStringLiteral("-c"), QStringLiteral("echo $PALLISOR_TEST_TOKEN")}, {});
        QCOMPARE(outcome.result->standardOutput, QStringLiteral("inherited\n"));
        QCOMPARE(asked, 1);
        qunsetenv("PALLISOR_TEST_TOKEN");
    }

    void childrenInheritNoDescriptor()
    {
        // A pipe opened without close-on-exec, as a library might: no child sees either end.
        int ends[2];
        QVERIFY(::pipe(ends) == 0);
        const QString listing = QStringLiteral("ls /proc/self/fd/ | sort -n | tr '\\n' ' '");
        SystemProcessRunner runner;
        const Outcome outcome =
            runAndWait(runner, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), listing}, {});
        QVERIFY(outcome.result);
        QTemporaryDir folder;
        const QString seen = folder.filePath(QStringLiteral("seen"));
        QCOMPARE(
            runner.launch(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), listing + " > '" + seen + "'"}),
            std::nullopt);
        // The shell creates the file empty before the listing is written, so existence alone would
        // be too early a sign.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(seen).size() > 0, 3000);
        QFile detached(seen);
        QVERIFY(detached.open(QIODevice::ReadOnly));
        ::close(ends[0]);
        ::close(ends[1]);
        // The shell's own listing: the three standard ones and the one ls opens to read the folder.
        for (const QString& fds : {outcome.result->standardOutput, QString::fromUtf8(detached.readAll())}) {
            // Both pipe ends are closed by now; just their numbers are compared with the listing.
            const QStringList open = fds.split(u' ', Qt::SkipEmptyParts);
            QVERIFY2(!open.contains(QString::number(ends[0])) && !open.contains(QString::number(ends[1])),
                     qPrintable(fds));
            QVERIFY2(open.size() <= 4, qPrintable(fds));
        }
    }

    void findsProgramsOnPath()
    {
        QCOMPARE(ProcessRunner::findOnPath(QStringLiteral("sh")).has_value(), true);
        QCOMPARE(ProcessRunner::findOnPath(QStringLiteral("no-such-program-here")), std::nullopt);
    }
};

// The runner's answers are awaited in an event loop, which needs the QCoreApplication this main()
// creates.
QTEST_GUILESS_MAIN(ProcessRunnerTest)
#include "tst_processrunner.moc"
