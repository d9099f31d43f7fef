// The real executable in hook mode, run as a process against a test listener.

#include "HookTestSupport.h"
#include "TestListener.h"
#include "agents/hub/HookSocketServer.h"
#include "base/JsonParser.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace HookTest;

namespace {

// Checks the executable's hook mode from outside: a test starts it as a child process, feeds it an
// event as JSON on standard input and compares its output, its exit status and the line that
// reached a Unix socket. Hook owns the child process, runHook is the short form for input sent
// whole and then closed, and HookRun carries the result back to the checks. The listener usually
// lives in the test process, so waiting has to keep the event loop turning or the hook would get
// no answer. For the same reason a listener is made before the hook is started. Two tests fork
// instead, to get a listener under another user or a process tree with its own terminal.
const QByteArray permissionRequest =
    R"({"session_id":"abcdefghij","hook_event_name":"PermissionRequest","cwd":"/work/proj","tool_name":"Bash",)"
    R"("tool_input":{"command":"ls /tmp","description":"List"},"permission_mode":"default"})";

// The defaults describe a failed run, so a result that was not filled in cannot pass for a clean
// exit with status 0.
struct HookRun {
    bool finished = false;
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QByteArray out;
    QByteArray err;
    qint64 elapsedMs = 0;
};

// One hook process; the loop runs while it does, so a listener in this process can answer it.
class Hook {
public:
    // The clock starts right after the launch, so elapsedMs includes the start of the process and
    // the time the test takes to write the input.
    explicit Hook(QStringList arguments, QProcessEnvironment environment = cleanEnvironment(),
                  QString program = executable())
    {
        m_process.setProcessEnvironment(environment);
        m_process.start(program, arguments);
        m_timer.start();
    }
    // With closeInput false the hook sees no end of input, so it has to recognise by itself that
    // the event is complete. After a call that closes the channel nothing more can be sent.
    void send(const QByteArray& input, bool closeInput = true)
    {
        m_process.write(input);
        if (closeInput)
            m_process.closeWriteChannel();
    }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    // Runs the loop until the process ends or the time is up. A process that overstays is killed
    // and reaped, while finished stays false so that the caller's check fails instead of the test
    // hanging.
    HookRun wait(int timeoutMs = 5000)
    {
        HookRun run;
        // waitForFinished returns false for a process that has already ended, which happens when
        // the loop itself noticed the exit. The state check covers that case.
        run.finished = pumpUntil([&] { return m_process.waitForFinished(0) || !running(); }, timeoutMs);
        // Taken before a possible kill, so the time does not include the clean-up.
        run.elapsedMs = m_timer.elapsed();
        if (!run.finished) {
            m_process.kill();
            m_process.waitForFinished();
        }
        run.exitCode = m_process.exitCode();
        run.exitStatus = m_process.exitStatus();
        run.out = m_process.readAllStandardOutput();
        run.err = m_process.readAllStandardError();
        return run;
    }

private:
    QProcess m_process;
    QElapsedTimer m_timer;
};

// Blocks until the hook has ended, for at most the 5 seconds that wait allows by default. A
// listener that should answer must therefore exist before the call.
HookRun runHook(const QStringList& arguments, const QByteArray& input,
                QProcessEnvironment environment = cleanEnvironment())
{
    Hook hook(QStringList{QStringLiteral("--pallisor-hook")} + arguments, environment);
    hook.send(input);
    return hook.wait();
}

// Every path of the hook mode ends this way: status 0 and not a byte on standard error.
#define VERIFY_SILENT_SUCCESS(expression)                                                                    \
    do {                                                                                                     \
        const HookRun checked = (expression);                                                                \
        QVERIFY(checked.finished);                                                                           \
        QCOMPARE(checked.exitStatus, QProcess::NormalExit);                                                  \
        QCOMPARE(checked.exitCode, 0);                                                                       \
        QCOMPARE(checked.err, QByteArray());                                                                 \
    } while (false)

// Cuts the final line feed before parsing, so the line must not be empty. Text that does not parse
// becomes a default JSONValue, and the caller's checks on its members then fail.
JSONValue parsedLine(const QByteArray& line)
{
    return JsonParser::parse(line.chopped(1)).value_or(JSONValue());
}

} // namespace

// The tests share one directory for the whole run and mostly the same socket path in it. Their
// listeners are locals of the test functions, so one is destroyed before the next test listens
// there.
class TestHookMode : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString socketPath() const { return m_dir.filePath(QStringLiteral("hook.sock")); }

