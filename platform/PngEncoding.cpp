/*
 * Builds a PNG in memory: each row is filtered five ways and the best candidate kept, the joined
 * rows are compressed as one zlib stream, and the result is wrapped in chunks. Predictions come
 * from the image's original bytes, not from filtered ones, because a decoder has already restored
 * the left and upper neighbours when it reaches a byte. An empty array reports failure.
 */
#include "platform/PngEncoding.h"

#include <QtEndian>

#include <cstdlib>
#include <zlib.h>

namespace {

constexpr int bytesPerPixel = 4;
constexpr char signature[] = "\x89PNG\r\n\x1a\n";

// The values are the filter type bytes that PNG puts in front of each row, so they can't be
// renumbered.
enum Filter : char { none = 0, sub = 1, up = 2, average = 3, paeth = 4 };

void appendChunk(QByteArray& out, const char (&type)[5], const QByteArray& data)
{
    char length[4];
    qToBigEndian(quint32(data.size()), length);
    out.append(length, 4);
    // An offset rather than a pointer, since the appends below may move the buffer. The checksum
    // starts here: it covers type and data but not the length.
    const qsizetype typeAt = out.size();
    out.append(type, 4);
    out.append(data);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out.constData() + typeAt), uInt(4 + data.size()));
    char crcBytes[4];
    qToBigEndian(quint32(crc), crcBytes);
    out.append(crcBytes, 4);
}

uchar paethPredictor(int left, int above, int aboveLeft)
{
    const int estimate = left + above - aboveLeft;
    const int toLeft = std::abs(estimate - left);
    const int toAbove = std::abs(estimate - above);
    const int toAboveLeft = std::abs(estimate - aboveLeft);
    // Ties go to left, then above, then above left, the order a decoder uses too. With 10, 20 and
    // 15 the estimate is 15 and the distances are 5, 5 and 0, so above left wins.
    if (toLeft <= toAbove && toLeft <= toAboveLeft)
        return uchar(left);
    return uchar(toAbove <= toAboveLeft ? above : aboveLeft);
}

// One row filtered with `filter` against the row above (zeros above the first row), filter byte first.
QByteArray filtered(Filter filter, const uchar* row, const uchar* above, qsizetype length)
{
    QByteArray out(length + 1, Qt::Uninitialized);
    out[0] = filter;
    for (qsizetype i = 0; i < length; ++i) {
        // The neighbour is the same channel of the previous pixel, four bytes back; the first
        // pixel has none and uses 0.
        const int left = i >= bytesPerPixel ? row[i - bytesPerPixel] : 0;
        const int up = above ? above[i] : 0;
        const int aboveLeft = above && i >= bytesPerPixel ? above[i - bytesPerPixel] : 0;
        int predicted = 0;
        switch (filter) {
        case Filter::none:
            break;
        case Filter::sub:
            predicted = left;
            break;
        case Filter::up:
            predicted = up;
            break;
        case Filter::average:
            predicted = (left + up) / 2;
            break;
        case Filter::paeth:
            predicted = paethPredictor(left, up, aboveLeft);
            break;
        }
        // The difference wraps modulo 256: 5 - 10 is stored as 251, and the decoder's addition
        // wraps back to 5.
        out[i + 1] = char(uchar(row[i] - predicted));
    }
    return out;
}

// The usual choice: the filter whose output, read as signed bytes, sums smallest.
QByteArray bestFiltered(const uchar* row, const uchar* above, qsizetype length)
{
    QByteArray best;
    long bestSum = 0;
    for (const Filter filter : {Filter::none, Filter::sub, Filter::up, Filter::average, Filter::paeth}) {
        QByteArray candidate = filtered(filter, row, above, length);
        long sum = 0;
        // Starts after the filter byte. Read as signed, 251 is -5 and adds 5, so small differences
        // in either direction count as small.
        for (qsizetype i = 1; i < candidate.size(); ++i)
            sum += std::abs(int(qint8(candidate[i])));
        // The strict comparison keeps the earlier filter on a tie.
        if (best.isEmpty() || sum < bestSum) {
            best = std::move(candidate);
            bestSum = sum;
        }
    }
    return best;
}

} // namespace

namespace PngEncoding {

QByteArray encode(const RgbaImage& image)
{
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != qsizetype(image.width) * image.height * bytesPerPixel)
        return {};
    const qsizetype stride = qsizetype(image.width) * bytesPerPixel;
    const auto* pixels = reinterpret_cast<const uchar*>(image.pixels.constData());
    QByteArray rows;
    rows.reserve((stride + 1) * image.height);
    for (int y = 0; y < image.height; ++y)
        rows.append(bestFiltered(pixels + y * stride, y > 0 ? pixels + (y - 1) * stride : nullptr, stride));

    uLongf packedSize = compressBound(uLong(rows.size()));
    QByteArray packed(qsizetype(packedSize), Qt::Uninitialized);
    // packedSize goes in as the buffer's capacity and comes back as the number of bytes written,
    // hence the truncation below.
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(rows.constData()), uLong(rows.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
        return {};
    packed.truncate(qsizetype(packedSize));

    QByteArray header(13, '\0');
    qToBigEndian(quint32(image.width), header.data());
    qToBigEndian(quint32(image.height), header.data() + 4);
    header[8] = 8; // bits per sample
    header[9] = 6; // red, green, blue and alpha
    // compression, filtering and interlacing: the only methods there are, no interlacing

    QByteArray out(signature, sizeof signature - 1);
    appendChunk(out, "IHDR", header);
    appendChunk(out, "IDAT", packed);
    appendChunk(out, "IEND", {});
    return out;
}

} // namespace PngEncoding
