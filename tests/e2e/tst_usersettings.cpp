/*
 * Runs a bridge with test phones paired to it, calls the controller's commands directly and checks
 * what each one leaves behind. The effects are looked for in the controller's status, in the files
 * on disk, in the frames and rejections the phones get, and in the audit log. Status and files are
 * read right after a command, while the log, the frames and the session list are waited for,
 * because they may follow later. Each test builds its own private home before its bridge, so
 * nothing carries over from one test to the next.
 */
#include "RunningBridge.h"
#include "tests/support/TestFiles.h"

#include <QTest>

namespace {

// Reads the whole log again on each call, oldest entry first, so it can be polled inside qWaitFor.
// Without a filter it returns every entry.
QList<AuditEntry> audit(RunningBridge& bridge, std::optional<AuditEntry::Event> only = std::nullopt)
{
    QList<AuditEntry> entries;
    for (const JSONValue& value : bridge.folder.auditEntries()) {
        AuditEntry entry = AuditEntry::fromJson(value, QString());
        if (!only || entry.event == *only)
            entries.append(entry);
    }
    return entries;
}

} // namespace

// The user's own settings on this computer, through the controller's commands: the agents' hooks, forgetting
// a phone, and the chat applications the phone may type into.
class TestUserSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The vendor travels as an int and is cast back in hooks(). Each path is relative, because the
    // private home does not exist yet when the rows are made.
    void hooks_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("settings"); // under the home folder
        QTest::newRow("Claude Code") << int(AgentRef::Vendor::claudeCode) << ".claude/settings.json";
        QTest::newRow("Codex") << int(AgentRef::Vendor::codex) << ".codex/hooks.json";
    }
    void hooks()
    {
        QFETCH(int, target);
        QFETCH(QString, settings);
        // Declared before the bridge, so the home is in place when the bridge starts and is
        // removed only after the bridge is gone.
        PrivateHome home;
        const auto agent = AgentRef::Vendor(target);
        const QString path = QDir(home.path()).filePath(settings);
        RunningBridge bridge;
        QVERIFY(bridge.start());
        auto phone = bridge.pairPhone("Pocket");
        QVERIFY(phone);

        // A settings file that holds no object is left alone, and says why.
        QVERIFY(TestFiles::put(path, "[1, 2]"));
        bridge.controller->installHooks(agent);
        QVERIFY(bridge.controller->status().state().hooksError);
        QVERIFY(bridge.controller->status().state().hooksError->contains("doesn't contain a JSON object"));
        QCOMPARE(TestFiles::contents(path), QByteArray("[1, 2]"));

        // The first installation into an existing file keeps a backup and names it.
        QVERIFY(TestFiles::put(path, "{\"model\":\"opus\"}"));
        bridge.controller->installHooks(agent);
        // A successful installation also clears the error that the refused one left in the status.
        QVERIFY(!bridge.controller->status().state().hooksError);
        QCOMPARE(bridge.controller->status().state().hooks(agent).kind,
                 HookInstaller::Status::Kind::installed);
        QVERIFY(phone->waitForFrameType("bridge.health", burstWithoutAgents.size()));
        const auto health =
            phone->framesOfType("bridge.health", burstWithoutAgents.size()).back().message->payload;
        // The private home has hooks for this row's agent alone, so the other agent must not be
        // listed.
        QCOMPARE(health.as<BridgeHealth>()->hooksInstalled.size(), 1);
        // The log is waited for by its number of hooks entries: one here, two after the second
        // installation, three after the removal. The refused installation at the top adds none, or
        // these counts would be off.
        QVERIFY(QTest::qWaitFor([&] { return !audit(bridge, AuditEntry::Event::hooks).isEmpty(); }));
        AuditEntry entry = audit(bridge, AuditEntry::Event::hooks).last();
        QCOMPARE(entry.event, AuditEntry::Event::hooks);
        QCOMPARE(entry.status, std::optional<QString>("installed"));
        QVERIFY(entry.message->startsWith(path + " · backup "));
        // Installing again changes nothing in the file but is still logged. No backup is made this
        // time, so the message is the bare path.
        bridge.controller->installHooks(agent);
        QVERIFY(QTest::qWaitFor([&] { return audit(bridge, AuditEntry::Event::hooks).size() == 2; }));
        QCOMPARE(audit(bridge, AuditEntry::Event::hooks).last().message, std::optional<QString>(path));

        // Counted before the removal, so a health frame that arrives while the log is being waited
        // for still counts as new.
        const qsizetype healthBefore = qsizetype(phone->framesOfType("bridge.health").size());
        bridge.controller->removeHooks(agent);
        QVERIFY(QTest::qWaitFor([&] { return audit(bridge, AuditEntry::Event::hooks).size() == 3; }));
        QCOMPARE(audit(bridge, AuditEntry::Event::hooks).last().status,
                 std::optional<QString>("uninstalled"));
        QCOMPARE(audit(bridge, AuditEntry::Event::hooks).last().message, std::optional<QString>(path));
        QVERIFY(bridge.controller->status().state().hooks(agent).kind !=
                HookInstaller::Status::Kind::installed);
        QVERIFY(QTest::qWaitFor(
            [&] { return qsizetype(phone->framesOfType("bridge.health").size()) > healthBefore; }));
    }

    void unpairingRefusesEveryConnectionOfThatPhone()
    {
        PrivateHome home;
        RunningBridge bridge;
        QVERIFY(bridge.start());
        auto first = bridge.pairPhone("Pocket");
        QVERIFY(first);
        // A second connection with the first phone's identity. The other phone has the same name
        // but an identity of its own, which shows that unpairing goes by phone ID and not by name.
        // That makes three sessions from two phones.
        TestPhone second(bridge.clock, first->identity());
        QVERIFY(second.hello(bridge.port(), bridge.fingerprint()));
        auto other = bridge.pairPhone("Pocket");
        QVERIFY(other);
        QVERIFY(QTest::qWaitFor([&] { return bridge.controller->status().sessions().size() == 3; }));

        bridge.controller->unpair(first->phoneID());
        // Both connections must be told the reason before they are closed, not just the one that
        // paired.
        for (TestPhone* phone : {first.get(), &second}) {
            QVERIFY(phone->waitForRejection());
            QCOMPARE(phone->rejection()->reason, Rejection::Reason::unknownPhone);
            QCOMPARE(phone->rejection()->message, std::optional<QString>("Unpaired on this computer."));
            QVERIFY(phone->waitForClosed());
        }
        QVERIFY(QTest::qWaitFor([&] { return bridge.controller->status().sessions().size() == 1; }));
        QVERIFY(!other->rejection());
        QCOMPARE(bridge.controller->status().state().pairedPhones.size(), 1);
        // One command writes one entry, although it ended two connections.
        QVERIFY(QTest::qWaitFor([&] {
            const auto entries = audit(bridge);
            return std::count_if(entries.begin(), entries.end(), [](const AuditEntry& e) {
                       return e.event == AuditEntry::Event::unpaired;
                   }) == 1;
        }));
        QCOMPARE(audit(bridge).last().phoneID, std::optional<QString>(first->phoneID()));

        // It is a stranger now.
        TestPhone again(bridge.clock, first->identity());
        // The phone still holds its old secret, but the bridge no longer knows its ID, so the
        // hello is refused for that reason.
        QVERIFY(!again.hello(bridge.port(), bridge.fingerprint()));
        QCOMPARE(again.rejection()->reason, Rejection::Reason::unknownPhone);

        // A phone nobody paired is still written down, and nobody is told.
        bridge.controller->unpair("no-such-phone");
        // Calling last() is fine here because the earlier unpairing already left an entry in the
        // log.
        QVERIFY(QTest::qWaitFor(
            [&] { return audit(bridge).last().phoneID == std::optional<QString>("no-such-phone"); }));
        QVERIFY(!other->rejection());
    }

    void chatChoices()
    {
        PrivateHome home;
        RunningBridge bridge;
        QVERIFY(bridge.start());
        BridgeController& controller = *bridge.controller;
        const QString config = controller.configPath();
        using Choices = QList<BridgeConfig::ChatChoice>;
        // An ID the bridge does not know is ignored: the list below holds Gemini alone, under its
        // default name since no label was given.
        controller.setChatAgent("chat.unknown", true, std::nullopt);
        controller.setChatAgent("chat.gemini", true, std::nullopt);
        QCOMPARE(controller.status().state().chatChoices, (Choices{{"chat.gemini", "Gemini"}}));
        QVERIFY(controller.agents().chatAgent("chat.gemini"));

        // Ticking what is chosen, without a label, changes nothing and writes nothing.
        const QByteArray saved = TestFiles::contents(config);
        // With the file gone, any write would bring it back, so its absence after the command
        // shows that nothing was written. The saved bytes are then put back.
        QVERIFY(QFile::remove(config));
        controller.setChatAgent("chat.gemini", true, std::nullopt);
        QVERIFY(!QFile::exists(config));
        QVERIFY(TestFiles::put(config, saved));

        controller.setChatAgent("chat.dot", true, QString("Dot")); // a label for one not chosen yet
        // A new label renames the entry where it stands, so Gemini stays first and Dot, chosen
        // later, comes after it.
        controller.setChatAgent("chat.gemini", true, QString("Web Gemini"));
        QCOMPARE(controller.status().state().chatChoices,
                 (Choices{{"chat.gemini", "Web Gemini"}, {"chat.dot", "Dot"}}));
        // Loaded afresh from disk, so this compares what was saved with what the controller holds
        // in memory.
        QCOMPARE(BridgeConfig::load(config, Clock::system()).chatAgents,
                 std::optional<Choices>(controller.status().state().chatChoices));
        QCOMPARE(controller.agents().chatAgent("chat.dot")->agent.name, QStringLiteral("Dot"));

        controller.setChatAgent("chat.gemini", false, std::nullopt);
        QCOMPARE(controller.status().state().chatChoices, (Choices{{"chat.dot", "Dot"}}));
        QCOMPARE(BridgeConfig::load(config, Clock::system()).chatAgents,
                 std::optional<Choices>(controller.status().state().chatChoices));
        // Unticking must reach the running agents too, not just the list and the file: both the
        // chat agent and its session are gone.
        QVERIFY(!controller.agents().chatAgent("chat.gemini"));
        QVERIFY(!controller.agents().session("chat.gemini"));
    }
};

QTEST_GUILESS_MAIN(TestUserSettings)
#include "tst_usersettings.moc"
