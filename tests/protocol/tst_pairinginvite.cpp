/*
 * Checks that a pairing invite survives the trip from struct to link and back, and that malformed
 * links give no invite. One sample invite feeds the tests: its known link, computed independently,
 * pins the exact text in both directions, while the round trips vary single fields of it. For the
 * refusal rows, helpers turn the invite into JSON, alter one key and encode the result again, so a
 * row differs from a readable link in one respect. The last tests cover the building blocks on
 * their own: unpadded base64url, the certificate fingerprint and the expiry conversion.
 */
#include "base/JsonReader.h"
#include "protocol/PairingInvite.h"
#include "protocol/ProtocolVersion.h"
#include "protocol/WireCoding.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

// Passing std::nullopt builds an invite without a platform, while calling it with no argument
// gives macos. Fields are filled by position, so their order here must follow the declaration of
// PairingInvite.
PairingInvite studioInvite(std::optional<HostPlatform> platform = HostPlatform::macos)
{
    // The token is the base64url text of the 24 bytes 0 to 23, the same text that base64url()
    // checks. The known link was computed from exactly these values, so changing one here means
    // computing studioUrl anew.
    return PairingInvite{ProtocolVersion::current,
                         QStringLiteral("7D3F0C1E-2B4A-4C5D-8E9F-0A1B2C3D4E5F"),
                         QStringLiteral("Studio"),
                         QStringLiteral("Studio"),
                         QStringLiteral("studio.local"),
                         {QStringLiteral("192.168.1.20")},
                         49152,
                         QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYX"),
                         PairingInvite::fingerprint("abc"),
                         1740821700000,
                         platform};
}

// Computed outside the project from the invite above.
const QString studioUrl = QStringLiteral("pallisor://pair?d="
                                         "eyJhZGRyZXNzZXMiOlsiMTkyLjE2OC4xLjIwIl0sImNlcnRTSEEyNTYiOiJiYTc4MTZ"
                                         "iZjhmMDFjZmVhNDE0MTQwZGU1ZGFlMjIyM2IwMDM2MWEzOTYx"
                                         "NzdhOWNiNDEwZmY2MWYyMDAxNWFkIiwiZXhwaXJlc0F0TWlsbGlzIjoxNzQwODIxNzA"
                                         "wMDAwLCJob3N0Ijoic3R1ZGlvLmxvY2FsIiwibWFjSUQiOiI3"
                                         "RDNGMEMxRS0yQjRBLTRDNUQtOEU5Ri0wQTFCMkMzRDRFNUYiLCJtYWNOYW1lIjoiU3R"
                                         "1ZGlvIiwicGxhdGZvcm0iOiJtYWNvcyIsInBvcnQiOjQ5MTUy"
                                         "LCJwcm90b2NvbFZlcnNpb24iOjEsInNlcnZpY2VOYW1lIjoiU3R1ZGlvIiwidG9rZW4"
                                         "iOiJBQUVDQXdRRkJnY0lDUW9MREEwT0R4QVJFaE1VRlJZWCJ9");

// Builds the part of a link after "d=" from arbitrary JSON, bypassing toJson() so that keys can be
// missing or wrong. The encoder's result is dereferenced unchecked, so pass only JSON that can be
// written.
QString payloadOf(const JSONValue& json)
{
    return PairingInvite::base64URLEncoded(*WireCoding::encoder().encode(json));
}

// Includes the platform key, because the default invite has one; the row that removes it depends
// on that.
JSONValue studioJson()
{
    return studioInvite().toJson();
}

// Works on its own copy, so one base object can serve many rows. For a key already in the invite,
// such as port, the new value takes the place of the old one.
JSONValue with(JSONValue json, const QString& key, JSONValue value)
{
    json.set(key, std::move(value));
    return json;
}

// The argument must be a JSON object, since object() is dereferenced unchecked. The map is copied
// before the erase, which leaves the caller's value whole.
JSONValue without(const JSONValue& json, const QString& key)
{
    JSONValue::Object object = *json.object();
    object.erase(key);
    return object;
}

} // namespace

