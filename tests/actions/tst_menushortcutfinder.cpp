// The menu shortcut search on the simulated desktop: masks, key rules, what it leaves untouched, its budget.
#include "actions/MenuShortcutFinder.h"
#include "platform/sim/SimAccessibility.h"

#include "tests/support/TestSteps.h"

#include <QTest>

using Match = MenuShortcutFinder::Match;
using Modifier = ActionStep::Modifier;
using MenuItem = SimAccessibility::MenuItem;

namespace {

// Menus are registered under this process id, so a search for another id, such as appPid + 1,
// finds no menu bar.
constexpr qint32 appPid = 4242;

// Builds a leaf item. An item is matched either by its character or, when cmdChar is empty, by its
// virtual key, and in both cases the mask has to agree as well.
MenuItem item(const QString& title, std::optional<QString> cmdChar, qint64 mask,
              std::optional<qint64> virtualKey = std::nullopt)
{
    MenuItem made;
    made.title = title;
    made.cmdChar = std::move(cmdChar);
    made.cmdModifiers = mask;
    made.cmdVirtualKey = virtualKey;
    return made;
}

// Builds an item that only holds others and has no shortcut of its own. Menus nest, as Open Recent
// does inside File.
MenuItem menu(const QString& title, const QList<MenuItem>& items)
{
    MenuItem made;
    made.title = title;
    made.items = items;
    return made;
}

// A typical document application: File (Save ⌘S as a capital, Export ⇧⌘K, Reload F5, Open Recent ›
// Notes ⌥⌘R), Edit (Undo ⌘Z).
void documentMenus(SimAccessibility& accessibility)
{
    // The third argument of item is the modifier mask: 0 is command alone, 1 adds shift, 2 adds
    // option. Reload has no character, so it carries mask 8 (no command) and virtual key 96
    // instead.
    accessibility.setMenuBar(
        appPid,
        {menu("File", {item("New", "n", 0), item("Save", "S", 0), item("Export", "k", 1),
                       item("Reload", std::nullopt, 8, 96), menu("Open Recent", {item("Notes", "r", 2)})}),
         menu("Edit", {item("Undo", "z", 0)})});
}

} // namespace

// Tests that search build their own SimAccessibility, so changes to menus, trust or timeouts in
// one test do not reach the next.
class TestMenuShortcutFinder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void masks_data();
    void masks();
    void findsTheItemOwningTheShortcut_data();
    void findsTheItemOwningTheShortcut();
    void leavesTheApplicationUntouchedWithoutAKeystroke_data();
    void leavesTheApplicationUntouchedWithoutAKeystroke();
    void setsTheMessagingTimeoutOnTheApplication();
    void examinesAtMost3999Elements();
    void wrongTypesAndUntitledElements();
};

void TestMenuShortcutFinder::masks_data()
{
    QTest::addColumn<QList<Modifier>>("modifiers");
    QTest::addColumn<int>("mask");
    QTest::newRow("command") << QList{Modifier::command} << 0;
    QTest::newRow("command shift") << QList{Modifier::command, Modifier::shift} << 1;
    // The mask adds 1 for shift, 2 for option and 4 for control, while 8 means that command is
    // absent. Option alone is therefore 2 + 8 = 10.
    QTest::newRow("option") << QList{Modifier::option} << 10;
    QTest::newRow("control command") << QList{Modifier::control, Modifier::command} << 4;
    // No modifiers at all is not 0, which already means command alone, but 8.
    QTest::newRow("none") << QList<Modifier>{} << 8;
    QTest::newRow("function ignored") << QList{Modifier::function, Modifier::command} << 0;
    // Command is not in the list, so its bit is set too: 1 + 2 + 4 + 8 = 15.
    QTest::newRow("all") << QList{Modifier::shift, Modifier::option, Modifier::control} << 15;
}

void TestMenuShortcutFinder::masks()
{
    QFETCH(QList<Modifier>, modifiers);
    QFETCH(int, mask);
    QCOMPARE(MenuShortcutFinder::modifierMask(modifiers), mask);
}

