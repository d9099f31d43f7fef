/*
 * Exercises the hook socket server with real Unix socket clients: its socket file, the framing of
 * one request line per connection, its limits and deadlines, and replies. Client and server share
 * one thread in nearly all tests, so the event loop must turn between a client's write and the
 * check of its effect; pumpUntil does that. Fixture collects the server's two signals, and the
 * tests compare those records with connectionCount() and with what the client reads. A recurring
 * rule is that connectionClosed reports a peer that went away, not a connection which the server
 * ended itself.
 */
#include "agents/hub/HookSocketServer.h"
#include "tests/hooks/HookTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace HookTest;
using namespace std::chrono_literals;

namespace {

// A server on a fresh socket that records what it is told.
struct Fixture {
    // Declared first because path is built from it, and destroyed last, so the folder outlives the
    // server listening in it.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("hook.sock"));
    HookSocketServer server;
    QList<QByteArray> requests;
    // Keeps the handles alive, so a test can reply later or ask isOpen() after the connection has
    // ended. The order is that of the requests.
    QList<HookConnectionPtr> requestConnections;
    // Counts connectionClosed. It stays 0 after a reply, a passed deadline, an oversized request
    // or stop().
    int closes = 0;

    // Both deadlines can be shortened, so that a test of one need not wait for the default.
    explicit Fixture(std::chrono::milliseconds writeDeadline = HookTimeouts::writeDeadline,
                     std::chrono::milliseconds requestDeadline = HookSocketServer::defaultRequestDeadline)
        : server(writeDeadline, requestDeadline)
    {
        // The signals are connected before start(), so no request can slip past the records.
        QObject::connect(&server, &HookSocketServer::requestReceived,
                         [this](const HookConnectionPtr& connection, const QByteArray& request) {
                             requests.append(request);
                             requestConnections.append(connection);
                         });
        QObject::connect(&server, &HookSocketServer::connectionClosed,
                         [this](const HookConnectionPtr&) { ++closes; });
        server.start(path);
    }
};

} // namespace

class TestHookSocketServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this once before the tests. The default action of SIGPIPE ends the process, so
    // one unprotected write to a closed peer would take down the whole run.
    void initTestCase()
    {
        // The bridge must survive a peer that went away without ignoring SIGPIPE itself.
        std::signal(SIGPIPE, SIG_DFL);
    }

    void startsOwnerOnlyOverStaleFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("hook.sock"));
        QFile stale(path);
        // An ordinary file now occupies the path. bind() fails on an existing path, so start() has
        // to remove the file first.
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("left over");
        stale.close();

        HookSocketServer server;
        server.start(path);
        QVERIFY2(!server.error(), qPrintable(server.error().value_or(QString())));
        QCOMPARE(server.path(), std::optional<QString>(path));
        struct stat st {};
        // lstat does not follow links, so the type and mode checked are those of the entry at the
        // path itself.
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
        QVERIFY(S_ISSOCK(st.st_mode));
        // Read and write for the owner, nothing for group and others. On Linux, connecting needs
        // write permission on the socket file.
        QCOMPARE(int(st.st_mode & 0777), 0600);

        // stop() removes the file and also resets the descriptor and the path, so the object reads
        // as not listening.
        server.stop();
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(server.listenFD(), -1);
        QVERIFY(!server.path());
    }

    // The limit is the server's own: 104 bytes and a terminating NUL would still fit the 108-byte
    // sun_path of Linux.
    void pathLimit_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("listens");
        QTest::newRow("103 bytes") << 103 << true;
        QTest::newRow("104 bytes") << 104 << false;
    }
    void pathLimit()
    {
        QFETCH(int, length);
        QFETCH(bool, listens);
        QTemporaryDir dir;
        const QString prefix = dir.path() + u'/';
        // Leaves room for a file name of at least two characters; a very long temporary folder
        // fails here and not in a puzzling way later.
        QVERIFY(prefix.size() < length - 1);
        // Fills up to the wanted length: a prefix of 20 characters and a length of 103 give 83
        // times "s".
        const QString path = prefix + QString(length - prefix.size(), u's');
        // The limit counts encoded bytes, not QString characters, so the encoded size is what must
        // match.
        QCOMPARE(QFile::encodeName(path).size(), length);
        HookSocketServer server;
        server.start(path);
        QCOMPARE(server.listenFD() >= 0, listens);
        if (!listens)
            QCOMPARE(server.error(), std::optional<QString>(QStringLiteral(
                                         "The data folder path is too long for the agent socket.")));
    }

    void bindFailureReportsSystemText()
    {
        HookSocketServer server;
        // The parent folder does not exist, so bind() fails with ENOENT and error() must carry the
        // system's text for it.
        server.start(QStringLiteral("/nonexistent-folder-for-test/hook.sock"));
        QCOMPARE(server.listenFD(), -1);
        QCOMPARE(server.error(), std::optional<QString>(QString::fromLocal8Bit(strerror(ENOENT))));
    }

    void oneRequestHoweverSplit()
    {
        Fixture f;
        const int client = connectClient(f.path);
        QVERIFY(client >= 0);
        for (const QByteArray& piece : {QByteArray("{\"a\""), QByteArray(":"), QByteArray("1}")}) {
            QVERIFY(sendAll(client, piece));
            // A condition that stays false makes this a fixed wait of 30 ms. It lets the server
            // read each piece on its own, so the request really arrives split.
            pumpUntil([] { return false; }, 30);
        }
        // The JSON is already complete, but the line feed is what ends a request, not the closing
        // brace.
        QVERIFY(f.requests.isEmpty());
        // The first line feed completes {"a":1}. The second line arrives with it and must not
        // become another request.
        QVERIFY(sendAll(client, "\n{\"b\":2}\n"));
        QVERIFY(pumpUntil([&] { return !f.requests.isEmpty(); }));
        // Gives a wrong second request time to show up before the count is compared.
        pumpUntil([] { return false; }, 50);
        QCOMPARE(f.requests, QList<QByteArray>{"{\"a\":1}"});
        QVERIFY(f.requestConnections.first()->gotRequest());
        QCOMPARE(f.closes, 0);
        ::close(client);
        QVERIFY(pumpUntil([&] { return f.closes == 1; }));
        QCOMPARE(f.requests.size(), 1);
        QCOMPARE(f.server.connectionCount(), 0);
    }

    // A peer that leaves in the middle of its line is reported as closed, but its partial text is
    // not passed on as a request.
    void closeWithoutLineFeed()
    {
        Fixture f;
        const int client = connectClient(f.path);
        QVERIFY(sendAll(client, "{\"partial\":"));
        pumpUntil([] { return false; }, 30);
        ::close(client);
        QVERIFY(pumpUntil([&] { return f.closes == 1; }));
        QVERIFY(f.requests.isEmpty());
        QCOMPARE(f.server.connectionCount(), 0);
    }

    void closesAtEightMiBWithoutLineFeed()
    {
        Fixture f;
        const int client = connectClient(f.path);
        // The server closes on the byte past 8 MiB; the write may fail then, which is the point.
        sendAll(client, QByteArray(8 * 1024 * 1024 + 1, 'x'), 10000);
        QByteArray rest;
        // End of file with nothing read before it: the server drops the peer without an answer.
        QVERIFY(readUntilEof(client, &rest));
        QVERIFY(rest.isEmpty());
        pumpUntil([] { return false; }, 50);
        // The server ended this connection itself, so it does not count as a peer going away.
        QCOMPARE(f.closes, 0);
        QVERIFY(f.requests.isEmpty());
        QCOMPARE(f.server.connectionCount(), 0);
        ::close(client);
    }

    // A peer that connects and never finishes its request line is dropped at the deadline, unreported; one
    // that sent it may wait for its reply as long as a phone takes.
    void aPeerWithoutARequestLineIsDroppedAtTheDeadline()
    {
        // A request deadline of 300 ms; the write deadline keeps its default, as it plays no part
        // here.
        Fixture f(HookTimeouts::writeDeadline, 300ms);
        const int silent = connectClient(f.path);
        const int waiting = connectClient(f.path);
        QVERIFY(sendAll(silent, "{\"half\":"));
        // A complete line ends the request deadline for this peer, though it gets no reply during
        // the test.
        QVERIFY(sendAll(waiting, "{}\n"));
        QByteArray rest;
        QVERIFY(readUntilEof(silent, &rest, 5000));
        QVERIFY(rest.isEmpty());
        QCOMPARE(f.requests.size(), 1);
        QCOMPARE(f.closes, 0);
        // At least 400 ms more pass after the silent peer was dropped, so the waiting one is well
        // beyond 300 ms and must still be open.
        pumpUntil([] { return false; }, 400);
        QVERIFY(f.requestConnections.first()->isOpen());
        QCOMPARE(f.server.connectionCount(), 1);
        ::close(silent);
        ::close(waiting);
    }

    // Connections held at once are bounded: past the cap a new peer is closed unread, and room comes back
    // as soon as one goes.
    void connectionsAreCapped()
    {
        Fixture f;
        QList<int> held;
        // One at a time, letting the server accept each: a full listen backlog would hold the connect.
        for (qsizetype i = 0; i < HookSocketServer::maxConnections; ++i) {
            held.append(connectClient(f.path));
            QVERIFY(pumpUntil([&] { return f.server.connectionCount() == i + 1; }));
        }
        // A failed connect would have stored -1 and the cap would not have been reached by real
        // connections.
        QVERIFY(!held.contains(-1));
        // The connect itself can succeed, since the kernel completes it from the listen backlog.
        // The refusal shows as end of file once the server has accepted and closed it.
        const int refused = connectClient(f.path);
        QByteArray rest;
        QVERIFY(readUntilEof(refused, &rest));
        QCOMPARE(f.server.connectionCount(), HookSocketServer::maxConnections);
        ::close(refused);
        ::close(held.takeFirst());
        QVERIFY(pumpUntil([&] { return f.server.connectionCount() < HookSocketServer::maxConnections; }));
        // A request getting through proves that the freed place is usable, not just that the count
        // went down.
        const int next = connectClient(f.path);
        QVERIFY(sendAll(next, "{}\n"));
        QVERIFY(pumpUntil([&] { return f.requests.size() == 1; }));
        ::close(next);
        for (int fd : held)
            ::close(fd);
    }

    // The counterpart of the oversized case: 8388608 bytes before the line feed are allowed, and
    // the line feed itself does not count towards the limit.
    void exactlyEightMiBStillDelivers()
    {
        Fixture f;
        const int client = connectClient(f.path);
        QByteArray request(8 * 1024 * 1024, 'y');
        QVERIFY(sendAll(client, request + '\n', 10000));
        QVERIFY(pumpUntil([&] { return !f.requests.isEmpty(); }, 5000));
        QCOMPARE(f.requests.first().size(), request.size());
        ::close(client);
    }

    void repliesOnceThenCloses()
    {
        Fixture f;
        const int client = connectClient(f.path);
        QVERIFY(sendAll(client, "{}\n"));
        QVERIFY(pumpUntil([&] { return !f.requests.isEmpty(); }));
        const HookConnectionPtr connection = f.requestConnections.first();
        connection->reply(HookSocketReply{QStringLiteral("x/y")});
        // The handle reads as closed as soon as reply() returns, even if bytes are still to be
        // written. The second reply and the close after it must therefore change nothing.
        QVERIFY(!connection->isOpen());
        connection->reply(HookSocketReply{QStringLiteral("second")});
        connection->close();
        QByteArray received;
        QVERIFY(readUntilEof(client, &received));
        // Exactly one line, ended by a line feed, with the slash escaped as JSON permits. The line
        // feed is cut off before fromLine() turns the text back into "x/y".
        QCOMPARE(received, QByteArray("{\"stdout\":\"x\\/y\"}\n"));
        QCOMPARE(HookSocketReply::fromLine(received.chopped(1))->stdoutText,
                 std::optional<QString>(u"x/y"_qs));
        pumpUntil([] { return false; }, 30);
        QCOMPARE(f.closes, 0); // replying is not the peer closing
        QCOMPARE(f.server.connectionCount(), 0);
        ::close(client);
    }

    void replyInsideRequestCallback()
    {
        Fixture f;
        // Connected after Fixture's own slot, so the request is recorded first and then answered
        // while the server is still emitting the signal. The server must cope with the connection
        // closing under it at that point.
        QObject::connect(&f.server, &HookSocketServer::requestReceived,
                         [](const HookConnectionPtr& connection, const QByteArray&) {
                             // the hub answering at once, then dropping its handle
                             connection->reply(HookSocketReply{});
                         });
        const int client = connectClient(f.path);
        // The bytes after the line feed must neither form a second request nor disturb the reply.
        // A reply without text is an empty JSON object.
        QVERIFY(sendAll(client, "{\"x\":1}\ntrailing bytes"));
        QByteArray received;
        QVERIFY(readUntilEof(client, &received));
        QCOMPARE(received, QByteArray("{}\n"));
        QCOMPARE(f.server.connectionCount(), 0);
        ::close(client);
    }

    // A reply far larger than the socket's buffer: it goes out as the reader takes it, never in one
    // blocking write, and a client that does not read at all holds nobody else up.
    void aClientThatDoesNotReadHoldsNobodyUp()
    {
        using namespace std::chrono_literals;
        // A write deadline of 400 ms, so that the client which does not read is dropped within the
        // test.
        Fixture f(400ms);
        const QString big(4 * 1024 * 1024, u'r');
        const int stalled = connectClient(f.path);
        const int slow = connectClient(f.path);
        QVERIFY(sendAll(stalled, "{\"n\":1}\n"));
        QVERIFY(sendAll(slow, "{\"n\":2}\n"));
        QVERIFY(pumpUntil([&] { return f.requests.size() == 2; }));
        // The time is logged and not compared. What proves that the replies did not block is the
        // count below, with both connections still writing.
        QElapsedTimer replying;
        replying.start();
        for (const HookConnectionPtr& connection : f.requestConnections)
            connection->reply(HookSocketReply{big});
        const qint64 replyMillis = replying.elapsed();
        QCOMPARE(f.server.connectionCount(), 2); // both still writing
        qInfo() << "two 4 MiB replies handed over in" << replyMillis << "ms";

        // Meanwhile a third client is served at once.
        const int quick = connectClient(f.path);
        QVERIFY(sendAll(quick, "{\"n\":3}\n"));
        QVERIFY(pumpUntil([&] { return f.requests.size() == 3; }));
        // The quick client's request came last, so last() is its connection.
        f.requestConnections.last()->reply(HookSocketReply{QStringLiteral("ok")});
        QByteArray quickReply;
        QVERIFY(readUntilEof(quick, &quickReply));
        QCOMPARE(quickReply, QByteArray("{\"stdout\":\"ok\"}\n"));

        // The slow reader gets every byte of its reply, in pieces, while the loop turns.
        QByteArray slowReply;
        // Nobody has read from this client until now, so most of the reply was still waiting in
        // the server. It must arrive complete, not just the part that fitted the socket's buffer.
        QVERIFY(readUntilEof(slow, &slowReply, 5000));
        QCOMPARE(HookSocketReply::fromLine(slowReply.chopped(1))->stdoutText, std::optional<QString>(big));

        // The one that never reads is dropped when its deadline passes; the bridge stays up.
        QVERIFY(pumpUntil([&] { return f.server.connectionCount() == 0; }, 3000));
        QCOMPARE(f.closes, 0);
        QByteArray partial;
        QVERIFY(readUntilEof(stalled, &partial, 5000));
        // What the kernel had buffered before the drop can still be read, followed by end of file,
        // so the stalled client gets a shortened reply.
        QVERIFY(partial.size() < slowReply.size());
        ::close(stalled);
        ::close(slow);
        ::close(quick);
    }

    void peerGoneBeforeReplyNeverKillsTheBridge()
    {
        Fixture f;
        const int client = connectClient(f.path);
        QVERIFY(sendAll(client, "{}\n"));
        QVERIFY(pumpUntil([&] { return !f.requests.isEmpty(); }));
        ::close(client);
        // The reply races the peer's close: the send fails with EPIPE, and SIGPIPE is at its default here.
        f.requestConnections.first()->reply(HookSocketReply{QString(200000, u'z')});
        // The handle is closed whether or not the bytes could be sent; the caller gets no error
        // from reply().
        QVERIFY(!f.requestConnections.first()->isOpen());
        // Still serving.
        const int next = connectClient(f.path);
        QVERIFY(next >= 0);
        QVERIFY(sendAll(next, "{\"n\":2}\n"));
        QVERIFY(pumpUntil([&] { return f.requests.size() == 2; }));
        ::close(next);
    }

    // After its request a peer may wait a long time. If it goes away meanwhile, connectionClosed
    // is how the owner of the pending request learns of it.
    void waitingPeerKilledGivesOnClose()
    {
        Fixture f;
        const int client = connectClient(f.path);
        QVERIFY(sendAll(client, "{}\n"));
        QVERIFY(pumpUntil([&] { return !f.requests.isEmpty(); }));
        ::close(client);
        QVERIFY(pumpUntil([&] { return f.closes == 1; }));
        const HookConnectionPtr connection = f.requestConnections.first();
        QVERIFY(!connection->isOpen());
        connection->reply(HookSocketReply{QStringLiteral("late")}); // nothing to send to, nothing happens
        QCOMPARE(f.server.connectionCount(), 0);
    }

    void stopClosesConnectionsQuietly()
    {
        Fixture f;
        const int a = connectClient(f.path);
        const int b = connectClient(f.path);
        QVERIFY(sendAll(a, "{}\n"));
        // One connection has sent its request and the other has not, so stop() is tested on both
        // kinds.
        QVERIFY(pumpUntil([&] { return f.server.connectionCount() == 2 && f.requests.size() == 1; }));
        f.server.stop();
        QCOMPARE(f.server.connectionCount(), 0);
        QVERIFY(!f.requestConnections.first()->isOpen());
        QByteArray ignored;
        QVERIFY(readUntilEof(a, &ignored));
        QVERIFY(readUntilEof(b, &ignored));
        // stop() ends the connections itself, so no connectionClosed is reported, though both
        // clients see end of file.
        QCOMPARE(f.closes, 0);
        QVERIFY(!QFileInfo::exists(f.path));
        ::close(a);
        ::close(b);
    }

    void stopLeavesAnotherInstancesSocket()
    {
        Fixture f;
        // Another process took the path over since: its file must survive this server's stop.
        QVERIFY(QFile::remove(f.path));
        // Takes the same path while the first server still listens on its old socket, whose file
        // is gone. Its stop() must tell that the file now at the path is not its own.
        HookSocketServer other;
        other.start(f.path);
        QVERIFY(!other.error());
        f.server.stop();
        QVERIFY(QFileInfo::exists(f.path));
        // A connect that succeeds shows that the remaining file still leads to the second server.
        const int client = connectClient(f.path);
        QVERIFY(client >= 0);
        ::close(client);
    }

    void refusesAnotherUser()
    {
        if (::getuid() != 0)
            QSKIP("Needs root to run a client as another user.");
        // Fixture creates folder and socket for the owner alone, and the two chmod calls below
        // open them to other users.
        Fixture f;
        // Open the socket up so the connect reaches the user check instead of failing on permissions.
        QVERIFY(::chmod(QFile::encodeName(f.dir.path()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(f.path).constData(), 0666) == 0);
        // Encoded before the fork, so the child has the path ready. The child leaves through _exit
        // on every branch, which skips destructors and keeps it from removing the parent's
        // temporary folder.
        const QByteArray path = QFile::encodeName(f.path);

        const pid_t child = ::fork();
        if (child == 0) {
            // The group goes first: after setuid has given up root, the process may no longer
            // change it. The exit codes tell the steps apart: 10 for the change of user, 11 for
            // the connect, 12 for a byte received.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(10);
            const auto address = UnixSocket::address(path);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
                ::_exit(11);
            ::send(fd, "{}\n", 3, MSG_NOSIGNAL);
            char byte;
            const ssize_t n = ::read(fd, &byte, 1); // EOF (0) or a reset: either way nothing was said
            ::_exit(n <= 0 ? 0 : 12);
        }
        QVERIFY(child > 0);
        int status = -1;
        bool reaped = false;
        // Polls with WNOHANG because a blocking waitpid would stop the loop that has to serve the
        // child, and both would wait for each other. Once reaped, the child is not waited for
        // again, as a second call would fail.
        QVERIFY(pumpUntil([&] { return reaped || (reaped = ::waitpid(child, &status, WNOHANG) == child); },
                          5000));
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        pumpUntil([] { return false; }, 50);
        // The child did send a full request line, so an empty list means that the server refused
        // it by its user and not for lack of data.
        QVERIFY(f.requests.isEmpty());
        QCOMPARE(f.closes, 0);
        QCOMPARE(f.server.connectionCount(), 0);
    }
};

// The server needs an event loop but no display, so a core application is enough.
QTEST_GUILESS_MAIN(TestHookSocketServer)
#include "tst_hooksocketserver.moc"
