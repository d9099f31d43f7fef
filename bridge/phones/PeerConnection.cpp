#include "bridge/phones/PeerConnection.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QSignalBlocker>
#include <QSslSocket>
#include <QTimer>

namespace {
Q_LOGGING_CATEGORY(lcPeer, "pallisor.peer", QtInfoMsg)

using Event = WebSocketFrames::Reader::Event;
} // namespace

PeerConnection::PeerConnection(QSslSocket* transport, QByteArray arrived, QDateTime connectedAt,
                               QDeadlineTimer handshakeDeadline, QObject* parent)
    : QObject(parent), m_id(QUuid::createUuid()), m_connectedAt(std::move(connectedAt)),
      m_handshakeDeadline(handshakeDeadline), m_transport(transport)
{
    m_transport->setParent(this);
    m_transport->setReadBufferSize(readBufferBytes);
    m_reader.append(arrived);
    connect(m_transport, &QSslSocket::readyRead, this, &PeerConnection::readFrames);
    connect(m_transport, &QSslSocket::disconnected, this, [this] {
        markClosed();
        deleteWhenDone();
    });
    connect(m_transport, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        qCDebug(lcPeer) << "connection" << m_id << "error" << error << m_transport->errorString();
        markClosed();
    });
    // The socket may have dropped while it waited to be taken from the acceptor.
    if (!isConnected()) {
        markClosed();
        return;
    }
    // What came with the upgrade request is read on the next turn, once the owner has connected.
    if (m_reader.pending() > 0)
        QMetaObject::invokeMethod(this, &PeerConnection::readFrames, Qt::QueuedConnection);
}

PeerConnection::~PeerConnection()
{
    // The TLS socket is this peer's child; its last signals must not reach a half-destroyed peer.
    if (m_transport)
        m_transport->disconnect(this);
}

bool PeerConnection::isConnected() const
{
    return m_transport && m_transport->state() == QAbstractSocket::ConnectedState;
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
    if (!write(WebSocketFrames::frame(WebSocketFrames::Opcode::text, *bytes)))
        return;
    if (completion)
        QMetaObject::invokeMethod(this, std::move(completion), Qt::QueuedConnection);
}

void PeerConnection::reject(Rejection::Reason reason, std::optional<QString> message)
{
    if (m_closed)
        return;
    // The close frame follows the rejection on the wire; closing at once also keeps anything the phone
    // sent after the refused message from being delivered.
    send(WireMessage(Rejection{reason, std::move(message)}));
    close();
}

void PeerConnection::close()
{
    closeWith(WebSocketFrames::normalClosure);
}

void PeerConnection::closeWith(quint16 code)
{
    if (!m_closeSent && isConnected()) {
        m_closeSent = true;
        write(WebSocketFrames::closeFrame(code));
    }
    markClosed();
}

bool PeerConnection::write(const QByteArray& bytes)
{
    if (!isConnected())
        return false;
    m_transport->write(bytes);
    // Onto the network now rather than on the next turn of the loop.
    flushNow();
    return !cutOffWhenOverfull();
}

void PeerConnection::readFrames()
{
    // A handler that sends may make the socket announce more input from inside this very read: that is
    // taken in once the current event is handled, so messages still come one at a time and in order.
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    m_reading = true;
    do {
        m_readAgain = false;
        if (m_transport)
            m_reader.append(m_transport->readAll());
        while (m_transport) {
            const std::optional<Event> event = m_reader.next();
            if (!event)
                break;
            handleEvent(*event);
        }
    } while (m_readAgain && m_transport);
    m_reading = false;
}

void PeerConnection::handleEvent(const Event& event)
{
    switch (event.kind) {
    case Event::Kind::message:
        handleReceive(event.payload);
        return;
    case Event::Kind::ping:
        if (!m_closed)
            write(WebSocketFrames::frame(WebSocketFrames::Opcode::pong, event.payload));
        return;
    case Event::Kind::pong:
        return;
    case Event::Kind::close:
        // The phone's close, or its answer to ours: echo its code once, then the connection ends.
        if (!m_closeSent) {
            const bool sendable = event.code != WebSocketFrames::noCode && event.code >= 1000 &&
                                  event.code != 1006 && event.code != 1015;
            closeWith(sendable ? event.code : WebSocketFrames::normalClosure);
        }
        markClosed();
        if (m_transport)
            m_transport->disconnectFromHost();
        return;
    case Event::Kind::failure:
        qCDebug(lcPeer) << "connection" << m_id << "broke the WebSocket protocol, closing with" << event.code;
        closeWith(event.code);
        return;
    }
}

void PeerConnection::flushNow()
{
    if (!m_transport)
        return;
    const QAbstractSocket::SocketState before = m_transport->state();
    {
        // Writing out through TLS also decrypts what has arrived meanwhile and would announce it at once,
        // from inside the very read that this reply answers; held back, it is announced next turn.
        const QSignalBlocker quiet(m_transport);
        m_transport->flush();
    }
    // Nearly always nothing came in meanwhile and the connection stands: nothing to announce, no event to
    // post.
    if (m_transport->bytesAvailable() == 0 && m_transport->state() == before)
        return;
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
    if (!m_transport || m_transport->state() == QAbstractSocket::UnconnectedState)
        return false;
    const qint64 unsent = m_transport->bytesToWrite() + m_transport->encryptedBytesToWrite();
    if (unsent <= maxUnsentBytes)
        return false;
    // A close frame would only queue behind the rest: the socket goes at once.
    qCDebug(lcPeer) << "connection" << m_id << "cut off with" << unsent << "bytes it doesn't read";
    markClosed();
    m_transport->abort();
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
    if (m_transport && m_transport->state() != QAbstractSocket::UnconnectedState) {
        // A close frame may still be in flight: give it a second before dropping the socket.
        QTimer::singleShot(closeGraceMillis, this, [this] {
            if (m_transport && m_transport->state() != QAbstractSocket::UnconnectedState)
                m_transport->abort();
            deleteWhenDone();
        });
    }
}

void PeerConnection::deleteWhenDone()
{
    // Not before the owner has heard of the close, and not while a rejection or close frame may still be
    // leaving through the socket.
    if (m_closedDelivered && (!m_transport || m_transport->state() == QAbstractSocket::UnconnectedState))
        deleteLater();
}
