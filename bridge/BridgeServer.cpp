#include "bridge/BridgeServer.h"

#include "bridge/ServiceAdvertiser.h"
#include "bridge/TLSIdentity.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QSslConfiguration>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {
Q_LOGGING_CATEGORY(lcServer, "pallisor.server")
}

QString BridgeServer::State::text() const
{
    switch (kind) {
    case Kind::stopped:
        return QStringLiteral("Stopped");
    case Kind::starting:
        return QStringLiteral("Starting…");
    case Kind::listening:
        if (message.isEmpty())
            return QStringLiteral("Listening on port %1").arg(port);
        return QStringLiteral("Listening on port %1. %2").arg(port).arg(message);
    case Kind::failed:
        return message;
    }
    return {};
}

BridgeServer::BridgeServer(const Clock& clock, QObject* parent) : QObject(parent), m_clock(clock) {}

BridgeServer::~BridgeServer() = default;

void BridgeServer::start(const TLSIdentity& identity, const QString& serviceName,
                         const QMap<QString, QString>& txt, std::optional<quint16> port)
{
    start(identity.privateKey, identity.certificate, serviceName, txt, port);
}

void BridgeServer::start(const QSslKey& key, const QSslCertificate& certificate, const QString& serviceName,
                         const QMap<QString, QString>& txt, std::optional<quint16> port)
{
    stop();
    setState(State::starting());

    if (key.isNull() || certificate.isNull()) {
        setState(State::failed(QStringLiteral("Couldn't load the TLS identity.")));
        return;
    }

    // The phone pins the certificate's fingerprint and is authenticated by the handshake above TLS, so no
    // client certificate is asked for and the peer is not verified here.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(certificate);
    tls.setPrivateKey(key);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);

    // Deleted later: the last owner may let go inside one of the listener's own signals.
    m_listener.reset(new QWebSocketServer(QStringLiteral("Pallisor Bridge"), QWebSocketServer::SecureMode),
                     [](QWebSocketServer* listener) { listener->deleteLater(); });
    m_listener->setSslConfiguration(tls);
    m_listener->setHandshakeTimeout(handshakeTimeoutMillis);
    connect(m_listener.get(), &QWebSocketServer::newConnection, this, &BridgeServer::acceptPending);
    connect(m_listener.get(), &QWebSocketServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        // Qt stops accepting after an error it can't recover from; say so rather than look healthy.
        if (m_listener && !m_listener->isListening())
            setState(State::failed(m_listener->errorString()));
        else
            qCWarning(lcServer) << "accept failed:" << (m_listener ? m_listener->errorString() : QString());
    });
    connect(m_listener.get(), &QWebSocketServer::serverError, this,
            [this](QWebSocketProtocol::CloseCode code) {
                qCDebug(lcServer) << "refused a connection's handshake:" << code << m_listener->errorString();
            });

    if (!m_listener->listen(QHostAddress::Any, port.value_or(0))) {
        const QString reason = m_listener->errorString();
        m_listener.reset();
        setState(State::failed(QStringLiteral("Couldn't listen: %1").arg(reason)));
        return;
    }
    const quint16 boundPort = m_listener->serverPort();

    m_advertiser = new ServiceAdvertiser(this);
    connect(m_advertiser, &ServiceAdvertiser::changed, this, &BridgeServer::advertisementChanged);
    m_advertiser->start(serviceName, serviceType, boundPort, txt);

    // Reported from the loop, as a listener's readiness would be: right after start() the state is still
    // starting, and the caller's reaction to listening runs outside this call.
    QMetaObject::invokeMethod(
        this,
        [this, listener = std::weak_ptr<QWebSocketServer>(m_listener), boundPort] {
            if (listener.lock() != m_listener || m_state.kind != State::Kind::starting)
                return;
            setState(State::listening(boundPort, m_advertiser->problem()));
        },
        Qt::QueuedConnection);
}

void BridgeServer::stop()
{
    if (m_advertiser) {
        m_advertiser->disconnect(this);
        delete m_advertiser;
        m_advertiser = nullptr;
    }
    if (m_listener) {
        m_listener->disconnect(this);
        m_listener->close();
        m_listener.reset();
    }
    setState(State::stopped());
}

QString BridgeServer::advertisedName() const
{
    return m_advertiser && m_advertiser->isEstablished() ? m_advertiser->registeredName() : QString();
}

void BridgeServer::setState(State state)
{
    m_state = std::move(state);
    Q_EMIT stateChanged(m_state);
}

void BridgeServer::acceptPending()
{
    while (m_listener && m_listener->hasPendingConnections()) {
        QWebSocket* socket = m_listener->nextPendingConnection();
        if (!socket)
            break;
        auto* peer = new PeerConnection(socket, m_clock.now(), m_listener, this);
        qCDebug(lcServer) << "accepted connection" << peer->id() << "from" << socket->peerAddress();
        Q_EMIT newConnection(peer);
    }
}

void BridgeServer::advertisementChanged()
{
    if (!m_state.isListening() || !m_advertiser)
        return;
    State next = State::listening(m_state.port, m_advertiser->problem());
    if (next != m_state)
        setState(std::move(next));
}
