#include "SessionServiceFixture.h"
#include "platform/MacKeys.h"
#include "platform/linux/PrivateSessionBus.h"
#include "platform/linux/gnome/RemoteDesktopKeyPoster.h"
#include "tests/support/MainLoopWatchdog.h"
#include "tests/support/TestDesktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

constexpr quint16 macK = 40;
constexpr quint16 macA = 0;
const QStringList warmUp{"Key %1 42 1", "Key %1 42 0"};
// Longer than the poster waits for any answer of mutter's.
constexpr int pastDeadlineMs = 1600;

// The lines the fixture logs for Control+Shift+K on session n.
QStringList chordOn(uint n)
{
    QStringList lines;
    for (const char* line :
         {"Key %1 29 1", "Key %1 42 1", "Key %1 37 1", "Key %1 37 0", "Key %1 42 0", "Key %1 29 0"})
        lines.append(QString::fromLatin1(line).arg(n));
    return lines;
}

// The lines for a plain A on session n.
QStringList aOn(uint n)
{
    return QStringList{QStringLiteral("Key %1 30 1").arg(n), QStringLiteral("Key %1 30 0").arg(n)};
}

// What making session n logs: made, started, and the Shift press and release that go first.
QStringList madeSession(uint n)
{
    return QStringList{QStringLiteral("CreateSession %1").arg(n), QStringLiteral("Start %1").arg(n),
                       warmUp.at(0).arg(n), warmUp.at(1).arg(n)};
}

} // namespace

