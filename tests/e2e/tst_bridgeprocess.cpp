// The real executable as a user starts it: "--data-dir D --print-pairing --port 0".
#include "base/Clock.h"
#include "protocol/BridgeMessage.h"
#include "protocol/PairingInvite.h"
#include "tests/e2e/BridgeProcess.h"
#include "tests/support/TempDataFolder.h"
#include "tests/support/TestPhone.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
using BridgeProcess::startMillis;
using BridgeProcess::urlPrefix;
} // namespace

class TestBridgeProcess : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (const QString missing = BridgeProcess::missing(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
    }

    // Standard output carries the two lines and nothing else; the printed invite is one a phone can use;
    // a second bridge on the same folder refuses to start.
    void printsThePairingLinesAndHoldsTheFolder()
    {
        QTemporaryDir home;
        TempDataFolder folder;
        QVERIFY(home.isValid() && folder.isValid());
        std::unique_ptr<QProcess> bridge = BridgeProcess::start(
            home.path(), {"--data-dir", folder.path(), "--print-pairing", "--port", "0"});
        QVERIFY(bridge->waitForStarted());
        QByteArray out;
        QVERIFY(QTest::qWaitFor(
            [&] {
                out += bridge->readAllStandardOutput();
                return out.count('\n') >= 2 || bridge->state() == QProcess::NotRunning;
            },
            startMillis));
        const QList<QByteArray> lines = out.split('\n');
        QVERIFY2(lines.size() >= 2, out.constData());
        QVERIFY(QRegularExpression("^PALLISOR_PAIRING_URL pallisor://pair\\?d=[A-Za-z0-9_-]+$")
                    .match(QString::fromUtf8(lines[0]))
                    .hasMatch());
        QCOMPARE(QString::fromUtf8(lines[1]), "PALLISOR_AUDIT_LOG " + folder.auditLogPath());

        const std::optional<PairingInvite> invite =
            PairingInvite::fromUrl(QString::fromUtf8(lines[0].mid(urlPrefix.size())));
        QVERIFY(invite);
        QVERIFY(invite->port != 0);
        QCOMPARE(invite->protocolVersion, 1);
        QCOMPARE(invite->token.size(), 32);

        // A phone that pins the printed fingerprint pairs with the printed token.
        TestPhone phone(Clock::system());
        QVERIFY(phone.pair(invite->port, invite->certSHA256, invite->token));
        QCOMPARE(phone.presentedFingerprint(), invite->certSHA256);
        QVERIFY(phone.waitForFrames(4));
        QCOMPARE(phone.refusedFrames(), QList<QString>());
        QTRY_COMPARE_WITH_TIMEOUT(folder.auditEntries("paired").size(), 1, 5000);

        // The folder is taken: a second launch hands over to the running bridge (which shows its setup
        // window), says so and ends, printing nothing on standard output.
        std::unique_ptr<QProcess> second =
            BridgeProcess::start(home.path(), {"--data-dir", folder.path(), "--port", "0"});
        QVERIFY(second->waitForFinished(startMillis));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(second->readAllStandardOutput(), QByteArray());
        QVERIFY2(!second->readAllStandardError().trimmed().isEmpty(), "the second bridge gave no reason");
        QCOMPARE(bridge->state(), QProcess::Running);

        phone.close();
        BridgeProcess::stop(*bridge);
        out += bridge->readAllStandardOutput();
        QCOMPARE(out, lines[0] + '\n' + lines[1] + '\n');
    }

    // A data folder that can't be made is no other bridge holding it: the refusal says which it is.
    void unwritableFolderIsNotTakenForARunningBridge()
    {
        QTemporaryDir home;
        TempDataFolder folder;
        QVERIFY(home.isValid() && folder.isValid());
        const QString plainFile = folder.filePath("plain-file");
        QFile file(plainFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString dataDirectory = plainFile + "/data";
        std::unique_ptr<QProcess> bridge =
            BridgeProcess::start(home.path(), {"--data-dir", dataDirectory, "--port", "0"});
        QVERIFY(bridge->waitForFinished(startMillis));
        QCOMPARE(bridge->exitStatus(), QProcess::NormalExit);
        QVERIFY(bridge->exitCode() != 0);
        QCOMPARE(bridge->readAllStandardOutput(), QByteArray());
        // Its own line is the last; Qt may have said something about the environment before it.
        const QStringList lines =
            QString::fromLocal8Bit(bridge->readAllStandardError()).trimmed().split(u'\n');
        QCOMPARE(lines.last(), "Pallisor Bridge can't write to its data folder " + dataDirectory + ".");
    }

    // With no display at all the bridge serves phones and opens nothing: no tray, no setup window, and
    // nothing on standard error from Qt's screenless platform, only the pairing lines on standard output.
    void headlessStartPrintsOnlyThePairingLines()
    {
        QTemporaryDir home;
        TempDataFolder folder;
        QVERIFY(home.isValid() && folder.isValid());
        std::unique_ptr<QProcess> bridge =
            BridgeProcess::start(home.path(), {"--data-dir", folder.path(), "--print-pairing", "--port", "0"},
                                 {}, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"});
        QByteArray out;
        QVERIFY(BridgeProcess::waitForInvite(*bridge, out));
        // Setup would have opened by now on a first run with a screen.
        QTest::qWait(1000);
        QCOMPARE(bridge->state(), QProcess::Running);
        // Nothing is drawn, so Qt's GUI and widget libraries and the windows' own are never loaded.
        QFile maps(QStringLiteral("/proc/%1/maps").arg(bridge->processId()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        for (const char* library : {"libQt6Gui.so", "libQt6Widgets.so", "libpallisor-ui.so"})
            QVERIFY2(!mapped.contains(library), library);
        // A second launch is still answered: the running bridge has no setup window to show, and says yes.
        std::unique_ptr<QProcess> second =
            BridgeProcess::start(home.path(), {"--data-dir", folder.path()}, {},
                                 {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"});
        QVERIFY(second->waitForFinished(startMillis));
        QCOMPARE(second->exitCode(), 0);
        QVERIFY(second->readAllStandardError().contains("its setup window is shown"));
        BridgeProcess::stop(*bridge);
        out += bridge->readAllStandardOutput();
        QCOMPARE(out.count('\n'), 2);
        QCOMPARE(bridge->readAllStandardError(), QByteArray());
    }

    // A port that is taken: one line on standard error names it and why, and the bridge stays up for
    // whatever else it does.
    void busyPortIsSaidOnce()
    {
        QTemporaryDir home;
        TempDataFolder folder;
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::Any, 0));
        const QString port = QString::number(taken.serverPort());
        std::unique_ptr<QProcess> bridge = BridgeProcess::start(
            home.path(), {"--data-dir", folder.path(), "--print-pairing", "--port", port}, {},
            {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
        QByteArray err;
        QVERIFY(QTest::qWaitFor(
            [&] {
                err += bridge->readAllStandardError();
                return err.contains('\n') || bridge->state() == QProcess::NotRunning;
            },
            startMillis));
        QTest::qWait(500);
        QCOMPARE(bridge->state(), QProcess::Running);
        BridgeProcess::stop(*bridge);
        err += bridge->readAllStandardError();
        QCOMPARE(err.count('\n'), 1);
        QVERIFY2(err.startsWith("Pallisor Bridge can't serve phones on port " + port.toUtf8() +
                                ". Couldn't listen: "),
                 err.constData());
        QCOMPARE(bridge->readAllStandardOutput(), QByteArray());
    }

    // Without the option, standard output stays empty, also once the bridge listens.
    void printsNothingWithoutTheOption()
    {
        QTemporaryDir home;
        TempDataFolder folder;
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        std::unique_ptr<QProcess> bridge =
            BridgeProcess::start(home.path(), {"--data-dir", folder.path(), "--port", QString::number(port)});
        QVERIFY(bridge->waitForStarted());
        QVERIFY(QTest::qWaitFor(
            [&] {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, port);
                return socket.waitForConnected(100);
            },
            startMillis));
        QCOMPARE(bridge->state(), QProcess::Running);
        BridgeProcess::stop(*bridge);
        QCOMPARE(bridge->readAllStandardOutput(), QByteArray());
    }

    // "--mock main": a phone that pairs once the tour has begun sees the demo Mac, not this one.
    void mockOptionShowsTheDemoToAPhone()
    {
        QTemporaryDir home;
        TempDataFolder folder;
        std::unique_ptr<QProcess> bridge = BridgeProcess::start(
            home.path(), {"--data-dir", folder.path(), "--print-pairing", "--port", "0", "--mock", "main"});
        QByteArray out;
        const std::optional<PairingInvite> invite = BridgeProcess::waitForInvite(*bridge, out);
        QVERIFY2(invite, out.constData());
        TestPhone phone(Clock::system());
        QVERIFY(phone.pair(invite->port, invite->certSHA256, invite->token));
        QVERIFY(phone.waitForFrames(4));
        QCOMPARE(phone.frameTypes(),
                 (QStringList{"profile.definitions", "bridge.health", "mac.context", "rules.list"}));
        const std::optional<BridgeMessage> context = phone.messageAt(2);
        QVERIFY(context && context->as<MacContext>());
        QCOMPARE(context->as<MacContext>()->macName, QStringLiteral("Kessa's MacBook Pro"));
        QCOMPARE(context->as<MacContext>()->frontmostAppName, QStringLiteral("Figma"));
        phone.close();
        BridgeProcess::stop(*bridge);
    }
};

QTEST_GUILESS_MAIN(TestBridgeProcess)
#include "tst_bridgeprocess.moc"
