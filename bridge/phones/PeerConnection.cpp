#include "bridge/phones/PeerConnection.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QSignalBlocker>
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
    if (m_transport) {
        m_transport->setReadBufferSize(readBufferBytes);
        // Queued, so Qt has answered the pings among what arrived before the check runs.
        connect(m_transport, &QSslSocket::readyRead, this, &PeerConnection::cutOffWhenOverfull,
                Qt::QueuedConnection);
    }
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
    // The WebSocket goes first, while the TLS socket under it is still there; its last signals must not
    // reach a half-destroyed peer.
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
    // Onto the network now rather than on the next turn of the loop.
    flushNow();
    if (cutOffWhenOverfull())
        return;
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

void PeerConnection::flushNow()
{
    if (!m_transport)
        return;
    const QAbstractSocket::SocketState before = m_transport->state();
    {
        // Writing out through TLS also decrypts what has arrived meanwhile and would announce it at once,
        // from inside the very read that this reply answers; held back, it is announced next turn, so
        // messages still come one at a time and in order.
        const QSignalBlocker quiet(m_transport);
        m_transport->flush();
    }
    QMetaObject::invokeMethod(
        m_transport,
        [transport = m_transport, before] {
            if (!transport)
                return;
            if (transport->bytesAvailable() > 0)
                Q_EMIT transport->readyRead();
            // A write that failed took the connection down unannounced: say so now.
            if (const auto state = transport->state(); state != before) {
                Q_EMIT transport->stateChanged(state);
                if (state == QAbstractSocket::UnconnectedState)
                    Q_EMIT transport->disconnected();
            }
        },
        Qt::QueuedConnection);
}

bool PeerConnection::cutOffWhenOverfull()
{
    if (!m_transport || m_socket->state() == QAbstractSocket::UnconnectedState)
        return false;
    const qint64 unsent = m_transport->bytesToWrite() + m_transport->encryptedBytesToWrite();
    if (unsent <= maxUnsentBytes)
        return false;
    // A close frame would only queue behind the rest: the socket goes at once.
    qCDebug(lcPeer) << "connection" << m_id << "cut off with" << unsent << "bytes it doesn't read";
    markClosed();
    m_socket->abort();
    return true;
}

void PeerConnection::handleReceive(const QByteArray& content)
{
    if (m_closed || content.isEmpty())
        return;
    Expected<WireMessage, WireError> decoded = WireMessage::decode(content);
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
