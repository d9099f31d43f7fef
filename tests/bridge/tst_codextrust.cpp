// Codex's hooks wait for the user's trust after every writing: the status says so until a Codex session
// moves, whatever the other agents do.
#include "bridge/CodexTrust.h"

#include <QtTest>

namespace {

AgentSession session(const QString& id, const AgentRef& agent, qint64 at)
{
    AgentSession session;
    session.id = id;
    session.agent = agent;
    session.updatedAt = QDateTime::fromSecsSinceEpoch(at, Qt::UTC);
    return session;
}

} // namespace

class CodexTrustTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void awaitedUntilACodexSessionMoves()
    {
        BridgeStatus status;
        CodexTrust trust(status);
        const AgentSession old = session("c-1", AgentRef::codex, 100);
        trust.sessionsChanged({old});
        QVERIFY(!status.state().codexAwaitingTrust);

        trust.hooksWritten();
        QVERIFY(status.state().codexAwaitingTrust);
        // Claude Code working, an unchanged Codex session, a Codex session gone: nothing heard from Codex.
        trust.sessionsChanged({old, session("k-1", AgentRef::claudeCode, 200)});
        QVERIFY(status.state().codexAwaitingTrust);
        trust.sessionsChanged({session("k-1", AgentRef::claudeCode, 300)});
        QVERIFY(status.state().codexAwaitingTrust);
        // A Codex session that moved: Codex ran a hook.
        trust.sessionsChanged({session("c-1", AgentRef::codex, 150)});
        QVERIFY(!status.state().codexAwaitingTrust);

        // Written again (a reinstall): awaited again, and a new session ends it.
        trust.hooksWritten();
        QVERIFY(status.state().codexAwaitingTrust);
        trust.sessionsChanged({session("c-1", AgentRef::codex, 150), session("c-2", AgentRef::codex, 160)});
        QVERIFY(!status.state().codexAwaitingTrust);
    }
};

QTEST_GUILESS_MAIN(CodexTrustTest)
#include "tst_codextrust.moc"
