/*
 * Turns a pairing invite into its URL text and back, and gives its JSON form and hash. url()
 * encodes the invite as wire JSON and appends the base64url of that to a fixed prefix; fromUrl()
 * takes the text apart by hand, picks one query item and undoes the same layers in reverse.
 * toJson() and fromJson() share the key constants, so both directions agree on the names.
 * fromUrl() answers malformed input with nullopt, while fromJson() reports a bad port through
 * JsonReader::fail.
 */
#include "protocol/PairingInvite.h"

#include "base/JsonObjectBuilder.h"
#include "base/JsonReader.h"
#include "base/TextCodecs.h"
#include "protocol/ProtocolHash.h"
#include "protocol/WireCoding.h"

#include <QCryptographicHash>
#include <QUrl>

namespace {

const QString kProtocolVersion = QStringLiteral("protocolVersion");
const QString kMacID = QStringLiteral("macID");
const QString kMacName = QStringLiteral("macName");
const QString kServiceName = QStringLiteral("serviceName");
const QString kHost = QStringLiteral("host");
const QString kAddresses = QStringLiteral("addresses");
const QString kPort = QStringLiteral("port");
const QString kToken = QStringLiteral("token");
const QString kCertSHA256 = QStringLiteral("certSHA256");
const QString kExpiresAtMillis = QStringLiteral("expiresAtMillis");
const QString kPlatform = QStringLiteral("platform");

constexpr qint64 maxPort = 65535;

// Built from the constants that fromUrl() compares with, so the written and the accepted form
// change together.
QString urlPrefix()
{
    return QLatin1StringView(PairingInvite::scheme) + QStringLiteral("://") +
           QLatin1StringView(PairingInvite::urlHost) + u'?' + QLatin1StringView(PairingInvite::queryItem) +
           u'=';
}

// The value of the first query item with exactly this name; nullopt when there is none or it has no "=".
std::optional<QString> queryValue(QStringView query, QLatin1StringView name)
{
    for (QStringView item : query.tokenize(u'&')) {
        // Only the first "=" splits the item: "d=a=b" has the value "a=b".
        const qsizetype equals = item.indexOf(u'=');
        const QStringView itemName = equals < 0 ? item : item.left(equals);
        // The name is decoded before it is compared, so "%64=x" counts as an item named "d".
        if (QUrl::fromPercentEncoding(itemName.toUtf8()) != name)
            continue;
        // A matching name without "=" ends the search: "d&d=x" gives nullopt, not "x".
        if (equals < 0)
            return std::nullopt;
        // Only percent escapes are decoded; a "+" stays a "+" and does not become a space.
        return QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8());
    }
    return std::nullopt;
}

} // namespace

PairingInvite PairingInvite::make(qint64 protocolVersion, QString macID, QString macName, QString serviceName,
                                  QString host, QStringList addresses, quint16 port, QString token,
                                  QString certSHA256, const QDateTime& expiresAt,
                                  std::optional<HostPlatform> platform)
{
    // Filled by position in the order the fields are declared. Most neighbours are strings, so two
    // swapped lines would still compile and put the values in the wrong fields.
    return PairingInvite{protocolVersion,
                         std::move(macID),
                         std::move(macName),
                         std::move(serviceName),
                         std::move(host),
                         std::move(addresses),
                         port,
                         std::move(token),
                         std::move(certSHA256),
                         expiresAt.toMSecsSinceEpoch(),
                         platform};
}

std::optional<QString> PairingInvite::url() const
{
    auto json = WireCoding::encoder().encode(*this);
    if (!json)
        return std::nullopt;
    return urlPrefix() + base64URLEncoded(*json);
}

