#include "base/Clock.h"
#include "bridge/phones/BridgeServer.h"
#include "bridge/phones/TLSIdentity.h"
#include "protocol/WireMessage.h"
#include "tests/support/RawWebSocket.h"
#include "tests/support/TestTls.h"

#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTest>
#include <QWebSocket>
#include <QtEndian>

#include <memory>
#include <vector>

namespace {
// Upper bound for one wait, in milliseconds. Waits return as soon as their condition holds, so a
// passing test rarely spends it.
constexpr int waitMillis = 5000;

// What one accepted peer reported, in order.
struct PeerLog {
    // Becomes null when the peer deletes itself after closing. The log outlives the peer, so its
    // counts can still be read then.
    QPointer<PeerConnection> peer;
    std::vector<WireMessage> messages;
    // Messages that arrived whole but didn't decode. An oversized message isn't counted here,
    // because it closes the connection instead.
    int undecodable = 0;
    // A count rather than a flag, so that a peer reporting its close twice is noticed.
    int closes = 0;
};

// A server on 127.0.0.1 with every report recorded.
struct ServerFixture {
    // Declared ahead of the server because the server is constructed with it; members are built in
    // this order and destroyed in reverse.
    ManualClock clock;
    BridgeServer server{clock};
    // Each reported state in order. A start contributes stopped and starting before its outcome,
    // so a successful one leaves three entries.
    std::vector<BridgeServer::State> states;
    // One log per accepted connection, in order of acceptance. The handlers keep plain pointers to
    // the logs, so each log sits in its own allocation: growing the vector moves the shared
    // pointers, not the logs.
    std::vector<std::shared_ptr<PeerLog>> peers;

    // Connects both recorders before anyone can call start(), so even the first stopped report is
    // caught.
    ServerFixture()
    {
        QObject::connect(&server, &BridgeServer::stateChanged, &server,
                         [this](const BridgeServer::State& state) { states.push_back(state); });
        // The peer's signals are connected while newConnection is still being delivered, before
        // the peer can report anything from a later turn of the loop. A handler that a test adds
        // afterwards runs after this one and finds the log already in place.
        QObject::connect(&server, &BridgeServer::newConnection, &server, [this](PeerConnection* peer) {
            auto log = std::make_shared<PeerLog>();
            log->peer = peer;
            PeerLog* raw = log.get();
            QObject::connect(peer, &PeerConnection::messageReceived, peer,
                             [raw](const WireMessage& message) { raw->messages.push_back(message); });
            QObject::connect(peer, &PeerConnection::undecodable, peer, [raw] { ++raw->undecodable; });
            QObject::connect(peer, &PeerConnection::closed, peer, [raw] { ++raw->closes; });
            peers.push_back(std::move(log));
        });
    }

    // True means that starting has ended, whether in listening or in failed; a test that needs a
    // listener must check the state too, or find out when its client connects. Without a port the
    // server ends up on one of its own choosing, which port() then tells.
    bool start(const TestTls& tls, std::optional<quint16> port = std::nullopt)
    {
        server.start(
            tls.key, tls.certificate, QStringLiteral("Test Mac"),
            {{QStringLiteral("id"), QStringLiteral("MAC")}, {QStringLiteral("v"), QStringLiteral("1")}},
            port);
        return QTest::qWaitFor([this] { return server.state().kind != BridgeServer::State::Kind::starting; },
                               waitMillis);
    }
    quint16 port() const { return server.state().port; }
};

// A phone's socket that trusts exactly the one certificate it was given, as the phone pins the invite's
// fingerprint.
std::unique_ptr<QWebSocket> pinnedClient(const TestTls& tls,
                                         QSsl::SslProtocol protocol = QSsl::TlsV1_2OrLater)
{
    // The handshake succeeds despite certificate errors just when the SHA-256 digest of the
    // server's certificate equals the pinned one. On a mismatch the errors stand and the
    // connection fails, so openClient() returns false. The digest is copied into the handler, so
    // the TestTls needn't outlive this call.
    auto socket = std::make_unique<QWebSocket>();
    QSslConfiguration configuration = socket->sslConfiguration();
    configuration.setProtocol(protocol);
    socket->setSslConfiguration(configuration);
    const QByteArray pinned = tls.fingerprint();
    QWebSocket* raw = socket.get();
    QObject::connect(raw, &QWebSocket::sslErrors, raw, [raw, pinned](const QList<QSslError>&) {
        if (raw->sslConfiguration().peerCertificate().digest(QCryptographicHash::Sha256) == pinned)
            raw->ignoreSslErrors();
    });
    return socket;
}

// The spy exists before open(), so the signal can't slip past it. True speaks for the client's
// side alone: the server may not have announced the peer yet, which is why callers go on to wait
// for peers to grow.
bool openClient(QWebSocket& socket, quint16 port)
{
    QSignalSpy connected(&socket, &QWebSocket::connected);
    socket.open(QUrl(QStringLiteral("wss://127.0.0.1:%1").arg(port)));
    return connected.wait(waitMillis);
}

// A TLS connection that trusts anything, for tests that speak the WebSocket wire by hand.
bool encryptRaw(QSslSocket& raw, quint16 port)
{
    // With verification off, no certificate error has to be answered before encrypted is emitted.
    raw.setPeerVerifyMode(QSslSocket::VerifyNone);
    QSignalSpy encrypted(&raw, &QSslSocket::encrypted);
    raw.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    return encrypted.wait(waitMillis);
}

// A valid pair request whose size is steered by the phone name alone. An empty name gives the size
// of everything around it, which the message size test relies on.
QByteArray pairText(const QString& phoneName)
{
    return *WireMessage(PairRequest{QStringLiteral("TOKEN"), QStringLiteral("PHONE-1"), phoneName, 1})
                .encoded();
}

} // namespace

