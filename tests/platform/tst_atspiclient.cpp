// The AT-SPI client against a real accessibility bus and the Qt Widgets menu fixture.
#include "platform/linux/AtSpiClient.h"
#include "tests/support/AccessibilityDesktop.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <memory>

using namespace std::chrono_literals;
using Node = AtSpiClient::Node;

// The tests share one desktop, one fixture and one client, and look their nodes up afresh on the
// bus. What one test does to the fixture stays for the next.
class TestAtSpiClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void findsTheApplicationByItsPid();
    void readsQtMenusAsItemsHoldingPopupMenus();
    void readsStatesAndKeyBindingsOfMenuItems();
    void pressesAnItemThroughItsAction();
    void aHangingApplicationCostsOneTimeOutPerCall();

private:
    Node waitForApplication();
    std::optional<Node> childNamed(const Node& parent, const QString& name);
    std::optional<Node> descendantWithRole(const Node& from, quint32 role, int depth = 4);
    std::optional<Node> fileMenuItem(const QString& title);

    std::unique_ptr<AccessibilityDesktop> m_desktop;
    std::unique_ptr<MenuFixture> m_fixture;
    std::unique_ptr<AtSpiClient> m_client;
};

void TestAtSpiClient::initTestCase()
{
    m_desktop = std::make_unique<AccessibilityDesktop>();
    // A program that isn't installed skips the tests; a desktop that fails for another reason
    // fails them.
    if (m_desktop->missingProgram())
        QSKIP(qPrintable(m_desktop->error()));
    QVERIFY2(m_desktop->isValid(), qPrintable(m_desktop->error()));
    // Has to come before the calls of AtSpiClient below: they are given no desktop and can find
    // the test one only through this process.
    m_desktop->useInThisProcess();
    m_fixture = std::make_unique<MenuFixture>(*m_desktop);
    QVERIFY2(m_fixture->isValid(), "the menu fixture did not start");
    const auto address = AtSpiClient::sessionBusAddress(2s);
    QVERIFY(address);
    QCOMPARE(*address, m_desktop->accessibilityBusAddress());
    // Compared with an optional, so that no answer within 2 s fails just as false does.
    QCOMPARE(AtSpiClient::sessionEnabled(2s), std::optional<bool>(true));
    m_client = std::make_unique<AtSpiClient>(*address);
    QVERIFY(m_client->isConnected());
}

void TestAtSpiClient::cleanupTestCase()
{
    // In reverse order of creation, so that the client and the fixture go while their desktop is
    // still there.
    m_client.reset();
    m_fixture.reset();
    m_desktop.reset();
}

// Tries up to 200 times with pauses of 25 ms, which is 5 s of sleep plus the time the calls take.
// If the application never shows up, the result is an empty Node and not an error, so a caller has
// to check its service.
Node TestAtSpiClient::waitForApplication()
{
    // The toolkit registers with the bus a moment after its window is up.
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (auto application = m_client->application(qint32(m_fixture->pid()), 1s))
            return *application;
        QThread::msleep(25);
    }
    return {};
}

// The first match wins. A child whose name can't be read compares as unequal and is passed over,
// and a parent without readable children gives nullopt.
std::optional<Node> TestAtSpiClient::childNamed(const Node& parent, const QString& name)
{
    for (const Node& child : m_client->children(parent, 1s).value_or(std::vector<Node>{}))
        if (m_client->name(child, 1s) == name)
            return child;
    return std::nullopt;
}

// Searches depth first, testing a child before going below it. A depth of 0 looks at the direct
// children only, so the default of 4 reaches five levels down.
std::optional<Node> TestAtSpiClient::descendantWithRole(const Node& from, quint32 role, int depth)
{
    for (const Node& child : m_client->children(from, 1s).value_or(std::vector<Node>{})) {
        if (m_client->role(child, 1s) == role)
            return child;
        if (depth > 0)
            if (auto found = descendantWithRole(child, role, depth - 1))
                return found;
    }
    return std::nullopt;
}

// Goes from the menu bar to File, then to the popup that is its first child, and looks for the
// title there. A step that finds nothing makes the result nullopt.
std::optional<Node> TestAtSpiClient::fileMenuItem(const QString& title)
{
    const auto menuBar = descendantWithRole(waitForApplication(), AtSpiClient::roleMenuBar);
    const auto file = menuBar ? childNamed(*menuBar, QStringLiteral("File")) : std::nullopt;
    const auto popup = file ? m_client->children(*file, 1s) : std::nullopt;
    if (!popup || popup->empty())
        return std::nullopt;
    return childNamed(popup->front(), title);
}

