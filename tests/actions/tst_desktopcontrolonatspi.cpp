// Menu steps and the developer commands against real applications on the accessibility bus: the menu
// fixtures' items pressed by the action executor, and the project folder found from the document fixture's
// window. Everything else of the desktop is simulated.
#include "DesktopSteps.h"
#include "actions/ActionExecutor.h"
#include "actions/Builtins.h"
#include "tests/support/AccessibilityDesktop.h"
#include "tests/support/AtSpiTestDesktop.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace std::chrono_literals;

namespace {

// The status starts as failure, so an answer that was never filled in can't pass for a success. An
// empty message means that the step had nothing to say.
struct Answer {
    ActionResult::Status status = ActionResult::Status::failure;
    std::optional<QString> message;
};

// An action of that one step.
ActionDefinition actionOf(const ActionStep& step)
{
    // With a single step in the action, the status and message of the whole run are those of that
    // step.
    ActionDefinition action;
    action.id = QStringLiteral("test.action");
    action.steps = {step};
    return action;
}

ActionDefinition menuAction(const QStringList& path)
{
    return actionOf(DesktopSteps::menu(path));
}

ActionDefinition builtinAction(const QString& builtin)
{
    return actionOf(DesktopSteps::of(ActionStep::Kind::builtin, builtin));
}

bool git(const QString& folder, const QStringList& arguments)
{
    // False covers a git that can't be started, one that takes longer than 10 seconds and one that
    // ends with an error, so callers need just one check.
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("/usr/bin/git"), arguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

} // namespace

// Sends whole actions through the executor to applications running as processes of their own. The
// bus, the fixtures and the executor are set up once and shared by the tests, since starting them
// is slow. Each test picks an application by its process id, runs an action and checks both the
// answer and what happened in the application or on the simulated desktop.
class TestDesktopControlOnAtSpi : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void menuSteps_data();
    void menuSteps();
    void aHangingApplicationFailsTheStepWithinTheTimeout();
    void theProjectFolderComesFromTheFocusedDocument();

private:
    Answer run(const ActionDefinition& action, qint64 pid);

    // The members are declared in the order they are built: the fixtures need the bus, Builtins
    // needs the desktop, and the executor needs Builtins and the layout map.
    std::unique_ptr<AccessibilityDesktop> m_bus;
    std::unique_ptr<MenuFixture> m_qt;
    std::unique_ptr<MenuFixture> m_gtk;
    // Empty when the GTK fixture can run, otherwise the reason, which the GTK rows show when they
    // are skipped.
    QString m_gtkUnavailable;
    std::unique_ptr<AtSpiTestDesktop> m_desktop;
    std::unique_ptr<Builtins> m_builtins;
    std::unique_ptr<LayoutMap> m_layoutMap;
    std::unique_ptr<ActionExecutor> m_executor;
};

void TestDesktopControlOnAtSpi::initTestCase()
{
    m_bus = std::make_unique<AccessibilityDesktop>();
    // A missing program is a property of the machine and skips the whole test, because Qt Test
    // runs no test function after a skip in initTestCase. A bus that has its programs but doesn't
    // come up is a failure.
    if (m_bus->missingProgram())
        QSKIP(qPrintable(m_bus->error()));
    QVERIFY2(m_bus->isValid(), qPrintable(m_bus->error()));
    m_bus->useInThisProcess();
    m_qt = std::make_unique<MenuFixture>(*m_bus);
    QVERIFY(m_qt->isValid());
    m_gtkUnavailable = MenuFixture::gtkUnavailable();
    if (m_gtkUnavailable.isEmpty()) {
        m_gtk = std::make_unique<MenuFixture>(*m_bus, QStringList{}, MenuFixture::Toolkit::gtk);
        QVERIFY(m_gtk->isValid());
    }
    m_desktop = std::make_unique<AtSpiTestDesktop>();
    m_builtins = std::make_unique<Builtins>(*m_desktop);
    m_layoutMap = std::make_unique<LayoutMap>(m_desktop->layout());
    m_executor = std::make_unique<ActionExecutor>(*m_builtins, *m_layoutMap);
    // The GTK entry is null where that toolkit isn't available. For the others the menu bar is
    // asked for repeatedly for up to 5 seconds, with at most 500 ms per request, so the first test
    // doesn't run into an application that can't be found yet.
    for (MenuFixture* fixture : {m_qt.get(), m_gtk.get()}) {
        if (!fixture)
            continue;
        // The toolkit registers on the bus a moment after its window is up.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_desktop->atspi.menuBar(qint32(fixture->pid()), std::chrono::milliseconds(500)) != nullptr,
            5000);
    }
}

