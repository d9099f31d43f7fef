#include "bridge/phones/BridgeServer.h"

#include "bridge/phones/PhoneAcceptor.h"
#include "bridge/phones/ServiceAdvertiser.h"
#include "bridge/phones/TLSIdentity.h"

#include <QMetaObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslEllipticCurve>
#include <QSslSocket>

#include <utility>

QString BridgeServer::State::text() const
{
    switch (kind) {
    case Kind::stopped:
        return tr("Stopped");
    case Kind::starting:
        return tr("Starting…");
    case Kind::listening:
        if (message.isEmpty())
            return tr("Listening on port %1").arg(port);
        return tr("Listening on port %1. %2").arg(port).arg(message);
    case Kind::failed:
        return message;
    }
    return {};
}

BridgeServer::BridgeServer(const Clock& clock, std::chrono::milliseconds handshakeTimeout, QObject* parent)
    : QObject(parent), m_clock(clock), m_handshakeTimeout(handshakeTimeout)
{
}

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
        setState(State::failed(tr("Couldn't load the TLS identity.")));
        return;
    }

    // The phone pins the certificate's fingerprint and is authenticated by the handshake above TLS, so no
    // client certificate is asked for and the peer is not verified here.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(certificate);
    tls.setPrivateKey(key);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    // Key exchange on the cheap curves only: the system's OpenSSL would take P-384 when a client offers
    // it first, at several times the cost of a handshake. The certificate is P-256 either way.
    tls.setEllipticCurves({QSslEllipticCurve::fromShortName(QStringLiteral("X25519")),
                           QSslEllipticCurve::fromShortName(QStringLiteral("prime256v1"))});

    PhoneAcceptor::Limits limits;
    limits.handshake = m_handshakeTimeout;
    m_listener = new PhoneAcceptor(tls, limits, m_clock, this);
    connect(m_listener, &PhoneAcceptor::newConnection, this, [this](PeerConnection* peer) {
        peer->setParent(this);
        Q_EMIT newConnection(peer);
    });

    if (!m_listener->listen(port.value_or(0))) {
        const QString reason = m_listener->errorString();
        delete std::exchange(m_listener, nullptr);
        setState(State::failed(tr("Couldn't listen: %1").arg(reason)));
        return;
    }
    const quint16 boundPort = m_listener->port();

    m_advertiser = new ServiceAdvertiser(this);
    connect(m_advertiser, &ServiceAdvertiser::changed, this, &BridgeServer::advertisementChanged);
    m_advertiser->start(serviceName, serviceType, boundPort, txt);

    // Reported from the loop, as a listener's readiness would be: right after start() the state is still
    // starting, and the caller's reaction to listening runs outside this call.
    QMetaObject::invokeMethod(
        this,
        [this, listener = QPointer<PhoneAcceptor>(m_listener), boundPort] {
            if (!listener || listener != m_listener || m_state.kind != State::Kind::starting)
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
        // Later: the call may come from inside one of the acceptor's own signals.
        std::exchange(m_listener, nullptr)->deleteLater();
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

void BridgeServer::advertisementChanged()
{
    if (!m_state.isListening() || !m_advertiser)
        return;
    State next = State::listening(m_state.port, m_advertiser->problem());
    if (next != m_state)
        setState(std::move(next));
    if (const QString name = advertisedName(); name != m_advertisedName) {
        m_advertisedName = name;
        Q_EMIT advertisedNameChanged(name);
    }
}
