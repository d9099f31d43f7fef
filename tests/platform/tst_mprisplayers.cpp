/*
 * Sends play/pause requests over a real session bus and checks both the answer and who received
 * the command. Each test gets its own desktop and connection from init, puts fixtures on that bus
 * as players or as an unrelated service, and hands the connection to MprisPlayers. The playPause
 * helper turns the later callback into a value to compare, while the fixtures' call logs show
 * where the command went. Fixtures must be ready before the request, or the player search could
 * miss them.
 */
#include "platform/linux/MprisPlayers.h"
#include "tests/platform/SessionServiceFixture.h"

#include <QtTest>

#include <memory>

// Play/pause over MPRIS on a test desktop's own session bus, against media players of the fixture.
class MprisPlayersTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDesktop> m_desktop;
    // Optional because QDBusConnection has no default constructor and the bus address is known
    // only once init has started the desktop.
    std::optional<QDBusConnection> m_bus;
    // Qt keeps connections by name and returns the existing one for a name in use, so each init
    // needs a new name to reach its own bus.
    int m_connections = 0;

    struct Answer {
        int calls = 0;
        bool handled = false;
    };
    // Asks for play/pause and waits for the answer; calls counts the answers, which must be one.
    Answer playPause(MprisPlayers& players)
    {
        // Shared with the callback, so an answer that comes after the wait has given up still
        // writes to live memory.
        auto answer = std::make_shared<Answer>();
        players.playPause([answer](bool handled) {
            ++answer->calls;
            answer->handled = handled;
        });
        // Answered on the loop, never inside the call.
        if (answer->calls != 0)
            return *answer;
        (void)QTest::qWaitFor([&] { return answer->calls > 0; }, 5000);
        // Leaves time for a wrong second answer, which would make calls 2. If no answer came at
        // all, calls stays 0; either way the caller's comparison with 1 fails.
        QTest::qWait(50);
        return *answer;
    }

private Q_SLOTS:
    void init()
    {
        m_desktop = std::make_unique<TestDesktop>(TestDesktop::sessionBus);
        if (m_desktop->missingProgram())
            QSKIP(qPrintable(m_desktop->failure()));
        QVERIFY2(m_desktop->ok(), qPrintable(m_desktop->failure()));
        m_bus = QDBusConnection::connectToBus(m_desktop->busAddress(),
                                              QStringLiteral("mpris-test-%1").arg(++m_connections));
        QVERIFY(m_bus->isConnected());
    }
    void cleanup()
    {
        // Empty when init stopped before connecting. The name has to be read before the reset
        // below, and the connection goes before the desktop that runs its bus.
        if (m_bus)
            QDBusConnection::disconnectFromBus(m_bus->name());
        m_bus.reset();
        m_desktop.reset();
    }

    void thePlayingPlayerElseTheFirstByName_data()
    {
        QTest::addColumn<QStringList>("players"); // "name:status"
        QTest::addColumn<QString>("expected");
        // alpha comes first by name, but a playing player wins over name order.
        QTest::newRow("the playing one, found second")
            << QStringList{"alpha:Paused", "beta:Playing"} << "beta";
        // beta is started first and alpha is still expected, so the order is by name and not by
        // arrival on the bus.
        QTest::newRow("none playing: the first") << QStringList{"beta:Stopped", "alpha:Paused"} << "alpha";
        // alpha is first by name but stopped; of the two that play, beta comes before gamma
        // although it started later.
        QTest::newRow("two playing: the first of them")
            << QStringList{"gamma:Playing", "alpha:Stopped", "beta:Playing"} << "beta";
        // The name has a dot in it, so the part after the dot must survive in the player's name.
        QTest::newRow("a single one") << QStringList{"solo.instance42:Stopped"} << "solo.instance42";
    }
    void thePlayingPlayerElseTheFirstByName()
    {
        QFETCH(QStringList, players);
        QFETCH(QString, expected);
        std::vector<std::unique_ptr<SessionServiceFixture>> fixtures;
        for (const QString& player : players) {
            const QStringList parts = player.split(QLatin1Char(':'));
            fixtures.push_back(std::make_unique<SessionServiceFixture>(
                *m_desktop, QStringList{QStringLiteral("mpris"), parts.at(0), parts.at(1)}));
            QVERIFY(fixtures.back()->waitReady());
        }
        // Another service on the bus is no player.
        SessionServiceFixture screenSaver(*m_desktop, {QStringLiteral("screensaver")});
        QVERIFY(screenSaver.waitReady());

        MprisPlayers mpris(*m_bus);
        const Answer answer = playPause(mpris);
        QCOMPARE(answer.calls, 1);
        QVERIFY(answer.handled);
        QStringList calls;
        // Joining the logs lets one comparison show both that the expected player got exactly one
        // command and that the others got none.
        for (const auto& fixture : fixtures)
            calls += fixture->calls();
        QCOMPARE(calls, QStringList{"PlayPause " + expected});
        QVERIFY(screenSaver.calls().isEmpty());
    }

    void noPlayerIsNotHandled()
    {
        SessionServiceFixture screenSaver(*m_desktop, {QStringLiteral("screensaver")});
        QVERIFY(screenSaver.waitReady());
        MprisPlayers mpris(*m_bus);
        const Answer answer = playPause(mpris);
        QCOMPARE(answer.calls, 1);
        QVERIFY(!answer.handled);
    }

    void aBusThatIsGoneIsNotHandled()
    {
        // Connecting to a missing socket still returns an object, merely a disconnected one, so
        // the request has to cope with it and answer false.
        const QDBusConnection gone = QDBusConnection::connectToBus(
            QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("mpris-test-gone"));
        MprisPlayers mpris(gone);
        const Answer answer = playPause(mpris);
        QCOMPARE(answer.calls, 1);
        QVERIFY(!answer.handled);
        QDBusConnection::disconnectFromBus(QStringLiteral("mpris-test-gone"));
    }

    void aPlayerThatNeverAnswersHoldsNothingUp()
    {
        SessionServiceFixture frozen(
            *m_desktop, {QStringLiteral("mpris"), QStringLiteral("alpha"), QStringLiteral("Paused")});
        SessionServiceFixture playing(
            *m_desktop, {QStringLiteral("mpris"), QStringLiteral("beta"), QStringLiteral("Playing")});
        QVERIFY(frozen.waitReady());
        QVERIFY(playing.waitReady());
        // Frozen only once it is ready, since it has to own its name on the bus to be found at
        // all.
        frozen.freeze();

        // The bound of 200 ms is far below the 5 seconds the helper waits, so a silent player is
        // given up while the test still listens.
        MprisPlayers mpris(*m_bus, std::chrono::milliseconds(200));
        Answer answer = playPause(mpris);
        QCOMPARE(answer.calls, 1);
        QVERIFY(answer.handled);
        QCOMPARE(playing.calls(), QStringList{"PlayPause beta"});

        // Now beta is paused, so the frozen alpha is the first: its silence answers "not handled", so the
        // caller falls back to the media key.
        answer = playPause(mpris);
        QCOMPARE(answer.calls, 1);
        QVERIFY(!answer.handled);
        // Still the one command from before: the request was not passed on to beta when alpha
        // stayed silent.
        QCOMPARE(playing.calls(), QStringList{"PlayPause beta"});
    }
};

QTEST_GUILESS_MAIN(MprisPlayersTest)
#include "tst_mprisplayers.moc"
