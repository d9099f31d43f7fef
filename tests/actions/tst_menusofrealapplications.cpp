// Menus of a real Qt Widgets application read through AT-SPI: the shortcut search, presses, disabled
// items, the focused window and element, a menu far larger than the search's budget, and an application
// that stops answering.
#include "actions/MenuShortcutFinder.h"
#include "platform/linux/AtSpiAccessibility.h"
#include "tests/support/AccessibilityDesktop.h"

#include "tests/support/TestSteps.h"
#include <QElapsedTimer>

#include <QTest>
#include <QThread>

#include <memory>

using namespace std::chrono_literals;
using Match = MenuShortcutFinder::Match;
using Modifier = ActionStep::Modifier;

// The desktop, the fixtures and the accessibility client are started once and shared by all tests.
// Qt Test runs the slots in the order they are declared, and the hanging test stands last because
// it leaves the shared Qt fixture unresponsive for a while.
class TestMenusOfRealApplications : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void findsTheItemOwningAShortcut_data();
    void findsTheItemOwningAShortcut();
    void pressesAnItemAndReadsItsState_data();
    void pressesAnItemAndReadsItsState();
    void readsTheFocusedWindowAndElement();
    void readsTheDocumentOfTheFocusedWindow();
    void aHugeMenuStaysWithinTheBudget();
    void aHangingApplicationGivesNoMatchWithinTheTimeout();

private:
    bool waitForApplication(qint64 pid);
    MenuNode menuItem(qint64 pid, const QStringList& path);

    std::unique_ptr<AccessibilityDesktop> m_desktop;
    // Gives the shared fixture for a toolkit. The GTK one may not exist, so callers skip the test
    // on a null m_gtkFixture before they ask for it.
    MenuFixture& fixture(MenuFixture::Toolkit toolkit);

    std::unique_ptr<MenuFixture> m_fixture;
    std::unique_ptr<MenuFixture> m_gtkFixture;
    // Why GTK cannot be used, shown as the skip message. When it is empty, initTestCase starts the
    // GTK fixture.
    QString m_gtkUnavailable;
    std::unique_ptr<AtSpiAccessibility> m_accessibility;
};

void TestMenusOfRealApplications::initTestCase()
{
    m_desktop = std::make_unique<AccessibilityDesktop>();
    // A missing program skips the whole test, while any other failure to start the desktop counts
    // as an error. This check therefore has to come before isValid.
    if (m_desktop->missingProgram())
        QSKIP(qPrintable(m_desktop->error()));
    QVERIFY2(m_desktop->isValid(), qPrintable(m_desktop->error()));
    // Comes before the accessibility client is created, so that the client is made with this
    // process already set to the test desktop.
    m_desktop->useInThisProcess();
    m_fixture = std::make_unique<MenuFixture>(*m_desktop);
    QVERIFY2(m_fixture->isValid(), "the menu fixture did not start");
    m_accessibility = std::make_unique<AtSpiAccessibility>(1500ms);
    QVERIFY(m_accessibility->isTrusted());
    // Needs m_accessibility, which is why the client is created before the first wait. The window
    // being up does not yet mean that the menus can be read.
    QVERIFY(waitForApplication(m_fixture->pid()));
    m_gtkUnavailable = MenuFixture::gtkUnavailable();
    if (m_gtkUnavailable.isEmpty()) {
        m_gtkFixture = std::make_unique<MenuFixture>(*m_desktop, QStringList{}, MenuFixture::Toolkit::gtk);
        QVERIFY2(m_gtkFixture->isValid(), "the GTK menu fixture did not start");
        QVERIFY(waitForApplication(m_gtkFixture->pid()));
    }
}

MenuFixture& TestMenusOfRealApplications::fixture(MenuFixture::Toolkit toolkit)
{
    return toolkit == MenuFixture::Toolkit::gtk ? *m_gtkFixture : *m_fixture;
}

void TestMenusOfRealApplications::cleanupTestCase()
{
    // Goes backwards through the start order: the client first, then the applications, and last
    // the desktop they run on. Resetting an empty pointer does nothing, so this also works after
    // initTestCase stopped early.
    m_accessibility.reset();
    m_gtkFixture.reset();
    m_fixture.reset();
    m_desktop.reset();
}

