/*
 * Runs actions through a real ActionExecutor on a simulated desktop. A Fixture prepares the
 * desktop from a set of Setup bits, runs a list of steps as one action and turns the callback's
 * answer into a return value. The large table checks status and message, while the other tests
 * look at what the simulator recorded: key presses, opened addresses, menu presses and started
 * programs. Tests that run an action build their own Fixture, so no recorded state passes from one
 * to the next.
 */
#include "DesktopSteps.h"
#include "actions/ActionExecutor.h"
#include "platform/sim/SimDesktop.h"
#include "tests/support/TestFiles.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;
using namespace DesktopSteps;
using Kind = ActionStep::Kind;
using Modifier = ActionStep::Modifier;
using Status = ActionResult::Status;

// The action executor against the simulated desktop: every step kind, its errors and texts, the
// permission check before the first step, and the step prefix of longer actions.
class ActionExecutorTest : public QObject {
    Q_OBJECT

    enum Setup {
        // Each value is a bit, so settings can be joined with |. The noFrontmost bit is read by
        // run() and the others by the Fixture's constructor, so a test has to give its setup to
        // both.
        plain = 0,
        untrusted = 1,
        noFrontmost = 2,
        failingKeyEvents = 4,
        launchFails = 8,
        launchNeverAnswers = 16,
        noMenuBar = 32,
        menusOff = 64,   // keys work, the desktop's accessibility support is off
        slowMenus = 128, // the application takes 800 ms over each answer
    };

    // Ties the simulated application, its menu bar and the process passed to the executor
    // together; menu steps find their items through it.
    static constexpr qint32 editorPID = 4242;

    struct Fixture {
        // The order of these members matters: builtins and layoutMap are made from the desktop,
        // and the executor from those two. Members are initialised in declaration order and
        // destroyed in reverse.
        SimDesktop desktop;
        Builtins builtins{desktop};
        LayoutMap layoutMap{desktop.layout()};
        ActionExecutor executor{builtins, layoutMap};
        // Holds the stub scripts; the directory is deleted along with the fixture.
        QTemporaryDir stubs;

        explicit Fixture(int setup)
        {
            desktop.setTrusted(!(setup & untrusted));
            desktop.keysSim.failEvents = setup & failingKeyEvents;
            // Clears the accessibility flag alone, after the desktop as a whole was set as
            // trusted, so that key steps succeed while menu steps answer with a permission
            // message.
            if (setup & menusOff)
                desktop.accessibilitySim.trusted = false;
            if (setup & slowMenus)
                desktop.accessibilitySim.answerTime = 800ms;
            // The only application added. Launch steps name it by its id, and the simulator
            // records the .desktop path when it is opened.
            desktop.workspaceSim.addApp(
                {{QStringLiteral("org.example.Editor"), QStringLiteral("Editor"), editorPID},
                 QStringLiteral("notes.txt"),
                 QStringLiteral("/usr/share/applications/org.example.Editor.desktop"),
                 std::nullopt});
            if (setup & launchFails)
                desktop.workspaceSim.openAnswer = SimWorkspace::Answer::error;
            if (setup & launchNeverAnswers)
                desktop.workspaceSim.openAnswer = SimWorkspace::Answer::never;
            // Keeps the launch that never answers short: the executor reports success after this
            // wait, long before run() gives up at 5000 ms.
            executor.setOpeningWait(50ms);
            // Makes the "url refused" row fail on opening, although its address is well formed.
            desktop.workspaceSim.refusedSchemes.insert(QStringLiteral("x-foo"));
            if (!(setup & noMenuBar)) {
                using Item = SimAccessibility::MenuItem;
                // Built apart from the list because its enabled flag has to be changed after
                // construction.
                Item disabled{QStringLiteral("Print"), {}};
                disabled.enabled = false;
                desktop.accessibilitySim.setMenuBar(
                    editorPID, {Item{QStringLiteral("File"),
                                     {Item{QStringLiteral("Save"), {}}, disabled,
                                      Item{QStringLiteral("Export"), {Item{QStringLiteral("PDF"), {}}}}}},
                                Item{QStringLiteral("Edit"), {Item{QStringLiteral("Undo"), {}}}}});
            }
            // Stand-ins for the Shortcuts tool.
            stub(QStringLiteral("fails-quietly"), QStringLiteral("exit 1"));
            // The shell sees \n, which printf turns into a line feed. The text has blanks before
            // it and a line end after it, and the test expects "No such shortcut" without either.
            stub(QStringLiteral("fails-saying"),
                 QStringLiteral("printf '  No such shortcut\\n' >&2; exit 1"));
            // Writes to standard output, yet the matching row expects an empty message: output of
            // a successful run is not reported.
            stub(QStringLiteral("succeeds"), QStringLiteral("echo ran \"$@\""));
        }