class TestPairingInvite : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void knownText()
    {
        // Both directions are held against fixed text. A round trip alone would still pass if
        // writer and reader shared the same mistake.
        QCOMPARE(studioInvite().url(), std::optional(studioUrl));
        QCOMPARE(PairingInvite::fromUrl(studioUrl), std::optional(studioInvite()));
    }

    void roundTrips()
    {
        for (auto platform : {std::optional(HostPlatform::macos), std::optional(HostPlatform::windows),
                              std::optional<HostPlatform>()}) {
            const PairingInvite invite = studioInvite(platform);
            // Dereferencing url() is fine for this invite because its strings can all be written;
            // unwritableInviteHasNoText() covers the case where there is no text.
            const auto back = PairingInvite::fromUrl(*invite.url());
            QCOMPARE(back, std::optional(invite));
            // Invites that compare equal must hash alike, or lookups in a QSet or QHash would miss
            // them.
            QCOMPARE(qHash(*back), qHash(invite));
        }
        // An absent platform must leave the key out altogether, not write it as null.
        QVERIFY(!studioInvite(std::nullopt).toJson().object()->count(QStringLiteral("platform")));
    }

    // Whatever the invite holds, its text after "d=" uses only the URL-safe alphabet.
    void textIsUrlSafe()
    {
        // The fixed seed makes each run try the same 200 invites, so a failure can be reproduced.
        QRandomGenerator random(7);
        for (int i = 0; i < 200; ++i) {
            PairingInvite invite = studioInvite();
            QString name;
            for (int c = 0; c < 1 + i % 17; ++c)
                name.append(QChar(char16_t(0x20 + random.bounded(0x2000))));
            // Characters run from 0x20 to 0x201F, well below the surrogates, so each name can be
            // written. The tail adds characters that have a meaning of their own in a link.
            invite.macName = name + QStringLiteral("/?+&=");
            invite.addresses.append(QStringLiteral("10.0.%1.%2").arg(i).arg(random.bounded(256)));
            invite.port = quint16(random.bounded(65536));
            // Dropping one bit keeps the value within the non-negative range of qint64. Many
            // results exceed 2^53, so a number that passed through a double would come back
            // changed.
            invite.expiresAtMillis = qint64(random.generate64() >> 1);
            const auto text = invite.url();
            QVERIFY(text);
            // The 2 skips the length of "d=", leaving just the encoded text.
            const QString payload = text->mid(text->indexOf(u"d=") + 2);
            // isLetterOrNumber() also accepts letters such as é, hence the extra limit to code
            // points below 128.
            for (QChar c : payload)
                QVERIFY2((c.isLetterOrNumber() && c.unicode() < 128) || c == u'-' || c == u'_',
                         qPrintable(*text));
            QCOMPARE(PairingInvite::fromUrl(*text), std::optional(invite));
        }
    }

    // A name that cannot be written gives no text at all, never a bare "pallisor://pair?d=".
    void unwritableInviteHasNoText()
    {
        PairingInvite invite = studioInvite();
        // A surrogate without its partner has no valid UTF-8 form, so the JSON cannot be written.
        invite.macName = QString(QChar(char16_t(0xD800))); // a lone surrogate
        QCOMPARE(invite.url(), std::nullopt);
    }

    void readingTheText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("reads");
        const QString d = studioUrl.mid(studioUrl.indexOf(u"d=") + 2);
        QTest::newRow("as written") << studioUrl << true;
        QTest::newRow("another item first") << QStringLiteral("pallisor://pair?x=1&d=") + d << true;
        QTest::newRow("first d counts")
            << QStringLiteral("pallisor://pair?d=") + d + QStringLiteral("&d=AAAA") << true;
        // "AAAA" is valid base64url for three zero bytes, which are not JSON. The good value
        // behind it must not rescue the link.
        QTest::newRow("second d does not count") << QStringLiteral("pallisor://pair?d=AAAA&d=") + d << false;
        QTest::newRow("with a fragment") << studioUrl + QStringLiteral("#top") << true;
        QTest::newRow("other scheme") << QStringLiteral("https://pair?d=") + d << false;
        QTest::newRow("scheme in capitals") << QStringLiteral("PALLISOR://pair?d=") + d << false;
        QTest::newRow("other host") << QStringLiteral("pallisor://pairing?d=") + d << false;
        QTest::newRow("host in capitals") << QStringLiteral("pallisor://Pair?d=") + d << false;
        // Without the two slashes "pair" is parsed as a path, so the link has no host to match.
        QTest::newRow("no host") << QStringLiteral("pallisor:pair?d=") + d << false;
        QTest::newRow("no scheme") << QStringLiteral("//pair?d=") + d << false;
        QTest::newRow("no query") << QStringLiteral("pallisor://pair") << false;
        QTest::newRow("no d") << QStringLiteral("pallisor://pair?e=") + d << false;
        QTest::newRow("d without value") << QStringLiteral("pallisor://pair?d") << false;
        QTest::newRow("empty d") << QStringLiteral("pallisor://pair?d=") << false;
        // Four characters carry three bytes. One left over holds only 6 bits, less than a byte, so
        // no input could have produced this length.
        QTest::newRow("length leaves 1 over 4") << studioUrl + u'A' << false;
        // "e30" alone decodes to "{}". The star brings the length to a valid 4, so the character
        // itself is what must be refused.
        QTest::newRow("not base64url") << QStringLiteral("pallisor://pair?d=e30*") << false;
        QTest::newRow("not an invite")
            << QStringLiteral("pallisor://pair?d=") + payloadOf(JSONValue::Object{}) << false;
        // Platform is the optional key: leaving it out still reads, unlike the token in the next
        // row.
        QTest::newRow("no platform reads") << QStringLiteral("pallisor://pair?d=") +
                                                  payloadOf(without(studioJson(), QStringLiteral("platform")))
                                           << true;
        QTest::newRow("no token") << QStringLiteral("pallisor://pair?d=") +
                                         payloadOf(without(studioJson(), QStringLiteral("token")))
                                  << false;
        // 65535 is the largest value a quint16 holds. The next two rows step just outside the
        // range at either end; narrowing without a check would turn 65536 into 0 and -1 into
        // 65535.
        QTest::newRow("port 65535") << QStringLiteral("pallisor://pair?d=") +
                                           payloadOf(with(studioJson(), QStringLiteral("port"), 65535))
                                    << true;
        QTest::newRow("port 65536") << QStringLiteral("pallisor://pair?d=") +
                                           payloadOf(with(studioJson(), QStringLiteral("port"), 65536))
                                    << false;
        QTest::newRow("port -1") << QStringLiteral("pallisor://pair?d=") +
                                        payloadOf(with(studioJson(), QStringLiteral("port"), -1))
                                 << false;
        QTest::newRow("unknown platform")
            << QStringLiteral("pallisor://pair?d=") +
                   payloadOf(with(studioJson(), QStringLiteral("platform"), "linux"))
            << false;
        // A lone string is not taken as a list of one address.
        QTest::newRow("addresses not a list")
            << QStringLiteral("pallisor://pair?d=") +
                   payloadOf(with(studioJson(), QStringLiteral("addresses"), "192.168.1.20"))
            << false;
        // 5000 unclosed brackets must come back as a plain refusal; a reader that recursed without
        // limit could exhaust the stack.
        QTest::newRow("deep nesting")
            << QStringLiteral("pallisor://pair?d=") + PairingInvite::base64URLEncoded(QByteArray(5000, '['))
            << false;
    }
    void readingTheText()
    {
        QFETCH(QString, text);
        QFETCH(bool, reads);
        QCOMPARE(PairingInvite::fromUrl(text).has_value(), reads);
    }

    void base64url()
    {
        // The 24 bits split into the values 62, 63, 62, 63, the two places where the URL-safe
        // alphabet differs from standard base64: "-" for "+" and "_" for "/".
        QCOMPARE(PairingInvite::base64URLEncoded(QByteArray::fromHex("fbffbf")), QStringLiteral("-_-_"));
        QByteArray bytes;
        for (char i = 0; i < 32; ++i)
            bytes.append(i);
        QCOMPARE(PairingInvite::base64URLEncoded(bytes.left(24)),
                 QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYX"));
        // 32 bytes need 43 characters and would normally end in one "=". The padding is left off,
        // and the decoder below must accept the text without it.
        QCOMPARE(PairingInvite::base64URLEncoded(bytes),
                 QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8"));
        QCOMPARE(PairingInvite::base64URLDecoded(u"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8"),
                 std::optional(bytes));
        QCOMPARE(PairingInvite::base64URLDecoded(u"-_-_"), std::optional(QByteArray::fromHex("fbffbf")));
        // Five characters leave one over a group of four, and "+" in the next line belongs to the
        // standard alphabet only. Both are refused rather than skipped.
        QCOMPARE(PairingInvite::base64URLDecoded(u"AAAAA"), std::nullopt);
        QCOMPARE(PairingInvite::base64URLDecoded(u"AA+A"), std::nullopt);
    }

    void fingerprint()
    {
        const QString print = PairingInvite::fingerprint("abc");
        // This is the published SHA-256 digest of "abc" in lower-case hex without separators, the
        // form the invite carries.
        QCOMPARE(print, QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        QCOMPARE(PairingInvite::fingerprint("abc"), print);
        QCOMPARE(print, print.toLower());
    }

    void expiryFromADate()
    {
        // The odd 123 milliseconds show that the expiry is not rounded to seconds on its way into
        // the invite or back out.
        const QDateTime expires = QDateTime::fromMSecsSinceEpoch(1740821700123, Qt::UTC);
        const PairingInvite invite =
            PairingInvite::make(1, {}, {}, {}, {}, {}, 1, {}, {}, expires, std::nullopt);
        QCOMPARE(invite.expiresAtMillis, qint64(1740821700123));
        QCOMPARE(invite.expiresAt(), expires);
    }
};

QTEST_GUILESS_MAIN(TestPairingInvite)
#include "tst_pairinginvite.moc"
