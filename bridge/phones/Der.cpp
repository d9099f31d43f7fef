/*
 * Encodes values as DER bytes from the inside out: a caller builds the inner elements first and
 * passes them to constructed, which wraps them. The typed functions shape their content and hand
 * it to element, which puts the tag and length in front. Nothing is shared between calls, so they
 * can run in any order.
 */
#include "bridge/phones/Der.h"

namespace DER {

namespace {

constexpr char integerTag = 0x02;
constexpr char bitStringTag = 0x03;
constexpr char objectIdentifierTag = 0x06;
constexpr char utf8StringTag = 0x0C;
constexpr char utcTimeTag = 0x17;
constexpr char generalizedTimeTag = 0x18;
constexpr qint64 maxLength = 0xFFFFFFFFLL;

// Below 128 the length is its own single byte. From there on, the first byte is 0x80 plus the
// count of length bytes, which follow high byte first: 300 gives 82 01 2C.
QByteArray lengthBytes(qint64 length)
{
    Q_ASSERT(length >= 0 && length <= maxLength);
    if (length < 0x80)
        return QByteArray(1, char(length));
    QByteArray digits;
    for (qint64 rest = length; rest > 0; rest >>= 8)
        digits.prepend(char(rest & 0xFF));
    return char(0x80 | digits.size()) + digits;
}

// Seven bits per byte, highest group first, the top bit set on all but the last: 840 becomes 86
// 48. An arc of 0 still yields one byte.
void appendBase128(QByteArray& out, quint32 arc)
{
    QByteArray groups(1, char(arc & 0x7F));
    for (arc >>= 7; arc > 0; arc >>= 7)
        groups.prepend(char(0x80 | (arc & 0x7F)));
    out += groups;
}

} // namespace

QByteArray element(char tag, const QByteArray& content)
{
    return tag + lengthBytes(content.size()) + content;
}

QByteArray constructed(char tag, std::initializer_list<QByteArray> parts)
{
    QByteArray content;
    for (const QByteArray& part : parts)
        content += part;
    return element(tag, content);
}

QByteArray objectIdentifier(std::initializer_list<quint32> arcs)
{
    Q_ASSERT(arcs.size() >= 2);
    auto arc = arcs.begin();
    // The first two arcs share one byte: 1.2 gives 42, or 2A.
    const quint32 first = 40 * arc[0] + arc[1];
    Q_ASSERT(first <= 255);
    QByteArray content(1, char(first));
    for (arc += 2; arc != arcs.end(); ++arc)
        appendBase128(content, *arc);
    return element(objectIdentifierTag, content);
}

QByteArray utf8String(const QString& text)
{
    return element(utf8StringTag, text.toUtf8());
}

QByteArray utcTime(const QDateTime& time)
{
    const QDateTime utc = time.toUTC();
    const int year = utc.date().year();
    if (year >= 1950 && year < 2050)
        return element(utcTimeTag, utc.toString(QStringLiteral("yyMMddHHmmss'Z'")).toLatin1());
    return element(generalizedTimeTag, utc.toString(QStringLiteral("yyyyMMddHHmmss'Z'")).toLatin1());
}

QByteArray integer(const QByteArray& bigEndian)
{
    // With its top bit set, the number would be read as negative.
    if (!bigEndian.isEmpty() && (quint8(bigEndian[0]) & 0x80))
        return element(integerTag, '\0' + bigEndian);
    return element(integerTag, bigEndian);
}

QByteArray bitString(const QByteArray& bytes)
{
    return element(bitStringTag, '\0' + bytes);
}

} // namespace DER
