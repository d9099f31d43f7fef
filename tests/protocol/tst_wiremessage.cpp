#include "ProtocolFixtures.h"

#include "protocol/MessageSigner.h"
#include "protocol/ProtocolVersion.h"
#include "protocol/WireMessage.h"

#include <QTest>

using namespace ProtocolFixtures;

namespace {

QByteArray encoded(const WireMessage& message)
{
    auto bytes = message.encoded();
    return bytes ? *bytes : QByteArray("<not written>");
}

} // namespace

Q_DECLARE_METATYPE(WireMessage)

class TestWireMessage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyKindRoundTrips_data()
    {
        QTest::addColumn<WireMessage>("message");
        QTest::addColumn<QString>("kind");
        const MessageSigner signer(testKey());
        QTest::newRow("pair") << WireMessage(PairRequest{QStringLiteral("tok"), QStringLiteral("phone-1"),
                                                         QStringLiteral("Ana's iPhone"), 1})
                              << QStringLiteral("pair");
        QTest::newRow("paired") << WireMessage(PairResponse{QStringLiteral("M"), QStringLiteral("Studio"),
                                                            testKey(), 1, HostPlatform::macos})
                                << QStringLiteral("paired");
        QTest::newRow("paired, no platform")
            << WireMessage(PairResponse{QStringLiteral("M"), QStringLiteral("Studio"), "s", 1, std::nullopt})
            << QStringLiteral("paired");
        QTest::newRow("hello") << WireMessage(*Hello::make(QStringLiteral("phone-1"), QStringLiteral("Ana"),
                                                           signer, at(T)))
                               << QStringLiteral("hello");
        QTest::newRow("welcome") << WireMessage(Welcome{QStringLiteral("M"), QStringLiteral("Stúdio/2"), 1,
                                                        HostPlatform::windows})
                                 << QStringLiteral("welcome");
        QTest::newRow("frame") << WireMessage(signer.signBody(phoneEnvelope, at(T)))
                               << QStringLiteral("frame");
        QTest::newRow("rejected") << WireMessage(Rejection{Rejection::Reason::badToken,
                                                           QStringLiteral("Scan again.")})
                                  << QStringLiteral("rejected");
        QTest::newRow("rejected, no message")
            << WireMessage(Rejection{Rejection::Reason::replay, std::nullopt}) << QStringLiteral("rejected");
    }
    void everyKindRoundTrips()
    {
        QFETCH(WireMessage, message);
        QFETCH(QString, kind);
        QCOMPARE(message.kind(), kind);
        const auto bytes = message.encoded();
        QVERIFY(bytes);
        QVERIFY(bytes->startsWith("{\"body\":{"));
        QVERIFY(bytes->endsWith(",\"kind\":\"" + kind.toUtf8() + "\"}"));
        const auto back = WireMessage::decode(*bytes);
        QVERIFY2(back, qPrintable(back ? QString() : back.error().text()));
        QCOMPARE(back.value(), message);
        QCOMPARE(qHash(back.value()), qHash(message));
    }

    void exactBytes_data()
    {
        QTest::addColumn<WireMessage>("message");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("paired with a 32-byte secret")
            << WireMessage(PairResponse{QStringLiteral("M"), QStringLiteral("Studio"), testKey(),
                                        ProtocolVersion::current, HostPlatform::macos})
            << QByteArray("{\"body\":{\"macID\":\"M\",\"macName\":\"Studio\","
                          "\"pairingSecret\":\"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\","
                          "\"platform\":\"macos\",\"protocolVersion\":1},\"kind\":\"paired\"}");
        QTest::newRow("rejection without message")
            << WireMessage(Rejection{Rejection::Reason::unsupportedVersion, std::nullopt})
            << QByteArray("{\"body\":{\"reason\":\"unsupportedVersion\"},\"kind\":\"rejected\"}");
        QTest::newRow("welcome without platform")
            << WireMessage(Welcome{QStringLiteral("M"), QStringLiteral("S"), 1, std::nullopt})
            << QByteArray("{\"body\":{\"macID\":\"M\",\"macName\":\"S\",\"protocolVersion\":1},\"kind\":"
                          "\"welcome\"}");
        const MessageSigner signer(testKey());
        QTest::newRow("frame: the signature's slash escaped")
            << WireMessage(signer.signBody(phoneEnvelope, at(T),
                                           QStringLiteral("9F1C2B3A-0000-4000-8000-00000000000A")))
            << QByteArray("{\"body\":{\"body\":\"" + phoneEnvelope.toBase64().replace("/", "\\/") +
                          "\",\"nonce\":\"9F1C2B3A-0000-4000-8000-00000000000A\","
                          "\"signature\":\"8EbonhSXFcdmFACLmT6KTgje\\/WHal7DtAEuCH38wMiQ=\","
                          "\"timestampMillis\":1740821400000},\"kind\":\"frame\"}");
    }
    void exactBytes()
    {
        QFETCH(WireMessage, message);
        QFETCH(QByteArray, bytes);
        QCOMPARE(encoded(message), bytes);
    }

    void readingRules_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("unknownType"); // empty: a decoding error is expected
        QTest::addColumn<bool>("reads");
        QTest::newRow("kind differs in case")
            << QByteArray("{\"kind\":\"Pair\",\"body\":{}}") << "Pair" << false;
        QTest::newRow("unknown kind, no body") << QByteArray("{\"kind\":\"bye\"}") << "bye" << false;
        QTest::newRow("frame without body") << QByteArray("{\"kind\":\"frame\"}") << "" << false;
        QTest::newRow("frame with null body")
            << QByteArray("{\"kind\":\"frame\",\"body\":null}") << "" << false;
        QTest::newRow("no kind") << QByteArray("{\"body\":{}}") << "" << false;
        QTest::newRow("kind not text") << QByteArray("{\"kind\":4,\"body\":{}}") << "" << false;
        QTest::newRow("not an object") << QByteArray("[\"pair\"]") << "" << false;
        QTest::newRow("unknown platform")
            << QByteArray(
                   "{\"kind\":\"welcome\",\"body\":{\"macID\":\"M\",\"macName\":\"S\",\"protocolVersion\":1,"
                   "\"platform\":\"linux\"}}")
            << "" << false;
        QTest::newRow("platform in other case")
            << QByteArray(
                   "{\"kind\":\"welcome\",\"body\":{\"macID\":\"M\",\"macName\":\"S\",\"protocolVersion\":1,"
                   "\"platform\":\"MacOS\"}}")
            << "" << false;
        QTest::newRow("unknown reason")
            << QByteArray("{\"kind\":\"rejected\",\"body\":{\"reason\":\"bogus\"}}") << "" << false;
        QTest::newRow("null message reads")
            << QByteArray("{\"kind\":\"rejected\",\"body\":{\"reason\":\"stale\",\"message\":null}}") << ""
            << true;
        QTest::newRow("pair request needs a name")
            << QByteArray(
                   "{\"kind\":\"pair\",\"body\":{\"token\":\"t\",\"phoneID\":\"p\",\"protocolVersion\":1}}")
            << "" << false;
        QTest::newRow("version must be an integer")
            << QByteArray(
                   "{\"kind\":\"pair\",\"body\":{\"token\":\"t\",\"phoneID\":\"p\",\"phoneName\":\"n\","
                   "\"protocolVersion\":1.5}}")
            << "" << false;
        QTest::newRow("secret not base64") << QByteArray("{\"kind\":\"paired\",\"body\":{\"macID\":\"M\","
                                                         "\"macName\":\"S\",\"pairingSecret\":\"AA=A\","
                                                         "\"protocolVersion\":1}}")
                                           << "" << false;
        QTest::newRow("frame body not base64")
            << QByteArray(
                   "{\"kind\":\"frame\",\"body\":{\"body\":\"e30\",\"nonce\":\"n\",\"signature\":\"s\","
                   "\"timestampMillis\":1}}")
            << "" << false;
        QTest::newRow("frame time as text")
            << QByteArray(
                   "{\"kind\":\"frame\",\"body\":{\"body\":\"e30=\",\"nonce\":\"n\",\"signature\":\"s\","
                   "\"timestampMillis\":\"1\"}}")
            << "" << false;
        QTest::newRow("frame time beyond 64 bits")
            << QByteArray(
                   "{\"kind\":\"frame\",\"body\":{\"body\":\"e30=\",\"nonce\":\"n\",\"signature\":\"s\","
                   "\"timestampMillis\":92233720368547758070}}")
            << "" << false;
        QTest::newRow("extra keys ignored") << QByteArray("{\"kind\":\"frame\",\"x\":[1],\"body\":{\"body\":"
                                                          "\"e30=\",\"nonce\":\"n\",\"signature\":\"s\","
                                                          "\"timestampMillis\":1,\"more\":true}}")
                                            << "" << true;
        QTest::newRow("deep nesting") << QByteArray(100000, '[') << "" << false;
        QTest::newRow("deep nesting inside a body")
            << QByteArray("{\"kind\":\"pair\",\"body\":" + QByteArray(100000, '[')) << "" << false;
        QTest::newRow("invalid UTF-8")
            << QByteArray("{\"kind\":\"rejected\",\"body\":{\"reason\":\"stale\",\"message\":\"\xC3\x28\"}}")
            << "" << false;
        QTest::newRow("huge number") << QByteArray("{\"kind\":\"pair\",\"body\":{\"protocolVersion\":1e999}}")
                                     << "" << false;
        QTest::newRow("empty") << QByteArray() << "" << false;
        QTest::newRow("trailing data")
            << QByteArray("{\"kind\":\"rejected\",\"body\":{\"reason\":\"stale\"}}x") << "" << false;
    }
    void readingRules()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, unknownType);
        QFETCH(bool, reads);
        const auto result = WireMessage::decode(json);
        QCOMPARE(result.ok(), reads);
        if (reads)
            return;
        if (unknownType.isEmpty()) {
            QVERIFY2(result.error().decoding(), qPrintable(result.error().text()));
        } else {
            QVERIFY(result.error().unknownType());
            QCOMPARE(result.error().unknownType()->unknownType, unknownType);
        }
    }

    void optionalFieldsReadAbsent()
    {
        const auto rejection =
            WireMessage::decode("{\"kind\":\"rejected\",\"body\":{\"reason\":\"stale\",\"message\":null}}");
        QCOMPARE(*rejection->as<Rejection>(), (Rejection{Rejection::Reason::stale, std::nullopt}));
        const auto hello = HelloBody::fromJson(
            JSONValue::Object{{QStringLiteral("phoneID"), "p"}, {QStringLiteral("protocolVersion"), 1}}, {});
        QCOMPARE(hello.phoneName, std::nullopt);
        const auto welcome = WireMessage::decode(
            "{\"kind\":\"welcome\",\"body\":{\"macID\":\"M\",\"macName\":\"S\",\"protocolVersion\":1}}");
        QCOMPARE(welcome->as<Welcome>()->platform, std::nullopt);
    }

    void helloProofVerifies()
    {
        const MessageSigner phone(testKey());
        MessageSigner mac(testKey());
        const auto hello =
            Hello::make(QStringLiteral("phone-1"), QStringLiteral("Ana's iPhone"), phone, at(T));
        QVERIFY(hello);
        QCOMPARE(
            hello->proof.body,
            QByteArray("{\"phoneID\":\"phone-1\",\"phoneName\":\"Ana's iPhone\",\"protocolVersion\":1}"));
        // It goes over the wire and comes back as the Mac reads it.
        const auto received = WireMessage::decode(encoded(WireMessage(*hello)));
        const auto body = Hello::verify(*received->as<Hello>(), mac, at(T + 30'000));
        QVERIFY(body);
        QCOMPARE(body.value(), (HelloBody{QStringLiteral("phone-1"), ProtocolVersion::current,
                                          QStringLiteral("Ana's iPhone")}));
        // The same proof again is a replay.
        QCOMPARE(Hello::verify(*hello, mac, at(T)).error().signature(), SignatureError::replay);
    }

    void helloProofFailures()
    {
        const MessageSigner phone(testKey());
        MessageSigner mac(testKey());

        // Signed with this phone's secret, but the body names another phone.
        const auto other = Hello::make(QStringLiteral("phone-2"), std::nullopt, phone, at(T));
        const Hello claimed{QStringLiteral("phone-1"), other->proof};
        QCOMPARE(Hello::verify(claimed, mac, at(T)).error().signature(), SignatureError::badSignature);
        QCOMPARE(mac.rememberedNonces(), 1); // its nonce counts as used
        QCOMPARE(Hello::verify(*other, mac, at(T)).error().signature(), SignatureError::replay);

        // Another phone's secret.
        const MessageSigner stranger("another secret");
        const auto forged = Hello::make(QStringLiteral("phone-1"), std::nullopt, stranger, at(T));
        QCOMPARE(Hello::verify(*forged, mac, at(T)).error().signature(), SignatureError::badSignature);

        // Stale proof.
        const auto old = Hello::make(QStringLiteral("phone-1"), std::nullopt, phone, at(T - 60'001));
        QCOMPARE(Hello::verify(*old, mac, at(T)).error().signature(), SignatureError::stale);

        // A correctly signed body that is not a hello body is a decoding error.
        const Hello junk{QStringLiteral("phone-1"), phone.signBody("{\"phoneID\":7}", at(T))};
        QVERIFY(Hello::verify(junk, mac, at(T)).error().decoding());
    }

    void rejectionReasons()
    {
        QCOMPARE(Rejection::reasonFor(SignatureError::badSignature), Rejection::Reason::badSignature);
        QCOMPARE(Rejection::reasonFor(SignatureError::stale), Rejection::Reason::stale);
        QCOMPARE(Rejection::reasonFor(SignatureError::replay), Rejection::Reason::replay);
        QCOMPARE(enumText(Rejection::Reason::unknownPhone), QStringLiteral("unknownPhone"));
    }
};

QTEST_GUILESS_MAIN(TestWireMessage)
#include "tst_wiremessage.moc"
