/*
 * Checks the two lookups against each other: evdevCode from a Mac key code to a key position, and
 * macKeyCode back. Hand-picked pairs pin real values, because two tables wrong in the same way
 * would still agree in a round trip. A sweep over the codes then covers the entries the pairs
 * leave out.
 */
#include "platform/MacKeys.h"

#include <QtTest>

// The fixed table between Mac key codes and key positions.
class MacKeysTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void positions_data()
    {
        QTest::addColumn<int>("mac");
        QTest::addColumn<int>("evdev");
        // Zero is a real Mac key code, so a lookup can't use 0 to mean "no key"; hence the
        // optionals.
        QTest::newRow("a") << 0 << 30;
        QTest::newRow("z") << 6 << 44;
        QTest::newRow("y") << 16 << 21;
        QTest::newRow("k") << 40 << 37;
        QTest::newRow("1") << 18 << 2;
        QTest::newRow("backslash") << 42 << 43;
        QTest::newRow("grave") << 50 << 41;
        QTest::newRow("ISO key") << 10 << 86;
        QTest::newRow("return") << 36 << 28;
        QTest::newRow("keypad enter") << 76 << 96;
        QTest::newRow("backspace") << 51 << 14;
        QTest::newRow("forward delete") << 117 << 111;
        QTest::newRow("escape") << 53 << 1;
        QTest::newRow("f1") << 122 << 59;
        QTest::newRow("f5") << 96 << 63;
        QTest::newRow("f12") << 111 << 88;
        QTest::newRow("left") << 123 << 105;
        QTest::newRow("up") << 126 << 103;
        QTest::newRow("page down") << 121 << 109;
        QTest::newRow("command") << 55 << 125;
        QTest::newRow("control") << 59 << 29;
    }
    void positions()
    {
        QFETCH(int, mac);
        QFETCH(int, evdev);
        QCOMPARE(MacKeys::evdevCode(quint16(mac)), std::optional<quint16>(quint16(evdev)));
        QCOMPARE(MacKeys::macKeyCode(quint16(evdev)), std::optional<quint16>(quint16(mac)));
    }

    void everyCodeRoundTripsAndGapsStayEmpty()
    {
        int mapped = 0;
        for (int mac = 0; mac < 128; ++mac)
            if (auto evdev = MacKeys::evdevCode(quint16(mac))) {
                ++mapped;
                // Also proves that no two Mac codes share a position, since macKeyCode could
                // return only one of them.
                QCOMPARE(MacKeys::macKeyCode(*evdev), std::optional<quint16>(quint16(mac)));
            }
        // The loop skips unmapped codes silently, so only this count notices an entry that was
        // lost or added.
        QCOMPARE(mapped, 85);
        QCOMPARE(MacKeys::evdevCode(52), std::nullopt); // no key at 52
        QCOMPARE(MacKeys::evdevCode(63), std::nullopt); // the Fn key has no position
        QCOMPARE(MacKeys::macKeyCode(999), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(MacKeysTest)
#include "tst_mackeys.moc"
