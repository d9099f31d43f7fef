#include "base/TextCodecs.h"

#include <QRegularExpression>

namespace TextCodecs {

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUuid(QStringView text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        const QChar c = text[i];
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? c != u'-' : !isxdigit(c.toLatin1()) || c.unicode() > 0x7F)
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

QUuid randomUuid()
{
    return QUuid::createUuid();
}

QString isoDateText(const QDateTime& time)
{
    const qint64 ms = time.toMSecsSinceEpoch();
    const qint64 seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000); // floor
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

std::optional<QDateTime> parseIsoDate(QStringView text)
{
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
    if (m.hasCaptured(7))
        ms += m.capturedView(7).left(3).toString().leftJustified(3, u'0').toInt();
    if (m.capturedView(8) != u"Z") {
        const int hours = field(10);
        const int minutes = field(11);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        const qint64 offset = (hours * 60 + minutes) * 60'000;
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
    if (text.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == u'=')
        ++padding;
    for (qsizetype i = 0; i < text.size() - padding; ++i)
        if (!inAlphabet(text[i], false))
            return std::nullopt;
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    return result.decoded;
}

QString base64UrlText(const QByteArray& bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QByteArray> parseBase64Url(QStringView text)
{
    if (text.size() % 4 == 1)
        return std::nullopt;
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
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace TextCodecs
