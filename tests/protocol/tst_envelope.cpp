/*
 * Pins the JSON an envelope is written as and what the decoder takes back, with ProbeMessage as
 * payload so that the real message families play no part. The tests share a fixed id, a fixed time
 * and two helpers: write() turns an envelope into bytes, read() turns bytes into an envelope or a
 * WireError. The reading table makes its rows, except the bare array, by replacing text in one
 * minimal envelope, so a row differs from a good envelope only in what it is about.
 */
#include "ProbeMessage.h"

#include "protocol/ProtocolVersion.h"
#include "protocol/WireCoding.h"

#include <QTest>

namespace {

const QUuid fixedId = QUuid::fromString(u"123e4567-e89b-12d3-a456-426614174000");
// 2025-03-01T09:30:00Z, a whole second, so it comes back from the wire unchanged.
const QDateTime fixedTime = QDateTime::fromMSecsSinceEpoch(1740821400000, Qt::UTC);

Envelope<ProbeMessage> note(QString text)
{
    // The empty braces leave agent, session and project unset, and unset fields have no key in the
    // JSON.
    return Envelope<ProbeMessage>{fixedId, fixedTime, ProbeMessage{ProbeMessage::Kind::note, std::move(text)},
                                  {},      {},        {}};
}

Expected<Envelope<ProbeMessage>, WireError> read(const QByteArray& json)
{
    return WireCoding::decoder().decode<Envelope<ProbeMessage>>(json);
}

QByteArray write(const Envelope<ProbeMessage>& envelope)
{
    // A failed encode becomes a text that is not JSON, so the comparison in the test fails and
    // shows it.
    return WireCoding::encoder().encode(envelope).value_or("<not written>");
}

// The rows of reading_data() search for pieces of this text. QByteArray::replace leaves the bytes
// alone when it finds nothing, so after a change here a row could go on testing the unaltered
// envelope.
const QByteArray minimal("{\"id\":\"123E4567-E89B-12D3-A456-426614174000\",\"payload\":{},"
                         "\"timestamp\":\"2025-03-01T09:30:00Z\",\"type\":\"probe.ping\"}");

} // namespace

