#pragma once

#include "kit/protocol/HandshakeRecords.h"
#include "kit/protocol/ProtocolResult.h"
#include "kit/protocol/WireMessage.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

// One phone's WebSocket connection, accepted by BridgeServer. It speaks whole wire messages: each one goes
// out as one text message, and each text or binary message that comes in is read as one wire message. It
// knows nothing of pairing or signatures; its owner (the controller) decides what every message means.
//
// Every callback is delivered from the main loop, one message at a time in arrival order, and none after
// the peer has closed. onClose comes on a later turn of the loop than the close() that caused it, so an
// owner walking its list of peers never sees that list change under its feet.
class PeerConnection : public QObject {
    Q_OBJECT
public:
    // Both limits go on every accepted socket: the frame limit refuses a frame whose header claims more,
    // before any of its payload is read, so a lying length cannot make the bridge buffer it.
    static constexpr quint64 maxMessageBytes = 1024 * 1024;
    static constexpr quint64 maxFrameBytes = maxMessageBytes;
    // After the close frame the phone has this long to answer before the socket is dropped.
    static constexpr int closeGraceMillis = 1000;

    // Takes ownership of `socket`, an open, upgraded WebSocket.
    PeerConnection(QWebSocket* socket, QDateTime connectedAt, QObject* parent = nullptr);
    ~PeerConnection() override;

    const QUuid& id() const { return m_id; }
    const QDateTime& connectedAt() const { return m_connectedAt; }
    bool closed() const { return m_closed; }
    QWebSocket* socket() const { return m_socket; }

    // Sends one wire message as one text message. Nothing happens on a closed peer or when the message
    // cannot be written; otherwise `completion` runs on a later turn of the loop, once the bytes are queued.
    void send(const WireMessage& message, std::function<void()> completion = {});
    // Sends the rejection, then closes: the phone reads the rejection before the close frame.
    void reject(Rejection::Reason reason, std::optional<QString> message = std::nullopt);
    // Sends a close frame with code 1000 (normal closure) and marks the peer closed.
    void close();

    std::function<void(PeerConnection&, const WireMessage&)> onMessage;
    std::function<void(PeerConnection&, const WireError&)> onUndecodable;
    std::function<void(PeerConnection&)> onClose; // at most once

private:
    friend class BridgeServer;
    // The owner let go: no callback runs any more, the peer closes if it is open, and it deletes itself
    // once its socket is down, so a rejection and close frame already queued still reach the phone.
    void dispose();
    void handleReceive(const QByteArray& content);
    void markClosed();

    QUuid m_id;
    QDateTime m_connectedAt;
    QWebSocket* m_socket;
    bool m_closed = false;
    bool m_disposed = false;
    // Qt keeps the TCP socket under the listener that accepted it, so the listener must outlive the
    // connection, even after the server has stopped listening.
    std::shared_ptr<QObject> m_listener;
};
