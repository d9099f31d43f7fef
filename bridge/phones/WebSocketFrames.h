#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// The WebSocket wire after the upgrade, as a server speaks it: what a client sends (masked frames, as
// clients must send them) read and put together into whole messages, and the server's own frames written
// unmasked. It holds no socket: the peer feeds it what arrived and writes what it makes.
namespace WebSocketFrames {

enum class Opcode : quint8 {
    continuation = 0x0,
    text = 0x1,
    binary = 0x2,
    close = 0x8,
    ping = 0x9,
    pong = 0xA
};

inline constexpr quint16 normalClosure = 1000;
inline constexpr quint16 protocolError = 1002;
inline constexpr quint16 invalidData = 1007;
inline constexpr quint16 tooBig = 1009;
// What a close frame without a code stands for; never sent.
inline constexpr quint16 noCode = 1005;

// One final frame of ours with that payload.
QByteArray frame(Opcode opcode, QByteArrayView payload);
QByteArray closeFrame(quint16 code);

// Reads a client's frames as they arrive. A message is whole only with its last frame, so a character
// split between two frames is read as one; text is checked to be UTF-8 once the message is complete.
class Reader {
public:
    struct Event {
        enum class Kind { message, ping, pong, close, failure };
        Kind kind = Kind::message;
        // message: its bytes; ping or pong: its payload. A message that came in one frame is a view of the
        // reader's buffer: it holds until the next call of append() or next(), so a caller that keeps it
        // longer copies it.
        QByteArray payload;
        bool text = false; // message: a text message (else binary)
        quint16 code = 0;  // close: the client's code (noCode when none); failure: the code to close with
    };

    // A data frame whose header claims more than maxFrameBytes, or a message growing past maxMessageBytes,
    // fails as soon as its header is read: no payload is waited for.
    Reader(quint64 maxFrameBytes, quint64 maxMessageBytes);

    void append(const QByteArray& bytes);
    // The next complete message or control frame among the bytes appended; absent until more arrive.
    // After a failure, nothing more.
    std::optional<Event> next();
    // Bytes appended and not yet read into an event.
    qsizetype pending() const { return m_in.size() - m_at; }

private:
    std::optional<Event> fail(quint16 code);

    quint64 m_maxFrameBytes;
    quint64 m_maxMessageBytes;
    QByteArray m_in;
    qsizetype m_at = 0;
    QByteArray m_message; // the frames of a fragmented message so far
    bool m_fragmented = false;
    bool m_textMessage = false;
    bool m_failed = false;
};

} // namespace WebSocketFrames
