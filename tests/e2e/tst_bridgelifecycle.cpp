// The real executable's life as a user sees it: stopped with SIGTERM or SIGINT (the phones get a normal close
// frame, the process exits 0, the hook socket and the lock are gone), quiet on standard error, and serving
// phones when DISPLAY names no reachable X server.
#include "tests/e2e/BridgeProcess.h"
#include "tests/support/TempDataFolder.h"
#include "tests/support/TestPhone.h"

#include "base/Clock.h"

#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

class TestBridgeLifecycle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (const QString missing = BridgeProcess::missing(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
    }

    void stopSignalClosesThePhonesAndLeavesNothing_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void stopSignalClosesThePhonesAndLeavesNothing()
    {
        QFETCH(int, signalNumber);
        BridgeProcess::Started started;
        QVERIFY2(started.ok(), started.output());
        QProcess* bridge = started.process.get();
        TempDataFolder& folder = started.folder;
        const std::optional<PairingInvite>& invite = started.invite;
        TestPhone phone(Clock::system());
        QVERIFY(phone.pair(invite->port, invite->certSHA256, invite->token));
        QVERIFY(phone.waitForFrames(4));
        QVERIFY(QFileInfo::exists(folder.filePath("hook.sock")));
        QVERIFY(QFileInfo::exists(folder.filePath("bridge.lock")));

        QCOMPARE(::kill(pid_t(bridge->processId()), signalNumber), 0);
        QVERIFY(phone.waitForClosed());
        QCOMPARE(phone.closeCode(), QWebSocketProtocol::CloseCodeNormal);
        QVERIFY(bridge->waitForFinished(BridgeProcess::startMillis));
        QCOMPARE(bridge->exitStatus(), QProcess::NormalExit);
        QCOMPARE(bridge->exitCode(), 0);
        QVERIFY(!QFileInfo::exists(folder.filePath("hook.sock")));
        QVERIFY(!QFileInfo::exists(folder.filePath("bridge.lock")));
        // The audit log was flushed on the way out: the pairing is in it.
        QCOMPARE(folder.auditEntries("paired").size(), 1);
    }

    // A normal run says nothing about the connections it takes, refuses or loses: such lines are behind
    // the logging categories, off unless asked for.
    void quietByDefault()
    {
        BridgeProcess::Started started;
        QVERIFY2(started.ok(), started.output());
        QProcess* bridge = started.process.get();
        const std::optional<PairingInvite>& invite = started.invite;
        {
            QTcpSocket plain; // closes before TLS
            plain.connectToHost(QHostAddress::LocalHost, invite->port);
            QVERIFY(plain.waitForConnected(TestPhone::waitMillis));
            plain.write("not TLS at all\r\n\r\n");
            QVERIFY(plain.waitForBytesWritten(TestPhone::waitMillis));
        }
        TestPhone phone(Clock::system());
        QVERIFY(phone.pair(invite->port, invite->certSHA256, invite->token));
        QVERIFY(phone.waitForFrames(4));
        phone.close();
        QTest::qWait(200);
        QCOMPARE(::kill(pid_t(bridge->processId()), SIGTERM), 0);
        QVERIFY(bridge->waitForFinished(BridgeProcess::startMillis));
        const QStringList lines = QString::fromLocal8Bit(bridge->readAllStandardError()).split(u'\n');
        for (const QString& line : lines)
            QVERIFY2(!line.startsWith(QStringLiteral("pallisor.")), qPrintable(line));
    }

    void servesPhonesWithoutTheDisplay()
    {
        // A TCP display whose port was free a moment ago: nothing answers there.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        if (port <= 6000)
            QSKIP("the system gave a port below the X11 range");
        const QString display = QStringLiteral("127.0.0.1:%1").arg(port - 6000);

        QProcessEnvironment environment;
        environment.insert("DISPLAY", display);
        BridgeProcess::Started started(
            environment, QStringList{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("WAYLAND_DISPLAY")});
        QVERIFY2(started.ok(), started.output());
        QProcess* bridge = started.process.get();
        const std::optional<PairingInvite>& invite = started.invite;
        TestPhone phone(Clock::system());
        QVERIFY(phone.pair(invite->port, invite->certSHA256, invite->token));
        QVERIFY(phone.waitForFrames(4));
        QCOMPARE(bridge->state(), QProcess::Running);

        BridgeProcess::stop(*bridge);
        const QString errors = QString::fromLocal8Bit(bridge->readAllStandardError());
        QVERIFY2(errors.count(QStringLiteral("no X server answers at DISPLAY=") + display) == 1,
                 qPrintable(errors));
    }
};

QTEST_GUILESS_MAIN(TestBridgeLifecycle)
#include "tst_bridgelifecycle.moc"
