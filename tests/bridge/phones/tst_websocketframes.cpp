/*
 * Exercises the frame reader, the frame writer and the upgrade answer as pure functions of bytes,
 * with no socket opened. Hand-built masked frames go through a Reader, first whole and then byte
 * by byte, and the kinds of the events it yields are compared with the row's list. The writer is
 * checked against literal header bytes. Upgrade requests are variations of one good request,
 * judged by the status line that comes back.
 */
#include "bridge/phones/WebSocketFrames.h"
#include "bridge/phones/WebSocketUpgrade.h"

#include <QtEndian>
#include <QtTest>

using namespace WebSocketFrames;
using Kind = Reader::Event::Kind;

namespace {

// The cast on 0xfa is needed where char is signed: a value above 127 in braces would be a
// narrowing error.
const char key[4] = {0x37, char(0xfa), 0x21, 0x3d};

// A client frame: masked with `key`, final unless said otherwise.
QByteArray clientFrame(quint8 opcode, const QByteArray& payload, bool final = true, quint8 rsv = 0)
{
    // The length takes 7 bits below 126 bytes, else the marker 126 and 16 bits, so payloads must
    // stay under 65536 bytes. 1025 bytes give 0xfe 0x04 0x01.
    QByteArray out;
    // Final bit, reserved bits and opcode share the first byte: a final text frame with rsv 0x40
    // starts with 0xc1.
    out.append(char((final ? 0x80 : 0) | rsv | opcode));
    if (payload.size() < 126) {
        out.append(char(0x80 | payload.size()));
    } else {
        out.append(char(0x80 | 126));
        char length[2];
        qToBigEndian(quint16(payload.size()), length);
        out.append(length, 2);
    }
    out.append(key, 4);
    // The mask starts again at key[0] in every frame, whatever the length of the fragment before
    // it.
    for (qsizetype i = 0; i < payload.size(); ++i)
        out.append(char(payload[i] ^ key[i % 4]));
    return out;
}

QList<Reader::Event> readAll(const QByteArray& bytes, qsizetype chunk)
{
    // At most 1024 bytes in a frame and 4096 in a message; the two rows about limits are sized to
    // these numbers.
    Reader reader(1024, 4096);
    QList<Reader::Event> events;
    for (qsizetype at = 0; at < bytes.size(); at += chunk) {
        reader.append(bytes.mid(at, chunk));
        // One chunk can complete several frames, so the reader is drained before more is appended.
        // After a failure the remaining bytes still go in, and the rows expect no second event
        // from them.
        while (auto event = reader.next()) {
            events.append(*event);
            events.last().payload.detach(); // kept past the next read
        }
    }
    return events;
}

} // namespace

