#pragma once

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <optional>

// The WebSocket wire written by hand, for tests that must misbehave in ways a real client never would:
// trickle the upgrade request, send what they like, never read.
namespace RawWebSocket {

inline QByteArray upgradeRequest(quint16 port, const QByteArray& extraHeaders = {})
{
    return QStringLiteral("GET / HTTP/1.1\r\nHost: 127.0.0.1:%1\r\nUpgrade: websocket\r\n"
                          "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                          "Sec-WebSocket-Version: 13\r\n")
               .arg(port)
               .toLatin1() +
           extraHeaders + "\r\n";
}

constexpr char maskKey[4] = {0x11, 0x22, 0x33, 0x44};

// The header of one final masked client frame that claims `length` payload bytes, mask key included.
inline QByteArray maskedHeader(quint8 opcode, quint64 length)
{
    QByteArray header;
    header.append(char(0x80 | opcode));
    if (length < 126) {
        header.append(char(0x80 | length));
    } else if (length <= 0xFFFF) {
        header.append(char(0x80 | 126));
        char bytes[2];
        qToBigEndian(quint16(length), bytes);
        header.append(bytes, 2);
    } else {
        header.append(char(0x80 | 127));
        char bytes[8];
        qToBigEndian(length, bytes);
        header.append(bytes, 8);
    }
    header.append(maskKey, 4);
    return header;
}

// One final client frame, masked as a client must.
inline QByteArray maskedFrame(quint8 opcode, const QByteArray& payload)
{
    QByteArray frame = maskedHeader(opcode, quint64(payload.size()));
    for (qsizetype i = 0; i < payload.size(); ++i)
        frame.append(char(payload[i] ^ maskKey[i % 4]));
    return frame;
}

struct Frame {
    quint8 opcode = 0;
    QByteArray payload;
};

// Takes the first whole unmasked server frame off the front of `buffer`, if there is one.
inline std::optional<Frame> takeFrame(QByteArray& buffer)
{
    if (buffer.size() < 2)
        return std::nullopt;
    const quint8 opcode = quint8(buffer[0]) & 0x0F;
    quint64 length = quint8(buffer[1]) & 0x7F;
    qsizetype header = 2;
    if (length == 126) {
        if (buffer.size() < 4)
            return std::nullopt;
        length = qFromBigEndian<quint16>(buffer.constData() + 2);
        header = 4;
    } else if (length == 127) {
        if (buffer.size() < 10)
            return std::nullopt;
        length = qFromBigEndian<quint64>(buffer.constData() + 2);
        header = 10;
    }
    if (quint64(buffer.size() - header) < length)
        return std::nullopt;
    Frame frame{opcode, buffer.mid(header, qsizetype(length))};
    buffer.remove(0, header + qsizetype(length));
    return frame;
}

} // namespace RawWebSocket
