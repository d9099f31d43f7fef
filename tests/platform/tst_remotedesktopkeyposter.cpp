#include "SessionServiceFixture.h"
#include "platform/MacKeys.h"
#include "platform/linux/PrivateSessionBus.h"
#include "platform/linux/gnome/RemoteDesktopKeyPoster.h"
#include "tests/support/TestDesktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QtTest>

namespace {

constexpr quint16 macK = 40;
const QStringList warmUp{"Key %1 42 1", "Key %1 42 0"};

// The lines the fixture logs for Control+Shift+K on session n.
QStringList chordOn(uint n)
{
    QStringList lines;
    for (const char* line :
         {"Key %1 29 1", "Key %1 42 1", "Key %1 37 1", "Key %1 37 0", "Key %1 42 0", "Key %1 29 0"})
        lines.append(QString::fromLatin1(line).arg(n));
    return lines;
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
        QVERIFY(keys.postKey(macK, flags));
        QVERIFY(keys.postKey(macK, flags));
        QTRY_COMPARE(mutter.calls(), madeSession(1) + chordOn(1) + chordOn(1));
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

        // The next press lands, on a new session.
        QVERIFY(keys.postKey(macK, flags));
        QTRY_COMPARE(mutter.calls(), madeSession(1) + chordOn(1) + madeSession(2) + chordOn(2));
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

    void aSessionMutterWillNotStartSendsNothing()
    {
        // A stand-in that answers no call at all: each wait is bounded, and the press fails.
        SessionServiceFixture mutter(m_desktop, {QStringLiteral("remotedesktop")});
        QVERIFY(mutter.waitReady());
        PrivateSessionBus bus;
        RemoteDesktopKeyPoster keys(bus);
        mutter.freeze();
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!keys.postKey(macK, 0));
        QVERIFY(clock.elapsed() < 5000);
        mutter.resume();
        QTest::qWait(100);
        QVERIFY(!mutter.calls().filter(QStringLiteral("Key")).contains(QStringLiteral("Key 1 37 1")));
    }

private:
    TestDesktop m_desktop{TestDesktop::sessionBus};
};

QTEST_GUILESS_MAIN(RemoteDesktopKeyPosterTest)
#include "tst_remotedesktopkeyposter.moc"
