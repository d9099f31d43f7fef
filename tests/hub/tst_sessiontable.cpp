#include "HubFixture.h"
#include "agents/hub/SessionTable.h"
#include "base/JsonReader.h"

#include <QTest>

using namespace HubTest;

namespace {

// One hook event as the hub hands it to the table: the project first, then the report and the update.
void report(SessionTable& table, const QByteArray& line)
{
    const auto document = parseJsonDocument(line, nullptr);
    QVERIFY(document);
    const auto input = decodeJsonValue<HookInput>(*document);
    QVERIFY(input);
    const HookProject project = table.project(input.value->cwd);
    table.reported(*input.value, *document);
    table.update(*input.value, project);
    if (input.value->event() == HookEvent::sessionEnd)
        table.leave(input.value->sessionID);
}

} // namespace

// The hub's records: one per session, and the folders they work in, kept only while something needs them.
class TestSessionTable : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An agent that starts and ends sessions without end, each in a new long folder, must not make the
    // bridge grow for good.
    void endedSessionsAndTheirFoldersDoNotPileUp()
    {
        ManualClock clock;
        QTemporaryDir dir;
        SessionTable table(clock, dir.path());
        const QString longName(4000, u'f');
        for (int i = 0; i < 20000; ++i) {
            const QString id = QStringLiteral("s-%1").arg(i);
            const QString cwd = QStringLiteral("/nonexistent/%1/").arg(i) + longName;
            report(table, hookEvent("SessionStart", id, cwd, {{"source", JSONValue("startup")}}));
            report(table, hookEvent("SessionEnd", id, cwd));
        }
        QVERIFY(table.inDisplayOrder().isEmpty());
        QCOMPARE(qsizetype(table.records().size()), SessionTable::maxUnlistedSessions);
        QCOMPARE(table.folderCount(), SessionTable::maxUnlistedSessions);
        // The latest ones are still known by their folder.
        QCOMPARE(table.cwd("s-19999"), std::optional(QStringLiteral("/nonexistent/19999/") + longName));
        QVERIFY(!table.cwd("s-0"));
    }

    // A session gone stale goes with where it ran and what waited for it, and its folder with it.
    void pruningDropsTheWholeRecord()
    {
        ManualClock clock;
        QTemporaryDir dir;
        SessionTable table(clock, dir.path());
        report(table, hookEvent("UserPromptSubmit", "s-old", "/w/old",
                                {{"prompt", JSONValue("work")}, {"pallisor_tty", JSONValue("/dev/pts/3")}}));
        report(table, hookEvent("UserPromptSubmit", "s-new", "/w/new", {{"prompt", JSONValue("work")}}));
        QVERIFY(table.enqueue("s-old", "later"));
        QVERIFY(table.host("s-old"));
        clock.advanceMillis((SessionTable::staleSessionSeconds + 1) * 1000);
        report(table, hookEvent("UserPromptSubmit", "s-new", "/w/new", {{"prompt", JSONValue("more")}}));
        table.pruneStale(clock.now(), [](const QString&) { return false; });
        QVERIFY(!table.shown("s-old"));
        QVERIFY(!table.host("s-old"));
        QVERIFY(table.queued("s-old").isEmpty());
        QVERIFY(!table.cwd("s-old"));
        QVERIFY(!table.latestProjectNamed("old"));
        QVERIFY(table.latestProjectNamed("new"));
        QCOMPARE(table.folderCount(), 1);
    }

    // A session that moves on leaves no folder behind that no one works in.
    void aSessionThatMovesLeavesItsOldFolder()
    {
        ManualClock clock;
        QTemporaryDir dir;
        SessionTable table(clock, dir.path());
        for (int i = 0; i < 100; ++i)
            report(table, hookEvent("UserPromptSubmit", "s-roam", QStringLiteral("/w/%1").arg(i),
                                    {{"prompt", JSONValue("work")}}));
        QCOMPARE(table.folderCount(), 1);
        QCOMPARE(table.latestProjectNamed("99")->root, QStringLiteral("/w/99"));
    }

    void theQueueOfASessionIsBounded_data()
    {
        QTest::addColumn<qsizetype>("textBytes");
        QTest::addColumn<qsizetype>("accepted");
        QTest::newRow("many short") << qsizetype(10) << SessionTable::maxQueuedInstructions;
        QTest::newRow("a few long") << SessionTable::maxQueuedBytes / 3 << qsizetype(3);
        QTest::newRow("one too long") << SessionTable::maxQueuedBytes + 1 << qsizetype(0);
    }
    void theQueueOfASessionIsBounded()
    {
        QFETCH(qsizetype, textBytes);
        QFETCH(qsizetype, accepted);
        ManualClock clock;
        QTemporaryDir dir;
        SessionTable table(clock, dir.path());
        report(table, hookEvent("UserPromptSubmit", "s-busy", "/w", {{"prompt", JSONValue("work")}}));
        const QString text(textBytes, u'x');
        qsizetype taken = 0;
        while (table.enqueue("s-busy", text))
            ++taken;
        QCOMPARE(taken, accepted);
        QCOMPARE(table.queued("s-busy").size(), accepted);
        // Once one goes out, there is room for one more.
        if (accepted > 0) {
            QVERIFY(table.takeQueued("s-busy"));
            QVERIFY(table.enqueue("s-busy", text));
        }
    }
};

QTEST_GUILESS_MAIN(TestSessionTable)
#include "tst_sessiontable.moc"