// Every test builds its own fixture and so gets its own server and port; the certificate is the
// one thing they share. Functions ending in _data supply the rows for the test of the same name,
// which runs once per row.
class TestBridgeServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before the other tests, and a failure here keeps them from running. The bus address has
    // to be in the environment before the first server starts.
    void initTestCase()
    {
        // No test here may reach a real DNS-SD daemon: point the Avahi client at a bus that isn't there,
        // which is also how a machine without the daemon looks to it.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/pallisor-test-system-bus");
        m_tls = TestTls::generate();
        QVERIFY2(!m_tls.isNull(), "openssl could not make a test certificate");
    }

    void startReportsStoppedStartingThenListening()
    {
        ServerFixture f;
        // Called directly, not through the fixture's start(), which would turn the loop and let
        // the starting state pass unseen.
        f.server.start(m_tls.key, m_tls.certificate, QStringLiteral("Test Mac"), {}, std::nullopt);
        // Readiness comes from the loop, not from inside start().
        QCOMPARE(f.server.state(), BridgeServer::State::starting());
        QVERIFY(QTest::qWaitFor([&] { return f.server.state().isListening(); }, waitMillis));

        // A server that was never started still reports stopped first, so the sequence is the same
        // for a first start and a later one.
        QCOMPARE(f.states.size(), size_t(3));
        QCOMPARE(f.states[0], BridgeServer::State::stopped());
        QCOMPARE(f.states[1], BridgeServer::State::starting());
        QVERIFY(f.states[2].isListening());
        QVERIFY(f.states[2].port != 0);
        // No daemon: the listener serves all the same, and its state says why nobody can find it.
        QCOMPARE(f.states[2].message,
                 QStringLiteral("Not advertised on the network: the Avahi daemon isn't running."));
        QVERIFY(f.states[2].text().startsWith(
            QStringLiteral("Listening on port %1. Not advertised").arg(f.port())));
        QCOMPARE(f.server.advertisedName(), QString());

        // Being unadvertised must not keep out a phone that already knows the port.
        auto client = pinnedClient(m_tls);
        QVERIFY(openClient(*client, f.port()));
        QVERIFY(QTest::qWaitFor([&] { return f.peers.size() == 1; }, waitMillis));
    }

    void startFailures()
    {
        // The first server takes a free port and keeps it for the whole test, so the second one,
        // asked for the same number, is sure to find it in use.
        ServerFixture holder;
        QVERIFY(holder.start(m_tls));
        QVERIFY(holder.server.state().isListening());

        ServerFixture taken;
        // True here says just that starting is over; the next check shows that it ended in
        // failure.
        QVERIFY(taken.start(m_tls, holder.port()));
        QCOMPARE(taken.server.state().kind, BridgeServer::State::Kind::failed);
        QVERIFY2(taken.server.state().message.startsWith(QStringLiteral("Couldn't listen: ")),
                 qPrintable(taken.server.state().message));
        for (const auto& state : taken.states)
            QVERIFY(!state.isListening());

        // A null key can't make a TLS identity. The failure is compared straight after start()
        // with no wait between, so it must be reported before start() returns, unlike readiness,
        // which comes from the loop.
        ServerFixture noIdentity;
        noIdentity.server.start(QSslKey(), m_tls.certificate, QStringLiteral("Test Mac"), {}, std::nullopt);
        QCOMPARE(noIdentity.server.state(),
                 BridgeServer::State::failed(QStringLiteral("Couldn't load the TLS identity.")));
        QCOMPARE(noIdentity.states.size(), size_t(3));
    }

    void restartAndStop()
    {
        ServerFixture f;
        QVERIFY(f.start(m_tls));
        // Kept now because port() reads the current state, and after stop() that state no longer
        // describes a listener.
        const quint16 first = f.port();
        auto client = pinnedClient(m_tls);
        QVERIFY(openClient(*client, first));
        QVERIFY(QTest::qWaitFor([&] { return f.peers.size() == 1; }, waitMillis));

        // Forgets the three reports of the start, so the next count covers stop() alone. That
        // report has to come from inside stop(), since the loop doesn't run before the check.
        f.states.clear();
        f.server.stop();
        QCOMPARE(f.states.size(), size_t(1));
        QCOMPARE(f.server.state(), BridgeServer::State::stopped());

        // Connections already handed out outlive the listener.
        client->sendTextMessage(QString::fromUtf8(pairText(QStringLiteral("Still here"))));
        QVERIFY(QTest::qWaitFor([&] { return f.peers[0]->messages.size() == 1; }, waitMillis));

        // A new client on the old port must get a connection error, and no second peer may appear.
        // The first client's peer goes on being served, so stopping affects newcomers alone.
        auto refused = pinnedClient(m_tls);
        QSignalSpy errors(refused.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error));
        refused->open(QUrl(QStringLiteral("wss://127.0.0.1:%1").arg(first)));
        QVERIFY(errors.wait(waitMillis));
        QCOMPARE(f.peers.size(), size_t(1));
    }

    void tlsVersions_data()
    {
        QTest::addColumn<QSsl::SslProtocol>("protocol");
        QTest::newRow("TLS 1.2") << QSsl::TlsV1_2;
        QTest::newRow("TLS 1.3") << QSsl::TlsV1_3;
    }
    // The client is held to one exact version in each row, so a server lacking either would fail
    // the handshake. The session protocol is compared as well, to show which version was really
    // agreed.
    void tlsVersions()
    {
        QFETCH(QSsl::SslProtocol, protocol);
        ServerFixture f;
        QVERIFY(f.start(m_tls));
        auto client = pinnedClient(m_tls, protocol);
        QVERIFY(openClient(*client, f.port()));
        QCOMPARE(client->sslConfiguration().peerCertificate(), m_tls.certificate);
        QCOMPARE(client->sslConfiguration().sessionProtocol(), protocol);
    }

    // The phone pins the fingerprint of the certificate's DER that the invite carries: the server must
    // present exactly the stored certificate of the bridge's own identity.
    void servesTheBridgesOwnIdentity()
    {
        ManualClock clock(QDateTime::currentDateTimeUtc());
        const auto generated = TLSIdentity::generate(QStringLiteral("Pallisor Bridge TEST"), clock);
        QVERIFY(generated);
        // Loaded back from its stored form rather than used as generated, so the test covers the
        // same bytes a restarted bridge would serve.
        const auto identity = TLSIdentity::fromStored(generated->privateKey, generated->certificateDER);
        QVERIFY(identity);

        ServerFixture f;
        f.server.start(*identity, QStringLiteral("Test Mac"), {}, std::nullopt);
        QVERIFY(QTest::qWaitFor([&] { return f.server.state().isListening(); }, waitMillis));
        // Pinning needs just the certificate, so the key is left unset.
        TestTls pin;
        pin.certificate = identity->certificate;
        auto client = pinnedClient(pin);
        QVERIFY(openClient(*client, f.port()));
        // Compared byte by byte as DER, because the fingerprint is taken over those bytes: a
        // certificate with equal fields but another encoding would no longer match the invite.
        QCOMPARE(client->sslConfiguration().peerCertificate().toDer(), generated->certificateDER);
    }

    // Two connections from identical clients must still get different ids, as the id stands for
    // the connection and not for the phone. The connection time can be compared exactly because
    // nothing moves the manual clock in between.
    void peerIdentity()
    {
        ServerFixture f;
        QVERIFY(f.start(m_tls));
        auto first = pinnedClient(m_tls);
        auto second = pinnedClient(m_tls);
        QVERIFY(openClient(*first, f.port()));
        QVERIFY(openClient(*second, f.port()));
        QVERIFY(QTest::qWaitFor([&] { return f.peers.size() == 2; }, waitMillis));
        QVERIFY(!f.peers[0]->peer->id().isNull());
        QVERIFY(f.peers[0]->peer->id() != f.peers[1]->peer->id());
        QCOMPARE(f.peers[0]->peer->connectedAt(), f.clock.now());
        QVERIFY(!f.peers[0]->peer->isClosed());
    }

    // Text and binary messages are read alike; empty ones are skipped; a message that isn't a wire message
    // is reported and the peer keeps reading.
    void receiving_data()
    {
        QTest::addColumn<bool>("binary");
        QTest::newRow("text") << false;
        QTest::newRow("binary") << true;
    }
    void receiving()
    {
        QFETCH(bool, binary);
        ServerFixture f;
        QVERIFY(f.start(m_tls));
        auto client = pinnedClient(m_tls);
        QVERIFY(openClient(*client, f.port()));
        QVERIFY(QTest::qWaitFor([&] { return f.peers.size() == 1; }, waitMillis));
        // Sends the same bytes as either kind of frame, so both rows share one set of
        // expectations.
        auto send = [&](const QByteArray& bytes) {
            if (binary)
                client->sendBinaryMessage(bytes);
            else
                client->sendTextMessage(QString::fromUtf8(bytes));
        };
        // Six sends, three outcomes: the empty one leaves no trace, the next three count as
        // undecodable (no JSON, an object without a kind, an envelope with an empty body), and the
        // last two arrive as messages.
        send(QByteArray());
        send("hello");
        send("{}");
        send(R"({"kind":"Pair","body":{}})");
        send(pairText(QStringLiteral("Ann's phone")));
        send(pairText(QStringLiteral("Second")));
        PeerLog& log = *f.peers[0];
        // Messages on one connection are handled in order, so once the second valid one is in, the
        // bad ones before it have been counted and the numbers below are final.
        QVERIFY(QTest::qWaitFor([&] { return log.messages.size() == 2; }, waitMillis));
        QCOMPARE(log.undecodable, 3);
        QCOMPARE(log.messages[0].as<PairRequest>()->phoneName, QStringLiteral("Ann's phone"));
        QCOMPARE(log.messages[1].as<PairRequest>()->phoneName, QStringLiteral("Second"));
        QCOMPARE(log.closes, 0);
        QVERIFY(!log.peer->isClosed());
    }

    void sendingIsOneTextMessageOfWireJson()
    {
        ServerFixture f;
        QVERIFY(f.start(m_tls));
        auto client = pinnedClient(m_tls);
        // Both spies are set up before connecting, so a message sent in the wrong kind of frame
        // would be caught too.
        QSignalSpy texts(client.get(), &QWebSocket::textMessageReceived);
        QSignalSpy binaries(client.get(), &QWebSocket::binaryMessageReceived);
        QVERIFY(openClient(*client, f.port()));
        QVERIFY(QTest::qWaitFor([&] { return f.peers.size() == 1; }, waitMillis));

        // The slash in the name is there for the check further down: the wire JSON writes it as \/
        // and the text received must keep that escape.
        const WireMessage welcome(
            Welcome{QStringLiteral("MAC-ID"), QStringLiteral("Desk/Top"), 1, HostPlatform::macos});
        int completions = 0;
        f.peers[0]->peer->send(welcome, [&] { ++completions; });
        QCOMPARE(completions, 0); // never from inside send()
        QVERIFY(texts.wait(waitMillis));
        QCOMPARE(texts.size(), 1);
        QCOMPARE(texts[0][0].toString().toUtf8(), *welcome.encoded());
        QVERIFY(texts[0][0].toString().contains(QStringLiteral("Desk\\/Top")));
        QCOMPARE(binaries.size(), 0);
        QCOMPARE(completions, 1);
    }

    void rejectSendsTheRejectionThenCloses()
    {
        ServerFixture f;
        QVERIFY(f.start(m_tls));
        auto client = pinnedClient(m_tls);
        QSignalSpy texts(client.get(), &QWebSocket::textMessageReceived);
        QSignalSpy disconnected(client.get(), &QWebSocket::disconnected);
        QVERIFY(openClient(*client, f.port()));
        QVERIFY(QTest::qWaitFor([&] { return f.peers.size() == 1; }, waitMillis));
        PeerLog& log = *f.peers[0];

        log.peer->reject(Rejection::Reason::badToken, QStringLiteral("Show a new code."));
        // The peer counts as closed as soon as reject() returns, although the rejection and the
        // close frame have yet to reach the phone.
        QVERIFY(log.peer->isClosed());
        log.peer->reject(Rejection::Reason::malformed); // closed: nothing more goes out
        log.peer->send(WireMessage(Rejection{Rejection::Reason::replay, std::nullopt}));
        int completions = 0;
        // On a closed peer the message is dropped and its completion isn't called, so code that
        // waits for a completion must not count on one after a close.
        log.peer->send(WireMessage(Rejection{Rejection::Reason::replay, std::nullopt}),
                       [&] { ++completions; });

        QVERIFY(disconnected.wait(waitMillis));
        QCOMPARE(texts.size(), 1);
        QCOMPARE(texts[0][0].toString(),
                 QStringLiteral(
                     R"({"body":{"message":"Show a new code.","reason":"badToken"},"kind":"rejected"})"));
        QCOMPARE(client->closeCode(), QWebSocketProtocol::CloseCodeNormal);
        QVERIFY(QTest::qWaitFor([&] { return log.closes == 1; }, waitMillis));
        // Turns the loop a little longer, so that a second closed signal would have time to show
        // up in the count.
        QTest::qWait(50);
        QCOMPARE(log.closes, 1);
        QCOMPARE(completions, 0);
    }

    // Refused the moment it arrives: the refusal still reaches the phone, and the peer, once closed and
    // down, deletes itself.
    void refusedAtOnceStillDeliversTheRejection()
    {
        ServerFixture f;
        // Connected after the fixture's own handler and therefore run after it: the log is in
        // place before the peer is rejected, still inside newConnection.
        QObject::connect(&f.server, &BridgeServer::newConnection, &f.server,
                         [](PeerConnection* peer) { peer->reject(Rejection::Reason::unsupportedVersion); });
        QVERIFY(f.start(m_tls));
        auto client = pinnedClient(m_tls);
        QSignalSpy texts(client.get(), &QWebSocket::textMessageReceived);
        QSignalSpy disconnected(client.get(), &QWebSocket::disconnected);
        client->open(QUrl(QStringLiteral("wss://127.0.0.1:%1").arg(f.port())));
        // The disconnect may follow right behind the connect, so the recorded count is polled.
        // QSignalSpy::wait() looks for a further signal and would time out on one that had already
        // come.
        QVERIFY(QTest::qWaitFor([&] { return disconnected.size() == 1; }, waitMillis));
        QCOMPARE(texts.size(), 1);
        // A rejection without text leaves the message key out altogether instead of sending it
        // empty or null.
        QCOMPARE(texts[0][0].toString(),
                 QStringLiteral(R"({"body":{"reason":"unsupportedVersion"},"kind":"rejected"})"));
        QCOMPARE(client->closeCode(), QWebSocketProtocol::CloseCodeNormal);
        QCOMPARE(f.peers.size(), size_t(1));
        // The pointer turns null once the peer has deleted itself; the log remains, so the close
        // can still be counted afterwards.
        QVERIFY(QTest::qWaitFor([&] { return f.peers[0]->peer.isNull(); }, waitMillis));
        QCOMPARE(f.peers[0]->closes, 1);
    }

    void closeTwiceAndPhoneClosing()
    {
        ServerFixture f;
        QVERIFY(f.start(m_tls));
        auto byBridge = pinnedClient(m_tls);
        auto byPhone = pinnedClient(m_tls);
        QSignalSpy bridgeClosed(byBridge.get(), &QWebSocket::disconnected);
        QVERIFY(openClient(*byBridge, f.port()));
        QVERIFY(openClient(*byPhone, f.port()));
        QVERIFY(QTest::qWaitFor([&] { return f.peers.size() == 2; }, waitMillis));

        // The peer is still there for the second call because its deletion is left to the loop.
        // The clients were opened one after the other, so the first peer is taken to be byBridge
        // and the second byPhone.
        f.peers[0]->peer->close();
        f.peers[0]->peer->close();
        QCOMPARE(f.peers[0]->closes, 0); // delivered from the loop, never inside close()
        QVERIFY(bridgeClosed.wait(waitMillis));
        QCOMPARE(byBridge->closeCode(), QWebSocketProtocol::CloseCodeNormal);

        // Sent immediately before the close: what the phone managed to send must be delivered
        // before its closing is reported.
        byPhone->sendTextMessage(QString::fromUtf8(pairText(QStringLiteral("before"))));
        byPhone->close(QWebSocketProtocol::CloseCodeNormal);
        QVERIFY(QTest::qWaitFor([&] { return f.peers[1]->closes == 1; }, waitMillis));
        QTest::qWait(50);
        QCOMPARE(f.peers[0]->closes, 1);
        QCOMPARE(f.peers[1]->closes, 1);
        QCOMPARE(f.peers[1]->messages.size(), size_t(1));
        QVERIFY(QTest::qWaitFor([&] { return f.peers[0]->peer.isNull() && f.peers[1]->peer.isNull(); },
                                waitMillis));
    }

    // A whole message may be up to 1 MiB; one byte more closes the connection without delivering anything.
    void messageSizeLimit_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("delivered");
        QTest::newRow("exactly 1 MiB") << qsizetype(1024 * 1024) << true;
        QTest::newRow("1 MiB and a byte") << qsizetype(1024 * 1024 + 1) << false;
    }
    void messageSizeLimit()
    {
        QFETCH(qsizetype, size);
        QFETCH(bool, delivered);
        ServerFixture f;
        QVERIFY(f.start(m_tls));
        auto client = pinnedClient(m_tls);
        QSignalSpy disconnected(client.get(), &QWebSocket::disconnected);
        QVERIFY(openClient(*client, f.port()));
        QVERIFY(QTest::qWaitFor([&] { return f.peers.size() == 1; }, waitMillis));

        // The name fills up what the rest of the JSON leaves free. If the rest took 100 bytes, a
        // name of 1,048,476 letters would make exactly 1,048,576. Each x is one byte in UTF-8 and
        // needs no escape, so letters and bytes agree.
        const qsizetype overhead = pairText(QString()).size();
        const QByteArray message = pairText(QString(size - overhead, QLatin1Char('x')));
        QCOMPARE(message.size(), size);
        client->sendTextMessage(QString::fromUtf8(message));
        PeerLog& log = *f.peers[0];
        if (delivered) {
            QVERIFY(QTest::qWaitFor([&] { return log.messages.size() == 1; }, waitMillis));
            QCOMPARE(log.closes, 0);
        } else {
            QVERIFY(disconnected.wait(waitMillis));
            QCOMPARE(client->closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
            QVERIFY(QTest::qWaitFor([&] { return log.closes == 1; }, waitMillis));
            QCOMPARE(log.messages.size(), size_t(0));
            // Too large is not the same as undecodable: the connection ends with its own close
            // code and nothing is handed on.
            QCOMPARE(log.undecodable, 0);
        }
    }

    // A frame header that claims more than the limit is refused as soon as the header is read: the bridge
    // must not sit waiting for (or buffering) a payload that may never come.
    void lyingFrameHeaderIsRefusedAtOnce_data()
    {
        QTest::addColumn<quint64>("claimed");
        QTest::addColumn<int>("closeCode");
        QTest::newRow("1 MiB and a byte")
            << quint64(1024 * 1024 + 1) << int(QWebSocketProtocol::CloseCodeTooMuchData);
        QTest::newRow("a terabyte") << (quint64(1) << 40) << int(QWebSocketProtocol::CloseCodeTooMuchData);
        // A 64-bit length with its top bit set is not a length at all.
        QTest::newRow("top bit set") << (quint64(1) << 63) << int(QWebSocketProtocol::CloseCodeProtocolError);
    }
    void lyingFrameHeaderIsRefusedAtOnce()
    {
        QFETCH(quint64, claimed);
        QFETCH(int, closeCode);
        ServerFixture f;
        QVERIFY(f.start(m_tls));

        // QWebSocket works out frame lengths itself and can't announce a false one, so this test
        // writes its frames by hand.
        QSslSocket raw;
        QVERIFY(encryptRaw(raw, f.port()));
        raw.write(RawWebSocket::upgradeRequest(f.port()));
        QByteArray received;
        auto readUntil = [&](auto done) {
            return QTest::qWaitFor(
                [&] {
                    // Collects across calls, as an answer may come in pieces.
                    received += raw.readAll();
                    return done();
                },
                waitMillis);
        };
        QVERIFY(readUntil([&] { return received.contains("\r\n\r\n"); }));
        QVERIFY2(received.startsWith("HTTP/1.1 101"), received.constData());
        // Drops the HTTP answer with its blank line (4 bytes). Anything already read beyond it
        // belongs to the first frame, so index 0 is now where that frame starts.
        received = received.mid(received.indexOf("\r\n\r\n") + 4);
        QVERIFY(QTest::qWaitFor([&] { return f.peers.size() == 1; }, waitMillis));

        // A text frame (opcode 1) of which just 8 payload bytes follow, far fewer than claimed in
        // any row. An answer can therefore come from the header alone, not from a payload that was
        // read to its end.
        raw.write(RawWebSocket::maskedHeader(0x1, claimed) + "{\"kind\":");
        // The close frame: opcode 8, then the close code in its payload.
        QVERIFY(readUntil([&] { return received.size() >= 4; }));
        // 0x88 is the final-fragment bit 0x80 plus opcode 8. The second byte holds the length, and
        // frames from a server aren't masked, so the close code sits in bytes 2 and 3, high byte
        // first: 1009, too much data, arrives as 03 F1.
        QCOMPARE(quint8(received[0]), quint8(0x88));
        QCOMPARE(int(qFromBigEndian<quint16>(received.constData() + 2)), closeCode);
        PeerLog& log = *f.peers[0];
        QVERIFY(QTest::qWaitFor([&] { return log.closes == 1; }, waitMillis));
        QCOMPARE(log.messages.size(), size_t(0));
        QCOMPARE(log.undecodable, 0);
        // This client never answers the close frame; the bridge drops the socket after its grace period.
        QVERIFY(QTest::qWaitFor([&] { return raw.state() == QAbstractSocket::UnconnectedState; },
                                PeerConnection::closeGraceMillis + waitMillis));
    }

    // The upgrade request is read by the bridge itself, up to 16 KiB: a request sent a byte at a time or
    // nearly that long is answered; a longer one is refused without an answer and leaves no peer.
    void upgradeRequestLimit_data()
    {
        QTest::addColumn<qsizetype>("padding");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<bool>("trickled");
        QTest::addColumn<bool>("upgraded");
        QTest::newRow("a byte at a time") << qsizetype(0) << true << true << true;
        QTest::newRow("just under 16 KiB") << qsizetype(16 * 1024 - 400) << true << false << true;
        QTest::newRow("16 KiB without its end") << qsizetype(16 * 1024) << false << false << false;
        QTest::newRow("a megabyte without its end") << qsizetype(1024 * 1024) << false << false << false;
    }
    void upgradeRequestLimit()
    {
        QFETCH(qsizetype, padding);
        QFETCH(bool, complete);
        QFETCH(bool, trickled);
        QFETCH(bool, upgraded);
        ServerFixture f;
        QVERIFY(f.start(m_tls));

        // Whole header lines of about a kilobyte each, up to the padding asked for.
        QByteArray headers;
        // Each line is 1017 bytes long, and one is added while 1020 more still fit. A padding of
        // 15,984 gives 15 lines or 15,255 bytes; 16,384 gives 16 lines or 16,272 bytes; 0 gives
        // none. The request's own headers make up the rest.
        for (int line = 0; headers.size() + 1020 <= padding; ++line)
            headers += "X-Padding-" + QByteArray::number(line).rightJustified(3, '0') + ": " +
                       QByteArray(1000, 'p') + "\r\n";
        QByteArray request = RawWebSocket::upgradeRequest(f.port(), headers);
        if (!complete)
            request.chop(4); // no blank line: the request never ends
        // Checks the test's own input: if the basic request grew or shrank, a row could land on
        // the wrong side of the limit and prove nothing. The trickled row has no padding and is
        // short, so it isn't checked.
        if (!upgraded)
            QVERIFY(request.size() > 16 * 1024);
        else if (padding > 0)
            QVERIFY(request.size() > 15 * 1024 && request.size() <= 16 * 1024);

        QSslSocket raw;
        QVERIFY(encryptRaw(raw, f.port()));
        if (trickled) {
            // Flushing and turning the loop after each byte lets the server, which runs in this
            // same thread, read the request in small pieces; written without that, the bytes would
            // be gathered into larger blocks.
            for (char byte : request) {
                raw.write(&byte, 1);
                raw.flush();
                QCoreApplication::processEvents();
            }
        } else {
            raw.write(request);
        }
        QByteArray received;
        if (upgraded) {
            QVERIFY(QTest::qWaitFor(
                [&] {
                    received += raw.readAll();
                    return received.contains("\r\n\r\n");
                },
                waitMillis));
            QVERIFY2(received.startsWith("HTTP/1.1 101"), received.constData());
            QVERIFY(QTest::qWaitFor([&] { return f.peers.size() == 1; }, waitMillis));
        } else {
            QVERIFY(QTest::qWaitFor([&] { return raw.state() == QAbstractSocket::UnconnectedState; },
                                    waitMillis));
            // Bytes received before a disconnect can still be read after it, so an empty read
            // shows that no answer was sent, not even an HTTP error.
            QCOMPARE(raw.readAll(), QByteArray());
            QCOMPARE(f.peers.size(), size_t(0));
        }
    }

    // A peer that never reads what the bridge sends it is cut off once 4 MiB are waiting, instead of the
    // bridge holding everything it was asked to send.
    void unreadOutputCutsThePeerOff()
    {
        ServerFixture f;
        QVERIFY(f.start(m_tls));
        QSslSocket raw;
        QVERIFY(encryptRaw(raw, f.port()));
        raw.write(RawWebSocket::upgradeRequest(f.port()));
        QVERIFY(QTest::qWaitFor([&] { return f.peers.size() == 1; }, waitMillis));
        // From here the phone reads nothing more.
        raw.setReadBufferSize(1);
        PeerLog& log = *f.peers[0];

        // Each message is a little over 100 KiB, so about 41 of them waiting reach 4 MiB. The cap
        // of 400 comes to some 39 MiB, which leaves ample room for what the kernel takes in before
        // anything has to wait.
        const WireMessage big(
            Welcome{QStringLiteral("MAC-ID"), QString(100 * 1024, QLatin1Char('n')), 1, HostPlatform::macos});
        int sent = 0;
        // More than the kernel's buffers on both sides hold, and far more than the limit.
        while (!log.peer->isClosed() && sent < 400) {
            log.peer->send(big);
            ++sent;
            // Lets the socket write out what it can, so that what piles up is really output the
            // other side hasn't taken.
            QCoreApplication::processEvents();
        }
        QVERIFY2(log.peer && log.peer->isClosed(), qPrintable(QStringLiteral("%1 messages sent").arg(sent)));
        QVERIFY(sent < 400);
        QVERIFY(QTest::qWaitFor([&] { return log.closes == 1; }, waitMillis));
    }

    // The key exchange uses X25519 or P-256 even for a client that would rather have P-384, which costs the
    // bridge several times the work on every handshake.
    void keyExchangeCurves_data()
    {
        // The offered groups are in the client's order of preference, with P-384 first in both
        // rows. The expected text is as the openssl tool prints it, where P-256 goes by the name
        // prime256v1.
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QByteArray>("chosen");
        QTest::newRow("P-384 first") << QStringLiteral("P-384:X25519:P-256")
                                     << QByteArray("Temp Key: X25519");
        QTest::newRow("no X25519") << QStringLiteral("P-384:P-256") << QByteArray("prime256v1");
    }
    void keyExchangeCurves()
    {
        QFETCH(QString, offered);
        QFETCH(QByteArray, chosen);
        ServerFixture f;
        QVERIFY(f.start(m_tls));
        QProcess client;
        // Both output streams are read as one, so it doesn't matter on which of them the tool
        // prints its summary.
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(QStringLiteral("openssl"),
                     {QStringLiteral("s_client"), QStringLiteral("-connect"),
                      QStringLiteral("127.0.0.1:%1").arg(f.port()), QStringLiteral("-groups"), offered,
                      QStringLiteral("-brief")});
        if (!client.waitForStarted())
            QSKIP("the openssl tool could not be started");
        QByteArray output;
        // The server answers from this thread's loop, so a blocking wait on the process here would
        // stall the very handshake it waits for. The wait also ends if the tool exits early, and
        // its output then explains the failure.
        QVERIFY(QTest::qWaitFor(
            [&] {
                output += client.readAll();
                return output.contains("Temp Key") || client.state() == QProcess::NotRunning;
            },
            waitMillis));
        // End of input makes the tool finish. Blocking is fine from here on, as the handshake is
        // already behind it; a tool that lingers is killed.
        client.closeWriteChannel();
        if (!client.waitForFinished(waitMillis))
            client.kill();
        output += client.readAll();
        QVERIFY2(output.contains(chosen), output.constData());
    }

private:
    // Generated once in initTestCase() and only read after that, so the tests don't depend on one
    // another through it.
    TestTls m_tls;
};

// Runs on a QCoreApplication: sockets, processes and timers need an event loop but no display.
QTEST_GUILESS_MAIN(TestBridgeServer)
#include "tst_bridgeserver.moc"