private Q_SLOTS:
    // Qt Test runs this first and skips the other tests if it fails, so a missing build shows up
    // as one clear message with the path.
    void initTestCase() { QVERIFY2(QFileInfo(executable()).isExecutable(), qPrintable(executable())); }

    void withoutSocketExitsBeforeReadingInput_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no --socket") << QStringList{};
        // The option is there but has no value behind it, which must count the same as no option.
        QTest::newRow("--socket last") << QStringList{QStringLiteral("--socket")};
        QTest::newRow("--agent but no socket")
            << QStringList{QStringLiteral("--agent"), QStringLiteral("codex")};
    }
    void withoutSocketExitsBeforeReadingInput()
    {
        QFETCH(QStringList, arguments);
        Hook hook(QStringList{QStringLiteral("--pallisor-hook")} + arguments);
        hook.send(permissionRequest, false); // standard input stays open: reading it would hang
        // One second instead of the default five: a hook that waits for the end of its input is
        // killed here and reported as not finished.
        const HookRun run = hook.wait(1000);
        // The checks inside the macro return from the function they stand in, so it belongs
        // directly in a test function and not in a helper whose caller would carry on.
        VERIFY_SILENT_SUCCESS(run);
        QCOMPARE(run.out, QByteArray());
    }

    void noListenerEndsAtOnce()
    {
        const HookRun run = runHook({QStringLiteral("--socket"), socketPath()}, permissionRequest);
        VERIFY_SILENT_SUCCESS(run);
        QCOMPARE(run.out, QByteArray());
        // PermissionRequest is an event with the long wait, so this also shows that a failed
        // connection does not start that wait.
        QVERIFY(run.elapsedMs < 1000);
    }

    // The printed text is the reply's stdout string plus one line feed. Where that string is
    // missing, empty or of another type, nothing is printed, not even the line feed.
    void printsTheReplyOnce_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("printed");
        QTest::newRow("text") << QByteArray("{\"stdout\":\"x\"}\n") << QByteArray("x\n");
        // The reply ends at its first line feed, so TRAILING is ignored. The JSON escape \/ is
        // decoded, which turns a\/b into a/b.
        QTest::newRow("escaped slash, trailing bytes")
            << QByteArray("{\"stdout\":\"a\\/b\"}\nTRAILING") << QByteArray("a/b\n");
        QTest::newRow("verdict JSON")
            << QByteArray("{\"stdout\":\"{\\\"hookSpecificOutput\\\":{}}\",\"x\":1}\n")
            << QByteArray("{\"hookSpecificOutput\":{}}\n");
        QTest::newRow("non-ASCII") << QByteArray("{\"stdout\":\"caf\\u00e9 \xe2\x9c\x93\"}\n")
                                   << QByteArray("caf\xc3\xa9 \xe2\x9c\x93\n");
        QTest::newRow("empty object") << QByteArray("{}\n") << QByteArray();
        QTest::newRow("empty text") << QByteArray("{\"stdout\":\"\"}\n") << QByteArray();
        QTest::newRow("null") << QByteArray("{\"stdout\":null}\n") << QByteArray();
        QTest::newRow("number") << QByteArray("{\"stdout\":1}\n") << QByteArray();
        QTest::newRow("garbage") << QByteArray("garbage\n") << QByteArray();
        QTest::newRow("array") << QByteArray("[\"x\"]\n") << QByteArray();
        // The object is complete, but the line feed is what marks a reply as whole. Without it the
        // text is dropped rather than printed.
        QTest::newRow("no line feed, then closed") << QByteArray("{\"stdout\":\"x\"}") << QByteArray();
        // The filler alone is 4194305 bytes, one more than 4 MiB, and no line feed follows. The
        // hook must still end silently and within the time limit.
        QTest::newRow("over 4 MiB without a line feed")
            << QByteArray("{\"stdout\":\"") + QByteArray(4 * 1024 * 1024 + 1, 'x') << QByteArray();
    }
    void printsTheReplyOnce()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, printed);
        TestListener listener(socketPath(), TestListener::Answer::Reply, reply);
        QVERIFY(listener.listening());
        const HookRun run = runHook({QStringLiteral("--socket"), socketPath()}, permissionRequest);
        VERIFY_SILENT_SUCCESS(run);
        QCOMPARE(run.out, printed);
        // Counts the requests that arrived: the hook must not send its event a second time,
        // whatever the reply was.
        QCOMPARE(listener.lines().size(), 1);
    }

    // A row gives extra arguments and environment variables, then one key of the request and the
    // value it should have. For pallisor_agent an invalid value means that the input's own "old"
    // stays, since the input already has that key.
    void requestLine_data()
    {
        QTest::addColumn<QStringList>("extraArguments");
        QTest::addColumn<QStringList>("environment"); // NAME=VALUE
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected"); // invalid: key absent
        const QStringList none;
        QTest::newRow("first --agent wins") << QStringList{u"--agent"_qs, u"codex"_qs, u"--agent"_qs, u"x"_qs}
                                            << none << u"pallisor_agent"_qs << QVariant(u"codex"_qs);
        QTest::newRow("--agent last is ignored")
            << QStringList{u"--agent"_qs} << none << u"pallisor_agent"_qs << QVariant();
        QTest::newRow("--agent replaces the input's own") << QStringList{u"--agent"_qs, u"codex"_qs} << none
                                                          << u"pallisor_agent"_qs << QVariant(u"codex"_qs);
        // An empty entrypoint is passed on as an empty string, unlike the empty term program, host
        // bundle and app session below, which are left out. The expected value is therefore a
        // valid QVariant holding empty text, not an invalid one.
        QTest::newRow("empty entrypoint is kept") << none << QStringList{u"CLAUDE_CODE_ENTRYPOINT="_qs}
                                                  << u"pallisor_entrypoint"_qs << QVariant(u""_qs);
        QTest::newRow("entrypoint") << none << QStringList{u"CLAUDE_CODE_ENTRYPOINT=cli"_qs}
                                    << u"pallisor_entrypoint"_qs << QVariant(u"cli"_qs);
        QTest::newRow("no entrypoint") << none << none << u"pallisor_entrypoint"_qs << QVariant();
        QTest::newRow("empty term program is dropped")
            << none << QStringList{u"TERM_PROGRAM="_qs} << u"pallisor_term_program"_qs << QVariant();
        QTest::newRow("term program") << none << QStringList{u"TERM_PROGRAM=vscode"_qs}
                                      << u"pallisor_term_program"_qs << QVariant(u"vscode"_qs);
        QTest::newRow("host bundle") << none << QStringList{u"__CFBundleIdentifier=com.example.term"_qs}
                                     << u"pallisor_host_bundle"_qs << QVariant(u"com.example.term"_qs);
        QTest::newRow("empty host bundle")
            << none << QStringList{u"__CFBundleIdentifier="_qs} << u"pallisor_host_bundle"_qs << QVariant();
        QTest::newRow("app session") << none << QStringList{u"CLAUDE_CODE_HOST_SESSION_ID=abc"_qs}
                                     << u"pallisor_app_session"_qs << QVariant(u"abc"_qs);
        QTest::newRow("empty app session") << none << QStringList{u"CLAUDE_CODE_HOST_SESSION_ID="_qs}
                                           << u"pallisor_app_session"_qs << QVariant();
    }
    void requestLine()
    {
        QFETCH(QStringList, extraArguments);
        QFETCH(QStringList, environment);
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        QProcessEnvironment env = cleanEnvironment();
        // Splits at the first equals sign: the name is before it and the rest, further equals
        // signs included, is the value. TERM_PROGRAM= sets the variable to an empty string, which
        // is not the same as leaving it unset.
        for (const QString& assignment : environment)
            env.insert(assignment.section(u'=', 0, 0), assignment.section(u'=', 1));
        // Unknown keys of every kind travel as they came; a big integer keeps every digit.
        const QByteArray input =
            R"({"session_id":"s1","hook_event_name":"Stop","cwd":"/a/b","pallisor_agent":"old",)"
            R"("turn_id":"t/1","model":"m","big":9007199254740993,"nested":{"list":[1,2.5,true,null,"\u00e9"]},)"
            R"("text":"line\nbreak"})";
        TestListener listener(socketPath());
        const HookRun run = runHook(QStringList{u"--socket"_qs, socketPath()} + extraArguments, input, env);
        VERIFY_SILENT_SUCCESS(run);
        QCOMPARE(listener.lines().size(), 1);
        const QByteArray line = listener.lines().first();
        QVERIFY(line.endsWith('\n'));
        // The input's text member holds an escaped line break. If the hook wrote it out raw, the
        // count would be 2 and the reader would take the request for two lines.
        QCOMPARE(line.count('\n'), 1);
        const JSONValue request = parsedLine(line);
        QVERIFY(request.object());

        // Comparing parsed values leaves the hook free to order or escape members differently, as
        // long as their content is the same.
        JSONValue agentObject = *JsonParser::parse(input);
        for (const auto& [name, value] : *agentObject.object()) {
            // Left out because --agent may replace it; the check on the row's key below covers it.
            if (name == u"pallisor_agent")
                continue;
            QVERIFY2(request[name] && *request[name] == value, qPrintable(name));
        }
        // The number is 2^53 + 1, the first whole number a double cannot hold. Passed through a
        // double it would come out as 9007199254740992.
        QCOMPARE(request[u"big"_qs]->numberValue()->exactInteger, std::optional<qint64>(9007199254740993));
        const JSONValue* added = request[key];
        if (!expected.isValid() && key == u"pallisor_agent") {
            QCOMPARE(*added, JSONValue("old")); // no --agent value: the input's own stays
        } else if (!expected.isValid()) {
            QVERIFY2(!added, qPrintable(key));
        } else {
            QVERIFY(added);
            QCOMPARE(*added->string(), expected.toString());
        }
    }

    void invalidInputMakesNoConnection_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("no cwd") << QByteArray(R"({"session_id":"s","hook_event_name":"Stop"})");
        QTest::newRow("session id a number")
            << QByteArray(R"({"session_id":1,"hook_event_name":"Stop","cwd":"/"})");
        // An optional member may be missing, but when it is there its type counts:
        // stop_hook_active as the string "yes" makes the whole input invalid.
        QTest::newRow("optional of the wrong type") << QByteArray(
            R"({"session_id":"s","hook_event_name":"Stop","cwd":"/","stop_hook_active":"yes"})");
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("not JSON") << QByteArray("{\"session_id\":");
        QTest::newRow("empty") << QByteArray();
    }
    void invalidInputMakesNoConnection()
    {
        QFETCH(QByteArray, input);
        // This listener would answer with x, so a hook that connected by mistake would be caught
        // by its output as well as by the count of connections.
        TestListener listener(socketPath(), TestListener::Answer::Reply, "{\"stdout\":\"x\"}\n");
        const HookRun run = runHook({u"--socket"_qs, socketPath()}, input);
        VERIFY_SILENT_SUCCESS(run);
        QCOMPARE(run.out, QByteArray());
        // The condition stays false, so this simply runs the loop for 20 ms. A connection still
        // waiting to be accepted gets its chance to be counted before the check for zero.
        pumpUntil([] { return false; }, 20);
        QCOMPARE(listener.accepted(), 0);
    }

    void nullOptionalsAreValid()
    {
        // A null in an optional member counts as absent, so the event goes through and the reply
        // is printed.
        TestListener listener(socketPath(), TestListener::Answer::Reply, "{\"stdout\":\"ok\"}\n");
        const HookRun run = runHook(
            {u"--socket"_qs, socketPath()},
            R"({"session_id":"s","hook_event_name":"Stop","cwd":"/","transcript_path":null,"tool_input":null})");
        VERIFY_SILENT_SUCCESS(run);
        QCOMPARE(run.out, QByteArray("ok\n"));
    }

    // An agent may keep the hook's standard input open after the event: the event is complete once its
    // object closes, however it was split and whatever braces its strings hold.
    void answersWhileInputStaysOpen_data()
    {
        QTest::addColumn<QList<QByteArray>>("writes");
        QTest::addColumn<QString>("sessionId");
        QTest::newRow("one write") << QList<QByteArray>{permissionRequest} << u"abcdefghij"_qs;
        // Cuts after bytes 40 and 100. The first falls inside the key hook_event_name, behind
        // hook_event_n, and the second inside the value Bash, behind Bas, so the hook must keep
        // its place in a string from one read to the next.
        QTest::newRow("split inside a string and between keys")
            << QList<QByteArray>{permissionRequest.first(40), permissionRequest.sliced(40, 60),
                                 permissionRequest.sliced(100)}
            << u"abcdefghij"_qs;
        // The cwd string holds an escaped quote, braces, a bracket and, last, an escaped
        // backslash. The quote behind that backslash does close the string; a scanner that took it
        // for escaped would lose track of where the object ends.
        QTest::newRow("braces and escaped quotes in strings")
            << QList<QByteArray>{"{\"session_id\":\"s}\",\"hook_event_name\":\"Stop\",\"cwd\":\"/"
                                 "a\\\"}{[\\\\\",",
                                 "\"nested\":{\"x\":[\"]\"]}}"}
            << u"s}"_qs;
    }
    void answersWhileInputStaysOpen()
    {
        QFETCH(QList<QByteArray>, writes);
        QFETCH(QString, sessionId);
        TestListener listener(socketPath(), TestListener::Answer::Reply, "{\"stdout\":\"ok\"}\n");
        Hook hook(QStringList{u"--pallisor-hook"_qs, u"--socket"_qs, socketPath()});
        for (const QByteArray& bytes : writes) {
            hook.send(bytes, false);
            // The pause lets the loop write this piece and gives the hook time to read it, so that
            // the pieces arrive apart and not as one block.
            pumpUntil([] { return false; }, 20);
        }
        // Standard input is still open here, so a hook that waited for its end would run into the
        // time limit and be killed.
        const HookRun run = hook.wait();
        VERIFY_SILENT_SUCCESS(run);
        QCOMPARE(run.out, QByteArray("ok\n"));
        QCOMPARE(listener.lines().size(), 1);
        const JSONValue request = parsedLine(listener.lines().first());
        QVERIFY(request[u"session_id"_qs] && request[u"session_id"_qs]->string());
        QCOMPARE(*request[u"session_id"_qs]->string(), sessionId);
    }

    // Bytes behind the event that have already arrived still make the input invalid.
    void trailingBytesStillRefused()
    {
        TestListener listener(socketPath(), TestListener::Answer::Reply, "{\"stdout\":\"x\"}\n");
        // The extra bytes go out in the same write as the event. The object closes properly before
        // them, yet the hook must neither connect nor print.
        const HookRun run = runHook({u"--socket"_qs, socketPath()}, permissionRequest + " trailing");
        VERIFY_SILENT_SUCCESS(run);
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(listener.accepted(), 0);
    }

    // The short wait runs out for every event but the two the agent waits on; the long one is still
    // waiting when the short ones have ended, and ends as soon as the bridge closes its side.
    void waits()
    {
        // This listener takes the requests and sends nothing back, so the hooks end by their own
        // wait or when the connection closes.
        TestListener listener(socketPath(), TestListener::Answer::Silent);
        // Hook holds a QProcess, which can be neither copied nor moved, hence the unique_ptr. The
        // five processes start one after the other without waiting, so their waits overlap and the
        // test takes about as long as one.
        auto start = [&](const char* event) {
            auto hook =
                std::make_unique<Hook>(QStringList{u"--pallisor-hook"_qs, u"--socket"_qs, socketPath()});
            hook->send(QByteArray(R"({"session_id":"s","cwd":"/","hook_event_name":")") + event + "\"}");
            return hook;
        };
        auto stop = start("Stop");
        // Event names are compared with their case: this one differs from PermissionRequest in
        // case alone and gets the short wait.
        auto wrongCase = start("permissionrequest");
        auto unknown = start("Elsewhere");
        auto permission = start("PermissionRequest");
        auto preToolUse = start("PreToolUse");
        // Once five lines are in, the hooks have all connected and sent their events, so what
        // follows measures the wait for a reply and not a failed start.
        QVERIFY(pumpUntil([&] { return listener.lines().size() == 5; }));

        for (auto* shortWait : {stop.get(), wrongCase.get(), unknown.get()}) {
            const HookRun run = shortWait->wait(4000);
            VERIFY_SILENT_SUCCESS(run);
            // The bounds fit a wait of about two seconds. The upper one leaves room for the start
            // of the process and for the time until wait looks at it, since the three are checked
            // in turn.
            QVERIFY2(run.elapsedMs >= 1900 && run.elapsedMs < 3500,
                     qPrintable(QString::number(run.elapsedMs)));
        }
        // Gives the long waits another 300 ms after the short ones have ended, and lets the loop
        // notice an exit, before they are checked to be still running.
        pumpUntil([] { return false; }, 300);
        QVERIFY(permission->running());
        QVERIFY(preToolUse->running());

        QElapsedTimer sinceClose;
        sinceClose.start();
        listener.closeConnections();
        for (auto* longWait : {permission.get(), preToolUse.get()}) {
            const HookRun run = longWait->wait(2000);
            VERIFY_SILENT_SUCCESS(run);
            QCOMPARE(run.out, QByteArray());
        }
        // One clock covers both hooks, so together they must end within a second of the close.
        // Running out their own wait would not do.
        QVERIFY(sinceClose.elapsed() < 1000);
    }

    // The longest path the hook accepts is 103 bytes. With 104 it must end silently without
    // connecting, although the listener itself can listen there.
    void socketPathLimit_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("exchanges");
        QTest::newRow("103 bytes") << 103 << true;
        QTest::newRow("104 bytes") << 104 << false;
    }
    void socketPathLimit()
    {
        QFETCH(int, length);
        QFETCH(bool, exchanges);
        const QString prefix = m_dir.path() + u'/';
        // Pads the file name with k up to the wanted total: behind a prefix of 20 characters, a
        // length of 103 takes 83 of them. The length counts characters, which equal bytes as long
        // as the directory's path is ASCII.
        const QString path = prefix + QString(length - prefix.size(), u'k');
        TestListener listener(path, TestListener::Answer::Reply, "{\"stdout\":\"x\"}\n");
        QVERIFY(listener.listening());
        const HookRun run = runHook({u"--socket"_qs, path}, permissionRequest);
        VERIFY_SILENT_SUCCESS(run);
        QCOMPARE(run.out, exchanges ? QByteArray("x\n") : QByteArray());
        QCOMPARE(listener.accepted(), exchanges ? 1 : 0);
    }

    void controllingTerminal()
    {
        if (QStandardPaths::findExecutable(u"script"_qs).isEmpty() ||
            QStandardPaths::findExecutable(u"setsid"_qs).isEmpty())
            QSKIP("script and setsid are needed");
        TestListener listener(socketPath());
        QTemporaryDir work;
        const QString inputPath = work.filePath(u"input.json"_qs);
        const QString ttyPath = work.filePath(u"tty.txt"_qs);
        QFile inputFile(inputPath);
        QVERIFY(inputFile.open(QIODevice::WriteOnly));
        // The input brings a pallisor_tty of its own, so the two runs can tell a replaced value
        // from one that was kept.
        inputFile.write(R"({"session_id":"s","hook_event_name":"Stop","cwd":"/","pallisor_tty":"X"})");
        inputFile.close();
        // Single quotes keep the shell from splitting or expanding a path. This holds for paths
        // that contain no single quote themselves.
        auto quoted = [](const QString& text) { return u'\'' + text + u'\''; };

        // Under script the hook's terminal is the pseudo terminal that script made.
        const QString command =
            QStringLiteral("tty > %1; %2 --pallisor-hook --socket %3 < %4")
                .arg(quoted(ttyPath), quoted(executable()), quoted(socketPath()), quoted(inputPath));
        // With -e, script returns the status of the command it ran, so the exit code checked below
        // is the hook's. The record of the session goes to /dev/null.
        Hook underScript({u"-q"_qs, u"-e"_qs, u"-c"_qs, command, u"/dev/null"_qs}, cleanEnvironment(),
                         u"script"_qs);
        underScript.send({});
        const HookRun scripted = underScript.wait();
        // The full silent check does not fit here, because script passes on what the command
        // writes to the terminal as its own standard output. The status is what remains to
        // compare.
        QVERIFY(scripted.finished);
        QCOMPARE(scripted.exitCode, 0);
        QFile ttyFile(ttyPath);
        QVERIFY(ttyFile.open(QIODevice::ReadOnly));
        const QString expectedTty = QString::fromUtf8(ttyFile.readAll()).trimmed();
        // Makes sure that tty named a real pseudo terminal. Otherwise an error text such as "not a
        // tty" could become the expected value.
        QVERIFY2(QRegularExpression(u"^/dev/pts/\\d+$"_qs).match(expectedTty).hasMatch(),
                 qPrintable(expectedTty));
        QCOMPARE(listener.lines().size(), 1);
        QCOMPARE(*parsedLine(listener.lines().at(0))[u"pallisor_tty"_qs], JSONValue(expectedTty));

        // In a session of its own there is no terminal: the input's own value stays.
        Hook inNewSession({u"--wait"_qs, executable(), u"--pallisor-hook"_qs, u"--socket"_qs, socketPath()},
                          cleanEnvironment(), u"setsid"_qs);
        // Opened again, now for reading, so that both runs get the same bytes: the first by
        // redirection, this one through the pipe.
        inputFile.open(QIODevice::ReadOnly);
        inNewSession.send(inputFile.readAll());
        const HookRun detached = inNewSession.wait();
        VERIFY_SILENT_SUCCESS(detached);
        // The listener keeps the lines of both runs, so the second run's request is at index 1.
        QCOMPARE(listener.lines().size(), 2);
        QCOMPARE(*parsedLine(listener.lines().at(1))[u"pallisor_tty"_qs], JSONValue("X"));
    }

    void trace()
    {
        QTemporaryDir dir;
        // A directory of its own, because the switch file and the log stand next to the socket.
        // Nothing listens on this path, so the trace must not depend on a connection.
        const QString socket = dir.filePath(u"hook.sock"_qs);
        const QString log = dir.filePath(u"hook-debug.log"_qs);
        QProcessEnvironment env = cleanEnvironment();
        env.insert(u"CLAUDE_CODE_ENTRYPOINT"_qs, u"cli"_qs);
        const QByteArray input =
            R"({"session_id":"abcdefghij","hook_event_name":"PreToolUse","tool_name":"Bash",)"
            R"("permission_mode":"default","cwd":"/"})";

        VERIFY_SILENT_SUCCESS(runHook({u"--socket"_qs, socket}, input, env));
        QVERIFY(!QFileInfo::exists(log)); // no switch, no trace

        // The presence of a file named hook-debug turns the trace on; it is empty, so its content
        // plays no part. The temporary QFile closes it again at the end of the statement.
        QFile(dir.filePath(u"hook-debug"_qs)).open(QIODevice::WriteOnly);
        VERIFY_SILENT_SUCCESS(runHook({u"--socket"_qs, socket}, input, env));
        // An array is not an event object and leaves no line, which is why three runs give two
        // lines below.
        VERIFY_SILENT_SUCCESS(runHook({u"--socket"_qs, socket}, "[]", env));
        // Traced before validation: no cwd, and nothing of the usual members.
        VERIFY_SILENT_SUCCESS(runHook({u"--socket"_qs, socket}, R"({"session_id":7})", cleanEnvironment()));

        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.size(), 3); // two lines and the empty piece after the last line feed
        // The session id is cut to its first eight characters: abcdefghij becomes abcdefgh.
        QVERIFY2(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ PreToolUse tool=Bash "
                                    "mode=default entry=cli session=abcdefgh$"_qs)
                     .match(QString::fromUtf8(lines[0]))
                     .hasMatch(),
                 lines[0].constData());
        // A missing event name shows as a question mark and other missing values as a dash. The
        // session id 7 is not a string, so it counts as missing too.
        QVERIFY2(QRegularExpression(u"^\\S+Z \\? tool=- mode=- entry=- session=-$"_qs)
                     .match(QString::fromUtf8(lines[1]))
                     .hasMatch(),
                 lines[1].constData());
        QVERIFY(lines[2].isEmpty());

        // Values from the agent and its environment stay inside their field: no forged line, no raw escape.
        QVERIFY(file.remove());
        // remove has closed and deleted the log, so the next run starts a new one that holds this
        // case alone. The value carries a terminal sequence that would set the window title if it
        // were shown raw.
        env.insert(u"CLAUDE_CODE_ENTRYPOINT"_qs, u"cli\x1b]0;owned\x07"_qs);
        const QByteArray forging =
            "{\"session_id\":\"ab\\ncdefghij\",\"hook_event_name\":\"PreToolUse\",\"tool_name\":\"Bash\\n"
            "2027-01-01T00:00:00Z PreToolUse "
            "tool=Forged\\u2028\\u001b[2J\",\"permission_mode\":\"default\\r\","
            "\"cwd\":\"/\"}";
        VERIFY_SILENT_SUCCESS(runHook({u"--socket"_qs, socket}, forging, env));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray forged = file.readAll();
        // The tool name contains a line feed followed by what looks like a complete entry. Written
        // raw, it would make a second line.
        QCOMPARE(forged.count('\n'), 1);
        QVERIFY(forged.endsWith('\n'));
        QVERIFY(!forged.contains('\x1b') && !forged.contains('\r') && !forged.contains('\x07'));
        // U+2028 is a line separator that takes three bytes in UTF-8, so the text is decoded
        // before looking for it.
        QVERIFY(!QString::fromUtf8(forged).contains(QChar(0x2028)));
        // Control characters and the line separator become one space apiece, which explains the
        // double spaces: default\r gives a space, then comes the one between the fields. The
        // session id is cut to eight characters with its line feed counted, so ab, line feed,
        // cdefg comes out as "ab cdefg".
        QVERIFY2(forged.contains(" tool=Bash 2027-01-01T00:00:00Z PreToolUse tool=Forged  [2J mode=default  "
                                 "entry=cli ]0;owned  session=ab cdefg\n"),
                 forged.constData());
    }

    void refusesAListenerOfAnotherUser()
    {
        // Root is needed for the child to change its user; without it the listener would belong to
        // the same user as the hook.
        if (::getuid() != 0)
            QSKIP("Needs root to run a listener as another user.");
        QTemporaryDir dir;
        // QTemporaryDir makes a directory that its owner alone can enter. The child needs to
        // create its socket there after giving up root.
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0777) == 0);
        const QString path = dir.filePath(u"hook.sock"_qs);
        const QString heard = dir.filePath(u"heard"_qs);
        // The child writes a byte once it listens. Without this signal the hook could start too
        // early, find no socket and pass the test for the wrong reason.
        int ready[2];
        QVERIFY(::pipe(ready) == 0);
        // The child leaves through _exit on every path, so it does not run the destructors that
        // would delete the directory, nor go on with the parent's tests.
        const pid_t child = ::fork();
        if (child == 0) {
            // A listener of someone else that would approve anything it is asked.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(10);
            const auto address = UnixSocket::address(QFile::encodeName(path));
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            // The open mode of the socket matters: the hook must turn away because of who is
            // listening, not because the file permissions stop it.
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
                ::chmod(QFile::encodeName(path).constData(), 0666) != 0 || ::listen(fd, 4) != 0)
                ::_exit(11);
            [[maybe_unused]] auto w = ::write(ready[1], "r", 1);
            const int connection = ::accept(fd, nullptr, nullptr);
            const char* approve = "{\"stdout\":\"approved by a stranger\"}\n";
            // The approval is sent before reading, so it is there even if the hook says nothing.
            // MSG_NOSIGNAL keeps a hook that has already closed its side from killing the child
            // with SIGPIPE.
            [[maybe_unused]] auto s = ::send(connection, approve, strlen(approve), MSG_NOSIGNAL);
            char buffer[4096];
            // Returns 0 or an error when the hook closes without having sent its event; a positive
            // count means that it gave the request away.
            const ssize_t n = ::read(connection, buffer, sizeof buffer);
            ::_exit(n > 0 ? 20 : 0); // 20: the hook told it the request
        }
        ::close(ready[1]);
        char byte;
        // The parent has closed its copy of the write end, so if the child dies during its set-up
        // this read returns 0 and the test fails instead of blocking.
        QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
        ::close(ready[0]);
        const HookRun run = runHook({u"--socket"_qs, path}, permissionRequest);
        VERIFY_SILENT_SUCCESS(run);
        QCOMPARE(run.out, QByteArray());
        int status = -1;
        // The child exits after it has accepted a connection, so this also needs the hook to have
        // connected before it turned away.
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        // Status 10 means that the change of user failed, 11 that the socket could not be set up,
        // and 20 that the request was heard.
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    // The agents start every hook in a session of its own, without a terminal; the terminal that reveal
    // looks for is the agent's, the nearest ancestor's that has one.
    void theAgentsTerminalWhenTheHookHasNone()
    {
        // O_NOCTTY keeps the terminal from becoming the test's own, and O_CLOEXEC keeps the hook
        // from inheriting the master side.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(master >= 0);
        QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
        // Copied at once, because ptsname returns a buffer that a later call may overwrite.
        const QByteArray terminal = ::ptsname(master);
        TestListener listener(socketPath());
        const QByteArray program = QFile::encodeName(executable());
        const QByteArray socket = QFile::encodeName(socketPath());
        // Built before the fork, so the child has little left to do but system calls. The array
        // points into program and socket, which must outlive it, and execv needs the null at the
        // end.
        const char* arguments[] = {program.constData(), "--pallisor-hook", "--socket", socket.constData(),
                                   nullptr};
        int input[2];
        QVERIFY(::pipe(input) == 0);
        const pid_t agent = ::fork();
        if (agent == 0) {
            // The agent: a session of its own with the terminal as its controlling one.
            ::setsid();
            // A process can take a controlling terminal if it leads a session that has none, so
            // setsid has to come before this ioctl.
            const int fd = ::open(terminal.constData(), O_RDWR);
            if (fd < 0 || ::ioctl(fd, TIOCSCTTY, 0) != 0)
                ::_exit(120);
            const pid_t hook = ::fork();
            if (hook == 0) {
                ::setsid(); // the hook: no controlling terminal at all
                // With its output on /dev/null and the terminal's descriptor closed, the hook has
                // no open descriptor that leads to the terminal. It has to find it through its
                // ancestors.
                const int null = ::open("/dev/null", O_RDWR);
                ::dup2(input[0], 0);
                ::dup2(null, 1);
                ::dup2(null, 2);
                ::close(fd);
                ::execv(arguments[0], const_cast<char* const*>(arguments));
                ::_exit(127);
            }
            // The agent stays alive until the hook has ended, so the hook has an ancestor with a
            // terminal to find. It then passes on the hook's status, or 126 if a signal ended it.
            int status = 0;
            ::waitpid(hook, &status, 0);
            ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 126);
        }
        ::close(input[0]);
        // The request is small enough for the pipe's buffer, so the write does not wait for a
        // reader. The forked processes hold copies of the write end, so closing it here does not
        // end the hook's input; the event is complete with its last brace.
        QVERIFY(::write(input[1], permissionRequest.constData(), size_t(permissionRequest.size())) ==
                permissionRequest.size());
        ::close(input[1]);
        int status = -1;
        bool ended = false;
        // Polls with WNOHANG because the listener needs the loop; a blocking waitpid would stop
        // it. Once the agent is reaped, ended keeps waitpid from being called again, which would
        // fail. The master is closed after this, since closing it earlier would hang up the
        // agent's terminal.
        pumpUntil([&] { return ended = ended || ::waitpid(agent, &status, WNOHANG) == agent; }, 5000);
        ::close(master);
        QVERIFY(ended);
        QVERIFY(WIFEXITED(status));
        // Besides the hook's own status this can be 120 when the agent could not take the
        // terminal, 126 when a signal ended the hook and 127 when it could not be executed.
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(listener.lines().size(), 1);
        QCOMPARE(*parsedLine(listener.lines().first())[u"pallisor_tty"_qs],
                 JSONValue(QString::fromUtf8(terminal)));
    }

    // Both ends of the product together: the server's reply is what the hook prints.
    void againstTheRealServer()
    {
        HookSocketServer server;
        QByteArray received;
        QObject::connect(
            &server, &HookSocketServer::requestReceived,
            [&](const HookConnectionPtr& connection, const QByteArray& request) {
                // Runs from the loop that wait keeps turning in this same process. The request is
                // kept for the checks after the run, and the reply goes back over the connection
                // it came on.
                received = request;
                connection->reply(HookSocketReply{QStringLiteral(
                    R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"path":"a/b"}})")});
            });
        server.start(socketPath());
        QVERIFY(!server.error());
        const HookRun run =
            runHook({u"--socket"_qs, socketPath(), u"--agent"_qs, u"codex"_qs}, permissionRequest);
        VERIFY_SILENT_SUCCESS(run);
        // The reply text is JSON carried as a string inside the server's own reply line. It must
        // come out byte for byte, with the slash in a/b unescaped, plus one line feed.
        QCOMPARE(run.out,
                 QByteArray(R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"path":"a/b"}})"
                            "\n"));
        const JSONValue request = *JsonParser::parse(received);
        QCOMPARE(*request[u"pallisor_agent"_qs], JSONValue("codex"));
        // The nested tool_input must reach the server with the same content as in the agent's
        // event, although the hook added a member of its own.
        QCOMPARE(*request[u"tool_input"_qs], *(*JsonParser::parse(permissionRequest))[u"tool_input"_qs]);
    }
};

// Supplies a main with a QCoreApplication, enough for the event loop that processes and sockets
// need and without a display. The moc output is included below because the Q_OBJECT class is
// defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestHookMode)
#include "tst_hookmode.moc"
