// The platform plugin the bridge chooses for its windows, against a real X server (Xvfb) and a real
// compositor that takes connections (the bare compositor), or names that nothing answers at.
#include "platform/linux/DisplayCheck.h"
#include "tests/support/TestDesktop.h"

#include <QScopeGuard>
#include <QTest>

using Platform = DisplayCheck::Platform;
// Lets the enum be the type of a test data column. It has to stand outside the class and before
// the first use as a column.
Q_DECLARE_METATYPE(DisplayCheck::Platform)

class TestDisplayCheck : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDesktop> m_x;
    // Declared after m_x and so destroyed before it, while the desktop whose runtime folder holds
    // its socket still exists.
    QProcess m_compositor;
    QByteArray m_compositorSocket;

private Q_SLOTS:
    void initTestCase()
    {
        // With a window manager: an X server with no client left resets, and refuses connections meanwhile.
        m_x = std::make_unique<TestDesktop>(TestDesktop::windowManager);
        // A missing program skips the whole test case; a desktop that is there but does not start
        // is a failure.
        if (m_x->missingProgram())
            QSKIP(qPrintable(m_x->failure()));
        QVERIFY2(m_x->ok(), qPrintable(m_x->failure()));
        // The compositor's socket is in the desktop's runtime folder, where a plain name is looked up.
        m_x->applyToThisProcess();
        // Passes on the compositor's error output, which leaves its standard output for the socket
        // name.
        m_compositor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Started after applyToThisProcess, as a child process takes over the environment of that
        // moment. Its first line of output is the socket name; trimmed() takes off the line end,
        // which would otherwise become part of WAYLAND_DISPLAY.
        m_compositor.start(TestDesktop::helperPath(QStringLiteral("bare-compositor")), {});
        QVERIFY(m_compositor.waitForReadyRead(10000));
        m_compositorSocket = m_compositor.readLine().trimmed();
    }

    // Also runs when initTestCase has skipped, before the compositor was started.
    void cleanupTestCase() { stopTestProcess(m_compositor, 2000); }

    void choosesThePlugin_data()
    {
        QTest::addColumn<QByteArray>("platform"); // QT_QPA_PLATFORM as the user set it
        QTest::addColumn<QString>("wayland");     // "answers", "gone" or none
        QTest::addColumn<QString>("x");           // likewise for DISPLAY
        QTest::addColumn<Platform>("chosen");
        QTest::addColumn<QByteArray>("plugins"); // QT_QPA_PLATFORM afterwards
        QTest::newRow("the user's choice wins") << QByteArray("xcb") << "answers"
                                                << "answers" << Platform::asSet << QByteArray("xcb");
        QTest::newRow("a compositor with XWayland")
            << QByteArray() << "answers"
            << "answers" << Platform::wayland << QByteArray("wayland;xcb;offscreen");
        QTest::newRow("a compositor alone") << QByteArray() << "answers"
                                            << "" << Platform::wayland << QByteArray("wayland;offscreen");
        // Nothing is written here: an empty QByteArray is what qgetenv returns for an unset
        // variable.
        QTest::newRow("X11 as Qt chooses it") << QByteArray() << ""
                                              << "answers" << Platform::x11 << QByteArray();
        // X answers as in the row before, but WAYLAND_DISPLAY still names a dead socket. Here
        // "xcb" has to be written out instead of leaving the variable unset.
        QTest::newRow("a compositor gone, X11 there") << QByteArray() << "gone"
                                                      << "answers" << Platform::x11 << QByteArray("xcb");
        QTest::newRow("no display") << QByteArray() << ""
                                    << "" << Platform::offscreen << QByteArray("offscreen");
        QTest::newRow("an X server gone") << QByteArray() << ""
                                          << "gone" << Platform::offscreen << QByteArray("offscreen");
        QTest::newRow("both gone") << QByteArray() << "gone"
                                   << "gone" << Platform::offscreen << QByteArray("offscreen");
    }

    void choosesThePlugin()
    {
        QFETCH(QByteArray, platform);
        QFETCH(QString, wayland);
        QFETCH(QString, x);
        QFETCH(Platform, chosen);
        QFETCH(QByteArray, plugins);
        const QByteArray saved = qgetenv("QT_QPA_PLATFORM");
        // A guard, because a failing QCOMPARE returns early and the cleanup has to happen then
        // too. The displays are unset rather than put back, since each row sets its own.
        auto restore = qScopeGuard([&] {
            qputenv("QT_QPA_PLATFORM", saved);
            qunsetenv("WAYLAND_DISPLAY");
            qunsetenv("DISPLAY");
        });
        // Three states: empty unsets the variable, "answers" gives the live address, and any other
        // text gives the dead one. For DISPLAY the dead one is a TCP address, port 6000 + 5999 =
        // 11999 on this machine.
        const auto set = [](const char* name, const QString& state, const QByteArray& answering,
                            const QByteArray& gone) {
            if (state.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, state == QStringLiteral("answers") ? answering : gone);
        };
        set("WAYLAND_DISPLAY", wayland, m_compositorSocket, "/nonexistent/wayland-pallisor-test");
        set("DISPLAY", x, m_x->display().toUtf8(), "127.0.0.1:5999");
        if (platform.isEmpty())
            qunsetenv("QT_QPA_PLATFORM");
        else
            qputenv("QT_QPA_PLATFORM", platform);

        // The call has two results, the returned choice and the variable it leaves for Qt, so the
        // variable can only be compared afterwards.
        QCOMPARE(DisplayCheck::choosePlatform(), chosen);
        QCOMPARE(qgetenv("QT_QPA_PLATFORM"), plugins);
    }
};

// Without a GUI application no platform plugin is loaded, so QT_QPA_PLATFORM can change from row
// to row.
QTEST_GUILESS_MAIN(TestDisplayCheck)
#include "tst_displaycheck.moc"
