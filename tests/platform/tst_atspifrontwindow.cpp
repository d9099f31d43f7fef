// The window in front as the accessibility bus tells it, on a real desktop (X server, window manager,
// accessibility bus) with real Qt Widgets and GTK 3 windows: which one is active, its title as it changes,
// the application it belongs to, the bridge's own windows left out, and an application that never answers.
#include "base/SystemProcessRunner.h"
#include "platform/linux/AtSpiAccessibility.h"
#include "platform/linux/AtSpiFrontWindow.h"
#include "platform/linux/FrontWindowWorkspace.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11Workspace.h"
#include "tests/support/AccessibilityDesktop.h"
#include "tests/support/MainLoopWatchdog.h"
#include "tests/support/TestDesktop.h"
#include "tests/support/TestFiles.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// What the workspace told, in order.
struct Told {
    explicit Told(Workspace& workspace)
    {
        QObject::connect(&workspace, &Workspace::activated, &context,
                         [this](std::optional<Workspace::RunningApp> app) { apps.append(app); });
    }
    QObject context;
    QList<std::optional<Workspace::RunningApp>> apps;
};

// Long enough for a loaded machine to bring a window forward and the next poll to see it.
constexpr int followTimeoutMs = 10000;

} // namespace

class TestAtSpiFrontWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void followsTheActiveWindow_data();
    void followsTheActiveWindow();
    void seesATitleChange_data();
    void seesATitleChange();
    void followsTheApplicationsEventsBetweenPolls();
    void leavesTheBridgesOwnWindowsOut();
    void anApplicationThatNeverAnswersHoldsItNoLonger();
    void aWindowWithoutAccessibilityInFront_data();
    void aWindowWithoutAccessibilityInFront();

private:
    MenuFixture* fixture(MenuFixture::Toolkit toolkit);
    // Whether a window of the application with that pid says it is active (asked on this thread).
    bool claimsActive(qint64 pid);
    // Raises the fixture until the source names its window.
    bool bringToFront(MenuFixture& window, const AtSpiFrontWindow& source);

    std::unique_ptr<AccessibilityDesktop> m_desktop;
    QTemporaryDir m_data;
    std::unique_ptr<MenuFixture> m_qt;
    std::unique_ptr<MenuFixture> m_gtk;
    QString m_gtkUnavailable;
    std::unique_ptr<AtSpiAccessibility> m_accessibility;
    std::unique_ptr<AtSpiFrontWindow> m_source;
    std::unique_ptr<FrontWindowWorkspace> m_workspace;
};

void TestAtSpiFrontWindow::initTestCase()
{
    m_desktop = std::make_unique<AccessibilityDesktop>();
    if (m_desktop->missingProgram())
        QSKIP(qPrintable(m_desktop->error()));
    QVERIFY2(m_desktop->isValid(), qPrintable(m_desktop->error()));
    m_desktop->useInThisProcess();
    // The Qt fixture has a desktop entry (found by the program it runs); the GTK one, a script, has none.
    QVERIFY(TestFiles::put(m_data.filePath(QStringLiteral("applications/org.example.MenuFixture.desktop")),
                           "[Desktop Entry]\nType=Application\nName=Menu Fixture\nExec=" +
                               TestDesktop::helperPath(QStringLiteral("fixtures/menu-fixture")).toUtf8() +
                               " %U\n"));
    qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
    qputenv("XDG_DATA_DIRS", m_data.filePath(QStringLiteral("none")).toUtf8());

    m_qt = std::make_unique<MenuFixture>(*m_desktop);
    QVERIFY2(m_qt->isValid(), "the Qt fixture did not start");
    m_gtkUnavailable = MenuFixture::gtkUnavailable();
    if (m_gtkUnavailable.isEmpty()) {
        m_gtk = std::make_unique<MenuFixture>(*m_desktop, QStringList{}, MenuFixture::Toolkit::gtk);
        QVERIFY2(m_gtk->isValid(), "the GTK fixture did not start");
    }
    m_accessibility = std::make_unique<AtSpiAccessibility>();
    m_source = std::make_unique<AtSpiFrontWindow>(*m_accessibility);
    m_workspace = std::make_unique<FrontWindowWorkspace>(*m_source, SystemProcessRunner::shared());
    m_source->start();
}

void TestAtSpiFrontWindow::cleanupTestCase()
{
    m_workspace.reset();
    m_source.reset();
    m_accessibility.reset();
    m_gtk.reset();
    m_qt.reset();
    m_desktop.reset();
}

MenuFixture* TestAtSpiFrontWindow::fixture(MenuFixture::Toolkit toolkit)
{
    return toolkit == MenuFixture::Toolkit::gtk ? m_gtk.get() : m_qt.get();
}

bool TestAtSpiFrontWindow::bringToFront(MenuFixture& window, const AtSpiFrontWindow& source)
{
    const auto inFront = [&] { return source.frontWindow() && source.frontWindow()->pid == window.pid(); };
    // A raise sets off events of its own: none when the window is in front already.
    if (inFront())
        return true;
    QDeadlineTimer deadline(followTimeoutMs);
    do {
        window.raise();
        if (QTest::qWaitFor(inFront, 1000))
            return true;
    } while (!deadline.hasExpired());
    return false;
}

