// The context publisher alone: a desktop monitor set by the test, two phone sessions on a fake link, the
// built-in profiles in a temporary data folder.
#include "tests/bridge/BridgeParts.h"
#include "tests/support/TestFiles.h"

#include <QSignalSpy>
#include <QTest>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

std::optional<MacContext> lastContext(const FakePhoneLink& link, const QUuid& connection)
{
    std::optional<MacContext> context;
    for (const BridgeMessage& m : link.sentTo(connection))
        if (const MacContext* c = m.as<MacContext>(); c && m.kind() == BridgeMessage::Kind::macContext)
            context = *c;
    return context;
}

} // namespace

class TestContextPublisher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An application without a profile leaves the last profile in force; its name is shown all the same.
    void anApplicationWithoutProfileKeepsTheLastOne()
    {
        BridgeParts parts;
        parts.bringToFront("com.google.Chrome", "Chrome");
        parts.publisher.refreshContext();
        QCOMPARE(parts.status.state().frontmostAppName, std::optional<QString>("Chrome"));
        QCOMPARE(parts.status.state().activeProfileName, std::optional<QString>("Browser"));
        for (const QUuid& session : {parts.pocket, parts.tablet}) {
            QCOMPARE(parts.link.typesSentTo(session), QStringList{"mac.context"});
            QCOMPARE(lastContext(parts.link, session)->activeProfileID, std::optional<QString>("browser"));
            QCOMPARE(lastContext(parts.link, session)->macName, "Studio");
        }

        parts.bringToFront("org.example.NoProfile", "Notes");
        parts.publisher.refreshContext();
        QCOMPARE(parts.status.state().frontmostAppName, std::optional<QString>("Notes"));
        QCOMPARE(parts.status.state().activeProfileName, std::optional<QString>("Browser"));
        const auto context = lastContext(parts.link, parts.pocket);
        QCOMPARE(context->frontmostBundleID, std::optional<QString>("org.example.NoProfile"));
        QCOMPARE(context->activeProfileID, std::optional<QString>("browser"));
        QCOMPARE(parts.publisher.lastResolvedProfileID(), std::optional<QString>("browser"));
    }

    // A context equal to the last one sent to a phone is not sent again, unless the push is forced.
    void anUnchangedContextIsSentOnlyWhenForced()
    {
        BridgeParts parts;
        parts.bringToFront("com.google.Chrome", "Chrome", "Inbox – Google Chrome");
        parts.publisher.refreshContext();
        const qsizetype first = parts.link.sent.size();
        QCOMPARE(first, 2);
        parts.publisher.refreshContext();
        QCOMPARE(parts.link.sent.size(), first);
        parts.publisher.pushContext(parts.tablet, true);
        QCOMPARE(parts.link.sent.size(), first + 1);
        QCOMPARE(parts.link.sent.last().connectionID, parts.tablet);
        QCOMPARE(lastContext(parts.link, parts.tablet)->tabTitle, std::optional<QString>("Inbox"));
    }

    // A pinned phone gets its pinned profile whatever is in front; an id that names no profile unpins.
    void aPinHoldsOnlyForAProfileThatExists_data()
    {
        QTest::addColumn<QString>("pinned");
        QTest::addColumn<QString>("inForce");
        QTest::newRow("known profile") << "dev"
                                       << "dev";
        QTest::newRow("unknown profile unpins") << "no-such-profile"
                                                << "browser";
    }
    void aPinHoldsOnlyForAProfileThatExists()
    {
        QFETCH(QString, pinned);
        QFETCH(QString, inForce);
        BridgeParts parts;
        parts.bringToFront("com.google.Chrome", "Chrome");
        parts.publisher.refreshContext();
        parts.link.sent.clear();

        parts.publisher.pin(parts.pocket, pinned);
        const bool known = pinned == inForce;
        QCOMPARE(parts.link.session(parts.pocket)->pinnedProfileID,
                 known ? std::optional(pinned) : std::nullopt);
        // The phone hears only of a change: an unknown pin leaves the context as it was.
        QCOMPARE(parts.link.sentTo(parts.pocket).size(), known ? 1 : 0);
        QVERIFY(parts.link.sentTo(parts.tablet).isEmpty());

        parts.bringToFront("org.mozilla.firefox", "Firefox");
        parts.publisher.refreshContext();
        QCOMPARE(lastContext(parts.link, parts.pocket)->activeProfileID, std::optional(inForce));
        QCOMPARE(lastContext(parts.link, parts.tablet)->activeProfileID, std::optional<QString>("browser"));

        parts.publisher.pin(parts.pocket, std::nullopt);
        QCOMPARE(parts.link.session(parts.pocket)->pinnedProfileID, std::nullopt);
        QCOMPARE(lastContext(parts.link, parts.pocket)->activeProfileID, std::optional<QString>("browser"));
    }

    // While a demo script plays, the names follow the desktop but the phones get the script's contexts.
    void aPlayingDemoHoldsBackLiveContexts()
    {
        BridgeParts parts;
        MacContext scripted;
        scripted.macName = QStringLiteral("Demo Mac");
        const auto show = [scripted](const QDateTime&) { return BridgeMessage::macContext(scripted); };
        parts.mock.play(QStringLiteral("Main loop"), {{0, show}, {60, show}}, false);
        parts.demoTimer->advance(std::chrono::milliseconds(0)); // the script's first context, to nobody here
        parts.link.sent.clear();
        parts.bringToFront("com.google.Chrome", "Chrome");
        parts.publisher.refreshContext();
        QCOMPARE(parts.status.state().frontmostAppName, std::optional<QString>("Chrome"));
        QVERIFY(parts.link.sent.isEmpty());
        parts.publisher.pushContext(parts.pocket, true);
        QVERIFY(parts.link.sent.isEmpty());

        parts.publisher.greet(BridgeParts::pocketID, parts.pocket);
        QCOMPARE(parts.link.typesSentTo(parts.pocket),
                 (QStringList{"profile.definitions", "bridge.health", "mac.context"}));
        QCOMPARE(lastContext(parts.link, parts.pocket)->macName, "Demo Mac");
    }

    // A new phone hears the definitions, the health, then its context; the others hear nothing.
    void aGreetingBringsOnePhoneUpToDate()
    {
        BridgeParts parts;
        parts.bringToFront("com.google.Chrome", "Chrome");
        parts.publisher.refreshContext();
        parts.link.sent.clear();
        parts.publisher.greet(BridgeParts::tabletID, parts.tablet);
        QCOMPARE(parts.link.typesSentTo(parts.tablet),
                 (QStringList{"profile.definitions", "bridge.health", "mac.context"}));
        QVERIFY(parts.link.sentTo(parts.pocket).isEmpty());
        // The context was sent, so an unchanged refresh sends the greeted phone nothing more.
        parts.publisher.refreshContext();
        QCOMPARE(parts.link.sentTo(parts.tablet).size(), 3);
        QVERIFY(parts.link.sentTo(parts.pocket).isEmpty());
    }

    // The health names the agents whose hooks are installed and counts whole seconds since start.
    void healthReportsHooksTrustAndUptime()
    {
        BridgeParts parts;
        parts.publisher.hooksInstalledChanged({AgentRef::Vendor::codex});
        parts.clock.advanceMillis(90'999);
        BridgeHealth health = parts.publisher.bridgeHealth();
        QCOMPARE(health.hooksInstalled, QList<AgentRef::Vendor>{AgentRef::Vendor::codex});
        QCOMPARE(health.uptimeSeconds, 90);
        QVERIFY(!health.accessibilityGranted);
        QVERIFY(!health.bridgeVersion.isEmpty());

        parts.link.sent.clear(); // the health the hooks' news brought
        QSignalSpy changes(&parts.status, &BridgeStatus::changed);
        parts.monitor.accessibilityGranted = true;
        parts.publisher.accessibilityChanged();
        QVERIFY(parts.status.state().accessibilityGranted);
        // What changed first is the grant: the state before it had none.
        const BridgeState before = changes.first().first().value<BridgeState>();
        QVERIFY(!before.accessibilityGranted);
        BridgeState granted = before;
        granted.accessibilityGranted = true;
        QCOMPARE(granted, parts.status.state());
        for (const QUuid& session : {parts.pocket, parts.tablet}) {
            const QList<BridgeMessage> sent = parts.link.sentTo(session);
            QCOMPARE(sent.first().type(), "bridge.health");
            QVERIFY(sent.first().as<BridgeHealth>()->accessibilityGranted);
            QVERIFY(lastContext(parts.link, session)->accessibilityGranted);
        }
    }

    // The profile status mirrors the store, and a store that reloaded a changed file sends the phones the
    // new definitions before their contexts.
    void aChangedProfileFileReachesThePhones()
    {
        BridgeParts parts;
        parts.publisher.refreshProfileStatus();
        QCOMPARE(parts.status.state().profileCount, int(parts.profiles.current().profiles.size()));
        QVERIFY(parts.status.state().profileCount > 0);
        parts.publisher.reloadIfChanged();
        QVERIFY(parts.link.sent.isEmpty());

        const QString user = parts.profiles.userFile();
        QVERIFY(TestFiles::put(user,
                               R"({"version":1,"system":[],"profiles":[{"id":"zeta","name":"Zeta",)"
                               R"("symbol":"star","matchBundleIDs":["org.example.Zeta"],"actions":[]}]})"));
        // The store notices a change by the file's modification time: one a minute on, whatever the
        // granularity of the file system's clock.
        const struct timespec later[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 60, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(user).constData(), later, 0), 0);
        parts.bringToFront("org.example.Zeta", "Zeta");
        parts.publisher.reloadIfChanged();
        QVERIFY2(!parts.status.state().profilesError,
                 qPrintable(parts.status.state().profilesError.value_or(QString())));
        QCOMPARE(parts.status.state().profileCount, int(ProfileSet::presets().profiles.size()) + 1);
        QCOMPARE(parts.status.state().activeProfileName, std::optional<QString>("Zeta"));
        QCOMPARE(parts.link.typesSentTo(parts.pocket), (QStringList{"profile.definitions", "mac.context"}));
        QCOMPARE(lastContext(parts.link, parts.pocket)->activeProfileID, std::optional<QString>("zeta"));
    }
};

QTEST_GUILESS_MAIN(TestContextPublisher)
#include "tst_contextpublisher.moc"
