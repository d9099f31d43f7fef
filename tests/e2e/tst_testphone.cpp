// The test phone against a tiny Mac of the test's own on a QWebSocketServer, so a fault in the phone shows
// here and not as a puzzling failure of the end-to-end tests.
#include "base/Clock.h"
#include "protocol/MessageSigner.h"
#include "protocol/WireMessage.h"
#include "tests/support/TestPhone.h"
#include "tests/support/TestTls.h"

#include <QSslConfiguration>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>

namespace {

// A stand-in for the bridge that answers a pair request with a fixed secret and a hello with a welcome,
// keeps every wire message it got, and sends what the test tells it to.
class LoopbackMac {
public:
    // The signal handler is connected before listen(), so no connection can arrive without one.
    // Port 0 lets the system choose a free port, which port() then reports, so test runs side by
    // side do not collide.
    explicit LoopbackMac(const TestTls& tls, const Clock& clock)
        : m_clock(clock), m_server(QStringLiteral("loopback"), QWebSocketServer::SecureMode)
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(tls.certificate);
        configuration.setPrivateKey(tls.key);
        // The Mac asks the phone for no certificate. Trust runs the other way, by the fingerprint
        // the phone is given, and a phone proves itself with a signed hello.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(configuration);
        QObject::connect(&m_server, &QWebSocketServer::newConnection, &m_server, [this] {
            // Takes every waiting connection, and reset() deletes the socket held before, so
            // send() and closeSocket() reach the latest phone alone.
            while (QWebSocket* socket = m_server.nextPendingConnection()) {
                m_socket.reset(socket);
                QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                                 [this](const QString& text) { received(text.toUtf8()); });
            }
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    quint16 port() const { return m_server.serverPort(); }
    MessageSigner& signer() { return m_signer; }
    const std::vector<WireMessage>& received() const { return m_received; }

    // Needs a phone that is already connected, because m_socket is null until then, and a message
    // that encodes, because the result is dereferenced unchecked.
    void send(const WireMessage& message)
    {
        m_socket->sendTextMessage(QString::fromUtf8(*message.encoded()));
    }
    void sendFrame(const QByteArray& body) { send(m_signer.signBody(body, m_clock.now())); }
    void closeSocket() { m_socket->close(QWebSocketProtocol::CloseCodeNormal); }

    // Static, so a test can give a phone this secret without pairing. m_signer is built from the
    // same bytes, which is why both ends accept each other's signatures.
    static QByteArray secret() { return QByteArray(32, '\x07'); }

private:
    void received(const QByteArray& bytes)
    {
        auto message = WireMessage::decode(bytes);
        if (!message)
            return;
        // Kept before any answer goes out, so a phone that has its reply can count on its request
        // being in received(). Text that does not decode is dropped above and never counted.
        m_received.push_back(message.value());
        if (message->as<PairRequest>())
            send(PairResponse{QStringLiteral("MAC"), QStringLiteral("Loopback"), secret(), 1,
                              HostPlatform::macos});
        // A hello that does not verify gets no answer at all, neither a welcome nor a rejection.
        if (const auto* hello = message->as<Hello>(); hello && Hello::verify(*hello, m_signer, m_clock.now()))
            send(Welcome{QStringLiteral("MAC"), QStringLiteral("Loopback"), 1, HostPlatform::macos});
    }

    const Clock& m_clock;
    MessageSigner m_signer{secret()};
    QWebSocketServer m_server;
    // Declared after m_server so that it is destroyed first. The socket is a child of the server,
    // which would otherwise delete it before this pointer did so again.
    std::unique_ptr<QWebSocket> m_socket;
    std::vector<WireMessage> m_received;
};

// The type goes into the text unescaped, so it must hold no quotes or backslashes. Every body
// carries the same id and timestamp, yet the phone keeps several of them in the pairing test, so a
// replay is not judged by this id.
QByteArray envelopeBody(const char* type)
{
    return QByteArray(
               R"({"id":"123E4567-E89B-12D3-A456-426614174000","payload":{},"timestamp":"2025-03-01T09:30:00Z","type":")") +
           type + "\"}";
}

} // namespace

class TestTestPhone : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Made once and shared by all tests. If this fails, QtTest runs none of them.
        m_tls = TestTls::generate();
        QVERIFY(!m_tls.isNull());
    }

    void pinsTheCertificateByItsFingerprint()
    {
        ManualClock clock;
        LoopbackMac mac(m_tls, clock);
        TestPhone phone(clock);
        // A wrong pin must fail as a refused pin, not as just any connection error, and the phone
        // must still report the fingerprint it was shown.
        QVERIFY(!phone.connectTo(mac.port(), QString(64, QLatin1Char('0'))));
        QVERIFY(phone.pinRefused());
        QCOMPARE(phone.presentedFingerprint(), QString::fromLatin1(m_tls.fingerprint().toHex()));

        // The same phone tries again with the right pin in capitals: the comparison ignores case,
        // and the earlier refusal is forgotten.
        QVERIFY(phone.connectTo(mac.port(), QString::fromLatin1(m_tls.fingerprint().toHex()).toUpper()));
        QVERIFY(!phone.pinRefused());
        QCOMPARE(phone.presentedFingerprint(), QString::fromLatin1(m_tls.fingerprint().toHex()));
    }

    // Pairing hands the phone its secret; from then on it keeps only frames its own signer accepts.
    void pairsAndKeepsOnlyFramesItCanVerify()
    {
        ManualClock clock;
        LoopbackMac mac(m_tls, clock);
        TestPhone phone(clock);
        QVERIFY(phone.pair(mac.port(), QString::fromLatin1(m_tls.fingerprint().toHex()), "TOKEN"));
        QCOMPARE(phone.identity().pairingSecret, LoopbackMac::secret());
        const PairRequest* request = mac.received().at(0).as<PairRequest>();
        QVERIFY(request);
        QCOMPARE(request->token, "TOKEN");
        QCOMPARE(request->phoneID, phone.phoneID());
        QCOMPARE(request->protocolVersion, 1);

        mac.sendFrame(envelopeBody("rules.list"));
        // Signed with another secret at the right time, so the signature is the one thing wrong
        // with it.
        MessageSigner stranger(QByteArray(32, '\x01'));
        mac.send(stranger.signBody(envelopeBody("bridge.health"), clock.now()));
        // Signed once and sent twice: the first copy is kept and the second refused as a replay.
        // Signing the body anew would make a different frame.
        const SignedFrame replayed = mac.signer().signBody(envelopeBody("mac.context"), clock.now());
        mac.send(replayed);
        mac.send(replayed);
        // A new frame with the right signature whose signing time lies 61 seconds back. The clock
        // is manual, so its age does not depend on how fast the test runs.
        mac.send(mac.signer().signBody(envelopeBody("mac.context"), clock.now().addSecs(-61)));
        // This good frame closes the series. One socket delivers in order, so once the third good
        // frame is in, the three bad ones before it have been judged and the refusals can be
        // compared without another wait.
        mac.sendFrame(envelopeBody("profile.definitions"));
        QVERIFY(phone.waitForFrames(3));
        QCOMPARE(phone.frameTypes(), QStringList({"rules.list", "mac.context", "profile.definitions"}));
        QCOMPARE(phone.refusedFrames(), QList<QString>({"badSignature", "replay", "stale"}));
        QVERIFY(phone.frames().at(0).payload.object());
    }

    // A paired phone's hello and frames verify with the Mac's signer for the same secret.
    void helloAndFramesVerifyOnTheMac()
    {
        ManualClock clock;
        LoopbackMac mac(m_tls, clock);
        // With the secret given at construction there is no pair request, so the hello is message
        // 0 at the Mac and the signed frame message 1.
        TestPhone phone(clock, TestPhone::Identity{"PHONE", "Pocket", LoopbackMac::secret()});
        QVERIFY(phone.hello(mac.port(), QString::fromLatin1(m_tls.fingerprint().toHex())));

        const QByteArray body = envelopeBody("profile.unpin");
        const SignedFrame sent = phone.sendBody(body);
        QVERIFY(QTest::qWaitFor([&] { return mac.received().size() == 2; }, TestPhone::waitMillis));
        const SignedFrame* frame = mac.received().at(1).as<SignedFrame>();
        QVERIFY(frame);
        QCOMPARE(*frame, sent);
        // The Mac records signed frames without verifying them, so this is the first time its
        // signer sees this one and it cannot count as a replay.
        auto verified = mac.signer().verifyBody(*frame, clock.now());
        QVERIFY(verified.ok());
        QCOMPARE(verified.value(), body);
    }

    void seesTheRejectionBeforeTheClose()
    {
        ManualClock clock;
        LoopbackMac mac(m_tls, clock);
        TestPhone phone(clock);
        QVERIFY(phone.connectTo(mac.port(), QString::fromLatin1(m_tls.fingerprint().toHex())));
        phone.sendText("not json");
        // The test sends the rejection itself, since the Mac ignores text it cannot decode. It
        // goes out before the close, so waiting for the close alone must be enough for the phone
        // to have it.
        mac.send(Rejection{Rejection::Reason::malformed, QStringLiteral("Not a Pallisor message.")});
        mac.closeSocket();
        QVERIFY(phone.waitForClosed());
        QVERIFY(phone.rejection());
        QCOMPARE(phone.rejection()->reason, Rejection::Reason::malformed);
        QCOMPARE(phone.rejection()->message, QStringLiteral("Not a Pallisor message."));
        QCOMPARE(phone.closeCode(), QWebSocketProtocol::CloseCodeNormal);
        // The rejection is the one wire message; the close is not counted as one.
        QCOMPARE(phone.wires().size(), std::size_t(1));
    }

private:
    TestTls m_tls;
};

QTEST_GUILESS_MAIN(TestTestPhone)
#include "tst_testphone.moc"
