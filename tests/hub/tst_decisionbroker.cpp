/*
 * Drives a DecisionBroker against a clock that stands still and checks how tracked requests leave
 * its table: by an answer, a withdrawal, cancelAll or a time-out. Fixture makes requests whose
 * deadlines are set relative to that clock, and its slot on the broker's resolved signal appends
 * every ending to a list that the tests then count. Time-outs are expected from the event loop, so
 * tests look at the state straight after a call and again after pumping the loop.
 */
#include "agents/hub/DecisionBroker.h"
#include "tests/hooks/HookTestSupport.h"

#include <QTest>

namespace {

// Holds copies of what the signal passed by reference, so an entry can still be read after the
// broker has dropped the decision.
struct Resolution {
    QUuid id;
    DecisionOutcome outcome;
    std::optional<QString> phoneID;
    std::optional<DecisionReply> reply;
};

// A broker on a clock that only moves when told, recording every resolution.
struct Fixture {
    // Declared before the broker, which is constructed with it: members are built in this order
    // and destroyed in reverse, so the clock is there for the broker's whole life.
    ManualClock clock;
    DecisionBroker broker{clock};
    QList<Resolution> resolved;

    Fixture()
    {
        // The lambda captures this, so a Fixture has to stay where it was built; the tests keep it
        // as a local.
        QObject::connect(&broker, &DecisionBroker::resolved,
                         [this](const PendingDecision& decision, DecisionOutcome outcome,
                                const std::optional<QString>& phoneID,
                                const std::optional<DecisionReply>& reply) {
                             resolved.append({decision.request.id, outcome, phoneID, reply});
                         });
    }

    // A request whose deadline lies millisLeft after the clock's now.
    DecisionRequest request(qint64 millisLeft, qint64 timeoutSeconds = 300, QUuid id = QUuid::createUuid())
    {
        DecisionRequest r;
        r.id = id;
        r.timeoutSeconds = timeoutSeconds;
        // Works back from the deadline, which is requestedAt plus the time-out: 60 ms left of 300
        // s puts requestedAt 299,940 ms before now, and a negative millisLeft gives a deadline
        // already past.
        r.requestedAt = clock.now().addMSecs(millisLeft - timeoutSeconds * 1000);
        r.summary = QStringLiteral("Run ls");
        return r;
    }

    // The condition is never true, so this runs the event loop for the full ms of real time while
    // the manual clock stays put. Tests use it to show that nothing more arrives.
    void turns(int ms = 50)
    {
        HookTest::pumpUntil([] { return false; }, ms);
    }
};

} // namespace

