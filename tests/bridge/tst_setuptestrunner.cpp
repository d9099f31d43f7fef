// The setup test's verdict from the hook helper's run, and the two hook objects it sends.
#include "bridge/SetupTestRunner.h"
#include "tests/support/TestFiles.h"

#include <QtTest>

using Outcome = SetupTestRunner::Outcome;
using Run = SetupTestRunner::Run;
// Qt Test keeps column values in QVariants, so both types must be known to the meta-type system
// before addColumn, QFETCH and the signal spy's value<Outcome>() can use them.
Q_DECLARE_METATYPE(Run)
Q_DECLARE_METATYPE(Outcome)

namespace {

// The expected outcome both for a run that ends badly without a verdict and for an executable that
// can't be started.
const Outcome failed{Outcome::Kind::failed, "The hook helper didn't run."};

// Bytes that are not a JSON object give an empty object, so the checks on its values and size fail
// instead of crashing.
QJsonObject parsed(const QByteArray& bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

} // namespace

class SetupTestRunnerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A Run holds the helper's output, nullopt if it never started, and whether it ended normally.
    // The rows fix the precedence: an allow in the output comes first, then a deny, and only
    // without either does the way the run ended choose between noAnswer and failed.
    void verdict_data()
    {
        QTest::addColumn<Run>("run");
        QTest::addColumn<Outcome>("outcome");
        const QByteArray allow = R"({"hookSpecificOutput":{"decision":{"behavior":"allow"}}})";
        const QByteArray deny = R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":"no"}}})";
        QTest::newRow("could not start") << Run{std::nullopt, false} << failed;
        QTest::newRow("allow") << Run{allow, true} << Outcome{Outcome::Kind::approved, {}};
        QTest::newRow("deny") << Run{deny, true} << Outcome{Outcome::Kind::rejected, {}};
        // The deny stands first in the bytes, so this row fails if the decision simply takes the
        // first verdict it meets.
        QTest::newRow("both: allow first") << Run{deny + allow, true} << Outcome{Outcome::Kind::approved, {}};
        // Exit 0 without a verdict is what a run with no phone, or nobody answering, ends with.
        QTest::newRow("no output") << Run{QByteArray(), true} << Outcome{Outcome::Kind::noAnswer, {}};
        QTest::newRow("other output") << Run{"{}", true} << Outcome{Outcome::Kind::noAnswer, {}};
        // The word must be a quoted JSON value to count; a bare allow in some other output
        // approves nothing.
        QTest::newRow("unquoted word") << Run{"allow", true} << Outcome{Outcome::Kind::noAnswer, {}};
        QTest::newRow("ended abnormally") << Run{QByteArray(), false} << failed;
        // A verdict already printed still holds when the helper ends badly afterwards.
        QTest::newRow("abnormal after a verdict")
            << Run{allow, false} << Outcome{Outcome::Kind::approved, {}};
    }
    void verdict()
    {
        QFETCH(Run, run);
        QTEST(SetupTestRunner::decide(run), "outcome");
    }

    void payloads()
    {
        const QJsonObject request = parsed(SetupTestRunner::permissionRequestPayload());
        QCOMPARE(request.value("session_id").toString(), "pallisor-setup-test");
        QCOMPARE(request.value("transcript_path").toString(), "/dev/null");
        QCOMPARE(request.value("cwd").toString(), "/Pallisor setup test");
        QCOMPARE(request.value("hook_event_name").toString(), "PermissionRequest");
        QCOMPARE(request.value("permission_mode").toString(), "default");
        QCOMPARE(request.value("tool_name").toString(), "Bash");
        const QJsonObject input = request.value("tool_input").toObject();
        QCOMPARE(input.value("command").toString(), "echo \"Pallisor works\"");
        QCOMPARE(input.value("description").toString(), "Setup test. Nothing runs, whatever you press.");
        // The seven keys are exactly those checked above, so a key added to the payload fails
        // here.
        QCOMPARE(request.size(), 7);

        const QJsonObject end = parsed(SetupTestRunner::sessionEndPayload());
        QCOMPARE(end.value("hook_event_name").toString(), "SessionEnd");
        QCOMPARE(end.value("reason").toString(), "other");
        QCOMPARE(end.value("session_id").toString(), "pallisor-setup-test");
        QCOMPARE(end.size(), 6);
    }

    // A real child: a script that reads its input, prints a verdict and names what it was given.
    void runsTheHelperTwiceAndDecidesFromTheFirst()
    {
        QTemporaryDir folder;
        const QString script = folder.filePath("helper");
        // The script appends its input plus a newline to one file and its arguments to another,
        // both beside itself, so two runs leave two lines in each. The line on stderr checks that
        // such noise doesn't disturb the verdict.
        QVERIFY(TestFiles::put(script,
                               "#!/bin/sh\n"
                               "cat >> \"$(dirname \"$0\")/inputs\"; echo >> \"$(dirname \"$0\")/inputs\"\n"
                               "echo \"$@\" >> \"$(dirname \"$0\")/arguments\"\n"
                               "echo oops >&2\n"
                               "printf '{\"behavior\":\"deny\"}'\n"));
        // The script is started as a program, so its owner needs the execute permission.
        QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        SetupTestRunner runner(script, "/run/hook.sock");
        QSignalSpy finished(&runner, &SetupTestRunner::finished);
        runner.start();
        QVERIFY(runner.isRunning());
        runner.start(); // a second press while running starts nothing
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().value<Outcome>(), (Outcome{Outcome::Kind::rejected, {}}));
        QVERIFY(!runner.isRunning());

        QFile inputs(folder.filePath("inputs"));
        QVERIFY(inputs.open(QIODevice::ReadOnly));
        // The newline the script adds after each input separates the two payloads, which works
        // because neither contains a newline. value() gives an empty array if a run is missing, so
        // the comparison fails cleanly.
        const QList<QByteArray> lines = inputs.readAll().split('\n');
        QCOMPARE(lines.value(0), SetupTestRunner::permissionRequestPayload());
        QCOMPARE(lines.value(1), SetupTestRunner::sessionEndPayload());
        QFile arguments(folder.filePath("arguments"));
        QVERIFY(arguments.open(QIODevice::ReadOnly));
        // Comparing the whole file proves exactly two runs: the permission request and the session
        // end, and none from the second start().
        QCOMPARE(arguments.readAll(),
                 "--pallisor-hook --socket /run/hook.sock\n--pallisor-hook --socket /run/hook.sock\n");
    }

    void aMissingExecutableFails()
    {
        SetupTestRunner runner("/nonexistent/pallisor-bridge", "/run/hook.sock");
        QSignalSpy finished(&runner, &SetupTestRunner::finished);
        runner.start();
        // The failure may be signalled inside start() or later from the event loop. Waiting after
        // it had already come would time out, so the count is checked first.
        QVERIFY(finished.size() == 1 || finished.wait(5000));
        QCOMPARE(finished.first().first().value<Outcome>(), failed);
    }
};

QTEST_GUILESS_MAIN(SetupTestRunnerTest)
#include "tst_setuptestrunner.moc"
