/*
 * Writes a server's WebSocket frames and parses a client's. Reader::append collects arriving bytes
 * in m_in, and Reader::next parses from m_at, returning one event per call or nothing until more
 * bytes come. Fragments gather in m_message across calls, while control frames between them are
 * returned at once. Any violation goes through fail, which ends the reader for good, so the caller
 * should call next repeatedly after each append until it returns nothing.
 */
#include "bridge/phones/WebSocketFrames.h"

#include "base/Utf8.h"

#include <QtEndian>

#include <cstring>

namespace WebSocketFrames {

namespace {

// Undoes the client's mask in place, eight bytes at a time where it can.
void unmask(char* data, qsizetype size, const char key[4])
{
    // Filled byte by byte in memory order, so the XOR below is right on either endianness.
    quint64 wide = 0;
    for (int i = 0; i < 8; ++i)
        reinterpret_cast<char*>(&wide)[i] = key[i % 4];
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 chunk;
        std::memcpy(&chunk, data + i, 8);
        chunk ^= wide;
        std::memcpy(data + i, &chunk, 8);
    }
    // i is a multiple of 8 here, so the key stays in step: with 13 bytes, one round covers 0–7 and
    // bytes 8–12 use key bytes 0, 1, 2, 3, 0.
    for (; i < size; ++i)
        data[i] = char(data[i] ^ key[i % 4]);
}

bool isKnown(quint8 opcode)
{
    switch (Opcode(opcode)) {
    case Opcode::continuation:
    case Opcode::text:
    case Opcode::binary:
    case Opcode::close:
    case Opcode::ping:
    case Opcode::pong:
        return true;
    }
    return false;
}

} // namespace

QByteArray frame(Opcode opcode, QByteArrayView payload)
{
    QByteArray out;
    const qsizetype size = payload.size();
    // The longest header is 10 bytes: two, plus an eight-byte length.
    out.reserve(size + 10);
    out.append(char(0x80 | quint8(opcode)));
    // The shortest form that fits is used: 125 is one byte, 126 becomes 126, 0x00, 0x7E, and
    // 65,536 takes the eight-byte form. The length byte's top bit stays clear, meaning unmasked.
    if (size < 126) {
        out.append(char(size));
    } else if (size <= 0xFFFF) {
        out.append(char(126));
        char length[2];
        qToBigEndian(quint16(size), length);
        out.append(length, 2);
    } else {
        out.append(char(127));
        char length[8];
        qToBigEndian(quint64(size), length);
        out.append(length, 8);
    }
    out.append(payload);
    return out;
}

QByteArray closeFrame(quint16 code)
{
    char payload[2];
    qToBigEndian(code, payload);
    return frame(Opcode::close, QByteArrayView(payload, 2));
}

Reader::Reader(quint64 maxFrameBytes, quint64 maxMessageBytes)
    : m_maxFrameBytes(maxFrameBytes), m_maxMessageBytes(maxMessageBytes)
{
}

void Reader::append(const QByteArray& bytes)
{
    if (m_failed || bytes.isEmpty())
        return;
    if (m_at == m_in.size()) {
        m_in = bytes; // shares the arrival's buffer instead of copying it
        m_at = 0;
        return;
    }
    // Dropping the read bytes moves the rest, which is why an earlier message's view ends here.
    if (m_at > 0) {
        m_in.remove(0, m_at);
        m_at = 0;
    }
    m_in.append(bytes);
}

std::optional<Reader::Event> Reader::fail(quint16 code)
{
    m_failed = true;
    m_in.clear();
    m_at = 0;
    m_message.clear();
    Event failure;
    failure.kind = Event::Kind::failure;
    failure.code = code;
    return failure;
}

