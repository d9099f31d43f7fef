#include "tests/support/MainLoopWatchdog.h"
#include "tests/support/TestDesktop.h"

#include <QtTest>

#include <csignal>
#include <sys/types.h>

// The desktop the tests start for themselves: every piece comes up on a display, bus and socket of its
// own, and is gone again, by pid, when the test is done with it.
class TestDesktopTest : public QObject {
    Q_OBJECT

    static bool alive(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }

private Q_SLOTS:
    void theWatchdogSeesTheLoopHeld()
    {
        // The probe the hostile-program tests lean on: a loop that runs freely is never late by much, one
        // held for 300 ms is seen late by about that.
        MainLoopWatchdog watchdog;
        watchdog.start();
        QTest::qWait(200);
        QVERIFY(watchdog.ticks() > 5);
        const auto free = watchdog.worstLateness();
        QTimer::singleShot(0, [] { QThread::msleep(300); });
        QTest::qWait(400);
        watchdog.stop();
        QVERIFY2(watchdog.worstLateness() >= std::chrono::milliseconds(250),
                 qPrintable(QString::number(watchdog.worstLateness().count())));
        QVERIFY(watchdog.worstLateness() > free);
    }

    void startsEveryPieceAndTearsThemDown()
    {
        qint64 probePid = 0;
        qint64 xPid = 0;
        QString display;
        {
            TestDesktop desktop(TestDesktop::windowManager | TestDesktop::sessionBus | TestDesktop::sound);
            if (desktop.missingProgram())
                QSKIP(qPrintable(desktop.failure()));
            QVERIFY2(desktop.ok(), qPrintable(desktop.failure()));
            display = desktop.display();
            xPid = desktop.xServerPid();
            QVERIFY(alive(xPid));
            QVERIFY(display.startsWith(QLatin1Char(':')));
            QVERIFY(desktop.busAddress().startsWith(QStringLiteral("unix:")));
            QCOMPARE(desktop.sinkVolumePercent() >= 0, true);

            ProbeWindow probe(desktop, QStringLiteral("ProbeClass"), QStringLiteral("probe"),
                              QStringLiteral("One"));
            QVERIFY(probe.waitReady());
            probePid = probe.pid();
            QVERIFY(alive(probePid));

            // The window manager answers to the display; the bus answers to its address.
            QCOMPARE(desktop.run(TestDesktop::helperPath(QStringLiteral("x11-probe")),
                                 {QStringLiteral("wait-wm")}),
                     0);
            QCOMPARE(desktop.run(QStringLiteral("dbus-send"),
                                 {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                  QStringLiteral("--dest=org.freedesktop.DBus"),
                                  QStringLiteral("/org/freedesktop/DBus"),
                                  QStringLiteral("org.freedesktop.DBus.ListNames")}),
                     0);
            QCOMPARE(desktop.run(QStringLiteral("pactl"), {QStringLiteral("set-sink-volume"),
                                                           desktop.sinkName(), QStringLiteral("30%")}),
                     0);
            QCOMPARE(desktop.sinkVolumePercent(), 30);
        }
        QVERIFY(!alive(probePid));
        QVERIFY(!alive(xPid));
        // The server left the display free: its lock file is gone (a server killed before it could clean
        // up leaves it, with its socket). Another test's server may have taken the free number at once;
        // its lock then names that server, not ours.
        QFile lock(QStringLiteral("/tmp/.X") + display.mid(1) + QStringLiteral("-lock"));
        if (lock.open(QIODevice::ReadOnly))
            QVERIFY(lock.readAll().trimmed().toLongLong() != xPid);
    }

    void twoDesktopsSideBySide()
    {
        TestDesktop first(TestDesktop::x11 | TestDesktop::sound);
        TestDesktop second(TestDesktop::x11 | TestDesktop::sound);
        if (first.missingProgram())
            QSKIP(qPrintable(first.failure()));
        QVERIFY2(first.ok() && second.ok(), qPrintable(first.failure() + second.failure()));
        QVERIFY(first.display() != second.display());
        QVERIFY(first.pulseServer() != second.pulseServer());
    }
};

QTEST_GUILESS_MAIN(TestDesktopTest)
#include "tst_testdesktop.moc"
