// The pairing inviter alone: a pairing store over secrets in memory, a manual clock, and a real server
// listening on a free loopback port.
#include "base/Clock.h"
#include "bridge/PairingInviter.h"
#include "tests/support/MemorySecretStore.h"
#include "tests/support/TestTls.h"

#include <QTcpServer>
#include <QTest>

namespace {

// The identity is generated on the first call and kept in a function-local static, so the tests of
// this run share one key and certificate, and the returned reference stays valid to the end of the
// program.
const TestTls& serverTls()
{
    static const TestTls tls = TestTls::generate();
    return tls;
}

// Members are built in the order declared and destroyed in reverse. The inviter is given
// references or pointers to the ones above it, so it has to stay last, and the pairing store has
// to follow the secrets it opens.
struct Fixture {
    ManualClock clock;
    MemorySecretStore secrets;
    // The store is opened on the system clock, while the tests hand issueToken and redeemToken the
    // manual clock's time themselves.
    std::unique_ptr<PairingStore> pairing = std::move(PairingStore::open(secrets, Clock::system()).value());
    // The certificate here is a plain byte string apart from the one the server listens with, so a
    // test can work out the expected fingerprint from known input.
    TLSIdentity tls{QSslKey(), QSslCertificate(), QByteArray("certificate bytes")};
    BridgeStatus status;
    BridgeServer server{clock};
    PairingInviter inviter{
        status, server, pairing.get(),
        &tls,   clock,  PairingInviter::Identity{QStringLiteral("MAC-ID"), QStringLiteral("Studio")}};

    // Starts the server on `port` (any free one when 0) and waits for its outcome.
    bool listen(quint16 port = 0)
    {
        server.start(serverTls().key, serverTls().certificate, QStringLiteral("Studio"), {}, port);
        // True means only that the start has an outcome. A failed start ends the wait just as a
        // listening one does, and the "failed" row below relies on that.
        return QTest::qWaitFor([this] { return server.state().kind != BridgeServer::State::Kind::starting; });
    }
};

} // namespace

class TestPairingInviter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An invite names this computer and the listener, and each new one retires the token before it.
    void eachInviteRetiresTheOneBefore()
    {
        Fixture f;
        QVERIFY(f.listen());
        const auto first = f.inviter.makeInvite();
        QVERIFY(first);
        QCOMPARE(f.status.state().invite, first);
        QCOMPARE(first->macID, "MAC-ID");
        QCOMPARE(first->macName, "Studio");
        QCOMPARE(first->serviceName, "Studio");
        QCOMPARE(first->port, f.server.state().port);
        QVERIFY(first->port != 0);
        QCOMPARE(first->certSHA256, PairingInvite::fingerprint("certificate bytes"));
        // An invite lives 300 seconds. The comparison can be exact to the millisecond because the
        // test doesn't advance the manual clock between the two readings.
        QCOMPARE(first->expiresAtMillis, f.clock.now().addSecs(300).toMSecsSinceEpoch());
        QVERIFY(first->url());

        const auto second = f.inviter.makeInvite();
        QVERIFY(second->token != first->token);
        // The old token is tried first, so its refusal comes from the newer invite and not from a
        // pairing already made with the second token.
        QVERIFY(!f.pairing->redeemToken(first->token, f.clock.now()));
        QVERIFY(f.pairing->redeemToken(second->token, f.clock.now()));
    }

    // While the server isn't listening no invite is made, and the one shown stays.
    void noInviteWithoutAListener_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("starting") << int(BridgeServer::State::Kind::starting);
        QTest::newRow("failed") << int(BridgeServer::State::Kind::failed);
        QTest::newRow("stopped") << int(BridgeServer::State::Kind::stopped);
    }
    void noInviteWithoutAListener()
    {
        QFETCH(int, kind);
        Fixture f;
        QVERIFY(f.listen());
        const auto shown = f.inviter.makeInvite();
        // Declared outside the switch so that it still holds its port when the checks after the
        // switch run.
        QTcpServer taken;
        switch (BridgeServer::State::Kind(kind)) {
        case BridgeServer::State::Kind::starting:
            // No wait follows this second start, so the state is still "starting" when the checks
            // read it.
            f.server.start(serverTls().key, serverTls().certificate, QStringLiteral("Studio"), {}, 0);
            break;
        case BridgeServer::State::Kind::failed:
            // With the port already occupied, the server's start on it fails, and listen() returns
            // true because the outcome is known.
            QVERIFY(taken.listen(QHostAddress::Any));
            QVERIFY(f.listen(taken.serverPort()));
            break;
        default:
            f.server.stop();
        }
        // Makes sure the setup reached the state the row names before the refusal is checked.
        QCOMPARE(int(f.server.state().kind), kind);
        QVERIFY(!f.inviter.makeInvite());
        QCOMPARE(f.status.state().invite, shown);
        // The refused attempt must not retire the token of the invite still shown, as a successful
        // one would.
        QVERIFY(f.pairing->redeemToken(shown->token, f.clock.now()));
    }

    // An expired invite goes at the next check, unless a token issued since is still valid.
    void anExpiredInviteGoesUnlessAFreshTokenStands_data()
    {
        QTest::addColumn<qint64>("elapsedMillis");
        QTest::addColumn<bool>("freshToken");
        QTest::addColumn<bool>("stays");
        // The expiry moment itself still counts as valid: an invite made at 0 stays at 300,000 ms
        // and goes at 300,001 ms.
        QTest::newRow("at its expiry") << qint64(300'000) << false << true;
        QTest::newRow("a millisecond after") << qint64(300'001) << false << false;
        QTest::newRow("after, with a fresh token") << qint64(300'001) << true << true;
    }
    void anExpiredInviteGoesUnlessAFreshTokenStands()
    {
        QFETCH(qint64, elapsedMillis);
        QFETCH(bool, freshToken);
        QFETCH(bool, stays);
        Fixture f;
        QVERIFY(f.listen());
        QVERIFY(f.inviter.makeInvite());
        f.clock.advanceMillis(elapsedMillis);
        // Issued straight from the store, so the status still holds the old invite. The valid
        // token alone is what keeps it there.
        if (freshToken)
            f.pairing->issueToken(f.clock.now());
        f.inviter.expire();
        QCOMPARE(bool(f.status.state().invite), stays);
    }

    void pairingOrClosingTheWindowEndsTheInvite()
    {
        Fixture f;
        QVERIFY(f.listen());
        QVERIFY(f.inviter.makeInvite());
        f.inviter.phonePaired("Pocket");
        QVERIFY(!f.status.state().invite);
        QCOMPARE(f.status.state().lastPairedPhoneName, std::optional<QString>("Pocket"));

        // Pairing cleared the first invite, so withdrawing needs a new one. Withdrawing also drops
        // the token in the store, so a code already shown can't be redeemed later.
        const auto shown = f.inviter.makeInvite();
        f.inviter.withdraw();
        QVERIFY(!f.status.state().invite);
        QVERIFY(!f.pairing->token());
        QVERIFY(!f.pairing->redeemToken(shown->token, f.clock.now()));
    }
};

QTEST_GUILESS_MAIN(TestPairingInviter)
#include "tst_pairinginviter.moc"