// The frames a phone sends, read as the bridge reads them: whole messages only at their last frame, text
// checked once whole, and every breach of the protocol answered with the close code it calls for.
class TestWebSocketFrames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test feeds these rows to reading(). lastPayload counts only where the last event is a
    // message and lastCode only where it is not, so the other column holds a filler.
    void reading_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QList<int>>("kinds");
        QTest::addColumn<QByteArray>("lastPayload");
        QTest::addColumn<int>("lastCode");
        const QByteArray e = "\xc3\xa9"; // é
        const auto ints = [](std::initializer_list<Kind> kinds) {
            QList<int> out;
            for (Kind kind : kinds)
                out.append(int(kind));
            return out;
        };
        QTest::newRow("one text frame")
            << clientFrame(0x1, "{}") << ints({Kind::message}) << QByteArray("{}") << 0;
        // The first frame ends in 0xc3 and the second starts with 0xa9. Checking each frame by
        // itself would reject both halves of a valid character.
        QTest::newRow("a character split between two frames")
            << clientFrame(0x1, "caf" + e.left(1), false) + clientFrame(0x0, e.mid(1) + "!")
            << ints({Kind::message}) << QByteArray("caf" + e + "!") << 0;
        QTest::newRow("a ping between the fragments")
            << clientFrame(0x1, "ab", false) + clientFrame(0x9, "p") + clientFrame(0x0, "cd")
            << ints({Kind::ping, Kind::message}) << QByteArray("abcd") << 0;
        // The size is given because the literal holds a zero byte. 0xff can't occur in UTF-8, so
        // this row also shows that binary messages skip the text check.
        QTest::newRow("binary") << clientFrame(0x2, QByteArray("\xff\x00", 2)) << ints({Kind::message})
                                << QByteArray("\xff\x00", 2) << 0;
        // The code is big-endian: 0x03e8 is 1000.
        QTest::newRow("a close with its code") << clientFrame(0x8, QByteArray("\x03\xe8", 2) + "bye")
                                               << ints({Kind::close}) << QByteArray() << 1000;
        QTest::newRow("a close without a code")
            << clientFrame(0x8, {}) << ints({Kind::close}) << QByteArray() << int(noCode);
        // 0xc3 opens a two-byte character, and "(" is no continuation byte.
        QTest::newRow("text that is no UTF-8")
            << clientFrame(0x1, "\xc3(") << ints({Kind::failure}) << QByteArray() << int(invalidData);
        QTest::newRow("a message cut short") << clientFrame(0x1, "caf" + e.left(1)) << ints({Kind::failure})
                                             << QByteArray() << int(invalidData);
        // The second byte is 0x02 without the mask bit 0x80; a client must mask its frames.
        QTest::newRow("unmasked") << QByteArray("\x81\x02{}", 4) << ints({Kind::failure}) << QByteArray()
                                  << int(protocolError);
        QTest::newRow("a reserved bit") << clientFrame(0x1, "{}", true, 0x40) << ints({Kind::failure})
                                        << QByteArray() << int(protocolError);
        QTest::newRow("an unknown opcode")
            << clientFrame(0x3, "{}") << ints({Kind::failure}) << QByteArray() << int(protocolError);
        QTest::newRow("a fragmented ping")
            << clientFrame(0x9, "p", false) << ints({Kind::failure}) << QByteArray() << int(protocolError);
        QTest::newRow("a continuation with nothing to continue")
            << clientFrame(0x0, "x") << ints({Kind::failure}) << QByteArray() << int(protocolError);
        QTest::newRow("a new message inside a fragmented one")
            << clientFrame(0x1, "a", false) + clientFrame(0x1, "b") << ints({Kind::failure}) << QByteArray()
            << int(protocolError);
        QTest::newRow("a frame over the frame limit") << clientFrame(0x1, QByteArray(1025, 'x'))
                                                      << ints({Kind::failure}) << QByteArray() << int(tooBig);
        // Each frame fits the frame limit, but 4 × 1000 + 100 = 4100 bytes pass the 4096 of the
        // message.
        QTest::newRow("frames over the message limit")
            << clientFrame(0x1, QByteArray(1000, 'x'), false) +
                   clientFrame(0x0, QByteArray(1000, 'x'), false) +
                   clientFrame(0x0, QByteArray(1000, 'x'), false) +
                   clientFrame(0x0, QByteArray(1000, 'x'), false) + clientFrame(0x0, QByteArray(100, 'x'))
            << ints({Kind::failure}) << QByteArray() << int(tooBig);
        // A close body is either empty or starts with a two-byte code, so a single byte is a
        // breach.
        QTest::newRow("a one-byte close")
            << clientFrame(0x8, "\x03") << ints({Kind::failure}) << QByteArray() << int(protocolError);
    }
    void reading()
    {
        QFETCH(QByteArray, wire);
        QFETCH(QList<int>, kinds);
        QFETCH(QByteArray, lastPayload);
        QFETCH(int, lastCode);
        // The same events whether the bytes come at once or one at a time.
        for (qsizetype chunk : {wire.size(), qsizetype(1)}) {
            const QList<Reader::Event> events = readAll(wire, chunk);
            QList<int> got;
            for (const auto& event : events)
                got.append(int(event.kind));
            QCOMPARE(got, kinds);
            // last() needs a non-empty list. The comparison above ensures it, since every row
            // expects at least one event and a mismatch returns early.
            if (events.last().kind == Kind::message)
                QCOMPARE(events.last().payload, lastPayload);
            else
                QCOMPARE(int(events.last().code), lastCode);
        }
    }

    void writing()
    {
        // Frames from the server go out unmasked, so the length byte lacks 0x80.
        QCOMPARE(frame(Opcode::text, "{}"), QByteArray("\x81\x02{}", 4));
        const QByteArray medium = frame(Opcode::text, QByteArray(300, 'x'));
        // 300 is 0x012c, sent after the marker 0x7e.
        QCOMPARE(medium.left(4), QByteArray("\x81\x7e\x01\x2c", 4));
        const QByteArray large = frame(Opcode::binary, QByteArray(70000, 'x'));
        // 70000 doesn't fit 16 bits, so the marker 0x7f and eight length bytes follow: 0x11170.
        // With the 10 header bytes the frame is 70010 long.
        QCOMPARE(large.left(10), QByteArray("\x82\x7f\x00\x00\x00\x00\x00\x01\x11\x70", 10));
        QCOMPARE(large.size(), 70010);
        QCOMPARE(closeFrame(1009), QByteArray("\x88\x02\x03\xf1", 4));
    }

    void upgradeAnswers_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("status");
        // "Upgrade" is one of two items in the Connection header, so that value has to be read as
        // a list. Each later row changes one thing in a copy of this request.
        const QByteArray good =
            "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: keep-alive, "
            "Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
            "Sec-WebSocket-Version: 13\r\n\r\n";
        QTest::newRow("a good request") << good << QByteArray("HTTP/1.1 101 ");
        QTest::newRow("no key") << QByteArray(good).replace("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n",
                                                            "")
                                << QByteArray("HTTP/1.1 400 ");
        QTest::newRow("a short key") << QByteArray(good).replace("dGhlIHNhbXBsZSBub25jZQ==", "c2hvcnQ=")
                                     << QByteArray("HTTP/1.1 400 ");
        // A version mismatch has a status of its own, 426, unlike the other refusals.
        QTest::newRow("another version")
            << QByteArray(good).replace("Version: 13", "Version: 8") << QByteArray("HTTP/1.1 426 ");
        QTest::newRow("no upgrade") << QByteArray(good).replace("Upgrade: websocket\r\n", "")
                                    << QByteArray("HTTP/1.1 400 ");
        QTest::newRow("a POST") << QByteArray(good).replace("GET ", "POST ") << QByteArray("HTTP/1.1 400 ");
        QTest::newRow("HTTP/1.0") << QByteArray(good).replace("HTTP/1.1\r\n", "HTTP/1.0\r\n")
                                  << QByteArray("HTTP/1.1 400 ");
    }
    void upgradeAnswers()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, status);
        const WebSocketUpgrade::Answer answer = WebSocketUpgrade::answer(request);
        QVERIFY2(answer.response.startsWith(status), answer.response.constData());
        // The expected flag is derived from the status: only the 101 row is accepted.
        QCOMPARE(answer.accepted, status.contains("101"));
        if (answer.accepted) // the key of RFC 6455's own example
            QVERIFY(answer.response.contains("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"));
    }
};

// Runs without a GUI, so no display is needed. The moc include below is required because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestWebSocketFrames)
#include "tst_websocketframes.moc"
