#include "bridge/phones/PhoneAcceptor.h"

#include "bridge/phones/PeerConnection.h"
#include "bridge/phones/WebSocketUpgrade.h"

#include <QByteArrayView>
#include <QLoggingCategory>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>

namespace {
Q_LOGGING_CATEGORY(lcAcceptor, "pallisor.acceptor", QtInfoMsg)

// After an accept failure the system can't serve (out of descriptors), accepting pauses this long.
constexpr int acceptRetryMillis = 100;
constexpr QByteArrayView endOfRequest = "\r\n\r\n";

// Hands each accepted descriptor straight to the acceptor, so no socket waits in Qt's pending queue.
class DescriptorListener : public QTcpServer {
    Q_OBJECT
public:
    using QTcpServer::QTcpServer;

Q_SIGNALS:
    void descriptorAccepted(qintptr descriptor);

protected:
    void incomingConnection(qintptr descriptor) override { Q_EMIT descriptorAccepted(descriptor); }
};
} // namespace

PhoneAcceptor::PhoneAcceptor(const QSslConfiguration& tls, Limits limits, const Clock& clock, QObject* parent)
    : QObject(parent), m_tls(tls), m_limits(limits), m_clock(clock), m_listener(new DescriptorListener(this))
{
    connect(static_cast<DescriptorListener*>(m_listener), &DescriptorListener::descriptorAccepted, this,
            &PhoneAcceptor::accept);
    connect(m_listener, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError error) {
        // Qt pauses accepting after a failed accept; start again shortly, once descriptors may be free.
        qCWarning(lcAcceptor) << "accept failed:" << error << m_listener->errorString();
        QTimer::singleShot(acceptRetryMillis, this, [this] { m_listener->resumeAccepting(); });
    });
}

PhoneAcceptor::~PhoneAcceptor()
{
    close();
}

void PhoneAcceptor::close()
{
    m_listener->close();
    while (!m_unauthenticated.empty()) {
        if (m_unauthenticated.front().socket)
            drop(m_unauthenticated.begin());
        else
            forget(m_unauthenticated.begin());
    }
}

bool PhoneAcceptor::listen(quint16 port)
{
    return m_listener->listen(QHostAddress::Any, port);
}

QString PhoneAcceptor::errorString() const
{
    return m_listener->errorString();
}

quint16 PhoneAcceptor::port() const
{
    return m_listener->serverPort();
}

void PhoneAcceptor::accept(qintptr descriptor)
{
    auto* socket = new QSslSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        qCDebug(lcAcceptor) << "couldn't take an accepted connection:" << socket->errorString();
        socket->deleteLater();
        return;
    }
    // Messages are small and often come in pairs (a session's news, then its request): without this, the
    // second waits for the phone's delayed acknowledgement of the first, some 40 ms.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QHostAddress address = socket->peerAddress();
    makeRoomFor(address);

    Pending entry;
    entry.address = address;
    entry.deadline = QDeadlineTimer(m_limits.handshake, Qt::PreciseTimer);
    entry.acceptedAt = m_clock.now();
    entry.socket = socket;
    entry.timer = new QTimer(socket);
    m_unauthenticated.push_back(std::move(entry));
    qCDebug(lcAcceptor) << "accepted a connection from" << address;

    // Enough for the largest message the peer may send; beyond it the kernel holds the sender back.
    socket->setReadBufferSize(PeerConnection::readBufferBytes);
    socket->setSslConfiguration(m_tls);
    QTimer* timer = m_unauthenticated.back().timer;
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, socket] {
        qCDebug(lcAcceptor) << "a connection ran out of time before its upgrade";
        if (auto entry = find(socket); entry != m_unauthenticated.end())
            drop(entry);
    });
    timer->start(m_limits.handshake);
    connect(socket, &QSslSocket::encrypted, this, [this, socket] {
        // Everything from here until the request is complete stays in the socket, read whole at the end.
        socket->startTransaction();
        readUpgradeRequest(socket);
    });
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { readUpgradeRequest(socket); });
    connect(socket, &QSslSocket::disconnected, this, [this, socket] {
        if (auto entry = find(socket); entry != m_unauthenticated.end())
            drop(entry);
    });
    connect(socket, &QSslSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
        qCDebug(lcAcceptor) << "connection failed before its upgrade:" << error << socket->errorString();
        if (auto entry = find(socket); entry != m_unauthenticated.end())
            drop(entry);
    });
    socket->startServerEncryption();
}