class TestEnvelope : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writtenForm()
    {
        Envelope<ProbeMessage> envelope = note(QStringLiteral("/Users/me/app"));
        envelope.timestamp = fixedTime.addMSecs(999); // the fraction is not written
        // 09:30:00.999 is written as 09:30:00Z: the fraction is cut, not rounded up to 09:30:01Z.
        // The bytes also fix the sorted keys, the upper-case id and the escaped slashes.
        QCOMPARE(write(envelope),
                 QByteArray("{\"id\":\"123E4567-E89B-12D3-A456-426614174000\","
                            "\"payload\":{\"text\":\"\\/Users\\/me\\/app\"},"
                            "\"timestamp\":\"2025-03-01T09:30:00Z\",\"type\":\"probe.note\"}"));
        envelope.agentID = QStringLiteral("a");
        envelope.sessionID = QStringLiteral("s");
        envelope.project = QStringLiteral("p");
        const QByteArray full = write(envelope);
        // The members end in ID but the keys in Id. Sorting puts agentId ahead of id, and project
        // and sessionId between payload and timestamp.
        QVERIFY(full.startsWith("{\"agentId\":\"a\",\"id\":"));
        QVERIFY(full.contains("},\"project\":\"p\",\"sessionId\":\"s\",\"timestamp\":"));

        const auto back = read(full);
        QVERIFY(back);
        QCOMPARE(back->payload, envelope.payload);
        QCOMPARE(back->agentID, envelope.agentID);
        QVERIFY(back.value() != envelope); // the time was cut to whole seconds
        // With the original cut to the same second, the envelopes must match whole, which also
        // covers the session and project.
        envelope.timestamp = fixedTime;
        QCOMPARE(back.value(), envelope);
        QCOMPARE(back->type(), QStringLiteral("probe.note"));
    }

    void madeForSending()
    {
        const auto envelope = Envelope<ProbeMessage>::make(ProbeMessage{}, fixedTime);
        QVERIFY(!envelope.id.isNull());
        // The same message and time must still give a new id on each call.
        QVERIFY(envelope.id != Envelope<ProbeMessage>::make(ProbeMessage{}, fixedTime).id);
        QCOMPARE(envelope.timestamp, fixedTime);
        QVERIFY(!envelope.agentID && !envelope.sessionID && !envelope.project);
        QVERIFY(write(envelope).contains(TextCodecs::uuidText(envelope.id).toUtf8()));
        QCOMPARE(ProtocolVersion::current, 1);
    }

    void reading_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("outcome"); // "ok", "decoding" or the unknown type text
        QByteArray m = minimal;
        QTest::newRow("minimal") << m << "ok";
        // A null counts as an absent field, while a value of the wrong type, such as the number in
        // the agentId row, is refused.
        QTest::newRow("null optional fields")
            << QByteArray(m).replace("{\"id\"",
                                     "{\"agentId\":null,\"sessionId\":null,\"project\":null,\"id\"")
            << "ok";
        QTest::newRow("extra keys") << QByteArray(m).replace("{\"id\"", "{\"zzz\":[1,{}],\"id\"") << "ok";
        QTest::newRow("lower-case id") << QByteArray(m).replace("123E4567-E89B", "123e4567-e89b") << "ok";
        // Reading accepts a fraction of a second although writing leaves it out.
        QTest::newRow("fractional time") << QByteArray(m).replace(":00Z", ":00.250Z") << "ok";
        QTest::newRow("type differs in case")
            << QByteArray(m).replace("probe.ping", "Probe.Ping") << "Probe.Ping";
        QTest::newRow("type with a blank")
            << QByteArray(m).replace("probe.ping", "probe.ping ") << "probe.ping ";
        // The type is changed as well, because a ping reads without a payload and only a note
        // misses it.
        QTest::newRow("note without payload")
            << QByteArray(m).replace("probe.ping", "probe.note").replace("\"payload\":{},", "") << "decoding";
        QTest::newRow("no id") << QByteArray(m).replace("\"id\":\"123E4567-E89B-12D3-A456-426614174000\",",
                                                        "")
                               << "decoding";
        QTest::newRow("id not a UUID")
            << QByteArray(m).replace("123E4567-E89B", "123E4567XE89B") << "decoding";
        // QUuid::fromString accepts braces, so the decoder has to refuse this form by a check of
        // its own.
        QTest::newRow("id in braces") << QByteArray(m).replace("\"123E4567-E89B-12D3-A456-426614174000\"",
                                                               "\"{123E4567-E89B-12D3-A456-426614174000}\"")
                                      << "decoding";
        QTest::newRow("time without zone") << QByteArray(m).replace(":00Z", ":00") << "decoding";
        QTest::newRow("time as number")
            << QByteArray(m).replace("\"2025-03-01T09:30:00Z\"", "1740821400") << "decoding";
        // A type that is not a string is a decoding failure; an unknown type needs a text to
        // report.
        QTest::newRow("type null") << QByteArray(m).replace("\"probe.ping\"", "null") << "decoding";
        QTest::newRow("agentId a number")
            << QByteArray(m).replace("{\"id\"", "{\"agentId\":5,\"id\"") << "decoding";
        QTest::newRow("array") << QByteArray("[]") << "decoding";
    }
    void reading()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, outcome);
        const auto result = read(json);
        if (outcome == u"ok") {
            // The message argument may be evaluated even when the check holds, so error() is asked
            // for only on a failed result.
            QVERIFY2(result, qPrintable(result ? QString() : result.error().text()));
        } else if (outcome == u"decoding") {
            QVERIFY(!result);
            QVERIFY2(result.error().decoding(), qPrintable(result.error().text()));
        } else {
            // Here the outcome column holds the type itself, which must be reported exactly as it
            // arrived: "probe.ping " keeps its trailing blank.
            QVERIFY(!result);
            QVERIFY(result.error().unknownType());
            QCOMPARE(result.error().unknownType()->unknownType, outcome);
        }
    }

    void equalityAndHash()
    {
        Envelope<ProbeMessage> a = note(QStringLiteral("x"));
        Envelope<ProbeMessage> b = a;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        // This sets the optional to a null string, which is still a value. An envelope with an
        // empty session therefore differs from one with no session, in equality and in hash.
        b.sessionID = QString();
        QVERIFY(a != b);
        QVERIFY(qHash(a) != qHash(b));
    }
};

QTEST_GUILESS_MAIN(TestEnvelope)
#include "tst_envelope.moc"
