#pragma once

#include "bridge/phones/WebSocketFrames.h"
#include "protocol/HandshakeRecords.h"
#include "protocol/WireError.h"
#include "protocol/WireMessage.h"

#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>

class QSslSocket;

// One phone's WebSocket connection, accepted by BridgeServer. It speaks whole wire messages: each one goes
// out as one text message, and each text or binary message that comes in is read as one wire message. It
// reads and writes the WebSocket frames on the TLS socket itself (pings answered, closes echoed), so a
// message's bytes go from the socket to the decoder without being turned into text and back. It knows
// nothing of pairing or signatures; its owner (the controller) decides what every message means.
//
// Signals come from the main loop, one message at a time in arrival order, and none after the peer has
// closed. closed() comes on a later turn of the loop than the close() that caused it, so an owner walking
// its list of peers never sees that list change under its feet. Once closed() has been delivered and the
// socket is down, the peer deletes itself: owners hold it through a QPointer.
class PeerConnection : public QObject {
    Q_OBJECT
public:
    // Both limits go on every accepted socket: the frame limit refuses a frame whose header claims more,
    // before any of its payload is read, so a lying length cannot make the bridge buffer it.
    static constexpr quint64 maxMessageBytes = 1024 * 1024;
    static constexpr quint64 maxFrameBytes = maxMessageBytes;
    // What the TLS socket may hold of the peer's incoming bytes: one frame of the largest size and some
    // room. Beyond it the kernel holds the sender back.
    static constexpr qint64 readBufferBytes = qint64(maxFrameBytes) + 64 * 1024;
    // Output the peer has not taken yet (our answers to its pings too); a peer that lets more pile up
    // than this is cut off, so nobody can make the bridge hold its output for it.
    static constexpr qint64 maxUnsentBytes = 4 * 1024 * 1024;
    // After the close frame the phone has this long to answer before the socket is dropped.
    static constexpr int closeGraceMillis = 1000;

    // Takes ownership of `transport`, a TLS socket whose WebSocket upgrade has been answered; `arrived` is
    // what the phone sent after its upgrade request and was already read. `handshakeDeadline` is when the
    // connection must have paired or said hello, counted from its TCP accept.
    PeerConnection(QSslSocket* transport, QByteArray arrived, QDateTime connectedAt,
                   QDeadlineTimer handshakeDeadline, QObject* parent = nullptr);
    ~PeerConnection() override;

    const QUuid& id() const { return m_id; }
    const QDateTime& connectedAt() const { return m_connectedAt; }
    const QDeadlineTimer& handshakeDeadline() const { return m_handshakeDeadline; }
    bool isClosed() const { return m_closed; }
    // The owner has let the peer in (it paired or said hello): it no longer counts against the limits on
    // unauthenticated connections.
    void markAuthenticated();

    // Sends one wire message as one text message. Nothing happens on a closed peer or when the message
    // cannot be written; otherwise `completion` runs on a later turn of the loop, once the bytes are queued.
    void send(const WireMessage& message, std::function<void()> completion = {});
    // Sends the rejection, then closes: the phone reads the rejection before the close frame.
    void reject(Rejection::Reason reason, std::optional<QString> message = std::nullopt);
    // Sends a close frame with code 1000 (normal closure) and marks the peer closed.
    void close();

Q_SIGNALS:
    void messageReceived(const WireMessage& message);
    // A non-empty message that is no wire message; the peer stays open and keeps reading.
    void undecodable(const WireError& error);
    // Exactly once, whatever closed the peer.
    void closed();
    // Once, from markAuthenticated().
    void authenticated();

private:
    // Reads the frames that arrived, one event at a time, until the peer closes.
    void readFrames();
    void handleEvent(const WebSocketFrames::Reader::Event& event);
    void handleReceive(const QByteArray& content);
    // Queues bytes for the phone and pushes them out; false when that cut the peer off.
    bool write(const QByteArray& bytes);
    // Sends the close frame (once) and marks the peer closed.
    void closeWith(quint16 code);
    bool isConnected() const;
    void markClosed();
    void deleteWhenDone();
    void flushNow();
    // Cuts the peer off when its unsent output passed the limit; true when it did.
    bool cutOffWhenOverfull();

    QUuid m_id;
    QDateTime m_connectedAt;
    QDeadlineTimer m_handshakeDeadline;
    QPointer<QSslSocket> m_transport;
    WebSocketFrames::Reader m_reader{maxFrameBytes, maxMessageBytes};
    bool m_reading = false;
    bool m_readAgain = false;
    bool m_closeSent = false;
    bool m_authenticated = false;
    bool m_closed = false;
    bool m_closedDelivered = false;
};