// Polls until the application shows a menu bar. The 200 pauses of 25 ms add up to 5 seconds, and
// the time spent in the calls themselves comes on top. An application without a menu bar never
// passes, however long it has been running.
bool TestMenusOfRealApplications::waitForApplication(qint64 pid)
{
    // The toolkit registers on the bus a moment after its window is up.
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (m_accessibility->menuBar(qint32(pid), 1500ms))
            return true;
        QThread::msleep(25);
    }
    return false;
}

// The walk a menu step takes: the menu bar's items, then at each level the children of the children.
MenuNode TestMenusOfRealApplications::menuItem(qint64 pid, const QStringList& path)
{
    // One deadline object is handed to all calls of the walk, while the tests pass a plain 1500ms
    // to single calls.
    const AccessibilityDeadline deadline(10s, 1500ms);
    QList<MenuNode> candidates =
        m_accessibility->items(m_accessibility->menuBar(qint32(pid), deadline), deadline);
    MenuNode found;
    for (const QString& title : path) {
        // Cleared at each level so that a match from the level above cannot stand in for a title
        // that is missing here.
        found = nullptr;
        // Titles are compared without regard to case, a missing title counts as empty, and the
        // first of several equal titles wins.
        for (const MenuNode& candidate : candidates)
            if (m_accessibility->title(candidate, deadline)
                    .value_or(QString())
                    .compare(title, Qt::CaseInsensitive) == 0) {
                found = candidate;
                break;
            }
        if (!found)
            return nullptr;
        // The old candidates must go because the loop below appends; otherwise a sibling of the
        // item just found could match the next title.
        candidates.clear();
        // An item's child is the menu element and the entries are that element's children, hence
        // two steps down for each title. For File, Open Recent, Notes the entries under File
        // become the candidates for Open Recent, and those under it the candidates for Notes. A
        // leaf such as Save leaves the list empty.
        for (const MenuNode& menu : m_accessibility->items(found, deadline))
            candidates += m_accessibility->items(menu, deadline);
    }
    return found;
}

void TestMenusOfRealApplications::findsTheItemOwningAShortcut_data()
{
    QTest::addColumn<MenuFixture::Toolkit>("toolkit");
    QTest::addColumn<ActionStep>("step");
    QTest::addColumn<std::optional<quint16>>("keyCode");
    QTest::addColumn<std::optional<Match>>("expected");
    auto match = [](const QString& title, const QStringList& path) {
        return std::optional(Match{title, path});
    };
    for (const auto& [toolkit, name] :
         {std::pair{MenuFixture::Toolkit::qt, "qt"}, std::pair{MenuFixture::Toolkit::gtk, "gtk"}}) {
        // Starts a row named after its toolkit, such as "gtk: f5", and fills the first column. It
        // returns the row so that the caller can stream the other three columns in order.
        auto row = [&](const char* what) -> QTestData& {
            return QTest::addRow("%s: %s", name, what) << toolkit;
        };
        // The rows speak of control, but the steps carry Modifier::command, which is the modifier
        // the search has to pair with the application's Control shortcuts.
        row("control s") << keystrokeStep("s", {Modifier::command}) << std::optional<quint16>(1)
                         << match("Save", {"File", "Save"});
        row("control shift k") << keystrokeStep("k", {Modifier::shift, Modifier::command})
                               << std::optional<quint16>(40) << match("Export", {"File", "Export"});
        row("f5") << keystrokeStep("f5", {}) << std::optional<quint16>(96)
                  << match("Reload", {"File", "Reload"});
        row("submenu") << keystrokeStep("r", {Modifier::option, Modifier::command})
                       << std::optional<quint16>(15) << match("Notes", {"File", "Open Recent", "Notes"});
        // Qt names the shortcut of a disabled item; GTK gives a disabled item no action to name one by.
        row("disabled item") << keystrokeStep("p", {Modifier::command}) << std::optional<quint16>(35)
                             << (toolkit == MenuFixture::Toolkit::qt ? match("Print", {"File", "Print"})
                                                                     : std::nullopt);
        row("second menu") << keystrokeStep("z", {Modifier::command}) << std::optional<quint16>(6)
                           << match("Undo", {"Edit", "Undo"});
        row("no such shortcut") << keystrokeStep("q", {Modifier::command}) << std::optional<quint16>(12)
                                << std::optional<Match>();
        // Save exists under s with command alone, so the extra shift has to prevent the match.
        row("modifiers must match") << keystrokeStep("s", {Modifier::shift, Modifier::command})
                                    << std::optional<quint16>(1) << std::optional<Match>();
    }
}

