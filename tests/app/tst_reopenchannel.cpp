#include "app/ReopenChannel.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A listening channel in a folder of its own and a peer connected to it.
struct Peer {
    QTemporaryDir dir;
    ReopenChannel channel{dir.path()};
    bool listening = channel.listen();
    QSignalSpy reopened{&channel, &ReopenChannel::reopenRequested};
    QLocalSocket socket;
    bool connected = false;

    Peer()
    {
        socket.connectToServer(channel.path());
        connected = listening && socket.waitForConnected(3000);
    }
};

} // namespace

// The second launch's road to the running instance: its one line is heard, and nothing else is kept.
class TestReopenChannel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aSecondLaunchAsksToReopen()
    {
        Peer peer;
        QVERIFY(peer.connected);
        QLocalSocket& socket = peer.socket;
        QSignalSpy& reopened = peer.reopened;
        socket.write("reopen\n");
        QVERIFY(QTest::qWaitFor([&] { return socket.canReadLine(); }, 5000));
        QCOMPARE(socket.readLine(), QByteArray("ok\n"));
        QCOMPARE(reopened.size(), 1);
    }

    // A peer that sends and sends without a line feed is dropped once its line cannot be the request, so
    // the bridge never buffers it without end.
    void anEndlessLineIsCutOff()
    {
        Peer peer;
        QVERIFY(peer.connected);
        QLocalSocket& socket = peer.socket;
        QSignalSpy& reopened = peer.reopened;
        const QByteArray chunk(64 * 1024, 'x');
        for (int i = 0; i < 64 && socket.state() == QLocalSocket::ConnectedState; ++i) {
            socket.write(chunk);
            QTest::qWait(5);
        }
        QVERIFY(QTest::qWaitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 5000));
        QVERIFY(reopened.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestReopenChannel)
#include "tst_reopenchannel.moc"
