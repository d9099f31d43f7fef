/*
 * Checks how the context monitor follows the application in front, its window title and the
 * accessibility grant, and how application icons are rendered and chosen. Tests change the
 * simulated workspace and count the monitor's signals, so an extra signal fails a test just as a
 * missing one does. Activations reach the monitor at once, while title and grant changes are
 * picked up by poll(), run by a timer or called directly. The icon tests compare PNG data and
 * count the renders behind it.
 */
#include "actions/AppIcons.h"
#include "actions/ContextMonitor.h"
#include "platform/sim/SimDesktop.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QtTest>

using namespace std::chrono_literals;
using Front = ContextMonitor::FrontmostApp;

// The context monitor and the application icons on the simulated desktop.
class ContextMonitorTest : public QObject {
    Q_OBJECT

    static SimWorkspace::App app(const QString& id, qint32 pid, std::optional<QString> title = std::nullopt)
    {
        // Names and paths are derived from the id, so expected values can be written down without
        // a lookup. A missing title means that the application has no window title to report.
        return {{id, id + QStringLiteral(" App"), pid},
                title,
                QStringLiteral("/apps/") + id,
                SimWorkspace::solidIcon(16, 0x3366ccaa)};
    }

    // The order of the members matters: the monitor is built on the desktop and the spies on the
    // monitor, and they are destroyed the other way round. The spies listen before start() is
    // called, so the first report is counted too.
    struct Fixture {
        SimDesktop desktop;
        ContextMonitor monitor{desktop};
        QSignalSpy changed{&monitor, &ContextMonitor::changed};
        QSignalSpy granted{&monitor, &ContextMonitor::accessibilityChanged};

        Fixture()
        {
            desktop.workspaceSim.addApp(
                app(QStringLiteral("org.example.Editor"), 10, QStringLiteral("a.txt")));
            desktop.workspaceSim.addApp(
                app(QStringLiteral("org.example.Browser"), 20, QStringLiteral("Start")));
            // This application carries the workspace's own id, which is how the monitor recognises
            // the bridge itself and passes over it.
            desktop.workspaceSim.addApp(
                app(desktop.workspaceSim.ownID, 30, QStringLiteral("Pallisor Bridge")));
        }
    };

private Q_SLOTS:
    void followsActivationsButNeverTheBridge()
    {
        Fixture f;
        f.desktop.workspaceSim.bringToFront(10);
        // With an hour between polls the timer doesn't fire during the test, so the changes seen
        // below come from start() and the activations alone.
        f.monitor.start(1h);
        QCOMPARE(f.monitor.frontmost,
                 std::optional(Front{QStringLiteral("org.example.Editor"),
                                     QStringLiteral("org.example.Editor App"), 10, QStringLiteral("a.txt")}));
        // Starting already reports the application in front, so the count begins at 1 and not at
        // 0.
        QCOMPARE(f.changed.size(), 1);

        f.desktop.workspaceSim.bringToFront(30); // the bridge's own window
        QCOMPARE(f.monitor.frontmost->pid, 10);
        QCOMPARE(f.changed.size(), 1);

        f.desktop.workspaceSim.bringToFront(20);
        QCOMPARE(f.monitor.frontmost->bundleID, std::optional(QStringLiteral("org.example.Browser")));
        QCOMPARE(f.changed.size(), 2);

        f.desktop.workspaceSim.bringToFront(20); // the same app, the same title
        f.desktop.workspaceSim.bringToFront(0);  // nothing in front: the last one stays
        QCOMPARE(f.changed.size(), 2);
        QCOMPARE(f.monitor.frontmost->pid, 20);
    }

    void bridgeInFrontAtStartLeavesNothing()
    {
        Fixture f;
        f.desktop.workspaceSim.bringToFront(30);
        f.monitor.start(1h);
        // There is no earlier application to keep when the bridge is in front from the beginning,
        // so the value stays empty, and a poll doesn't fill it in either.
        QCOMPARE(f.monitor.frontmost, std::nullopt);
        f.monitor.poll();
        QCOMPARE(f.changed.size(), 0);
    }

    void titleChangesArriveAtTheNextPoll()
    {
        Fixture f;
        f.desktop.workspaceSim.bringToFront(20);
        f.monitor.start(20ms);
        // Setting a title activates nothing, so the monitor learns of it only when the 20 ms timer
        // polls.
        f.desktop.workspaceSim.setWindowTitle(20, QStringLiteral("Second tab"));
        QVERIFY(f.changed.wait(1000));
        QCOMPARE(f.monitor.frontmost->windowTitle, std::optional(QStringLiteral("Second tab")));
        QTest::qWait(100); // several more polls, no further change
        // One signal came from start() and one from the new title. The polls during the wait found
        // the same title and stayed silent.
        QCOMPARE(f.changed.size(), 2);
    }

