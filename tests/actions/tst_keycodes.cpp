/*
 * Checks the way from a key name to a stroke (key code plus modifier flags) and the way back from
 * a code to a name. Strokes are looked up with a LayoutMap over a SimKeyboardLayout, so the tests
 * steer results by switching the simulated layout and count its translations to see when the map
 * was rebuilt. Each _data slot supplies the rows for the slot of the same name, and no state is
 * shared between tests.
 */
#include "actions/KeyCodes.h"
#include "platform/sim/SimKeys.h"

#include <QtTest>

using KeyCodes::Stroke;

// Key names and the layout map, on the simulated layouts ("us", "de" with its dead keys, none at all).
class KeyCodesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void strokes_data()
    {
        QTest::addColumn<QString>("layout"); // "" = no layout source, "nodata" = a layout without key data
        QTest::addColumn<QString>("name");
        // No stroke needs a value below zero because 0 is a real key code: "a" on the us layout is
        // Stroke{0, 0}.
        QTest::addColumn<int>("code"); // -1: no stroke
        QTest::addColumn<quint64>("flags");
        QTest::newRow("return any case") << "us"
                                         << "ReTuRn" << 36 << quint64(0);
        QTest::newRow("esc") << "us"
                             << "esc" << 53 << quint64(0);
        // Named keys have several letters, so names must be tried before text of the wrong length
        // is refused: "tab" gives 48 while "ab" gives nothing.
        QTest::newRow("tab before the length check") << "us"
                                                     << "tab" << 48 << quint64(0);
        QTest::newRow("empty") << "us"
                               << "" << -1 << quint64(0);
        QTest::newRow("two letters") << "us"
                                     << "ab" << -1 << quint64(0);
        QTest::newRow("! shifted on us") << "us"
                                         << "!" << 18 << quint64(0x20000);
        QTest::newRow("1 plain on us") << "us"
                                       << "1" << 18 << quint64(0);
        // A capital letter stands for its key, not for the typed character, so no shift flag is
        // expected, unlike for "!".
        QTest::newRow("Q without shift") << "us"
                                         << "Q" << 12 << quint64(0);
        QTest::newRow("z on German is the Y key") << "de"
                                                  << "z" << 16 << quint64(0);
        QTest::newRow("y on German is the Z key") << "de"
                                                  << "y" << 6 << quint64(0);
        QTest::newRow("ö on German") << "de"
                                     << "ö" << 41 << quint64(0);
        QTest::newRow("? shifted on German") << "de"
                                             << "?" << 27 << quint64(0x20000);
        // The dead key leaves no entry in the layout's map, so the lookup falls through to the
        // ANSI table and its code 50.
        QTest::newRow("dead key skipped, grave from ANSI") << "de"
                                                           << "`" << 50 << quint64(0);
        QTest::newRow("§ is shifted 3 on German") << "de"
                                                  << "§" << 20 << quint64(0x20000);
        QTest::newRow("no source: z from ANSI") << ""
                                                << "z" << 6 << quint64(0);
        QTest::newRow("no source: é has no key") << ""
                                                 << "é" << -1 << quint64(0);
        // The ANSI fallback knows unshifted characters only, so "!" is lost here although "us"
        // finds it as shifted 18.
        QTest::newRow("no source: ! has no key") << ""
                                                 << "!" << -1 << quint64(0);
        QTest::newRow("no key data: z from ANSI") << "nodata"
                                                  << "z" << 6 << quint64(0);
    }
    void strokes()
    {
        QFETCH(QString, layout);
        QFETCH(QString, name);
        QFETCH(int, code);
        QFETCH(quint64, flags);
        SimKeyboardLayout sim;
        if (layout.isEmpty())
            sim.select(std::nullopt);
        else if (layout == QStringLiteral("nodata"))
            sim.setHasLayoutData(false);
        else
            sim.select(layout);
        LayoutMap map(sim);
        const auto stroke = KeyCodes::stroke(name, map);
        // The sign is tested first because quint16(-1) would become 65535 and pass for a key code.
        if (code < 0)
            QCOMPARE(stroke, std::nullopt);
        else
            QCOMPARE(stroke, std::optional(Stroke{quint16(code), flags}));
    }

    void mapKeepsTheFirstKeyAndDropsWhatCantBeTyped()
    {
        SimKeyboardLayout sim;
        const auto map = LayoutMap::build(sim);
        QCOMPARE(map.value(QStringLiteral("a")),
                 (Stroke{0, 0}));                     // "A" shifted lowercases onto it and is dropped
        QVERIFY(!map.contains(QStringLiteral(" ")));  // no space (not even through the space key)
        QVERIFY(!map.contains(QStringLiteral("\r"))); // no control characters
        // Of the 47 shifted characters the 26 capitals fold onto their lowercase letters, which
        // leaves 47 - 26 = 21 new entries.
        QCOMPARE(map.size(), 47 + 21);                // 47 plain characters and 21 shifted symbols
        // Each of 51 keys is translated twice, plain and shifted, including those that end up
        // without an entry.
        QCOMPARE(sim.translations(), 2 * 51);
    }

    void rebuildsOncePerLayoutChange()
    {
        SimKeyboardLayout sim;
        LayoutMap map(sim);
        QCOMPARE(KeyCodes::stroke(QStringLiteral("z"), map)->keyCode, 6);
        const int afterFirst = sim.translations();
        QCOMPARE(afterFirst, 102);
        QCOMPARE(KeyCodes::stroke(QStringLiteral("y"), map)->keyCode, 16);
        QCOMPARE(sim.translations(), afterFirst); // same layout: no rebuild
        // The same map stays in use while its layout changes, so the next lookup has to notice the
        // switch itself: z moves from 6 to 16 for another 102 translations, and the y lookup after
        // it adds none.
        sim.select(QStringLiteral("de"));
        QCOMPARE(KeyCodes::stroke(QStringLiteral("z"), map)->keyCode, 16);
        QCOMPARE(sim.translations(), afterFirst + 102);
        QCOMPARE(KeyCodes::stroke(QStringLiteral("y"), map)->keyCode, 6);
        QCOMPARE(sim.translations(), afterFirst + 102);
    }

    void names_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("f5") << 96 << "f5";
        QTest::newRow("delete, never backspace") << 51 << "delete";
        QTest::newRow("escape, never esc") << 53 << "escape";
        QTest::newRow("enter") << 76 << "enter";
        QTest::newRow("return") << 36 << "return";
        QTest::newRow("pagedown") << 121 << "pagedown";
        QTest::newRow("a has no name") << 0 << "";
    }
    void names()
    {
        QFETCH(int, code);
        QFETCH(QString, name);
        QCOMPARE(KeyCodes::name(quint16(code)).value_or(QString()), name);
    }

    void tablesHaveTheirSizes()
    {
        QCOMPARE(KeyCodes::named().size(), 29);
        QCOMPARE(KeyCodes::ansiCharacters().size(), 47);
        // Only the existence of a name is checked, since spellings can share a code: "esc" gives
        // 53, but 53 gives "escape".
        for (auto it = KeyCodes::named().cbegin(); it != KeyCodes::named().cend(); ++it)
            QVERIFY2(KeyCodes::name(*it).has_value(), qPrintable(it.key()));
    }
};

QTEST_GUILESS_MAIN(KeyCodesTest)
#include "tst_keycodes.moc"