void TestAtSpiClient::findsTheApplicationByItsPid()
{
    const Node application = waitForApplication();
    QVERIFY(!application.service.isEmpty());
    QCOMPARE(m_client->name(application, 1s), std::optional<QString>(QStringLiteral("menu-fixture")));
    // This process runs without a GUI and puts no application on the accessibility bus, so its own
    // pid must find nothing.
    QVERIFY(!m_client->application(qint32(QCoreApplication::applicationPid()), 1s));
    QVERIFY(!m_client->application(0, 1s));
}

void TestAtSpiClient::readsQtMenusAsItemsHoldingPopupMenus()
{
    const Node application = waitForApplication();
    const auto menuBar = descendantWithRole(application, AtSpiClient::roleMenuBar);
    QVERIFY(menuBar);
    const auto file = childNamed(*menuBar, QStringLiteral("File"));
    QVERIFY(file);
    QCOMPARE(m_client->role(*file, 1s), std::optional<quint32>(AtSpiClient::roleMenuItem));
    const auto popups = m_client->children(*file, 1s);
    QVERIFY(popups && popups->size() == 1);
    QCOMPARE(m_client->role(popups->front(), 1s), std::optional<quint32>(AtSpiClient::rolePopupMenu));
    QStringList titles;
    // Keeps an unreadable name, as "?", apart from the empty one that the list below expects
    // between Open Recent and Close.
    for (const Node& item : m_client->children(popups->front(), 1s).value_or(std::vector<Node>{}))
        titles.append(m_client->name(item, 1s).value_or(QStringLiteral("?")));
    QCOMPARE(titles, (QStringList{"New", "Save", "Export", "Reload", "Print", "Open Recent", "", "Close"}));
}

void TestAtSpiClient::readsStatesAndKeyBindingsOfMenuItems()
{
    const auto save = fileMenuItem(QStringLiteral("Save"));
    const auto print = fileMenuItem(QStringLiteral("Print"));
    QVERIFY(save && print);
    // The state constants are bit positions in a 64-bit set, so each is shifted into a mask.
    const quint64 usable = (1ull << AtSpiClient::stateEnabled) | (1ull << AtSpiClient::stateSensitive);
    QCOMPARE(m_client->states(*save, 1s).value_or(0) & usable, usable);
    // The fallback is chosen so that a failed read can't pass: no bits for Save, which needs both,
    // and both bits for Print, which must have neither.
    QCOMPARE(m_client->states(*print, 1s).value_or(usable) & usable, 0u);
    const auto actions = m_client->actions(*save, 1s);
    QVERIFY(actions && actions->size() == 1);
    QCOMPARE(actions->front().name, QStringLiteral("Press"));
    QCOMPARE(actions->front().keyBinding, QStringLiteral("Ctrl+S"));
}

void TestAtSpiClient::pressesAnItemThroughItsAction()
{
    const auto save = fileMenuItem(QStringLiteral("Save"));
    QVERIFY(save);
    // 0 is the index of the item's single action, Press.
    QCOMPARE(m_client->doAction(*save, 0, 1s), std::optional<bool>(true));
    QVERIFY(m_fixture->waitForPressed(QStringLiteral("Save")));
    // The exact list shows that Save was pressed once and nothing else was, so no test before this
    // one may press an item.
    QCOMPARE(m_fixture->pressed(), QStringList{QStringLiteral("Save")});
}

void TestAtSpiClient::aHangingApplicationCostsOneTimeOutPerCall()
{
    // Looked up before the hang, so that the timer covers just the two reads.
    const Node application = waitForApplication();
    QVERIFY(m_fixture->hang(2500));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!m_client->children(application, 200ms));
    QVERIFY(!m_client->name(application, 200ms));
    // Two time-outs of 200 ms make about 400 ms. The bound lies below the hang of 2500 ms, so a
    // call that waited for the application to come back would fail here.
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    // Once it answers again, so does the client.
    QTRY_VERIFY_WITH_TIMEOUT(m_client->name(application, 500ms).has_value(), 5000);
}

QTEST_GUILESS_MAIN(TestAtSpiClient)
#include "tst_atspiclient.moc"