        // QVERIFY returns from this function only. A failure here marks the test as failed, but
        // the constructor carries on with the next stub.
        void stub(const QString& name, const QString& body)
        {
            const QString path = stubs.filePath(name);
            QVERIFY(TestFiles::put(path, "#!/bin/sh\n" + body.toUtf8() + "\n"));
            // Without the execute permission the script could not be started as a program.
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }

        // Problems of the run itself come back as unknownAction, a status that no test here
        // expects, so a missing or repeated answer fails the caller's comparison and its text says
        // why.
        std::pair<Status, std::optional<QString>> run(const QList<ActionStep>& steps, int setup = plain)
        {
            ActionDefinition action;
            action.id = QStringLiteral("test.action");
            action.steps = steps;
            std::optional<std::pair<Status, std::optional<QString>>> answer;
            int answers = 0;
            const bool front = !(setup & noFrontmost);
            // The application's id and process number are given together or not at all.
            executor.run(action, front ? std::optional(QStringLiteral("org.example.Editor")) : std::nullopt,
                         front ? std::optional(editorPID) : std::nullopt,
                         [&](Status status, std::optional<QString> message) {
                             ++answers;
                             answer = {status, message};
                         });
            // Keeps the event loop running while it waits, so timers and child processes can make
            // progress.
            if (!QTest::qWaitFor([&] { return answer.has_value(); }, 5000))
                return {Status::unknownAction, QStringLiteral("no answer")};
            // Gives the event loop one more turn, so that a second answer already queued is
            // counted before the check below.
            QTest::qWait(1);
            return answers == 1
                       ? *answer
                       : std::pair{Status::unknownAction, std::optional(QStringLiteral("answered twice"))};
        }
    };

private Q_SLOTS:
    // Qt Test pairs this table with answers() by name and calls that test once per row. Rows with
    // one step expect the bare message; the "Step 2 (menu): " kind of prefix appears in rows with
    // several steps.
    void answers_data()
    {
        QTest::addColumn<QList<ActionStep>>("steps");
        QTest::addColumn<int>("setup");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");

        // The columns are int and Qt Test checks the type of each streamed value, so the enum
        // values are converted first. The same goes for the setup bits below.
        const auto failure = int(Status::failure);
        const auto permission = int(Status::needsPermission);
        const auto success = int(Status::success);
        // Taken from a throwaway desktop, so the rows follow the simulator's wording instead of
        // repeating it.
        const QString noControl = SimDesktop().permissionMessage();

        QTest::newRow("no steps") << QList<ActionStep>{} << 0 << failure << "This action has no steps.";
        QTest::newRow("keystroke without key")
            << QList{of(Kind::keystroke)} << 0 << failure << "Keystroke has no key.";
        QTest::newRow("unknown key, no prefix") << QList{key("f13")} << 0 << failure << "Unknown key “f13”.";
        QTest::newRow("empty key") << QList{key("")} << 0 << failure << "Unknown key “”.";
        QTest::newRow("key event can't be made")
            << QList{key("a")} << int(failingKeyEvents) << failure << "Couldn't create the key event.";
        // The url step needs no permission itself, but the menu step after it makes the executor
        // refuse the whole action.
        QTest::newRow("untrusted: menu stops a url before it")
            << QList{of(Kind::url, "https://example.org"), menu({"File", "Save"})} << int(untrusted)
            << permission << noControl;
        QTest::newRow("untrusted: play/pause")
            << QList{of(Kind::builtin, "media.playPause")} << int(untrusted) << permission << noControl;
        QTest::newRow("untrusted: lock")
            << QList{of(Kind::builtin, "mac.lock")} << int(untrusted) << permission << noControl;
        // Status and text equal those of the plain lock row, so this row shows that the step is
        // refused, not at which point.
        QTest::newRow("untrusted: lock with an argument is not pre-checked, still refused")
            << QList{of(Kind::builtin, "mac.lock:x")} << int(untrusted) << permission << noControl;
        // The volume rows fit a start of 50: an argument of 5 gives 55, while no argument adds 4,
        // giving 54 and, after a second step, 58.
        QTest::newRow("untrusted: volume runs")
            << QList{of(Kind::builtin, "system.volume:5")} << int(untrusted) << success << "55%";
        QTest::newRow("untrusted: url and delay run")
            << QList{of(Kind::url, "https://example.org"), of(Kind::delay, "1")} << int(untrusted) << success
            << "";
        QTest::newRow("prefix names the failing step")
            << QList{key("s", {Modifier::command}), menu({"File", "Nope"})} << 0 << failure
            << "Step 2 (menu): Menu item “File › Nope” not found.";
        QTest::newRow("menu: deeper level not found")
            << QList{menu({"File", "Export", "PNG"})} << 0 << failure
            << "Menu item “File › Export › PNG” not found.";
        // The item is found despite the different letter case, and the message quotes the path as
        // the step spells it, not as the menu does.
        QTest::newRow("menu: disabled, in the step's own words")
            << QList{menu({"file", "print"})} << 0 << failure << "“file › print” is disabled right now.";
        QTest::newRow("menu: no path") << QList{menu({})} << 0 << failure << "Menu step has no path.";
        QTest::newRow("menu: no frontmost app")
            << QList{menu({"File", "Save"})} << int(noFrontmost) << failure << "No frontmost app.";
        QTest::newRow("menu: no menu bar")
            << QList{menu({"File", "Save"})} << int(noMenuBar) << failure << "The app has no menu bar.";
        QTest::newRow("menus off: the menu step says what is missing")
            << QList{menu({"File", "Save"})} << int(menusOff) << permission
            << SimDesktop().menuAccessMessage();
        QTest::newRow("menus off: keys still work") << QList{key("a")} << int(menusOff) << success << "";
        // With 800 ms for each answer the press runs out of time, and the message carries the
        // error code.
        QTest::newRow("menu: an application too slow for the press's time")
            << QList{menu({"File", "Save"})} << int(slowMenus) << failure
            << "Couldn't press “File › Save” (AX -25204).";
        QTest::newRow("url without scheme")
            << QList{of(Kind::url, "example.com")} << 0 << failure << "Invalid URL “example.com”.";
        // An absent value is shown as an empty text here, whereas a launch step without a value
        // shows "?".
        QTest::newRow("url absent") << QList{of(Kind::url)} << 0 << failure << "Invalid URL “”.";
        QTest::newRow("url refused") << QList{of(Kind::url, "x-foo://bar")} << 0 << failure
                                     << "Couldn't open x-foo://bar.";
        QTest::newRow("shortcut without name")
            << QList{of(Kind::shortcut)} << 0 << failure << "Shortcut step has no name.";
        QTest::newRow("launch without value")
            << QList{of(Kind::launchApp)} << 0 << failure << "App ? isn't installed.";
        QTest::newRow("launch unknown")
            << QList{of(Kind::launchApp, "com.x.y")} << 0 << failure << "App com.x.y isn't installed.";
        QTest::newRow("launch error passes through")
            << QList{of(Kind::launchApp, "org.example.Editor")} << int(launchFails) << failure
            << "The application could not be started.";
        // Silence from the launch counts as success once the opening wait is over.
        QTest::newRow("launch that never answers is answered")
            << QList{of(Kind::launchApp, "org.example.Editor")} << int(launchNeverAnswers) << success << "";
        QTest::newRow("builtin without name")
            << QList{of(Kind::builtin)} << 0 << failure << "Built-in step has no name.";
        // The delay of 0 is there to make the failing step the second one, which brings in the
        // prefix.
        QTest::newRow("builtin failure gets the prefix")
            << QList{of(Kind::delay, "0"), of(Kind::builtin, "foo")} << 0 << failure
            << "Step 2 (builtin): “foo” isn't available in this bridge version yet.";
        // The key step succeeds without a message and must not erase the "54%" of the step before
        // it.
        QTest::newRow("a later step without message keeps the first")
            << QList{of(Kind::builtin, "system.volume"), key("k")} << 0 << success << "54%";
        QTest::newRow("the last message wins")
            << QList{of(Kind::builtin, "system.volume"), of(Kind::builtin, "system.volume")} << 0 << success
            << "58%";
    }
    void answers()
    {
        QFETCH(QList<ActionStep>, steps);
        QFETCH(int, setup);
        Fixture fixture(setup);
        const auto [status, message] = fixture.run(steps, setup);
        QTEST(int(status), "status");
        // An absent message and an empty one compare alike here; delayWaitsOnTheClock checks that
        // a message is really absent.
        QTEST(message.value_or(QString()), "message");
    }

