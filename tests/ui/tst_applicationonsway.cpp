// The real application on a headless sway with a tray host on a session bus of its own, its windows on Qt's
// Wayland plugin: activating the tray item drops the panel as a Wayland window and activating it again takes
// it away.
#include "tests/e2e/BridgeProcess.h"
#include "tests/support/StatusNotifierWatcher.h"
#include "tests/support/TestDesktop.h"
#include "tests/support/TestSway.h"

#include <QDBusInterface>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Longest wait for each polled condition; the QTRY macros return as soon as it holds, so only a
// failing run spends the ten seconds.
constexpr int waitMillis = 10000;

// How many windows of that title sway shows.
int visibleWindows(const TestSway& sway, const QString& title)
{
    QByteArray tree;
    // A failed query gives -1, which equals neither 0 nor 1, so it can't pass for "no window" in
    // the checks below.
    if (sway.message({QStringLiteral("-t"), QStringLiteral("get_tree")}, &tree) != 0)
        return -1;
    int count = 0;
    // Sway keeps tiled and floating children in separate arrays, so both are walked. A
    // std::function is needed because the lambda calls itself by name. A key that is absent reads
    // as an empty array and ends the descent.
    const std::function<void(const QJsonObject&)> walk = [&](const QJsonObject& node) {
        if (node.value(QStringLiteral("name")).toString() == title &&
            node.value(QStringLiteral("visible")).toBool())
            ++count;
        for (const QString& key : {QStringLiteral("nodes"), QStringLiteral("floating_nodes")})
            for (const QJsonValue child : node.value(key).toArray())
                walk(child.toObject());
    };
    walk(QJsonDocument::fromJson(tree).object());
    return count;
}

} // namespace

class ApplicationOnSwayTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theTrayItemDropsThePanel()
    {
        TestSway sway;
        if (sway.missingProgram())
            QSKIP(qPrintable(sway.failure()));
        QVERIFY2(sway.ok(), qPrintable(sway.failure()));
        TestDesktop bus(TestDesktop::sessionBus);
        if (bus.missingProgram())
            QSKIP(qPrintable(bus.failure()));
        QVERIFY2(bus.ok(), qPrintable(bus.failure()));
        // The tray host has to be on the bus before the bridge starts: without one the panel opens
        // as a window at start, and the count of 0 below would fail.
        StatusNotifierWatcher watcher;
        QVERIFY(watcher.start(bus.busAddress()));

        QProcessEnvironment environment = sway.environment(QProcessEnvironment());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.busAddress());
        BridgeProcess::Started bridge(environment,
                                      {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("DISPLAY")});
        QVERIFY2(bridge.ok(), bridge.output());
        QTRY_VERIFY_WITH_TIMEOUT(!watcher.registered.isEmpty(), waitMillis);
        const StatusNotifierWatcher::Item item = watcher.registered.first();
        QDBusInterface tray(item.service, item.path, QStringLiteral("org.kde.StatusNotifierItem"),
                            watcher.bus());
        QVERIFY(tray.isValid());
        // Once setup is up, the bridge is known to show windows on this sway, so the panel's count
        // of 0 that follows means something.
        QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(sway, QStringLiteral("Set Up Pallisor")), 1, waitMillis);

        QCOMPARE(visibleWindows(sway, QStringLiteral("Pallisor Bridge")), 0);
        QCOMPARE(tray.call(QStringLiteral("Activate"), 20, 20).type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(sway, QStringLiteral("Pallisor Bridge")), 1, waitMillis);
        // The same call again, now with the panel open: the count goes 0, 1, 0.
        QCOMPARE(tray.call(QStringLiteral("Activate"), 20, 20).type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(sway, QStringLiteral("Pallisor Bridge")), 0, waitMillis);
        // A bridge that had exited would also leave no panel window, so its process is checked
        // last.
        QCOMPARE(bridge.process->state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(ApplicationOnSwayTest)
#include "tst_applicationonsway.moc"