void TestMenusOfRealApplications::findsTheItemOwningAShortcut()
{
    QFETCH(MenuFixture::Toolkit, toolkit);
    // The GTK rows are added in any case and skipped here when that fixture was not started. This
    // must come before fixture() is called, which dereferences the pointer.
    if (toolkit == MenuFixture::Toolkit::gtk && !m_gtkFixture)
        QSKIP(qPrintable(m_gtkUnavailable));
    const qint32 pid = qint32(fixture(toolkit).pid());
    QFETCH(ActionStep, step);
    QFETCH(std::optional<quint16>, keyCode);
    QFETCH(std::optional<Match>, expected);
    // Off the main thread, as the shortcut session runs it.
    std::optional<Match> found;
    // The thread writes found through a reference, so the test reads it only after wait() has
    // reported the end of the thread.
    std::unique_ptr<QThread> search(
        QThread::create([&] { found = MenuShortcutFinder::find(*m_accessibility, step, keyCode, pid); }));
    search->start();
    QVERIFY(search->wait(10000));
    QCOMPARE(found.has_value(), expected.has_value());
    if (found) {
        QCOMPARE(found->title, expected->title);
        QCOMPARE(found->path, expected->path);
    }
}

void TestMenusOfRealApplications::pressesAnItemAndReadsItsState_data()
{
    QTest::addColumn<MenuFixture::Toolkit>("toolkit");
    QTest::newRow("qt") << MenuFixture::Toolkit::qt;
    QTest::newRow("gtk") << MenuFixture::Toolkit::gtk;
}

void TestMenusOfRealApplications::pressesAnItemAndReadsItsState()
{
    QFETCH(MenuFixture::Toolkit, toolkit);
    if (toolkit == MenuFixture::Toolkit::gtk && !m_gtkFixture)
        QSKIP(qPrintable(m_gtkUnavailable));
    MenuFixture& app = fixture(toolkit);
    QVERIFY(waitForApplication(app.pid()));
    // The odd spelling is deliberate: menuItem has to find File and Save regardless of case.
    const MenuNode save = menuItem(app.pid(), {"file", "SAVE"});
    QVERIFY(save);
    // Comparing with a filled optional tells a state that was read from one that could not be
    // read, which a plain truth test of the optional would not.
    QCOMPARE(m_accessibility->isEnabled(save, 1500ms), std::optional(true));
    QCOMPARE(m_accessibility->press(save, 1500ms), 0);
    // A result of 0 covers only the call. The application's own report shows that Save was really
    // triggered.
    QVERIFY(app.waitForPressed(QStringLiteral("Save")));

    // A disabled item can still be reached by its path; only its state differs.
    const MenuNode print = menuItem(app.pid(), {"File", "Print"});
    QVERIFY(print);
    QCOMPARE(m_accessibility->isEnabled(print, 1500ms), std::optional(false));
    QVERIFY(!menuItem(app.pid(), {"File", "Nope"}));
    QVERIFY(menuItem(app.pid(), {"File", "Open Recent", "Notes"}));

    // A menu itself has no press; an element of another implementation is refused.
    const QList<MenuNode> menus = m_accessibility->items(menuItem(app.pid(), {"File"}), 1500ms);
    // File has exactly one child, the menu element that holds the entries. This is the extra level
    // that menuItem steps over.
    QCOMPARE(menus.size(), 1);
    QCOMPARE(m_accessibility->press(menus.first(), 1500ms), AtSpiAccessibility::errorActionUnsupported);
    QCOMPARE(m_accessibility->press(std::make_shared<AccessibleNode>(), 1500ms),
             AtSpiAccessibility::errorActionUnsupported);
    QVERIFY(!m_accessibility->menuBar(0, 1500ms));
}