    // A variant for the frontmost application replaces the action's own steps even when it is
    // empty: the "a" key must not be pressed as a fallback. The executor is called directly
    // because run() sets no variants.
    void emptyVariantForTheFrontmostAppHasNoSteps()
    {
        Fixture fixture(plain);
        ActionDefinition action;
        action.steps = {key("a")};
        action.variants = std::map<QString, QList<ActionStep>>{{QStringLiteral("org.example.Editor"), {}}};
        std::optional<Status> status;
        fixture.executor.run(action, QStringLiteral("org.example.Editor"), editorPID,
                             [&](Status s, std::optional<QString>) { status = s; });
        // Waits for the answer, so the check for key presses below looks at a finished action.
        QTRY_COMPARE(status, std::optional(Status::failure));
        QVERIFY(fixture.desktop.keysSim.presses.isEmpty());
    }

    void keystrokesPostCodesAndFlags_data()
    {
        QTest::addColumn<ActionStep>("step");
        QTest::addColumn<int>("code");
        QTest::addColumn<quint64>("flags");
        // The flags are a sum of masks: 0x100000 for command and 0x20000 for shift.
        QTest::newRow("command+shift+s")
            << key("s", {Modifier::command, Modifier::shift}) << 1 << quint64(0x120000);
        // Key names are matched without regard to case.
        QTest::newRow("RETURN") << key("RETURN") << 36 << quint64(0);
        // The step names no modifier; the layout finds "!" on key 18 with shift, which adds
        // 0x20000.
        QTest::newRow("! through the layout") << key("!") << 18 << quint64(0x20000);
        // A capital letter names the key only and does not bring shift with it.
        QTest::newRow("Q without shift") << key("Q") << 12 << quint64(0);
        // 0x800000 for function, 0x80000 for option and 0x40000 for control add up to 0x8C0000.
        QTest::newRow("every modifier")
            << key("f5", {Modifier::function, Modifier::control, Modifier::option}) << 96
            << quint64(0x8C0000);
    }
    void keystrokesPostCodesAndFlags()
    {
        QFETCH(ActionStep, step);
        QFETCH(int, code);
        QFETCH(quint64, flags);
        Fixture fixture(plain);
        QCOMPARE(fixture.run({step}).first, Status::success);
        // Comparing the whole list also proves that there was exactly one press. The outer
        // parentheses keep the commas inside the braces from splitting the macro's arguments.
        QCOMPARE(fixture.desktop.keysSim.presses, (QList<SimKeyPoster::Press>{{quint16(code), flags}}));
    }