bool TestAtSpiFrontWindow::claimsActive(qint64 pid)
{
    const auto bus = m_accessibility->client();
    const auto application = bus ? bus->application(qint32(pid), 1s) : std::nullopt;
    if (!application)
        return false;
    for (const auto& states :
         bus->states(bus->children(*application, 1s).value_or(std::vector<AtSpiClient::Node>{}), 1s))
        if (states && (*states & (quint64(1) << AtSpiClient::stateActive)))
            return true;
    return false;
}

void TestAtSpiFrontWindow::followsTheActiveWindow_data()
{
    QTest::addColumn<MenuFixture::Toolkit>("toolkit");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("bundleID");
    QTest::addColumn<QString>("name");
    // In this order, so that each row brings forward another window than the one before.
    QTest::newRow("Qt Widgets, by its desktop entry") << MenuFixture::Toolkit::qt << "Fixture"
                                                      << "org.example.MenuFixture"
                                                      << "Menu Fixture";
    QTest::newRow("GTK 3, by the name it gives itself") << MenuFixture::Toolkit::gtk << "GTK Fixture"
                                                        << "gtk_menu_fixture.py"
                                                        << "gtk_menu_fixture.py";
    QTest::newRow("Qt Widgets again") << MenuFixture::Toolkit::qt << "Fixture"
                                      << "org.example.MenuFixture"
                                      << "Menu Fixture";
}

void TestAtSpiFrontWindow::followsTheActiveWindow()
{
    QFETCH(MenuFixture::Toolkit, toolkit);
    QFETCH(QString, title);
    QFETCH(QString, bundleID);
    QFETCH(QString, name);
    MenuFixture* window = fixture(toolkit);
    if (!window)
        QSKIP(qPrintable(m_gtkUnavailable));
    Told told(*m_workspace);
    QVERIFY(bringToFront(*window, *m_source));
    QCOMPARE(m_source->frontWindow()->title, title);
    const Workspace::RunningApp expected{bundleID, name, qint32(window->pid())};
    QCOMPARE(m_workspace->frontmost(), std::optional(expected));
    QCOMPARE(m_workspace->focusedWindowTitle(qint32(window->pid())), std::optional(title));
    QVERIFY(!told.apps.isEmpty());
    QCOMPARE(told.apps.last(), std::optional(expected));
}

void TestAtSpiFrontWindow::seesATitleChange_data()
{
    QTest::addColumn<MenuFixture::Toolkit>("toolkit");
    QTest::newRow("Qt Widgets") << MenuFixture::Toolkit::qt;
    QTest::newRow("GTK 3") << MenuFixture::Toolkit::gtk;
}

void TestAtSpiFrontWindow::seesATitleChange()
{
    QFETCH(MenuFixture::Toolkit, toolkit);
    MenuFixture* window = fixture(toolkit);
    if (!window)
        QSKIP(qPrintable(m_gtkUnavailable));
    QVERIFY(bringToFront(*window, *m_source));
    // The reads that bringing it forward set off are over before the figure below is taken.
    QTest::qWait(300);
    const QString title = QStringLiteral("Renamed — %1").arg(QString::fromUtf8(QTest::currentDataTag()));
    Told told(*m_workspace);
    QElapsedTimer clock;
    clock.start();
    window->setTitle(title);
    QTRY_COMPARE_WITH_TIMEOUT(m_workspace->focusedWindowTitle(qint32(window->pid())), std::optional(title),
                              followTimeoutMs);
    qInfo("%s: the new title was seen after %lld ms", QTest::currentDataTag(), clock.elapsed());
    QVERIFY(!told.apps.isEmpty() && told.apps.last());
    QCOMPARE(told.apps.last()->pid, qint32(window->pid()));
}

void TestAtSpiFrontWindow::followsTheApplicationsEventsBetweenPolls()
{
    // Read once, and from then on only when an application tells of a change.
    MenuFixture other(*m_desktop);
    QVERIFY(other.isValid());
    AtSpiFrontWindow source(*m_accessibility);
    QVERIFY(bringToFront(*m_qt, *m_source));
    source.start(std::chrono::hours(1));
    QTRY_VERIFY_WITH_TIMEOUT(source.frontWindow() && source.frontWindow()->pid == m_qt->pid(),
                             followTimeoutMs);

    QElapsedTimer clock;
    clock.start();
    other.raise();
    QTRY_VERIFY_WITH_TIMEOUT(source.frontWindow()->pid == other.pid(), followTimeoutMs);
    qInfo("another window in front was seen after %lld ms", clock.elapsed());

    // GTK tells of its window's new name (Qt Widgets 6.4 does not: its titles wait for the poll).
    if (!m_gtk)
        QSKIP(qPrintable(m_gtkUnavailable));
    m_gtk->raise();
    QTRY_VERIFY_WITH_TIMEOUT(source.frontWindow()->pid == m_gtk->pid(), followTimeoutMs);
    clock.restart();
    m_gtk->setTitle(QStringLiteral("Renamed between polls"));
    QTRY_COMPARE_WITH_TIMEOUT(source.frontWindow()->title, QStringLiteral("Renamed between polls"),
                              followTimeoutMs);
    qInfo("its new title was seen after %lld ms", clock.elapsed());
}

