// Menu key bindings as Qt and GTK write them, read into the modifier mask and key the menu search compares.
#include "platform/linux/MenuKeyBinding.h"

#include <QTest>

class TestMenuKeyBinding : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keyBindingsOfBothToolkits_data();
    void keyBindingsOfBothToolkits();
};

void TestMenuKeyBinding::keyBindingsOfBothToolkits_data()
{
    QTest::addColumn<QString>("binding");
    QTest::addColumn<std::optional<MenuKeyBinding>>("expected");
    // A binding holds either a character or a key code, with the other left empty. Both helpers
    // return an optional because the row's value must have exactly the column's type.
    auto character = [](int mask, const char* c) {
        return std::optional(MenuKeyBinding{mask, QString::fromLatin1(c), {}});
    };
    auto named = [](int mask, quint16 code) { return std::optional(MenuKeyBinding{mask, {}, code}); };
    QTest::newRow("qt control") << "Ctrl+S" << character(0, "S");
    QTest::newRow("qt control shift") << "Ctrl+Shift+K" << character(1, "K");
    // Control adds nothing to the mask; its absence adds 8. F5 alone is therefore 8, and Alt
    // without Control is 2 + 8 = 10.
    QTest::newRow("qt alt alone") << "Alt+X" << character(10, "X");
    QTest::newRow("qt meta control") << "Meta+Ctrl+Q" << character(4, "Q");
    // Named keys are expected as Mac key codes: 96 is F5 and 36 is Return, as in the table of
    // tst_mackeys.cpp.
    QTest::newRow("qt named key") << "F5" << named(8, 96);
    QTest::newRow("qt named with control") << "Ctrl+Return" << named(0, 36);
    // The separator is itself the key here, so cutting at each plus would leave no key at all.
    QTest::newRow("qt plus key") << "Ctrl++" << character(0, "+");
    QTest::newRow("qt two chords") << "Ctrl+K, Ctrl+C" << std::optional<MenuKeyBinding>();
    QTest::newRow("qt unknown modifier") << "Hyperx+S" << std::optional<MenuKeyBinding>();
    // Of the three fields between semicolons the last one counts: <Control>s gives mask 0 and a
    // capital S, and the Alt in the middle field leaves no trace.
    QTest::newRow("gtk full form") << "s;<Alt>f:s;<Control>s" << character(0, "S");
    QTest::newRow("gtk primary shift") << "<Primary><Shift>k" << character(1, "K");
    QTest::newRow("gtk named") << ";;F5" << named(8, 96);
    QTest::newRow("gtk keysym name") << ";;<Control>plus" << character(0, "+");
    QTest::newRow("gtk page up") << "<Control>Page_Up" << named(0, 116);
    // The last field is empty, and the parser must not fall back to the mnemonic before it.
    QTest::newRow("gtk mnemonic only") << "f;<Alt>f;" << std::optional<MenuKeyBinding>();
    QTest::newRow("gtk unclosed") << "<Control s" << std::optional<MenuKeyBinding>();
    QTest::newRow("empty") << "" << std::optional<MenuKeyBinding>();
    QTest::newRow("control character") << "Ctrl+\x01" << std::optional<MenuKeyBinding>();
    QTest::newRow("huge") << QString(10000, QLatin1Char('+')) << std::optional<MenuKeyBinding>();
}

void TestMenuKeyBinding::keyBindingsOfBothToolkits()
{
    QFETCH(QString, binding);
    QFETCH(std::optional<MenuKeyBinding>, expected);
    QCOMPARE(MenuKeyBinding::parse(binding), expected);
}

QTEST_APPLESS_MAIN(TestMenuKeyBinding)
#include "tst_menukeybinding.moc"