    void earlierStepsStayDoneWhenALaterOneFails()
    {
        Fixture fixture(plain);
        fixture.run({key("s", {Modifier::command}), menu({"File", "Nope"}), key("k")});
        QCOMPARE(fixture.desktop.keysSim.presses.size(), 1); // the first key went out, the third never ran
    }

    void untrustedRunsNothing()
    {
        Fixture fixture(untrusted);
        fixture.run({of(Kind::url, "https://example.org"), menu({"File", "Save"})}, untrusted);
        // The url step comes first, so its address would be recorded here if permission were
        // checked step by step.
        QVERIFY(fixture.desktop.workspaceSim.openedURLs.isEmpty());
    }

    void menuPressesTheItemMatchedIgnoringCase()
    {
        Fixture fixture(plain);
        QCOMPARE(fixture.run({menu({"file", "SAVE"})}).first, Status::success);
        QCOMPARE(fixture.desktop.accessibilitySim.menuItem(editorPID, {"File", "Save"})->presses, 1);
        // Goes one level deeper, through a submenu, on the same desktop; presses are counted per
        // item, so the earlier one does not disturb this count.
        QCOMPARE(fixture.run({menu({"File", "Export", "PDF"})}).first, Status::success);
        QCOMPARE(fixture.desktop.accessibilitySim.menuItem(editorPID, {"File", "Export", "PDF"})->presses, 1);
    }

    void menuPressErrorCodeIsShown()
    {
        Fixture fixture(plain);
        // The pointer leads to the simulated item itself, so the result set here is what the
        // coming press returns.
        fixture.desktop.accessibilitySim.menuItem(editorPID, {"File", "Save"})->pressResult = -25205;
        QCOMPARE(fixture.run({menu({"file", "save"})}).second,
                 std::optional<QString>("Couldn't press “file › save” (AX -25205)."));
    }

