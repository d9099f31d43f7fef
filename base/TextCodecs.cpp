/*
 * Turns identifiers, times and bytes into text and back, pairing each writer with a reader that
 * checks the shape and answers nullopt for what it refuses. Nothing changes between calls: the
 * only data kept are a compiled expression and a lookup table. Times pass through milliseconds
 * since the epoch in UTC, with a quick path for the usual form and the expression for the rest.
 * The byte readers check every character, so a foreign one is refused rather than skipped.
 */
#include "base/TextCodecs.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace TextCodecs {

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUuid(QStringView text)
{
    // Checked first, as the loop below reads 36 positions without looking at the size.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        const QChar c = text[i];
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? c != u'-' : !isxdigit(c.toLatin1()) || c.unicode() > 0x7F)
            return std::nullopt;
    }
    // fromString also takes forms such as braces and answers a null identifier for bad text, so
    // the shape is settled before it is called.
    return QUuid::fromString(text);
}

QUuid randomUuid()
{
    return QUuid::createUuid();
}

namespace {

// Two ASCII digits at `at`, or -1.
int twoDigits(QStringView text, qsizetype at)
{
    // Reads two characters unchecked: the caller must know that at + 1 is inside the text.
    const char16_t tens = text[at].unicode();
    const char16_t ones = text[at + 1].unicode();
    if (tens < u'0' || tens > u'9' || ones < u'0' || ones > u'9')
        return -1;
    return (tens - u'0') * 10 + (ones - u'0');
}

// Fills from the right, so a short value gets leading zeros: 7 with count 2 gives "07". Digits
// beyond count would be lost, hence the year check before the call.
void putDigits(char16_t* out, int value, int count)
{
    for (int i = count - 1; i >= 0; --i, value /= 10)
        out[i] = char16_t(u'0' + value % 10);
}

} // namespace

QString isoDateText(const QDateTime& time)
{
    const qint64 ms = time.toMSecsSinceEpoch();
    // Plain division rounds towards zero and would move times before 1970 forward: -1 ms must give
    // second -1 (23:59:59), not 0. Here (1 + 999) / 1000 is 1, negated to -1, while -1000 ms also
    // stays at -1.
    const qint64 seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000); // floor
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    const QDate date = utc.date();
    if (date.year() < 1 || date.year() > 9999)
        return utc.toString(Qt::ISODate); // as the library writes a year it cannot (the empty text)
    // Every message and audit line carries one: written by hand rather than through a format string.
    const QTime clock = utc.time();
    // The text starts with undefined content, so the writes below must cover all 20 positions,
    // separators included.
    QString text(20, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    putDigits(out, date.year(), 4);
    out[4] = u'-';
    putDigits(out + 5, date.month(), 2);
    out[7] = u'-';
    putDigits(out + 8, date.day(), 2);
    out[10] = u'T';
    putDigits(out + 11, clock.hour(), 2);
    out[13] = u':';
    putDigits(out + 14, clock.minute(), 2);
    out[16] = u':';
    putDigits(out + 17, clock.second(), 2);
    out[19] = u'Z';
    return text;
}

std::optional<QDateTime> parseIsoDate(QStringView text)
{
    // The form this side writes, "2027-01-03T07:14:02Z", read without the expression.
    if (text.size() == 20 && text[4] == u'-' && text[7] == u'-' && text[10] == u'T' && text[13] == u':' &&
        text[16] == u':' && text[19] == u'Z') {
        // The year is read in two halves: "2027" gives 20 and 27, then 20 * 100 + 27.
        const int century = twoDigits(text, 0);
        const int year = twoDigits(text, 2);
        const int fields[] = {twoDigits(text, 5), twoDigits(text, 8), twoDigits(text, 11),
                              twoDigits(text, 14), twoDigits(text, 17)};
        // When a digit is missing, control falls through to the expression, which refuses the text
        // as well.
        if (century >= 0 && year >= 0 &&
            std::all_of(std::begin(fields), std::end(fields), [](int f) { return f >= 0; })) {
            const QDate date(century * 100 + year, fields[0], fields[1]);
            const QTime clock(fields[2], fields[3], fields[4]);
            // Digits alone don't make a date: 30 February, year 0000 and second 60 end here.
            if (!date.isValid() || !clock.isValid())
                return std::nullopt;
            return QDateTime::fromMSecsSinceEpoch(QDateTime(date, clock, Qt::UTC).toMSecsSinceEpoch(),
                                                  Qt::UTC);
        }
    }
    // Built once, on first need. It ends in \z because $ would also match before a final line
    // feed.
    static const QRegularExpression shape(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d{1,9}))?(Z|([+-])("
                       "\\d{2}):(\\d{2}))\\z"));
    const auto m = shape.match(text.toString());
    if (!m.hasMatch())
        return std::nullopt;
    auto field = [&](int n) { return m.capturedView(n).toInt(); };
    const QDate date(field(1), field(2), field(3));
    const QTime clock(field(4), field(5), field(6));
    if (!date.isValid() || !clock.isValid())
        return std::nullopt;
    qint64 ms = QDateTime(date, clock, Qt::UTC).toMSecsSinceEpoch();
    // Only milliseconds are kept, cut and not rounded: ".5" is padded to 500, ".123456789" becomes
    // 123.
    if (m.hasCaptured(7))
        ms += m.capturedView(7).left(3).toString().leftJustified(3, u'0').toInt();
    if (m.capturedView(8) != u"Z") {
        const int hours = field(10);
        const int minutes = field(11);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        const qint64 offset = (hours * 60 + minutes) * 60'000;
        // A clock ahead of UTC shows a later time, so a plus offset is subtracted: 09:30+02:00 is
        // 07:30Z.
        ms += m.capturedView(9) == u"+" ? -offset : offset;
    }
    // Only a time that isoDateText can write back: an offset can carry 0001-01-01 or 9999-12-31 past the
    // four-digit years, and such a time would be written as the empty text.
    QDateTime time = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    const int year = time.date().year();
    if (year < 1 || year > 9999)
        return std::nullopt;
    return time;
}

