/*
 * Checks the two steps from a process to its terminal: reading the device number out of a line in
 * the form of /proc's stat, then turning that number into a path under /dev. Pseudo-terminals are
 * checked by arithmetic alone, another terminal against the machine's real /dev.
 */
#include "base/ControllingTerminal.h"

#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>

class TestControllingTerminal : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void deviceNumberFromStat_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<qlonglong>("expected"); // -1: none
        QTest::newRow("plain") << QByteArray("4242 (claude) S 1 4242 4242 34816 4300 4194304 0") << 34816LL;
        // The name itself holds a closing parenthesis and a blank, so the fields can only be
        // counted from the last parenthesis.
        QTest::newRow("name with blanks and parentheses")
            << QByteArray("4242 (a ) b) S 1 4242 4242 34817 -1 0") << 34817LL;
        // Zero is a number that was read, unlike the -1 rows, where no number is found.
        QTest::newRow("no terminal") << QByteArray("1 (init) S 0 1 1 0 -1 4194560") << 0LL;
        QTest::newRow("cut short") << QByteArray("1 (init) S 0 1") << -1LL;
        QTest::newRow("no name") << QByteArray("garbage") << -1LL;
    }
    void deviceNumberFromStat()
    {
        QFETCH(QByteArray, line);
        QFETCH(qlonglong, expected);
        const auto number = ControllingTerminal::deviceNumberFromStat(line);
        QCOMPARE(number ? qlonglong(*number) : -1LL, expected);
    }

    void pseudoTerminals_data()
    {
        QTest::addColumn<quint64>("device");
        QTest::addColumn<QString>("path");
        // 34816 is 136 * 256 + 0: major 136, minor 0.
        QTest::newRow("pts/0") << quint64(34816) << QStringLiteral("/dev/pts/0");
        QTest::newRow("pts/5") << quint64((136 << 8) | 5) << QStringLiteral("/dev/pts/5");
        // Minors above 255 spill into the high bits; majors past 136 continue the count.
        QTest::newRow("pts/300") << quint64((136 << 8) | (300 & 0xff) | ((300 & 0xfff00) << 12))
                                 << QStringLiteral("/dev/pts/300");
        // Each major adds 256 terminals: (137 - 136) * 256 + 5 = 261.
        QTest::newRow("pts/261 by major 137") << quint64((137 << 8) | 5) << QStringLiteral("/dev/pts/261");
    }
    void pseudoTerminals()
    {
        QFETCH(quint64, device);
        QFETCH(QString, path);
        QCOMPARE(ControllingTerminal::pathForDevice(device), std::optional<QString>(path));
    }

    void noTerminal() { QCOMPARE(ControllingTerminal::pathForDevice(0), std::nullopt); }

    void otherTerminalsFoundUnderDev()
    {
        struct stat st {};
        if (::stat("/dev/tty1", &st) != 0 || !S_ISCHR(st.st_mode))
            QSKIP("No /dev/tty1 here");
        // Packs the number as the stat line does, major above the low eight minor bits: tty1, 4
        // and 1, gives 1025.
        const quint64 device = (quint64(major(st.st_rdev)) << 8) | (minor(st.st_rdev) & 0xff);
        QCOMPARE(ControllingTerminal::pathForDevice(device),
                 std::optional<QString>(QStringLiteral("/dev/tty1")));
    }
};

QTEST_GUILESS_MAIN(TestControllingTerminal)
#include "tst_controllingterminal.moc"