void TestAtSpiFrontWindow::leavesTheBridgesOwnWindowsOut()
{
    // A second Qt window plays the bridge's own: a source told that its process is the bridge's.
    MenuFixture own(*m_desktop);
    QVERIFY(own.isValid());
    AtSpiFrontWindow source(*m_accessibility, qint32(own.pid()));
    source.start();
    QVERIFY(bringToFront(*m_qt, source));
    const auto before = source.frontWindow();

    // The bridge's window comes forward (the source that knows nothing of it sees that), and the other
    // stays in front for the bridge, with its title.
    QVERIFY(bringToFront(own, *m_source));
    QSignalSpy changed(&source, &AtSpiFrontWindow::changed);
    source.refresh();
    QVERIFY(!changed.wait(int((AtSpiFrontWindow::readTime + AtSpiFrontWindow::pollInterval).count())));
    QCOMPARE(source.frontWindow(), before);
}

void TestAtSpiFrontWindow::anApplicationThatNeverAnswersHoldsItNoLonger()
{
    // Twenty windows that never say their state, listed before its one window, which is not active.
    MenuFixture hostile(
        *m_desktop,
        {QStringLiteral("--silent-windows"), QStringLiteral("20"), QStringLiteral("--background")},
        MenuFixture::Toolkit::protocol);
    QVERIFY(hostile.isValid());
    QVERIFY(bringToFront(*m_qt, *m_source));
    m_qt->setTitle(QStringLiteral("Beside a silent neighbour"));

    AtSpiFrontWindow source(*m_accessibility);
    MainLoopWatchdog watchdog;
    watchdog.start();
    QElapsedTimer clock;
    clock.start();
    source.refresh();
    QTRY_VERIFY_WITH_TIMEOUT(source.frontWindow(), 5000);
    const qint64 took = clock.elapsed();
    watchdog.stop();
    qInfo("found beside an application that never answers after %lld ms; the main loop was late by %lld ms "
          "at most",
          took, qint64(watchdog.worstLateness().count()));
    QCOMPARE(source.frontWindow()->pid, qint32(m_qt->pid()));
    QCOMPARE(source.frontWindow()->title, QStringLiteral("Beside a silent neighbour"));
    QVERIFY2(took < 1500, qPrintable(QString::number(took)));
    QVERIFY2(watchdog.worstLateness() <= 100ms,
             qPrintable(QString::number(watchdog.worstLateness().count())));
}

void TestAtSpiFrontWindow::aWindowWithoutAccessibilityInFront_data()
{
    QTest::addColumn<bool>("silentNeighbour");
    QTest::newRow("every application answered: nothing is in front") << false;
    QTest::newRow("one never answered: the window before stays") << true;
}

void TestAtSpiFrontWindow::aWindowWithoutAccessibilityInFront()
{
    QFETCH(bool, silentNeighbour);
    std::unique_ptr<MenuFixture> hostile;
    if (silentNeighbour) {
        hostile =
            std::make_unique<MenuFixture>(*m_desktop,
                                          QStringList{QStringLiteral("--silent-windows"), QStringLiteral("3"),
                                                      QStringLiteral("--background")},
                                          MenuFixture::Toolkit::protocol);
        QVERIFY(hostile->isValid());
    }
    QVERIFY(bringToFront(*m_qt, *m_source));
    AtSpiFrontWindow source(*m_accessibility);
    source.start();
    QTRY_VERIFY_WITH_TIMEOUT(source.frontWindow() && source.frontWindow()->pid == m_qt->pid(),
                             followTimeoutMs);
    const auto before = source.frontWindow();

    // A plain X window, which the accessibility bus knows nothing of, comes to the front, as the window
    // manager tells.
    X11Connection x;
    X11Workspace windows(x, SystemProcessRunner::shared());
    ProbeWindow plain(m_desktop->desktop(), QStringLiteral("Plain"), QStringLiteral("plain"),
                      QStringLiteral("No accessibility"));
    QVERIFY(plain.waitReady());
    QVERIFY(plain.bringToFront([&] { return windows.frontmost() ? qint64(windows.frontmost()->pid) : 0; }));
    if (!silentNeighbour) {
        QTRY_COMPARE_WITH_TIMEOUT(source.frontWindow(), std::nullopt, followTimeoutMs);
        return;
    }
    // The Qt window knows it is no longer active, so only the silent neighbour keeps the answer.
    QTRY_VERIFY_WITH_TIMEOUT(!claimsActive(m_qt->pid()), followTimeoutMs);
    QSignalSpy changed(&source, &AtSpiFrontWindow::changed);
    source.refresh();
    QVERIFY(!changed.wait(int((AtSpiFrontWindow::readTime + AtSpiFrontWindow::pollInterval).count())));
    QCOMPARE(source.frontWindow(), before);
}

QTEST_GUILESS_MAIN(TestAtSpiFrontWindow)
#include "tst_atspifrontwindow.moc"