void TestMenuShortcutFinder::findsTheItemOwningTheShortcut_data()
{
    QTest::addColumn<ActionStep>("step");
    QTest::addColumn<std::optional<quint16>>("keyCode");
    QTest::addColumn<std::optional<Match>>("expected");
    // A value streamed into a row must have exactly the column's type, so a bare std::nullopt
    // would not do. The lambda below wraps its Match in an optional for the same reason.
    const std::optional<quint16> none;
    auto match = [](const QString& title, const QStringList& path) {
        return std::optional(Match{title, path});
    };
    QTest::newRow("capital S matches s") << keystrokeStep("s", {Modifier::command})
                                         << std::optional<quint16>(1) << match("Save", {"File", "Save"});
    // A one-letter key is compared by character without regard to case on either side, and needs
    // no key code.
    QTest::newRow("key case ignored")
        << keystrokeStep("S", {Modifier::command}) << none << match("Save", {"File", "Save"});
    QTest::newRow("shift command") << keystrokeStep("k", {Modifier::shift, Modifier::command}) << none
                                   << match("Export", {"File", "Export"});
    // Export has the right character but mask 1, while command alone gives 0, so the character by
    // itself is not enough.
    QTest::newRow("wrong mask") << keystrokeStep("k", {Modifier::command}) << none << std::optional<Match>();
    QTest::newRow("submenu path") << keystrokeStep("r", {Modifier::option, Modifier::command}) << none
                                  << match("Notes", {"File", "Open Recent", "Notes"});
    // "f5" cannot equal a menu character, so the code 96 is compared with the item's virtual key,
    // and the empty modifier list gives the mask 8 that Reload carries.
    QTest::newRow("named key through its code")
        << keystrokeStep("f5", {}) << std::optional<quint16>(96) << match("Reload", {"File", "Reload"});
    QTest::newRow("named key without a code") << keystrokeStep("f5", {}) << none << std::optional<Match>();
    QTest::newRow("named key, other code")
        << keystrokeStep("f5", {}) << std::optional<quint16>(97) << std::optional<Match>();
    // Resetting the optional differs from an empty list, yet both have to end in mask 8. The
    // lambda is called on the spot to give the row its altered step.
    QTest::newRow("absent modifiers count as none") << [] {
        ActionStep step = keystrokeStep("f5", {});
        step.modifiers.reset();
        return step;
    }() << std::optional<quint16>(96) << match("Reload", {"File", "Reload"});
    QTest::newRow("no item") << keystrokeStep("q", {Modifier::command}) << none << std::optional<Match>();
}

void TestMenuShortcutFinder::findsTheItemOwningTheShortcut()
{
    QFETCH(ActionStep, step);
    QFETCH(std::optional<quint16>, keyCode);
    QFETCH(std::optional<Match>, expected);
    SimAccessibility accessibility;
    documentMenus(accessibility);
    const auto found = MenuShortcutFinder::find(accessibility, step, keyCode, appPid);
    // A mismatch leaves the test here, so expected is known to hold a value wherever found does
    // below.
    QCOMPARE(found.has_value(), expected.has_value());
    if (found) {
        QCOMPARE(found->title, expected->title);
        QCOMPARE(found->path, expected->path);
    }
}

void TestMenuShortcutFinder::leavesTheApplicationUntouchedWithoutAKeystroke_data()
{
    QTest::addColumn<ActionStep>("step");
    QTest::addColumn<bool>("trusted");
    // The menu step also carries a key, so it is its kind that has to rule it out and not a lack
    // of data.
    ActionStep menuStep;
    menuStep.kind = ActionStep::Kind::menu;
    menuStep.key = QStringLiteral("s");
    menuStep.menuPath = QStringList{"File", "Save"};
    // The opposite case has the right kind and modifiers but no key. The key code 1 passed by the
    // test must not make up for that.
    ActionStep noKey = keystrokeStep("s", {Modifier::command});
    noKey.key.reset();
    QTest::newRow("menu step") << menuStep << true;
    QTest::newRow("keystroke without key") << noKey << true;
    QTest::newRow("not trusted") << keystrokeStep("s", {Modifier::command}) << false;
}