void TestMenusOfRealApplications::readsTheFocusedWindowAndElement()
{
    const qint32 pid = qint32(m_fixture->pid());
    QVERIFY(waitForApplication(pid));
    // The focused element is read from the focused window, so the fixture is brought to the front
    // first. The change takes a moment, hence the repeated reading for up to 5 seconds.
    m_fixture->raise();
    QTRY_COMPARE_WITH_TIMEOUT(m_accessibility->focusedText(pid, 1500ms),
                              std::optional<QString>(QStringLiteral("hello from the fixture")), 5000);
    // Qt's windows give no document over the bus.
    QVERIFY(!m_accessibility->focusedDocument(pid, 1500ms));
}

void TestMenusOfRealApplications::readsTheDocumentOfTheFocusedWindow()
{
    const QString url = QStringLiteral("file:///tmp/pallisor/repo/app/src/main.cpp");
    // A fixture of its own, given a document address that has to come back unchanged. It lives
    // only as long as this test.
    MenuFixture document(
        *m_desktop,
        {QStringLiteral("--title"), QStringLiteral("main.cpp"), QStringLiteral("--document"), url},
        MenuFixture::Toolkit::protocol);
    QVERIFY(document.isValid());
    const qint32 pid = qint32(document.pid());
    // This repeated read also does the waiting for start-up. waitForApplication would not help, as
    // it looks for a menu bar and this window has none.
    QTRY_COMPARE_WITH_TIMEOUT(m_accessibility->focusedDocument(pid, 1500ms), std::optional(url), 5000);
    // Checked only after the document was read, so an empty answer cannot simply mean that the
    // application was not yet on the bus.
    QVERIFY(!m_accessibility->menuBar(pid, 1500ms));
    QVERIFY(!m_accessibility->focusedText(pid, 1500ms));
}

void TestMenusOfRealApplications::aHugeMenuStaysWithinTheBudget()
{
    MenuFixture huge(*m_desktop, {QStringLiteral("--items"), QStringLiteral("5000")});
    QVERIFY(huge.isValid());
    QVERIFY(waitForApplication(huge.pid()));
    // The time is only logged, not checked; what the test demands is that the distant item is not
    // found.
    QElapsedTimer timer;
    timer.start();
    // The last of the 5,000 items lies beyond the budget; an item before the large menu does not.
    QVERIFY(!MenuShortcutFinder::find(
        *m_accessibility, keystrokeStep("m", {Modifier::shift, Modifier::command}), 46, qint32(huge.pid())));
    qInfo("searching a menu of 5,000 items gave up after %lld ms", timer.elapsed());
    // The budget belongs to a single search: this one succeeds although the search before it gave
    // up on the same application.
    const auto undo = MenuShortcutFinder::find(*m_accessibility, keystrokeStep("z", {Modifier::command}), 6,
                                               qint32(huge.pid()));
    QVERIFY(undo);
    QCOMPARE(undo->path, (QStringList{"Edit", "Undo"}));
}

void TestMenusOfRealApplications::aHangingApplicationGivesNoMatchWithinTheTimeout()
{
    const qint32 pid = qint32(m_fixture->pid());
    // The same search has to succeed first, so that its failure below can be put down to the hang
    // and not to a missing shortcut.
    QVERIFY(MenuShortcutFinder::find(*m_accessibility, keystrokeStep("s", {Modifier::command}), 1, pid));
    QVERIFY(m_fixture->hang(4000));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!MenuShortcutFinder::find(*m_accessibility, keystrokeStep("s", {Modifier::command}), 1, pid));
    qInfo("a hanging application was given up after %lld ms", timer.elapsed());
    // The bound lies below the 4000 ms of the hang, so a search that merely waited for the
    // application to wake up would fail here.
    QVERIFY2(timer.elapsed() < 3500, qPrintable(QString::number(timer.elapsed())));
}

// This process needs no GUI application object, because the windows belong to the fixtures, which
// have process ids of their own.
QTEST_GUILESS_MAIN(TestMenusOfRealApplications)
#include "tst_menusofrealapplications.moc"
