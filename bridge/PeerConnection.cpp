#include "bridge/PeerConnection.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QSslSocket>
#include <QTimer>
#include <QWebSocket>

namespace {
Q_LOGGING_CATEGORY(lcPeer, "pallisor.peer", QtInfoMsg)
}

PeerConnection::PeerConnection(QWebSocket* socket, QSslSocket* transport, QDateTime connectedAt,
                               QDeadlineTimer handshakeDeadline, QObject* parent)
    : QObject(parent), m_id(QUuid::createUuid()), m_connectedAt(std::move(connectedAt)),
      m_handshakeDeadline(handshakeDeadline), m_socket(socket), m_transport(transport)
{
    m_socket->setParent(this);
    m_socket->setMaxAllowedIncomingMessageSize(maxMessageBytes);
    m_socket->setMaxAllowedIncomingFrameSize(maxFrameBytes);

    connect(m_socket, &QWebSocket::textMessageReceived, this,
            [this](const QString& text) { handleReceive(text.toUtf8()); });
    connect(m_socket, &QWebSocket::binaryMessageReceived, this,
            [this](const QByteArray& bytes) { handleReceive(bytes); });
    // Qt starts the closing handshake itself on a protocol error (an oversized message or frame, bad
    // UTF-8) and on the phone's close frame; from that moment nothing more is delivered.
    connect(m_socket, &QWebSocket::aboutToClose, this, &PeerConnection::markClosed);
    connect(m_socket, &QWebSocket::disconnected, this, [this] {
        markClosed();
        deleteWhenDone();
    });
    connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError error) {
                qCDebug(lcPeer) << "connection" << m_id << "error" << error << m_socket->errorString();
                close();
            });
    // The socket may have dropped while it waited to be taken from the server.
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        markClosed();
}

PeerConnection::~PeerConnection()
{
    // The WebSocket goes first, while the listener holding its TCP socket is still there; its last
    // signals must not reach a half-destroyed peer.
    m_socket->disconnect(this);
    delete m_socket;
    // Qt may already have let the transport go with the WebSocket; otherwise it goes now.
    if (m_transport)
        m_transport->deleteLater();
}

void PeerConnection::markAuthenticated()
{
    if (m_authenticated)
        return;
    m_authenticated = true;
    Q_EMIT authenticated();
}

void PeerConnection::send(const WireMessage& message, std::function<void()> completion)
{
    if (m_closed)
        return;
    const std::optional<QByteArray> bytes = message.encoded();
    if (!bytes) {
        qCWarning(lcPeer) << "dropped a" << message.kind() << "message that cannot be written";
        return;
    }
    m_socket->sendTextMessage(QString::fromUtf8(*bytes));
    if (completion)
        QMetaObject::invokeMethod(this, std::move(completion), Qt::QueuedConnection);
}

void PeerConnection::reject(Rejection::Reason reason, std::optional<QString> message)
{
    if (m_closed)
        return;
    // Qt writes frames in the order they are given, so the close frame follows the rejection on the wire;
    // closing at once also keeps anything the phone sent after the refused message from being delivered.
    send(WireMessage(Rejection{reason, std::move(message)}));
    close();
}

void PeerConnection::close()
{
    if (m_closed)
        return;
    m_socket->close(QWebSocketProtocol::CloseCodeNormal);
    markClosed();
}

void PeerConnection::handleReceive(const QByteArray& content)
{
    if (m_closed || content.isEmpty())
        return;
    ProtocolResult<WireMessage> decoded = WireMessage::decode(content);
    if (decoded)
        Q_EMIT messageReceived(decoded.value());
    else
        Q_EMIT undecodable(decoded.error());
}

void PeerConnection::markClosed()
{
    if (m_closed)
        return;
    m_closed = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_closedDelivered = true;
            Q_EMIT closed();
            deleteWhenDone();
        },
        Qt::QueuedConnection);
    if (m_socket->state() != QAbstractSocket::UnconnectedState) {
        // A close frame may still be in flight: give it a second before dropping the socket.
        QTimer::singleShot(closeGraceMillis, this, [this] {
            if (m_socket->state() != QAbstractSocket::UnconnectedState)
                m_socket->abort();
            deleteWhenDone();
        });
    }
}

void PeerConnection::deleteWhenDone()
{
    // Not before the owner has heard of the close, and not while a rejection or close frame may still be
    // leaving through the socket.
    if (m_closedDelivered && m_socket->state() == QAbstractSocket::UnconnectedState)
        deleteLater();
}
