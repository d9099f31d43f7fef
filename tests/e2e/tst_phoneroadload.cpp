// The phone road under hostile load: connections that never speak, a connection that trickles every stage
// of its handshake, a peer that floods pings and never reads the answers.
#include "tests/e2e/BridgeProcess.h"
#include "tests/e2e/RunningBridge.h"
#include "tests/support/RawWebSocket.h"
#include "tests/support/TestPhone.h"

#include "base/TextCodecs.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

// A raw TLS connection to the bridge on 127.0.0.1 that trusts anything: these tests are about load, not
// about the certificate.
std::unique_ptr<QSslSocket> rawTls()
{
    auto socket = std::make_unique<QSslSocket>();
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    return socket;
}

// Reads what the socket has into `received` until `done` holds or the time is up.
template <typename Done>
bool readUntil(QSslSocket& socket, QByteArray& received, Done done, int millis)
{
    return QTest::qWaitFor(
        [&] {
            received += socket.readAll();
            return done();
        },
        millis);
}

} // namespace

class TestPhoneRoadLoad : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // A thousand connections need a thousand descriptors on the test's side as well as the bridge's.
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
    }

    // Connections that never begin TLS, held open or closed at once, must neither stop the listener nor
    // keep a phone waiting: the phone with the token pairs and has its whole burst without waiting out any of
    // their deadlines.
    void silentConnectionsNeverKeepAPhoneOut_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("closeThem");
        QTest::newRow("30 closed before TLS") << 30 << true;
        QTest::newRow("30 held open") << 30 << false;
        QTest::newRow("1000 held open") << 1000 << false;
    }
    void silentConnectionsNeverKeepAPhoneOut()
    {
        QFETCH(int, count);
        QFETCH(bool, closeThem);
        PrivateHome home;
        RunningBridge bridge;
        QVERIFY(bridge.start());
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < rlim_t(count) + 256)
            QSKIP("the descriptor limit is too low for this many connections");

        // The idle connections come from another address than the phone's, as an attacker's on the same
        // network would. With a thousand at once some reach the bridge only after the phone (the kernel's
        // accept queue overflows and they are retried), and from the phone's own address those late ones
        // would rightly push the phone out as the oldest of its address.
        const QHostAddress attacker(QStringLiteral("127.0.0.2"));
        std::vector<std::unique_ptr<QTcpSocket>> silent;
        for (int i = 0; i < count; ++i) {
            silent.push_back(std::make_unique<QTcpSocket>());
            QVERIFY(silent.back()->bind(attacker, 0));
            silent.back()->connectToHost(QHostAddress::LocalHost, bridge.port());
        }
        // Each one connected, and may since have been closed by the bridge to make room for newer ones.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return std::none_of(silent.begin(), silent.end(), [](const auto& s) {
                    return s->state() == QAbstractSocket::HostLookupState ||
                           s->state() == QAbstractSocket::ConnectingState;
                });
            },
            30'000));
        if (closeThem) {
            for (auto& socket : silent)
                socket->close();
        }
        // Let the bridge take them all before the phone comes. The bridge takes connections in the order
        // they arrived, so once it answers the TLS greeting of one more, it has taken every earlier one.
        auto marker = rawTls();
        marker->connectToHostEncrypted(QStringLiteral("127.0.0.1"), bridge.port());
        QVERIFY(QTest::qWaitFor([&] { return marker->isEncrypted(); }, TestPhone::waitMillis));

        const std::optional<PairingInvite> invite = bridge.controller->makeInvite();
        QVERIFY(invite);
        TestPhone phone(bridge.clock,
                        TestPhone::Identity{TextCodecs::uuidText(TextCodecs::randomUuid()), "Phone", {}});
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(phone.pair(invite->port, invite->certSHA256, invite->token));
        QVERIFY(phone.waitForFrames(burstWithoutAgents.size()));
        const qint64 took = elapsed.elapsed();
        QCOMPARE(phone.frameTypes(), burstWithoutAgents);
        // Kept waiting behind a silent connection, it would wait out that one's 10 s handshake deadline.
        QVERIFY2(took < 5000, qPrintable(QStringLiteral("the phone took %1 ms").arg(took)));
        QVERIFY(bridge.controller->status().state().serverState.isListening());
    }

    // A connection that takes most of the time allowed for each stage (TLS, the upgrade) still has one
    // deadline, from its TCP accept: it is refused ten seconds after it connected, not later.
    void trickledHandshakeEndsTenSecondsAfterAccept()
    {
        PrivateHome home;
        RunningBridge bridge;
        QVERIFY(bridge.start());

        auto socket = rawTls();
        QElapsedTimer sinceAccept;
        socket->connectToHost(QStringLiteral("127.0.0.1"), bridge.port());
        QVERIFY(socket->waitForConnected(TestPhone::waitMillis));
        sinceAccept.start();
        auto until = [&](qint64 millis) {
            QTest::qWait(int(std::max<qint64>(0, millis - sinceAccept.elapsed())));
        };

        until(3000);
        QSignalSpy encrypted(socket.get(), &QSslSocket::encrypted);
        socket->startClientEncryption();
        QVERIFY(encrypted.wait(TestPhone::waitMillis));
        const QByteArray request = RawWebSocket::upgradeRequest(bridge.port());
        until(6000);
        socket->write(request.left(20));
        until(8000);
        socket->write(request.mid(20));
        QByteArray received;
        QVERIFY(readUntil(
            *socket, received, [&] { return received.contains("\r\n\r\n"); }, 5000));
        QVERIFY2(received.startsWith("HTTP/1.1 101"), received.constData());
        received.remove(0, received.indexOf("\r\n\r\n") + 4);

        std::optional<RawWebSocket::Frame> rejection;
        QVERIFY(readUntil(
            *socket, received, [&] { return bool(rejection = RawWebSocket::takeFrame(received)); }, 5000));
        const qint64 refusedAt = sinceAccept.elapsed();
        QCOMPARE(rejection->opcode, quint8(0x1));
        QCOMPARE(
            rejection->payload,
            QByteArray(
                R"({"body":{"message":"Handshake timed out.","reason":"malformed"},"kind":"rejected"})"));
        QVERIFY2(refusedAt >= 9800 && refusedAt <= 10'200,
                 qPrintable(QStringLiteral("refused %1 ms after the accept").arg(refusedAt)));
    }

    // Pings whose answers are never read: the bridge cuts the peer off instead of holding the answers, and
    // its memory stays within 20 MB of what it was before the flood.
    void unreadPongsDoNotPileUp()
    {
        if (const QString missing = BridgeProcess::missing(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        BridgeProcess::Started started;
        QVERIFY2(started.ok(), started.output());
        QProcess* bridge = started.process.get();
        const std::optional<PairingInvite>& invite = started.invite;
        const qint64 pid = bridge->processId();

        auto socket = rawTls();
        // The client must not read either: its own buffer would hide the bridge's output.
        socket->setReadBufferSize(4096);
        QSignalSpy encrypted(socket.get(), &QSslSocket::encrypted);
        socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), invite->port);
        QVERIFY(encrypted.wait(TestPhone::waitMillis));
        socket->write(RawWebSocket::upgradeRequest(invite->port));
        QByteArray received;
        QVERIFY(readUntil(
            *socket, received, [&] { return received.contains("\r\n\r\n"); }, 5000));
        const qint64 before = BridgeProcess::memoryBytes(pid);
        QVERIFY(before > 0);

        const QByteArray ping = RawWebSocket::maskedFrame(0x9, QByteArray(125, 'p'));
        QByteArray batch;
        while (batch.size() < 256 * 1024)
            batch += ping;
        constexpr qint64 floodBytes = 20 * 1024 * 1024;
        qint64 sent = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (socket->state() != QAbstractSocket::ConnectedState)
                    return true;
                // Keep a little queued on our side, so the flood goes as fast as the bridge takes it.
                while (sent < floodBytes &&
                       socket->bytesToWrite() + socket->encryptedBytesToWrite() < (1 << 20)) {
                    socket->write(batch);
                    sent += batch.size();
                }
                return sent >= floodBytes && socket->encryptedBytesToWrite() == 0;
            },
            60'000));
        // Whatever the bridge has done with the flood, it has done it once this socket is gone or idle.
        (void)QTest::qWaitFor([&] { return socket->state() != QAbstractSocket::ConnectedState; }, 5000);
        const qint64 peak = BridgeProcess::memoryBytes(pid, "VmHWM");
        qInfo("bridge memory before the flood %lld kB, peak %lld kB", before / 1024, peak / 1024);
        QVERIFY2(peak - before < 20 * 1024 * 1024,
                 qPrintable(QStringLiteral("from %1 to a peak of %2 bytes").arg(before).arg(peak)));
        QCOMPARE(socket->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(bridge->state(), QProcess::Running);
        BridgeProcess::stop(*bridge);
    }
};

QTEST_GUILESS_MAIN(TestPhoneRoadLoad)
#include "tst_phoneroadload.moc"