void TestDesktopControlOnAtSpi::cleanupTestCase()
{
    // Users go before what they use: the executor before Builtins, Builtins before the desktop,
    // and the fixtures before the bus. Qt Test also calls this after a skipped or failed start,
    // when some pointers are still null, and reset() accepts that.
    m_executor.reset();
    m_builtins.reset();
    m_desktop.reset();
    m_gtk.reset();
    m_qt.reset();
    m_bus.reset();
}

Answer TestDesktopControlOnAtSpi::run(const ActionDefinition& action, qint64 pid)
{
    std::optional<Answer> answer;
    // The application id is the same for all fixtures, so the process id alone tells the executor
    // which application is meant.
    m_executor->run(action, QStringLiteral("org.example.Fixture"), qint32(pid),
                    [&](ActionResult::Status status, std::optional<QString> message) {
                        answer = Answer{status, std::move(message)};
                    });
    // The callback may come later from the event loop. After 10 seconds of silence the run counts
    // as a failure with a message of its own, which can't be mistaken for an answer of the
    // executor.
    if (!QTest::qWaitFor([&] { return answer.has_value(); }, 10000))
        return Answer{ActionResult::Status::failure, QStringLiteral("no answer")};
    return answer.value_or(Answer{ActionResult::Status::failure, QStringLiteral("no answer")});
}

void TestDesktopControlOnAtSpi::menuSteps_data()
{
    // The paths vary in case on purpose: "file" must find the same menu as "File", while messages
    // repeat the path as it was given. An empty pressed column means that no press is waited for.
    QTest::addColumn<bool>("gtk");
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<ActionResult::Status>("status");
    QTest::addColumn<std::optional<QString>>("message");
    QTest::addColumn<QString>("pressed");
    // Both toolkits get the same four rows with the same expected texts, so differences between
    // their accessibility trees must not show in the answers.
    for (const bool gtk : {false, true}) {
        const char* toolkit = gtk ? "gtk" : "qt";
        QTest::addRow("%s: save", toolkit)
            << gtk << QStringList{"file", "Save"} << ActionResult::Status::success << std::optional<QString>()
            << QStringLiteral("Save");
        QTest::addRow("%s: submenu", toolkit)
            << gtk << QStringList{"File", "Open Recent", "Notes"} << ActionResult::Status::success
            << std::optional<QString>() << QStringLiteral("Notes");
        // The item exists but is disabled, which has to be told apart from an item that isn't
        // there, as in the row after it.
        QTest::addRow("%s: disabled", toolkit)
            << gtk << QStringList{"file", "print"} << ActionResult::Status::failure
            << std::optional<QString>(QStringLiteral("“file › print” is disabled right now.")) << QString();
        QTest::addRow("%s: missing", toolkit)
            << gtk << QStringList{"File", "Nope"} << ActionResult::Status::failure
            << std::optional<QString>(QStringLiteral("Menu item “File › Nope” not found.")) << QString();
    }
}

