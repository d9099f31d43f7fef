// Two servers to hold the bridge's phone road against, TLS WebSocket servers on 127.0.0.1 on Qt WebSockets
// that speak the same wire protocol with the same signer. Each pairs any phone with one fixed secret,
// welcomes a hello whose proof verifies, reads each frame as a phone message and answers a key press with
// "unknown action" - no profiles, no audit, no sessions.
//  - With --reference, the minimal server a phone could be served by: every frame's signature, time and
//    nonce are verified before it is read, and every answer is signed as it goes out.
//  - Without it, the instant server, the client's floor: frames are read without their signature being
//    checked (answers are still signed, as the phone checks them), so the server spends as little as can
//    be.
//
// Prints "PALLISOR_PAIRING_URL <invite>" once listening, as the bridge does with --print-pairing.
#include "base/TextCodecs.h"
#include "protocol/BridgeMessage.h"
#include "protocol/Envelope.h"
#include "protocol/HandshakeRecords.h"
#include "protocol/MessageSigner.h"
#include "protocol/PairingInvite.h"
#include "protocol/PhoneMessage.h"
#include "protocol/ProtocolVersion.h"
#include "protocol/WireCoding.h"
#include "protocol/WireMessage.h"
#include "tests/support/TestTls.h"

#include <QCoreApplication>
#include <QSslConfiguration>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cstdio>

namespace {

const QString unknownActionText = QStringLiteral("This action isn't defined on this computer.");

class InstantServer : public QObject {
public:
    InstantServer(const TestTls& tls, bool verifies)
        : m_server(QStringLiteral("instant"), QWebSocketServer::SecureMode),
          m_secret(MessageSigner::generateSecret()), m_signer(m_secret), m_verifies(verifies)
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(tls.certificate);
        config.setPrivateKey(tls.key);
        config.setProtocol(QSsl::TlsV1_2OrLater);
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(config);
        connect(&m_server, &QWebSocketServer::newConnection, this, &InstantServer::accept);
    }

    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_server.serverPort(); }

private:
    void accept()
    {
        while (QWebSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QWebSocket::textMessageReceived, this,
                    [this, socket](const QString& text) { received(*socket, text.toUtf8()); });
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void send(QWebSocket& socket, const WireMessage& message)
    {
        if (const auto bytes = message.encoded())
            socket.sendTextMessage(QString::fromUtf8(*bytes));
    }

    void received(QWebSocket& socket, const QByteArray& bytes)
    {
        const auto message = WireMessage::decode(bytes);
        if (!message)
            return;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (message.value().as<PairRequest>()) {
            send(socket, PairResponse{QStringLiteral("INSTANT"), QStringLiteral("Instant"), m_secret,
                                      ProtocolVersion::current, HostPlatform::macos});
        } else if (const Hello* hello = message.value().as<Hello>()) {
            if (Hello::verify(*hello, m_signer, now))
                send(socket, Welcome{QStringLiteral("INSTANT"), QStringLiteral("Instant"),
                                     ProtocolVersion::current, HostPlatform::macos});
        } else if (const SignedFrame* frame = message.value().as<SignedFrame>()) {
            QByteArray body;
            if (m_verifies) {
                const auto verified = m_signer.verifyBody(*frame, now);
                if (!verified)
                    return;
                body = verified.value();
            } else {
                body = frame->body;
            }
            const auto envelope = WireCoding::decoder().decode<Envelope<PhoneMessage>>(body);
            if (!envelope)
                return;
            if (const ActionInvoke* invoke = envelope.value().payload.as<ActionInvoke>()) {
                const auto reply = Envelope<BridgeMessage>::make(
                    BridgeMessage::actionResult(ActionResult{invoke->invocationID, invoke->actionID,
                                                             ActionResult::Status::unknownAction,
                                                             unknownActionText}),
                    now);
                if (auto replyBody = WireCoding::encoder().encode(reply))
                    send(socket, WireMessage(m_signer.signBody(std::move(*replyBody), now)));
            }
        }
    }

    QWebSocketServer m_server;
    QByteArray m_secret;
    MessageSigner m_signer;
    bool m_verifies;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const TestTls tls = TestTls::generate(QStringLiteral("Instant"));
    if (tls.isNull()) {
        std::fputs("instant-server: couldn't make a TLS identity\n", stderr);
        return 1;
    }
    InstantServer server(tls, app.arguments().contains(QStringLiteral("--reference")));
    if (!server.listen()) {
        std::fputs("instant-server: couldn't listen\n", stderr);
        return 1;
    }
    const PairingInvite invite = PairingInvite::make(
        ProtocolVersion::current, QStringLiteral("INSTANT"), QStringLiteral("Instant"),
        QStringLiteral("Instant"), QStringLiteral("127.0.0.1"), {QStringLiteral("127.0.0.1")}, server.port(),
        TextCodecs::base64Text(MessageSigner::generateSecret()),
        QString::fromLatin1(tls.fingerprint().toHex()), QDateTime::currentDateTimeUtc().addSecs(300),
        HostPlatform::macos);
    std::printf("PALLISOR_PAIRING_URL %s\n", qPrintable(invite.url().value_or(QString())));
    std::fflush(stdout);
    return app.exec();
}
