#include "agents/hub/AgentHub.h"
#include "agents/hub/ChatAgent.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

QString bridgeExecutable()
{
    return qEnvironmentVariable("PALLISOR_BUILD_DIR") + QStringLiteral("/app/pallisor-bridge");
}

struct Choice {
    QString id;
    QString name;
};

} // namespace

// Until the hub keeps sessions and decisions, its hook socket must still answer every agent at once with no
// decision, so each agent asks in its own terminal instead of waiting for a time-out.
class TestAgentHub : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answersEveryHookWithNoDecision_data()
    {
        QTest::addColumn<QByteArray>("event");
        QTest::newRow("permission request")
            << QByteArray(R"({"session_id":"s1","cwd":"/tmp","hook_event_name":"PermissionRequest",)"
                          R"("tool_name":"Bash","tool_input":{"command":"rm -rf /"}})");
        QTest::newRow("pre tool use") << QByteArray(R"({"session_id":"s1","cwd":"/tmp",)"
                                                    R"("hook_event_name":"PreToolUse","tool_name":"Read"})");
        QTest::newRow("stop") << QByteArray(R"({"session_id":"s1","cwd":"/tmp","hook_event_name":"Stop"})");
    }

    void answersEveryHookWithNoDecision()
    {
        QFETCH(QByteArray, event);
        QTemporaryDir dir;
        const QString socket = dir.filePath(QStringLiteral("hook.sock"));
        AgentHub hub(dir.path());
        hub.start(socket);
        QVERIFY2(!hub.server().error(), qPrintable(hub.server().error().value_or(QString())));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(socket).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        // Count what reaches the hub, so a hook that found no listener cannot pass for one that was answered.
        int requests = 0;
        auto answer = hub.server().onRequest;
        hub.server().onRequest = [&](const HookConnectionPtr& connection, const QByteArray& line) {
            ++requests;
            QVERIFY(line.contains("hook_event_name"));
            answer(connection, line);
        };

        QProcess hook;
        hook.start(bridgeExecutable(),
                   {QStringLiteral("--pallisor-hook"), QStringLiteral("--socket"), socket});
        QVERIFY(hook.waitForStarted());
        hook.write(event);
        hook.closeWriteChannel();
        // The hub answers on this loop, so wait by turning it rather than blocking on the process.
        QTRY_COMPARE_WITH_TIMEOUT(hook.state(), QProcess::NotRunning, 5000);
        QCOMPARE(hook.exitStatus(), QProcess::NormalExit);
        QCOMPARE(hook.exitCode(), 0);
        QCOMPARE(hook.readAllStandardOutput(), QByteArray());
        QCOMPARE(hook.readAllStandardError(), QByteArray());
        QCOMPARE(requests, 1);
        QVERIFY(hub.pending().empty());
        QVERIFY(hub.sessions().empty());
    }

    void chatChoicesFollowTheCatalogue()
    {
        const QList<Choice> choices{{QStringLiteral("chat.claude"), QStringLiteral("  Work Claude \n")},
                                    {QStringLiteral("chat.unknown"), QStringLiteral("x")},
                                    {QStringLiteral("chat.dot"), QStringLiteral("   ")},
                                    {QStringLiteral("chat.claude"), QStringLiteral("second")}};
        const QList<ChatAgent> enabled = ChatAgent::enabled(choices);
        QCOMPARE(enabled.size(), 2);
        // Catalogue order, not the order of the choices.
        QCOMPARE(enabled[0].agent.id, QStringLiteral("chat.dot"));
        QCOMPARE(enabled[0].agent.name, QStringLiteral("ChatGPT")); // a blank label keeps the catalogue's
        QCOMPARE(enabled[1].agent.id, QStringLiteral("chat.claude"));
        QCOMPARE(enabled[1].agent.name, QStringLiteral("Work Claude")); // the first choice's label, trimmed
    }
};

QTEST_GUILESS_MAIN(TestAgentHub)
#include "tst_agenthub.moc"