    void urlAndLaunchReachTheWorkspace()
    {
        Fixture fixture(plain);
        QCOMPARE(
            fixture
                .run({of(Kind::url, "https://example.org/a?b=1"), of(Kind::launchApp, "org.example.Editor")})
                .first,
            Status::success);
        // The address arrives with its query intact.
        QCOMPARE(fixture.desktop.workspaceSim.openedURLs,
                 QList<QUrl>{QUrl(QStringLiteral("https://example.org/a?b=1"))});
        // The step names the application by id, but what is opened is the path it was added with.
        QCOMPARE(fixture.desktop.workspaceSim.openedApplications,
                 QList<QString>{QStringLiteral("/usr/share/applications/org.example.Editor.desktop")});
    }

    void shortcutRunsTheToolAndReportsItsFailure_data()
    {
        QTest::addColumn<QString>("stub");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("succeeds") << "succeeds" << int(Status::success) << "";
        // The number in parentheses is the script's exit code, and X is the name given in the
        // step.
        QTest::newRow("fails quietly")
            << "fails-quietly" << int(Status::failure) << "Shortcut “X” failed (1).";
        QTest::newRow("fails saying why") << "fails-saying" << int(Status::failure) << "No such shortcut";
    }
    void shortcutRunsTheToolAndReportsItsFailure()
    {
        QFETCH(QString, stub);
        Fixture fixture(plain);
        // Sends the start of the fixed tool path to the stub. The list of started programs still
        // shows the original path, as the last check expects.
        fixture.desktop.processesSim.redirect.insert(ActionExecutor::shortcutsPath,
                                                     fixture.stubs.filePath(stub));
        const auto [status, message] = fixture.run({of(Kind::shortcut, "X")});
        QTEST(int(status), "status");
        QTEST(message.value_or(QString()), "message");
        QCOMPARE(fixture.desktop.processesSim.ran,
                 (QList<QStringList>{
                     {ActionExecutor::shortcutsPath, QStringLiteral("run"), QStringLiteral("X")}}));
    }

    // Nothing is redirected, so this needs a system without a program at that path. Only the start
    // of the message is compared, since the reason after it comes from the system.
    void shortcutToolMissingOnThisSystem()
    {
        Fixture fixture(plain);
        const auto message = fixture.run({of(Kind::shortcut, "X")}).second.value_or(QString());
        QVERIFY2(message.startsWith(QStringLiteral("Couldn't run /usr/bin/shortcuts: ")),
                 qPrintable(message));
    }

    void delayWaitsOnTheClock()
    {
        Fixture fixture(plain);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(fixture.run({of(Kind::delay, "250")}), std::pair(Status::success, std::optional<QString>()));
        // Only the lower bound is checked, because a busy machine may take longer.
        QVERIFY(timer.elapsed() >= 250);
    }

    void delayText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("ms");
        // A QString column cannot express a missing value, so this flag tells an absent text from
        // an empty one.
        QTest::addColumn<bool>("absent");
        QTest::newRow("250") << "250" << 250 << false;
        QTest::newRow("+7") << "+7" << 7 << false;
        // Values are held between 0 and 10000: 20000 becomes 10000 and -5 becomes 0.
        QTest::newRow("clamped") << "20000" << 10000 << false;
        QTest::newRow("negative") << "-5" << 0 << false;
        QTest::newRow("letters") << "abc" << 0 << false;
        // A text that is not a whole number from its first to its last character counts as 0;
        // blanks and line ends are not trimmed.
        QTest::newRow("leading blank") << " 250" << 0 << false;
        QTest::newRow("line feed after") << "250\n" << 0 << false;
        QTest::newRow("fraction") << "2.5" << 0 << false;
        // Twenty digits do not fit in 64 bits, so this counts as unreadable and gives 0, not the
        // upper limit of 10000.
        QTest::newRow("out of range") << "99999999999999999999" << 0 << false;
        QTest::newRow("empty") << "" << 0 << false;
        QTest::newRow("absent") << "" << 0 << true;
    }
    void delayText()
    {
        QFETCH(QString, text);
        QFETCH(bool, absent);
        QFETCH(int, ms);
        QCOMPARE(ActionExecutor::delayMilliseconds(absent ? std::nullopt : std::optional(text)).count(), ms);
    }
};

// Starts a core application without a display, which is enough for the event loop. The .moc file
// has to be included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(ActionExecutorTest)
#include "tst_actionexecutor.moc"
