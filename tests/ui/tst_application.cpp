// The real application on a desktop of its own (Xvfb, openbox, a session bus with a tray host): it shows its
// tray item, activating the item drops the panel, setup opens by itself on a first run, and a second launch
// raises the running one's setup window and exits.
#include "tests/e2e/BridgeProcess.h"
#include "tests/support/StatusNotifierWatcher.h"
#include "tests/support/TestDesktop.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int waitMillis = 10000;

// The X window ids of the viewable top-level windows named exactly so.
QStringList viewableWindows(const TestDesktop& desktop, const QString& name)
{
    QByteArray tree;
    if (desktop.run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}, &tree) !=
        0)
        return {};
    QStringList ids;
    const QRegularExpression line(QStringLiteral("^\\s*(0x[0-9a-f]+) \"([^\"]*)\""));
    for (const QByteArray& row : tree.split('\n')) {
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(row));
        if (!match.hasMatch() || match.captured(2) != name)
            continue;
        QByteArray info;
        desktop.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), match.captured(1)}, &info);
        if (info.contains("IsViewable"))
            ids.append(match.captured(1));
    }
    return ids;
}

// The side of the largest pixmap the item offers as its icon (an array of width, height and ARGB bytes).
int largestIconSide(QDBusConnection& bus, const StatusNotifierWatcher::Item& item)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        item.service, item.path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("IconPixmap");
    const QDBusMessage reply = bus.call(get, QDBus::Block, waitMillis);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 0;
    const QDBusArgument pixmaps =
        reply.arguments().first().value<QDBusVariant>().variant().value<QDBusArgument>();
    int largest = 0;
    pixmaps.beginArray();
    while (!pixmaps.atEnd()) {
        int width = 0, height = 0;
        QByteArray bytes;
        pixmaps.beginStructure();
        pixmaps >> width >> height >> bytes;
        pixmaps.endStructure();
        if (bytes.size() == width * height * 4)
            largest = std::max(largest, std::min(width, height));
    }
    pixmaps.endArray();
    return largest;
}

qulonglong activeWindow(const TestDesktop& desktop)
{
    QByteArray output;
    desktop.run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")},
                &output);
    const int hash = output.lastIndexOf('#');
    return hash < 0 ? 0 : output.mid(hash + 1).trimmed().toULongLong(nullptr, 16);
}

// Whether the window or one of its ancestors (the window manager's frame holds the client) is the one.
bool sameWindowOrFrame(const TestDesktop& desktop, const QString& client, qulonglong active)
{
    if (client.toULongLong(nullptr, 16) == active)
        return true;
    QByteArray tree;
    desktop.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), client, QStringLiteral("-tree")}, &tree);
    const QRegularExpression parent(QStringLiteral("Parent window id: (0x[0-9a-f]+)"));
    const QRegularExpressionMatch match = parent.match(QString::fromUtf8(tree));
    return match.hasMatch() && match.captured(1).toULongLong(nullptr, 16) == active;
}

} // namespace

// The application on the test's desktop, with a home and a data folder of its own.
struct RunningApplication {
    explicit RunningApplication(const TestDesktop& desktop)
    {
        environment = desktop.environment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("CODEX_HOME"));
        // Nothing advertised from a test: the system bus, where the DNS-SD daemon answers, is pointed
        // nowhere.
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                           QStringLiteral("unix:path=/nonexistent/pallisor-test-system-bus"));
        arguments = {QStringLiteral("--data-dir"), data.path(), QStringLiteral("--port"),
                     QStringLiteral("0")};
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(BridgeProcess::executable(), arguments);
    }
    ~RunningApplication() { stopTestProcess(process, 3000); }

    QTemporaryDir home, data;
    QProcessEnvironment environment;
    QStringList arguments;
    QProcess process;
};

class ApplicationTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void trayPanelSetupAndSecondLaunch()
    {
        TestDesktop desktop(TestDesktop::windowManager | TestDesktop::sessionBus);
        if (desktop.missingProgram())
            QSKIP(qPrintable(desktop.failure()));
        QVERIFY2(desktop.ok(), qPrintable(desktop.failure()));
        StatusNotifierWatcher watcher;
        QVERIFY(watcher.start(desktop.busAddress()));

        RunningApplication application(desktop);
        QProcess& bridge = application.process;
        QVERIFY(bridge.waitForStarted());

        // The tray item registers with the host, showing the dial.
        QTRY_VERIFY_WITH_TIMEOUT(!watcher.registered.isEmpty(), waitMillis);
        const StatusNotifierWatcher::Item item = watcher.registered.first();
        QDBusInterface tray(item.service, item.path, QStringLiteral("org.kde.StatusNotifierItem"),
                            watcher.bus());
        QVERIFY(tray.isValid());
        QVERIFY(largestIconSide(watcher.bus(), item) >= 16);

        // A first run needs setup: its window opens by itself, once.
        QTRY_COMPARE_WITH_TIMEOUT(viewableWindows(desktop, QStringLiteral("Set Up Pallisor")).size(), 1,
                                  waitMillis);
        const QString setup = viewableWindows(desktop, QStringLiteral("Set Up Pallisor")).first();

        // Activating the item drops the panel.
        QVERIFY(viewableWindows(desktop, QStringLiteral("Pallisor Bridge")).isEmpty());
        const QDBusMessage activated = tray.call(QStringLiteral("Activate"), 20, 20);
        QCOMPARE(activated.type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE_WITH_TIMEOUT(viewableWindows(desktop, QStringLiteral("Pallisor Bridge")).size(), 1,
                                  waitMillis);

        // A second launch on the same data folder asks the running one to show setup, and leaves at once.
        QProcess second;
        second.setProcessEnvironment(application.environment);
        second.start(BridgeProcess::executable(), application.arguments);
        QVERIFY(second.waitForFinished(waitMillis));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(bridge.state(), QProcess::Running);
        // The same setup window, raised: never a second one.
        QTRY_VERIFY_WITH_TIMEOUT(sameWindowOrFrame(desktop, setup, activeWindow(desktop)), waitMillis);
        QCOMPARE(viewableWindows(desktop, QStringLiteral("Set Up Pallisor")), QStringList{setup});
    }

    // No tray host at all: the panel opens as a window of its own at start, so the bridge stays reachable.
    void withoutATrayThePanelIsAWindow()
    {
        TestDesktop desktop(TestDesktop::windowManager | TestDesktop::sessionBus);
        if (desktop.missingProgram())
            QSKIP(qPrintable(desktop.failure()));
        QVERIFY2(desktop.ok(), qPrintable(desktop.failure()));
        RunningApplication application(desktop);
        QVERIFY(application.process.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(viewableWindows(desktop, QStringLiteral("Pallisor Bridge")).size(), 1,
                                  waitMillis);
        QTRY_COMPARE_WITH_TIMEOUT(viewableWindows(desktop, QStringLiteral("Set Up Pallisor")).size(), 1,
                                  waitMillis);
    }

    // The window manager hides a window it minimises: setup is not closed by that and stays unfinished.
    void minimisingSetupLeavesItUnfinished()
    {
        TestDesktop desktop(TestDesktop::windowManager | TestDesktop::sessionBus);
        if (desktop.missingProgram())
            QSKIP(qPrintable(desktop.failure()));
        QVERIFY2(desktop.ok(), qPrintable(desktop.failure()));
        RunningApplication application(desktop);
        QVERIFY(application.process.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(viewableWindows(desktop, QStringLiteral("Set Up Pallisor")).size(), 1,
                                  waitMillis);
        const QString setup = viewableWindows(desktop, QStringLiteral("Set Up Pallisor")).first();

        QCOMPARE(desktop.run(TestDesktop::helperPath(QStringLiteral("x11-probe")),
                             {QStringLiteral("iconify"), setup}),
                 0);
        QTRY_VERIFY_WITH_TIMEOUT(viewableWindows(desktop, QStringLiteral("Set Up Pallisor")).isEmpty(),
                                 waitMillis);
        QTest::qWait(1000); // the bridge hears of the unmapping on its own connection
        QCOMPARE(application.process.state(), QProcess::Running);
        QFile config(QDir(application.data.path()).filePath(QStringLiteral("config.json")));
        QVERIFY(config.open(QIODevice::ReadOnly));
        const QJsonObject settings = QJsonDocument::fromJson(config.readAll()).object();
        QVERIFY(settings.contains(QStringLiteral("macID")));
        QVERIFY(!settings.value(QStringLiteral("setupFinished")).toBool());
    }
};

QTEST_GUILESS_MAIN(ApplicationTest)
#include "tst_application.moc"