// Keys through mutter's remote desktop, against a stand-in for mutter on a session bus of the test's own
// that logs every call and closes sessions when the test says.
class RemoteDesktopKeyPosterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (m_desktop.missingProgram())
            QSKIP(qPrintable(m_desktop.failure()));
        QVERIFY2(m_desktop.ok(), qPrintable(m_desktop.failure()));
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_desktop.busAddress().toUtf8());
    }

    void typesOnOneSession()
    {
        SessionServiceFixture mutter(m_desktop, {QStringLiteral("remotedesktop")});
        QVERIFY(mutter.waitReady());
        PrivateSessionBus bus;
        RemoteDesktopKeyPoster keys(bus);
        QVERIFY(keys.canPost());
        // Nothing is made before the first press.
        QTest::qWait(50);
        QVERIFY(mutter.calls().isEmpty());

        const quint64 flags = MacKeys::commandFlag | MacKeys::shiftFlag;
        // Presses made while the session is being made go out after it, in order.
        QVERIFY(keys.postKey(macK, flags));
        QVERIFY(keys.postKey(macA, 0));
        QVERIFY(keys.postKey(macK, flags));
        QTRY_COMPARE(mutter.calls(), madeSession(1) + chordOn(1) + aOn(1) + chordOn(1));
    }

    void aSessionMutterClosedIsMadeAgain_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("closed with its signal") << QStringLiteral("Close");
        QTest::newRow("gone without a word") << QStringLiteral("Forget");
    }

    void aSessionMutterClosedIsMadeAgain()
    {
        QFETCH(QString, ending);
        SessionServiceFixture mutter(m_desktop, {QStringLiteral("remotedesktop")});
        QVERIFY(mutter.waitReady());
        PrivateSessionBus bus;
        RemoteDesktopKeyPoster keys(bus);
        const quint64 flags = MacKeys::commandFlag | MacKeys::shiftFlag;
        QVERIFY(keys.postKey(macK, flags));
        QTRY_COMPARE(mutter.calls(), madeSession(1) + chordOn(1));

        QDBusConnection control =
            QDBusConnection::connectToBus(m_desktop.busAddress(), QStringLiteral("control"));
        QDBusMessage end =
            QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Mutter.RemoteDesktop"),
                                           QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
                                           QStringLiteral("org.pallisor.test.RemoteDesktop"), ending);
        end << 1u;
        QCOMPARE(control.call(end).type(), QDBusMessage::ReplyMessage);
        QTest::qWait(100);

        // The next presses land once each, in order, on a new session (without the signal, the first goes
        // to the gone session first, is refused and goes out again).
        QVERIFY(keys.postKey(macK, flags));
        QVERIFY(keys.postKey(macA, 0));
        QTRY_COMPARE(mutter.calls(), madeSession(1) + chordOn(1) + madeSession(2) + chordOn(2) + aOn(2));
        QTest::qWait(100);
        QCOMPARE(mutter.calls(), madeSession(1) + chordOn(1) + madeSession(2) + chordOn(2) + aOn(2));
    }

    void withoutMutterNothingIsSent()
    {
        PrivateSessionBus bus;
        RemoteDesktopKeyPoster keys(bus);
        QVERIFY(!keys.canPost());
        QVERIFY(!keys.postKey(macK, 0));

        // A compositor that comes later is used.
        SessionServiceFixture mutter(m_desktop, {QStringLiteral("remotedesktop")});
        QVERIFY(mutter.waitReady());
        QTRY_VERIFY(keys.canPost());
        QVERIFY(keys.postKey(macK, 0));
        QTRY_COMPARE(mutter.calls(), madeSession(1) + (QStringList{"Key 1 37 1", "Key 1 37 0"}));
    }

    void aMutterThatNeverAnswersHoldsNothing()
    {
        // A stand-in that answers no call at all: presses are taken at once up to the queue's bound, the
        // main loop runs on while the session waits, and the keys go nowhere.
        SessionServiceFixture mutter(m_desktop, {QStringLiteral("remotedesktop")});
        QVERIFY(mutter.waitReady());
        PrivateSessionBus bus;
        RemoteDesktopKeyPoster keys(bus);
        mutter.freeze();
        MainLoopWatchdog watchdog;
        watchdog.start();
        QElapsedTimer clock;
        clock.start();
        for (std::size_t i = 0; i < RemoteDesktopKeyPoster::queueLimit; ++i)
            QVERIFY(keys.postKey(macK, MacKeys::commandFlag));
        QVERIFY(!keys.postKey(macK, 0));
        const qint64 pressing = clock.elapsed();
        QTest::qWait(pastDeadlineMs);
        watchdog.stop();
        qInfo(
            "%zu presses beside a mutter that never answers took %lld ms; the main loop was late by %lld ms "
            "at most",
            RemoteDesktopKeyPoster::queueLimit + 1, pressing, qint64(watchdog.worstLateness().count()));
        QVERIFY2(pressing < 100, qPrintable(QString::number(pressing)));
        QVERIFY2(watchdog.worstLateness() <= 100ms,
                 qPrintable(QString::number(watchdog.worstLateness().count())));

        // The session mutter never gave is given up with the keys that waited for it; once mutter answers
        // again, the next press makes one and lands alone.
        mutter.resume();
        QTRY_COMPARE(mutter.calls(), QStringList{QStringLiteral("CreateSession 1")});
        QVERIFY(keys.postKey(macA, 0));
        QTRY_COMPARE(mutter.calls(),
                     QStringList{QStringLiteral("CreateSession 1")} + madeSession(2) + aOn(2));
    }

    void aChordMutterAnswersTooLateIsTypedOnce()
    {
        // A mutter that answers a key after the deadline may still type it: it is not sent again, and its
        // session is stopped behind it, so the next press goes out on a new one.
        SessionServiceFixture mutter(m_desktop, {QStringLiteral("remotedesktop")});
        QVERIFY(mutter.waitReady());
        PrivateSessionBus bus;
        RemoteDesktopKeyPoster keys(bus);
        QVERIFY(keys.postKey(macA, 0));
        QTRY_COMPARE(mutter.calls(), madeSession(1) + aOn(1));

        mutter.freeze();
        const quint64 flags = MacKeys::commandFlag | MacKeys::shiftFlag;
        QVERIFY(keys.postKey(macK, flags));
        QTest::qWait(pastDeadlineMs);
        mutter.resume();
        const QStringList late = madeSession(1) + aOn(1) + chordOn(1) + QStringList{QStringLiteral("Stop 1")};
        QTRY_COMPARE(mutter.calls(), late);

        QVERIFY(keys.postKey(macA, 0));
        QTRY_COMPARE(mutter.calls(), late + madeSession(2) + aOn(2));
    }

private:
    TestDesktop m_desktop{TestDesktop::sessionBus};
};

QTEST_GUILESS_MAIN(RemoteDesktopKeyPosterTest)
#include "tst_remotedesktopkeyposter.moc"
