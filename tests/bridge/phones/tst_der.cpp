/*
 * Checks the DER encoders byte for byte. The table rows call the encoders while the table is being
 * built and put the bytes expected beside the result, and a single test body compares the two
 * columns. Long elements are cut down to their tag and length before they are compared.
 */
#include "bridge/phones/Der.h"

#include <QTest>

class TestDer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void encodings_data()
    {
        QTest::addColumn<QByteArray>("encoded");
        QTest::addColumn<QByteArray>("expected");
        // 127 (0x7f) is the largest length that fits in the length byte itself. From 128 on, that
        // byte is 0x80 plus the number of length bytes after it, so 128 becomes 81 80 and 256
        // becomes 82 01 00.
        QTest::newRow("short length")
            << DER::element(0x04, QByteArray(127, 'x')).left(2) << QByteArray("\x04\x7f");
        QTest::newRow("one length byte")
            << DER::element(0x04, QByteArray(128, 'x')).left(3) << QByteArray("\x04\x81\x80");
        // The size is given because the expected bytes contain a zero, where a plain literal would
        // end.
        QTest::newRow("two length bytes")
            << DER::element(0x04, QByteArray(256, 'x')).left(4) << QByteArray("\x04\x82\x01\x00", 4);
        // The first two arcs share one byte, 40 * 1 + 2 = 0x2a. Larger arcs are split into groups
        // of seven bits: 840 = 6 * 128 + 72 gives 86 48.
        QTest::newRow("ecdsa-with-SHA256") << DER::objectIdentifier({1, 2, 840, 10045, 4, 3, 2})
                                           << QByteArray::fromHex("06082a8648ce3d040302");
        QTest::newRow("commonName") << DER::objectIdentifier({2, 5, 4, 3})
                                    << QByteArray::fromHex("0603550403");
        QTest::newRow("integer") << DER::integer(QByteArray::fromHex("02")) << QByteArray::fromHex("020102");
        // With its top bit set, 0x80 would read as negative, so a zero byte goes in front and the
        // length grows to 3.
        QTest::newRow("integer, top bit")
            << DER::integer(QByteArray::fromHex("8001")) << QByteArray::fromHex("0203008001");
        QTest::newRow("integer, leading zero kept")
            << DER::integer(QByteArray::fromHex("0001")) << QByteArray::fromHex("02020001");
        QTest::newRow("bit string") << DER::bitString(QByteArray::fromHex("04ab"))
                                    << QByteArray::fromHex("030300"
                                                           "04ab");
        QTest::newRow("utf8") << DER::utf8String(QStringLiteral("é")) << QByteArray::fromHex("0c02c3a9");
        QTest::newRow("set of sequence")
            << DER::constructed(DER::setTag, {DER::constructed(DER::sequenceTag, {})})
            << QByteArray::fromHex("31023000");
        // The literal is split after \x0d because the digits of the year would otherwise be read
        // as part of the hex escape.
        QTest::newRow("UTCTime") << DER::utcTime(QDateTime(QDate(2025, 3, 1), QTime(9, 30, 5), Qt::UTC))
                                 << QByteArray("\x17\x0d"
                                               "250301093005Z");
        QTest::newRow("UTCTime, last year")
            << DER::utcTime(QDateTime(QDate(2049, 12, 31), QTime(23, 59), Qt::UTC))
            << QByteArray("\x17\x0d"
                          "491231235900Z");
        // A two-digit year would read 2050 as 1950.
        QTest::newRow("GeneralizedTime from 2050")
            << DER::utcTime(QDateTime(QDate(2050, 1, 1), QTime(0, 0), Qt::UTC))
            << QByteArray("\x18\x0f"
                          "20500101000000Z");
    }

    void encodings()
    {
        QFETCH(QByteArray, encoded);
        QFETCH(QByteArray, expected);
        QCOMPARE(encoded.toHex(), expected.toHex());
    }
};

QTEST_GUILESS_MAIN(TestDer)
#include "tst_der.moc"