std::optional<Reader::Event> Reader::next()
{
    while (!m_failed) {
        const qsizetype available = m_in.size() - m_at;
        if (available < 2)
            return std::nullopt;
        const auto* head = reinterpret_cast<const uchar*>(m_in.constData() + m_at);
        const bool final = head[0] & 0x80;
        const quint8 opcode = head[0] & 0x0F;
        const bool masked = head[1] & 0x80;
        const quint8 shortLength = head[1] & 0x7F;
        const bool control = opcode & 0x08;
        // The reserved bits are refused because no extension gives them a meaning here.
        if ((head[0] & 0x70) != 0 || !isKnown(opcode) || !masked)
            return fail(protocolError);
        // Control frames can't be fragmented or use the longer length forms.
        if (control && (!final || shortLength > 125))
            return fail(protocolError);

        qsizetype headerSize = 2;
        quint64 length = shortLength;
        if (shortLength == 126) {
            if (available < 4)
                return std::nullopt;
            length = qFromBigEndian<quint16>(head + 2);
            headerSize = 4;
        } else if (shortLength == 127) {
            if (available < 10)
                return std::nullopt;
            length = qFromBigEndian<quint64>(head + 2);
            // The protocol requires the top bit to be zero; this also keeps the length within
            // qsizetype and the sums below from overflowing.
            if (length >> 63)
                return fail(protocolError);
            headerSize = 10;
        }
        if (!control) {
            if (length > m_maxFrameBytes)
                return fail(tooBig);
            const bool continuation = Opcode(opcode) == Opcode::continuation;
            // A continuation needs a message already begun, and a new data frame may not start
            // before that message ends.
            if (continuation != m_fragmented)
                return fail(protocolError);
            if (quint64(m_message.size()) + length > m_maxMessageBytes)
                return fail(tooBig);
        }
        // m_at hasn't moved yet, so an incomplete frame is simply parsed again from its header on
        // a later call.
        if (quint64(available) < quint64(headerSize) + 4 + length)
            return std::nullopt;

        // The four bytes of the mask stand right before the payload.
        const qsizetype payloadAt = m_at + headerSize + 4;
        const qsizetype size = qsizetype(length);
        m_at = payloadAt + size;

        if (!control) {
            // Continuations carry no type, so the first frame's is remembered for the whole
            // message.
            if (Opcode(opcode) != Opcode::continuation)
                m_textMessage = Opcode(opcode) == Opcode::text;
            if (final && !m_fragmented) {
                // A message in one frame, the usual case: unmasked where it lies and handed out as a view
                // of the buffer, with no copy.
                char* data = m_in.data() + payloadAt;
                // The non-const data() call detaches the buffer if the caller still shares it, so
                // the caller's bytes aren't altered. The mask lies just before the payload and is
                // left intact.
                unmask(data, size, data - 4);
                Event message;
                message.payload = QByteArray::fromRawData(data, size);
                message.text = m_textMessage;
                if (message.text && !Utf8::isValid(message.payload))
                    return fail(invalidData);
                return message;
            }
            const char* payload = m_in.constData() + payloadAt;
            const qsizetype start = m_message.size();
            m_message.resize(start + size);
            std::memcpy(m_message.data() + start, payload, size);
            unmask(m_message.data() + start, size, payload - 4);
            m_fragmented = !final;
            if (!final)
                continue;
            Event message;
            message.payload = std::exchange(m_message, QByteArray());
            message.text = m_textMessage;
            if (message.text && !Utf8::isValid(message.payload))
                return fail(invalidData);
            return message;
        }

        // The payload is copied, and m_message is left alone, so a ping between two fragments
        // doesn't disturb the message.
        const char* payload = m_in.constData() + payloadAt;
        Event event;
        event.payload = QByteArray(payload, size);
        unmask(event.payload.data(), size, payload - 4);
        switch (Opcode(opcode)) {
        case Opcode::ping:
            event.kind = Event::Kind::ping;
            return event;
        case Opcode::pong:
            event.kind = Event::Kind::pong;
            return event;
        default:
            break;
        }
        // A close frame: no payload, or a code and a reason in UTF-8.
        if (size == 1 || (size > 2 && !Utf8::isValid(QByteArrayView(event.payload).sliced(2))))
            return fail(size == 1 ? protocolError : invalidData);
        event.kind = Event::Kind::close;
        // The code is big-endian: 0x03 0xE8 gives 1000. The event's payload keeps the code's two
        // bytes before the reason.
        event.code = size >= 2 ? qFromBigEndian<quint16>(event.payload.constData()) : noCode;
        return event;
    }
    return std::nullopt;
}

} // namespace WebSocketFrames
