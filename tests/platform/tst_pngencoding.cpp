// The PNG the application icons go to phones as: what Qt's own reader reads back is the image written.
#include "platform/PngEncoding.h"

#include <QImage>
#include <QTest>

namespace {

// Every pixel different from its neighbours, so that each row filter has something to do.
RgbaImage pattern(int width, int height, bool opaque)
{
    // The bytes may start uninitialized because the loops below write all four of every pixel.
    // Widening to qsizetype first keeps the product from overflowing int.
    RgbaImage image{width, height, QByteArray(qsizetype(width) * height * 4, Qt::Uninitialized)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            char* pixel = image.pixels.data() + (qsizetype(y) * width + x) * 4;
            // The cast keeps the low byte, so values wrap: x = 40, y = 0 gives 280, stored as 24.
            pixel[0] = char(x * 7 + y);
            pixel[1] = char(y * 13);
            pixel[2] = char((x ^ y) * 3);
            // Without opaque, alpha is 0 along the first row and column while the colours there
            // mostly aren't: pixel (10, 0) is 70, 0, 30, 0. An encoder that dropped the colour
            // under transparent pixels would fail.
            pixel[3] = opaque ? char(0xff) : char(x * y);
        }
    return image;
}

} // namespace

class PngEncodingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsBackAsWritten_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("opaque");
        QTest::newRow("an icon with alpha") << 256 << 256 << false;
        QTest::newRow("opaque") << 64 << 64 << true;
        QTest::newRow("one pixel") << 1 << 1 << false;
        // Width and height differ, so swapping them shows up in the size check.
        QTest::newRow("odd sizes") << 3 << 17 << false;
    }
    void readsBackAsWritten()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, opaque);
        const RgbaImage image = pattern(width, height, opaque);
        QImage read;
        QVERIFY(read.loadFromData(PngEncoding::encode(image), "PNG"));
        // The reader picks its own format, for example one without alpha; converting gives the
        // byte order of RgbaImage, so rows can be compared directly.
        read = read.convertToFormat(QImage::Format_RGBA8888);
        QCOMPARE(read.size(), QSize(width, height));
        for (int y = 0; y < height; ++y)
            QVERIFY2(std::memcmp(read.constScanLine(y), image.pixels.constData() + qsizetype(y) * width * 4,
                                 size_t(width) * 4) == 0,
                     qPrintable(QStringLiteral("row %1").arg(y)));
    }

    void pixelsThatDontMatchTheSizeGiveNothing_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<qsizetype>("bytes");
        // 4 × 4 pixels need 64 bytes; this row and the next miss that by one on either side.
        QTest::newRow("too few") << 4 << 4 << qsizetype(63);
        QTest::newRow("too many") << 4 << 4 << qsizetype(65);
        // 0 × 4 × 4 is 0, which matches the byte count, so comparing lengths alone would let this
        // through.
        QTest::newRow("no width") << 0 << 4 << qsizetype(0);
        // The signs cancel: -4 × -4 × 4 is 64, exactly the bytes given, so only a check of the
        // sides themselves refuses it.
        QTest::newRow("negative") << -4 << -4 << qsizetype(64);
    }
    void pixelsThatDontMatchTheSizeGiveNothing()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(qsizetype, bytes);
        QCOMPARE(PngEncoding::encode(RgbaImage{width, height, QByteArray(bytes, '\0')}), QByteArray());
    }
};

QTEST_GUILESS_MAIN(PngEncodingTest)
#include "tst_pngencoding.moc"