// QTest runs each private slot as a separate test, and each one builds its own broker, so no state
// carries over between them.
class TestDecisionBroker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void expiredRequestEndsOnTheNextTurnOnce()
    {
        Fixture f;
        const DecisionRequest request = f.request(-100'000); // requested 400 s ago with 300 s to wait
        f.broker.track(request);
        QVERIFY(f.resolved.isEmpty()); // never inside track
        QCOMPARE(f.broker.pending().size(), size_t(1));
        QCoreApplication::processEvents();
        // QCOMPARE leaves the test when it fails, so checking the size first keeps the indexing
        // below in range.
        QCOMPARE(f.resolved.size(), 1);
        QCOMPARE(f.resolved[0].id, request.id);
        QCOMPARE(f.resolved[0].outcome, DecisionOutcome::noDecision);
        QCOMPARE(f.resolved[0].phoneID, std::nullopt);
        QCOMPARE(f.resolved[0].reply, std::nullopt);
        QVERIFY(f.broker.pending().empty());
        QCOMPARE(f.broker.timeoutCount(), 0);
        // The phone's answer just after the deadline finds nothing.
        QCOMPARE(f.broker.resolve(request.id, DecisionOutcome::approved, u"phone"_qs, std::nullopt),
                 std::nullopt);
        QVERIFY(!f.broker.withdraw(request.id));
        f.turns();
        QCOMPARE(f.resolved.size(), 1);
    }

    void zeroTimeoutRequestedNow()
    {
        Fixture f;
        // Nothing to wait and requested now puts the deadline exactly on the clock's now, the
        // boundary between expired and still waiting. Even then the request has to end from the
        // loop and not inside track.
        f.broker.track(f.request(0, 0));
        QVERIFY(f.resolved.isEmpty());
        QVERIFY(HookTest::pumpUntil([&] { return !f.resolved.isEmpty(); }, 500));
        QCOMPARE(f.resolved[0].outcome, DecisionOutcome::noDecision);
    }

    void waitsUntilItsOwnDeadline()
    {
        Fixture f;
        const DecisionRequest request = f.request(60); // 60 ms left of its 300 s
        f.broker.track(request);
        QCoreApplication::processEvents();
        QVERIFY(f.resolved.isEmpty());
        // The manual clock still reads what it read at track, so the real time spent in this pump
        // is what must bring the time-out. The 1000 ms is only an upper limit.
        QVERIFY(HookTest::pumpUntil([&] { return !f.resolved.isEmpty(); }, 1000));
        QCOMPARE(f.resolved.size(), 1);
        f.turns(100);
        QCOMPARE(f.resolved.size(), 1);
    }

    void aFreshRequestKeepsWaiting()
    {
        Fixture f;
        f.broker.track(f.request(300'000));
        f.turns(100);
        QVERIFY(f.resolved.isEmpty());
        QCOMPARE(f.broker.pending().size(), size_t(1));
        QCOMPARE(f.broker.timeoutCount(), 1);
    }

    void trackingAgainReplacesTheTimeout()
    {
        Fixture f;
        const QUuid id = QUuid::createUuid();
        f.broker.track(f.request(-1000, 300, id)); // would expire on the next turn
        DecisionRequest again = f.request(300'000, 300, id);
        again.summary = QStringLiteral("Run ls again");
        f.broker.track(again);
        f.turns(100);
        QVERIFY(f.resolved.isEmpty());
        QCOMPARE(f.broker.pending().size(), size_t(1));
        QCOMPARE(f.broker.pending().at(id).request.summary, u"Run ls again"_qs);
        QCOMPARE(f.broker.timeoutCount(), 1);
        QVERIFY(f.broker.withdraw(id));
        // The one entry comes from the withdrawal just above; the request that was replaced is
        // never reported as ended.
        QCOMPARE(f.resolved.size(), 1);
    }

    void firstAnswerWins()
    {
        Fixture f;
        const DecisionRequest request = f.request(40);
        f.broker.track(request);
        const DecisionReply reply{request.id, u"Postgres"_qs, false};
        // resolve returns the request it ended, or nullopt once the id is no longer pending, which
        // is how the second phone's answer below is turned down.
        const auto answered = f.broker.resolve(request.id, DecisionOutcome::answered, u"phone-1"_qs, reply);
        QVERIFY(answered);
        QCOMPARE(answered->summary, request.summary);
        QCOMPARE(f.broker.resolve(request.id, DecisionOutcome::rejected, u"phone-2"_qs, std::nullopt),
                 std::nullopt);
        f.turns(100); // past the deadline: the cancelled time-out reports nothing
        QCOMPARE(f.resolved.size(), 1);
        QCOMPARE(f.resolved[0].outcome, DecisionOutcome::answered);
        QCOMPARE(f.resolved[0].phoneID, std::optional<QString>(u"phone-1"_qs));
        QCOMPARE(f.resolved[0].reply, std::optional<DecisionReply>(reply));
        QCOMPARE(f.broker.timeoutCount(), 0);
    }

    void withdraw()
    {
        Fixture f;
        const DecisionRequest request = f.request(300'000);
        f.broker.track(request);
        QVERIFY(f.broker.withdraw(request.id));
        QVERIFY(!f.broker.withdraw(request.id));
        QVERIFY(!f.broker.withdraw(QUuid::createUuid()));
        QCOMPARE(f.resolved.size(), 1);
        QCOMPARE(f.resolved[0].outcome, DecisionOutcome::noDecision);
    }

    void cancelAllEndsEachOnceEvenWhenHandlersChangeTheTable()
    {
        Fixture f;
        QList<DecisionRequest> requests;
        for (int i = 0; i < 3; ++i) {
            requests.append(f.request(i == 0 ? -1000 : 300'000)); // the first one has already expired
            // The event loop does not run between here and cancelAll, so the expired request is
            // still in the table when the pass begins.
            f.broker.track(requests.last());
        }
        // A handler that ends another request while the pass runs, as the hub's may.
        QObject::connect(&f.broker, &DecisionBroker::resolved,
                         [&](const PendingDecision&, DecisionOutcome, const std::optional<QString>&,
                             const std::optional<DecisionReply>&) { f.broker.withdraw(requests[2].id); });
        // The extra handler also runs for the ending it causes itself. That nested withdraw must
        // find the id already gone, so an entry has to leave the table before its signal goes out,
        // or the calls would never stop nesting.
        f.broker.cancelAll();
        QCOMPARE(f.resolved.size(), 3);
        QSet<QUuid> ids;
        for (const Resolution& r : f.resolved) {
            ids.insert(r.id);
            QCOMPARE(r.outcome, DecisionOutcome::noDecision);
        }
        // Three entries with three different ids: none was skipped and none reported twice.
        QCOMPARE(ids.size(), 3);
        QVERIFY(f.broker.pending().empty());
        QCOMPARE(f.broker.timeoutCount(), 0);
        f.turns(); // the expired one's time-out was cancelled with it
        QCOMPARE(f.resolved.size(), 3);
    }

    void withoutListenersRequestsStillLeave()
    {
        ManualClock clock;
        DecisionBroker broker(clock);
        DecisionRequest request;
        request.id = QUuid::createUuid();
        request.timeoutSeconds = 0;
        request.requestedAt = clock.now();
        broker.track(request);
        QVERIFY(HookTest::pumpUntil([&] { return broker.pending().empty(); }, 500));
        QCOMPARE(broker.timeoutCount(), 0);
    }

    void aTimeoutOutlivingTheBrokerDoesNothing()
    {
        // Lives outside the block because the slot refers to it, and it is read after the broker
        // and its clock are gone.
        int calls = 0;
        {
            ManualClock clock;
            DecisionBroker broker(clock);
            QObject::connect(&broker, &DecisionBroker::resolved, [&](auto&&...) { ++calls; });
            DecisionRequest request;
            request.id = QUuid::createUuid();
            request.requestedAt = clock.now();
            broker.track(request);
        }
        HookTest::pumpUntil([] { return false; }, 50);
        QCOMPARE(calls, 0);
    }
};

QTEST_GUILESS_MAIN(TestDecisionBroker)
#include "tst_decisionbroker.moc"