void PhoneAcceptor::makeRoomFor(const QHostAddress& address)
{
    const auto fromAddress = [&address](const Pending& entry) { return entry.address == address; };
    if (std::count_if(m_unauthenticated.begin(), m_unauthenticated.end(), fromAddress) >= m_limits.perAddress)
        evict(std::find_if(m_unauthenticated.begin(), m_unauthenticated.end(), fromAddress));
    if (qsizetype(m_unauthenticated.size()) >= m_limits.total)
        evict(m_unauthenticated.begin());
}

void PhoneAcceptor::readUpgradeRequest(QSslSocket* socket)
{
    const auto entry = find(socket);
    if (entry == m_unauthenticated.end() || entry->answered || !socket->isEncrypted())
        return;
    // Read inside the open transaction, so every byte stays in the socket until the request is whole; only
    // the new bytes (and the few before them that may begin the blank line) are searched, so a trickled
    // request costs linear time.
    const QByteArray more = socket->read(m_limits.upgradeRequestBytes + 1 - entry->scanned);
    if (more.isEmpty())
        return;
    entry->scanned += more.size();
    const QByteArray searched = entry->carry + more;
    if (searched.indexOf(endOfRequest) < 0) {
        if (entry->scanned > m_limits.upgradeRequestBytes) {
            qCDebug(lcAcceptor) << "refused an upgrade request longer than" << m_limits.upgradeRequestBytes;
            drop(entry);
            return;
        }
        entry->carry = searched.right(endOfRequest.size() - 1);
        return;
    }
    entry->answered = true;
    entry->carry.clear();
    socket->rollbackTransaction();
    answerUpgrade(entry, socket->readAll());
}

void PhoneAcceptor::answerUpgrade(Iterator entry, QByteArray arrived)
{
    const qsizetype end = arrived.indexOf(endOfRequest) + endOfRequest.size();
    const WebSocketUpgrade::Answer answer = WebSocketUpgrade::answer(QByteArrayView(arrived).first(end));
    QSslSocket* transport = entry->socket;
    transport->write(answer.response);
    if (!answer.accepted) {
        qCDebug(lcAcceptor) << "refused an upgrade request from" << entry->address;
        // The refusal goes out first; the close then drops the entry.
        transport->disconnectFromHost();
        return;
    }
    transport->flush();
    entry->socket = nullptr;
    transport->disconnect(this);
    delete std::exchange(entry->timer, nullptr);
    auto* peer = new PeerConnection(transport, arrived.sliced(end), entry->acceptedAt, entry->deadline, this);
    entry->peer = peer;
    // Its place is given back once it has proved who it is, or has gone.
    connect(peer, &PeerConnection::authenticated, this, [this, peer] {
        if (auto found = find(peer); found != m_unauthenticated.end())
            forget(found);
    });
    connect(peer, &PeerConnection::closed, this, [this, peer] {
        if (auto found = find(peer); found != m_unauthenticated.end())
            forget(found);
    });
    qCDebug(lcAcceptor) << "upgraded connection" << peer->id() << "from" << entry->address;
    Q_EMIT newConnection(peer);
}

PhoneAcceptor::Iterator PhoneAcceptor::find(const QSslSocket* socket)
{
    return std::find_if(m_unauthenticated.begin(), m_unauthenticated.end(),
                        [socket](const Pending& entry) { return entry.socket == socket; });
}

PhoneAcceptor::Iterator PhoneAcceptor::find(const PeerConnection* peer)
{
    return std::find_if(m_unauthenticated.begin(), m_unauthenticated.end(),
                        [peer](const Pending& entry) { return entry.peer == peer; });
}

void PhoneAcceptor::drop(Iterator entry)
{
    if (QSslSocket* socket = entry->socket) {
        socket->disconnect(this);
        socket->abort();
        // Later, never at once: the call may come from inside one of its own signals.
        socket->deleteLater();
    }
    m_unauthenticated.erase(entry);
}

void PhoneAcceptor::forget(Iterator entry)
{
    if (entry->peer)
        entry->peer->disconnect(this);
    m_unauthenticated.erase(entry);
}

void PhoneAcceptor::evict(Iterator entry)
{
    if (entry == m_unauthenticated.end())
        return;
    qCDebug(lcAcceptor) << "closed the oldest unauthenticated connection from" << entry->address;
    if (QPointer<PeerConnection> peer = entry->peer) {
        forget(entry);
        peer->close();
        return;
    }
    drop(entry);
}

#include "PhoneAcceptor.moc"