void TestMenuShortcutFinder::leavesTheApplicationUntouchedWithoutAKeystroke()
{
    QFETCH(ActionStep, step);
    QFETCH(bool, trusted);
    SimAccessibility accessibility;
    documentMenus(accessibility);
    accessibility.trusted = trusted;
    QVERIFY(!MenuShortcutFinder::find(accessibility, step, 1, appPid));
    // An empty result alone could also come from a search without a match. Zero reads and no
    // timeout show that the search returned before it turned to the application.
    QCOMPARE(accessibility.reads(), 0);
    QVERIFY(!accessibility.messagingTimeout(appPid));
}

void TestMenuShortcutFinder::setsTheMessagingTimeoutOnTheApplication()
{
    SimAccessibility accessibility;
    documentMenus(accessibility);
    QVERIFY(MenuShortcutFinder::find(accessibility, keystrokeStep("z", {Modifier::command}), std::nullopt,
                                     appPid));
    // The search itself sets this limit of one second on the application, and it is still in place
    // after the search has returned.
    QCOMPARE(accessibility.messagingTimeout(appPid), std::optional(std::chrono::milliseconds(1000)));
    QVERIFY(!MenuShortcutFinder::find(accessibility, keystrokeStep("z", {Modifier::command}), std::nullopt,
                                      appPid + 1));
}

void TestMenuShortcutFinder::examinesAtMost3999Elements()
{
    // The menu "Many" is element 1, its untitled menu element 2, and item n element n + 2: the item at
    // n = 3997 is the 3,999th element examined, the last one the budget allows.
    for (const auto& [position, found] : {std::pair{3997, true}, std::pair{3998, false}}) {
        // Both runs use a menu of 5,000 items, so the result can differ only through the place of
        // the one item with a shortcut. Item 3998 would be element 4,000 and is no longer
        // examined.
        QList<MenuItem> items;
        for (int n = 1; n <= 5000; ++n)
            items.append(n == position ? item(QStringLiteral("Target"), "t", 0)
                                       : item(QStringLiteral("Item %1").arg(n), std::nullopt, 0));
        SimAccessibility accessibility;
        accessibility.setMenuBar(appPid, {menu("Many", items)});
        const auto match = MenuShortcutFinder::find(accessibility, keystrokeStep("t", {Modifier::command}),
                                                    std::nullopt, appPid);
        QVERIFY2(match.has_value() == found, qPrintable(QString::number(position)));
    }
}

void TestMenuShortcutFinder::wrongTypesAndUntitledElements()
{
    SimAccessibility accessibility;
    accessibility.setMenuBar(appPid, {menu("File", {item("Save", "s", 0), item("Close", "w", 0)})});
    // A modifier mask given as text and a character given as a number never match; an untitled element is
    // left out of the path.
    auto save = accessibility.menuItem(appPid, {"File", "Save"});
    // The text reads like the mask 0 that would match, so the test fails if the value is converted
    // instead of being checked for its type.
    save->attributes[AxAttribute::menuItemCmdModifiers] = QStringLiteral("0");
    auto close = accessibility.menuItem(appPid, {"File", "Close"});
    // The number is the character code of w, so here too only the type stands in the way of a
    // match.
    close->attributes[AxAttribute::menuItemCmdChar] = qint64('w');
    QVERIFY(!MenuShortcutFinder::find(accessibility, keystrokeStep("s", {Modifier::command}), std::nullopt,
                                      appPid));
    QVERIFY(!MenuShortcutFinder::find(accessibility, keystrokeStep("w", {Modifier::command}), std::nullopt,
                                      appPid));

    // File is emptied only now, after close was looked up by a path that names it. The search must
    // still go down through the untitled element.
    auto file = accessibility.menuItem(appPid, {"File"});
    file->attributes[AxAttribute::title] = QString();
    close->attributes[AxAttribute::menuItemCmdChar] = QStringLiteral("W");
    const auto match = MenuShortcutFinder::find(accessibility, keystrokeStep("w", {Modifier::command}),
                                                std::nullopt, appPid);
    QVERIFY(match);
    // The untitled menu leaves no empty entry behind: the path is one element long, not an empty
    // string followed by Close.
    QCOMPARE(match->path, QStringList{"Close"});
}

QTEST_GUILESS_MAIN(TestMenuShortcutFinder)
#include "tst_menushortcutfinder.moc"