void TestDesktopControlOnAtSpi::menuSteps()
{
    QFETCH(bool, gtk);
    QFETCH(QStringList, path);
    QFETCH(ActionResult::Status, status);
    QFETCH(std::optional<QString>, message);
    QFETCH(QString, pressed);
    // Only the GTK rows are skipped, and the Qt rows still run.
    if (gtk && !m_gtk)
        QSKIP(qPrintable(m_gtkUnavailable));
    MenuFixture& fixture = gtk ? *m_gtk : *m_qt;
    const Answer answer = run(menuAction(path), fixture.pid());
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.message, message);
    // The item is pressed in another process, so word of it can arrive after the executor has
    // answered and has to be waited for.
    if (!pressed.isEmpty())
        QVERIFY(fixture.waitForPressed(pressed));
}

void TestDesktopControlOnAtSpi::aHangingApplicationFailsTheStepWithinTheTimeout()
{
    // The application stops responding for 4 seconds, so the request for its menu gets no reply in
    // that time.
    QVERIFY(m_qt->hang(4000));
    QElapsedTimer timer;
    timer.start();
    const Answer answer = run(menuAction({"File", "Save"}), m_qt->pid());
    qInfo("a menu step in a hanging application was given up after %lld ms", timer.elapsed());
    QCOMPARE(answer.status, ActionResult::Status::failure);
    // The limit lies below the 4000 ms of the hang. An answer within 3500 ms must therefore come
    // from the step's own timeout, not from the application waking up or from the 10 seconds in
    // run().
    QVERIFY2(timer.elapsed() < 3500, qPrintable(QString::number(timer.elapsed())));
}

void TestDesktopControlOnAtSpi::theProjectFolderComesFromTheFocusedDocument()
{
    QTemporaryDir root;
    const QString repo = root.filePath(QStringLiteral("repo"));
    QVERIFY(QDir().mkpath(repo + QStringLiteral("/app/src")));
    QVERIFY(git(
        repo, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")}));
    // The document lies two folders below the repository, so the project folder can only be found
    // by climbing from app/src up to .git.
    const QString source = repo + QStringLiteral("/app/src/main.cpp");
    QVERIFY(TestFiles::put(source, {}));
    MenuFixture document(*m_bus,
                         {QStringLiteral("--title"), QStringLiteral("main.cpp"), QStringLiteral("--document"),
                          QUrl::fromLocalFile(source).toString()},
                         MenuFixture::Toolkit::protocol);
    QVERIFY(document.isValid());
    // The window and its document show up on the bus some time after the process has started.
    // Running the command earlier would find no document and fail for the wrong reason.
    QTRY_VERIFY_WITH_TIMEOUT(
        m_desktop->atspi.focusedDocument(qint32(document.pid()), std::chrono::milliseconds(500)).has_value(),
        5000);

    const Answer status = run(builtinAction(QStringLiteral("dev.gitStatus")), document.pid());
    QCOMPARE(status.status, ActionResult::Status::success);
    // Nothing has been committed, and the one untracked source file makes one line of status,
    // hence "1 changed".
    QCOMPARE(status.message.value_or(QString()), QStringLiteral("No commits yet on main · 1 changed"));

    const Answer terminal = run(builtinAction(QStringLiteral("dev.terminalInProject")), document.pid());
    QCOMPARE(terminal.status, ActionResult::Status::success);
    QCOMPARE(terminal.message, std::optional<QString>(QStringLiteral("repo")));
    // The answer shows only the folder's name, so the full path handed to the workspace is
    // compared here.
    QCOMPARE(m_desktop->sim.workspaceSim.openedTerminals, QList<QString>{repo});

    // A window without a document falls back to the configured folder.
    m_builtins->defaultProjectDirectory = root.path();
    const Answer fallback = run(builtinAction(QStringLiteral("dev.terminalInProject")), m_qt->pid());
    // QTemporaryDir picks a new name for each run, so the expected text is taken from the path.
    QCOMPARE(fallback.message, std::optional<QString>(QFileInfo(root.path()).fileName()));
}

// The fixtures bring their own windows in their own processes. This one needs only an event loop
// for the answers.
QTEST_GUILESS_MAIN(TestDesktopControlOnAtSpi)
#include "tst_desktopcontrolonatspi.moc"