QString base64Text(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

namespace {

bool inAlphabet(QChar c, bool url)
{
    const char16_t u = c.unicode();
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
        return true;
    return url ? (u == '-' || u == '_') : (u == '+' || u == '/');
}

} // namespace

std::optional<QByteArray> parseBase64(QStringView text)
{
    // The empty text passes and gives empty bytes, not nullopt.
    if (text.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    // At most two are taken as padding; a third "=", or one further inside, stays among the
    // characters and fails the table lookup.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == u'=')
        ++padding;
    // One pass from the text to the bytes: every character is checked as it is decoded, four at a time.
    static constexpr auto values = [] {
        // Maps a character code to its six-bit value, with -1 for codes outside the alphabet. It
        // has 128 entries, so larger codes must be caught before indexing.
        std::array<qint8, 128> table{};
        table.fill(-1);
        const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            table[std::size_t(alphabet[i])] = qint8(i);
        return table;
    }();
    const qsizetype characters = text.size() - padding;
    // Exact size, as each character carries six bits: "QQ==" has 2 characters, so 12 / 8 is 1
    // byte. The loops below write just that many.
    QByteArray bytes(characters * 6 / 8, Qt::Uninitialized);
    char* out = bytes.data();
    const char16_t* in = text.utf16();
    // The value of a character, or -1 for one outside the alphabet; ORing four of them shows any bad one.
    const auto value = [](char16_t c) { return c < 128 ? qint32(values[c]) : qint32(-1); };
    qsizetype i = 0;
    for (; i + 4 <= characters; i += 4) {
        const qint32 a = value(in[i]), b = value(in[i + 1]), c = value(in[i + 2]), d = value(in[i + 3]);
        // -1 has the sign bit set, so one bad character makes the whole OR negative.
        if ((a | b | c | d) < 0)
            return std::nullopt;
        const quint32 group = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6 | quint32(d);
        *out++ = char(group >> 16);
        *out++ = char(group >> 8);
        *out++ = char(group);
    }
    // The last group, shortened by its padding.
    quint32 bits = 0;
    // Counts the bits not yet written. For "QQ==", Q is 16: after two characters bits is 16 * 64 +
    // 16 = 1040 and held is 12, so 1040 >> 4 writes 65, "A". The 4 bits left over are not written.
    int held = 0;
    for (; i < characters; ++i) {
        const qint32 v = value(in[i]);
        if (v < 0)
            return std::nullopt;
        bits = (bits << 6) | quint32(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            *out++ = char((bits >> held) & 0xFF);
        }
    }
    return bytes;
}

QString base64UrlText(const QByteArray& bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QByteArray> parseBase64Url(QStringView text)
{
    // One character over a multiple of four holds six bits, too few for a byte.
    if (text.size() % 4 == 1)
        return std::nullopt;
    // Refuses "=" too, which the decoder would accept, and keeps non-Latin text away from the
    // toLatin1 conversion below.
    for (QChar c : text)
        if (!inAlphabet(c, true))
            return std::nullopt;
    auto result = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    return result.decoded;
}

bool constantTimeEquals(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    // Gathers every differing bit and is looked at only after the loop, so the time taken doesn't
    // show where the first difference lies.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace TextCodecs