    void grantChangesAreReportedAndGateTheTitle()
    {
        Fixture f;
        f.desktop.setTrusted(false);
        // The fixture's own monitor was built while the desktop was trusted. This test needs one
        // that sees the missing grant from its construction on, so it makes a second monitor with
        // spies of its own.
        ContextMonitor monitor(f.desktop);
        QSignalSpy changed(&monitor, &ContextMonitor::changed);
        QSignalSpy granted(&monitor, &ContextMonitor::accessibilityChanged);
        QCOMPARE(monitor.accessibilityGranted, false);
        f.desktop.workspaceSim.bringToFront(10);
        monitor.start(1h);
        // Without the grant the application is still reported, and only its title is left out.
        // That report is the first of the changes counted below.
        QCOMPARE(monitor.frontmost->windowTitle, std::nullopt);

        f.desktop.setTrusted(true);
        monitor.poll(); // the grant and, at the same poll, the title
        QCOMPARE(granted.size(), 1);
        QCOMPARE(monitor.accessibilityGranted, true);
        QCOMPARE(monitor.frontmost->windowTitle, std::optional(QStringLiteral("a.txt")));
        // The count is 2: the start without a title, then the title that appeared with the grant.
        // The grant has its own signal and adds nothing here.
        QCOMPARE(changed.size(), 2);

        f.desktop.setTrusted(false);
        monitor.poll(); // taken away: the title goes too
        QCOMPARE(granted.size(), 2);
        QCOMPARE(monitor.frontmost->windowTitle, std::nullopt);
        QCOMPARE(changed.size(), 3);
        // A poll that finds the same grant and the same title must send neither signal, so both
        // counts stay where they were.
        monitor.poll();
        QCOMPARE(granted.size(), 2);
        QCOMPARE(changed.size(), 3);
    }

    void iconsAre256PngsWithAlphaRenderedOnce()
    {
        SimDesktop desktop;
        desktop.workspaceSim.addApp(app(QStringLiteral("org.example.Editor"), 10));
        AppIcons icons(desktop);
        const auto png = icons.png(QStringLiteral("org.example.Editor"));
        QVERIFY(png);
        QImage image;
        QVERIFY(image.loadFromData(*png, "PNG"));
        QCOMPARE(image.size(), QSize(256, 256));
        QVERIFY(image.hasAlphaChannel());
        // The source icon is 16 pixels wide and filled with a colour ending in aa, its alpha.
        // Finding the same alpha in the enlarged picture shows that scaling and encoding keep the
        // transparency.
        QCOMPARE(qAlpha(image.pixel(100, 100)), 0xaa);
        QCOMPARE(icons.png(QStringLiteral("org.example.Editor")), png);
        // Two requests for the same id led to one render, so the second was answered from what the
        // first had kept.
        QCOMPARE(desktop.workspaceSim.iconRenders, 1);
    }

    void missingIconsAreAskedAgain()
    {
        SimDesktop desktop;
        AppIcons icons(desktop);
        // A miss must not be remembered, or an application installed later would stay without an
        // icon for as long as this object lives.
        QCOMPARE(icons.png(QStringLiteral("org.example.Late")), std::nullopt);
        desktop.workspaceSim.addApp(app(QStringLiteral("org.example.Late"), 11));
        QVERIFY(icons.png(QStringLiteral("org.example.Late")));
    }

    void profileIconStandsInOnlyForASingleOtherApp_data()
    {
        QTest::addColumn<QStringList>("matches");
        // The expected column holds the id of the application whose icon should be shown, not the
        // icon itself.
        QTest::addColumn<QString>("expected");
        QTest::newRow("one other installed app") << QStringList{"org.example.Own"} << "org.example.Own";
        // The single other id has no installed application and therefore no icon, so the
        // application in front keeps its own.
        QTest::newRow("one other, not installed") << QStringList{"org.example.Gone"} << "org.example.Front";
        QTest::newRow("two ids never substitute")
            << QStringList{"org.example.Own", "org.example.Other"} << "org.example.Front";
        QTest::newRow("none") << QStringList{} << "org.example.Front";
        QTest::newRow("its own id") << QStringList{"org.example.Front"} << "org.example.Front";
    }
    void profileIconStandsInOnlyForASingleOtherApp()
    {
        QFETCH(QStringList, matches);
        QFETCH(QString, expected);
        SimDesktop desktop;
        auto own = app(QStringLiteral("org.example.Own"), 1);
        // This icon gets a colour of its own. With the same icon for both applications the PNG
        // data would be equal and a wrong choice would go unnoticed.
        own.icon = SimWorkspace::solidIcon(8, 0xff000080);
        desktop.workspaceSim.addApp(own);
        desktop.workspaceSim.addApp(app(QStringLiteral("org.example.Front"), 2));
        AppIcons icons(desktop);
        Profile profile;
        profile.matchBundleIDs = matches;
        QCOMPARE(icons.icon(&profile, QStringLiteral("org.example.Front")), icons.png(expected));
        // Without an application in front there is no icon, even in the row where the profile
        // names an installed application.
        QCOMPARE(icons.icon(&profile, std::nullopt), std::nullopt);
    }
};

// QImage works without a QGuiApplication, so the PNG checks need no display either.
QTEST_GUILESS_MAIN(ContextMonitorTest)
#include "tst_contextmonitor.moc"