std::optional<PairingInvite> PairingInvite::fromUrl(QStringView text)
{
    // Read by hand rather than through QUrl, which lower-cases scheme and host: both must match with case.
    const qsizetype colon = text.indexOf(u':');
    // Covers both a text without a colon (-1) and one that starts with it (0), where the scheme
    // would be empty.
    if (colon <= 0 || text.left(colon) != QLatin1StringView(scheme))
        return std::nullopt;
    QStringView rest = text.mid(colon + 1);
    if (!rest.startsWith(u"//"))
        return std::nullopt;
    rest = rest.mid(2);
    const qsizetype fragment = rest.indexOf(u'#');
    if (fragment >= 0)
        rest = rest.left(fragment);

    // The authority runs to the first "/" or "?", or to the end of the text when neither occurs.
    qsizetype authorityEnd = 0;
    while (authorityEnd < rest.size() && rest[authorityEnd] != u'/' && rest[authorityEnd] != u'?')
        ++authorityEnd;
    QStringView authority = rest.left(authorityEnd);
    // User info and port are dropped, not refused: "a:b@pair:80" comes down to "pair". User info
    // has to go first; in "a:b@pair" the last colon belongs to it, and cutting there would leave
    // "a".
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0)
        authority = authority.mid(at + 1);
    if (const qsizetype portColon = authority.lastIndexOf(u':'); portColon >= 0)
        authority = authority.left(portColon);
    if (authority != QLatin1StringView(urlHost))
        return std::nullopt;

    // Searched from the start of rest, so a path between host and query is skipped: "pair/x?d=y"
    // reads like "pair?d=y".
    const qsizetype question = rest.indexOf(u'?');
    if (question < 0)
        return std::nullopt;
    const auto value = queryValue(rest.mid(question + 1), QLatin1StringView(queryItem));
    if (!value)
        return std::nullopt;
    const auto json = base64URLDecoded(*value);
    if (!json)
        return std::nullopt;
    // optional() drops the reason for a decoding failure; callers learn only that there is no
    // invite.
    return WireCoding::decoder().decode<PairingInvite>(*json).optional();
}

QString PairingInvite::base64URLEncoded(const QByteArray& bytes)
{
    return TextCodecs::base64UrlText(bytes);
}

std::optional<QByteArray> PairingInvite::base64URLDecoded(QStringView text)
{
    return TextCodecs::parseBase64Url(text);
}

QString PairingInvite::fingerprint(const QByteArray& certificateDER)
{
    return QString::fromLatin1(QCryptographicHash::hash(certificateDER, QCryptographicHash::Sha256).toHex());
}

JSONValue PairingInvite::toJson() const
{
    return JsonObjectBuilder()
        .add(kProtocolVersion, protocolVersion)
        .add(kMacID, macID)
        .add(kMacName, macName)
        .add(kServiceName, serviceName)
        .add(kHost, host)
        .add(kAddresses, addresses)
        .add(kPort, qint64(port))
        .add(kToken, token)
        .add(kCertSHA256, certSHA256)
        .add(kExpiresAtMillis, expiresAtMillis)
        .add(kPlatform, platform);
}

PairingInvite PairingInvite::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader r(value, path);
    // Read at full width so that the range check sees the real number. Narrowed first, 65616 would
    // wrap to port 80 and be accepted. Zero passes the check.
    const qint64 port = r.int64(kPort);
    if (port < 0 || port > maxPort)
        JsonReader::fail(DecodeError::Kind::DataCorrupted, r.pathOf(kPort),
                         QStringLiteral("Number %1 does not fit in a port.").arg(port));
    // Positional again: this order must follow the struct's declaration, as in make().
    return PairingInvite{r.int64(kProtocolVersion),
                         r.string(kMacID),
                         r.string(kMacName),
                         r.string(kServiceName),
                         r.string(kHost),
                         r.strings(kAddresses),
                         quint16(port),
                         r.string(kToken),
                         r.string(kCertSHA256),
                         r.int64(kExpiresAtMillis),
                         r.optionalEnumeration<HostPlatform>(kPlatform)};
}

// Covers the same fields as operator==, so equal invites hash alike, as QHash requires. A new
// field belongs in make(), toJson(), fromJson() and here.
size_t qHash(const PairingInvite& invite, size_t seed)
{
    seed = qHashMulti(seed, invite.protocolVersion, invite.macID, invite.macName, invite.serviceName,
                      invite.host, invite.addresses.size());
    // Each address is mixed into the seed left by the one before, so the order of the list counts,
    // as it does for equality.
    for (const QString& address : invite.addresses)
        seed = qHashMulti(seed, address);
    seed = qHashMulti(seed, invite.port, invite.token, invite.certSHA256, invite.expiresAtMillis);
    return qHashOptional(invite.platform, seed);
}
