/*
 * Plays the client side of the wire protocol over one TLS WebSocket at a time and records what
 * comes back. connectTo clears the records, hooks up the socket's signals and waits for it to
 * open. After that, text and binary messages alike go through received, which stores each decoded
 * message and hands signed frames on to receivedFrame. The waits run the Qt event loop, so those
 * handlers run inside them on the same thread. Sending a hello or a frame needs the signer, which
 * comes from a stored secret or from a pair response.
 */
#include "tests/support/TestPhone.h"

#include "base/Clock.h"
#include "base/JsonParser.h"
#include "base/TextCodecs.h"

#include <QCryptographicHash>
#include <QSslConfiguration>
#include <QSslError>
#include <QTest>
#include <QUrl>
#include <QWebSocket>

namespace {

// Hex without separators, in lower case, so it compares directly with the lowered pin in
// connectTo.
QString fingerprintOf(const QSslCertificate& certificate)
{
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex());
}

} // namespace

TestPhone::TestPhone(const Clock& clock, QObject* parent)
    : TestPhone(clock,
                Identity{TextCodecs::uuidText(TextCodecs::randomUuid()), QStringLiteral("Test Phone"), {}},
                parent)
{
}

TestPhone::TestPhone(const Clock& clock, Identity identity, QObject* parent)
    : QObject(parent), m_clock(clock), m_identity(std::move(identity))
{
    // An empty secret leaves the signer unset. Until a pair response arrives, incoming frames are
    // then refused as "no pairing secret".
    if (!m_identity.pairingSecret.isEmpty())
        m_signer = std::make_unique<MessageSigner>(m_identity.pairingSecret);
}

// The socket is a child object, and QObject deletes children only after this class's members are
// gone. Letting go of it here keeps its handlers from touching destroyed members.
TestPhone::~TestPhone()
{
    disconnectSocket();
}

void TestPhone::setPairingSecret(QByteArray secret)
{
    // Copied before the move below empties the parameter. Identity and signer change together, so
    // a later hello signs with the secret that identity() reports.
    m_identity.pairingSecret = secret;
    m_signer = std::make_unique<MessageSigner>(std::move(secret));
}

// Identity and signer outlast the reset, so a phone that has paired can connect again and say
// hello.
bool TestPhone::connectTo(quint16 port, const QString& certSHA256)
{
    // The old socket goes first, so that none of its late signals can write into the records
    // cleared next.
    disconnectSocket();
    m_wires.clear();
    m_frames.clear();
    m_pairResponse.reset();
    m_welcome.reset();
    m_rejection.reset();
    m_refusedFrames.clear();
    m_undecodable = 0;
    m_closed = false;
    m_closeCode = QWebSocketProtocol::CloseCodeNormal;
    m_pinnedFingerprint = certSHA256.toLower();
    m_presentedFingerprint.clear();
    m_pinRefused = false;

    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    QSslConfiguration tls = m_socket->sslConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    m_socket->setSslConfiguration(tls);
    // The handlers capture this local pointer, because m_socket may already name a later socket or
    // none.
    QWebSocket* socket = m_socket;

    // The bridge's certificate is self-signed, so the system's trust refuses it: the phone trusts it only
    // when it is exactly the certificate the invite names.
    connect(socket, &QWebSocket::sslErrors, this, [this, socket](const QList<QSslError>& errors) {
        // The configuration may not hold the peer's certificate yet while the errors are reported;
        // the first error then supplies it.
        QSslCertificate presented = socket->sslConfiguration().peerCertificate();
        if (presented.isNull() && !errors.isEmpty())
            presented = errors.first().certificate();
        m_presentedFingerprint = fingerprintOf(presented);
        // ignoreSslErrors only works when called directly from this slot, during the handshake.
        // Without it Qt drops the connection, and the error signal below ends the wait.
        if (!presented.isNull() && m_presentedFingerprint == m_pinnedFingerprint)
            socket->ignoreSslErrors();
        else
            m_pinRefused = true;
    });
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this](const QString& text) { received(text.toUtf8()); });
    connect(socket, &QWebSocket::binaryMessageReceived, this, &TestPhone::received);
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        // Only the first disconnect of a connection is recorded. The state is set before the
        // signal goes out, so a slot on closed already sees isClosed() and the close code.
        if (m_closed)
            return;
        m_closed = true;
        m_closeCode = socket->closeCode();
        Q_EMIT closed();
    });

    bool failed = false;
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [&failed] { failed = true; });
    socket->open(QUrl(QStringLiteral("wss://127.0.0.1:%1").arg(port)));
    // An error ends the wait early instead of using up the whole limit. It also makes the result
    // true, which is why the state is checked again afterwards.
    const bool open = QTest::qWaitFor(
        [socket, &failed] { return socket->state() == QAbstractSocket::ConnectedState || failed; },
        waitMillis);
    // The handler holds a reference to the local variable failed, so it has to be gone before this
    // method returns by any path.
    disconnect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, nullptr);
    if (!open || socket->state() != QAbstractSocket::ConnectedState)
        return false;
    if (m_presentedFingerprint.isEmpty())
        m_presentedFingerprint = fingerprintOf(socket->sslConfiguration().peerCertificate());
    return true;
}

bool TestPhone::isConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

// Starts the closing handshake and returns. The handlers stay connected, so the end shows up later
// through closed and waitForClosed.
void TestPhone::close()
{
    if (m_socket)
        m_socket->close();
}

void TestPhone::disconnectSocket()
{
    if (!m_socket)
        return;
    // Signals are cut before abort, which would otherwise report a disconnect and mark the phone
    // as closed.
    m_socket->disconnect(this);
    m_socket->abort();
    // Deleted later rather than now, since a slot running inside one of this socket's own signals
    // may have led here.
    m_socket->deleteLater();
    m_socket = nullptr;
}

void TestPhone::sendText(const QByteArray& bytes)
{
    if (m_socket)
        m_socket->sendTextMessage(QString::fromUtf8(bytes));
}

void TestPhone::sendBinary(const QByteArray& bytes)
{
    if (m_socket)
        m_socket->sendBinaryMessage(bytes);
}

void TestPhone::send(const WireMessage& message)
{
    sendText(message.encoded().value_or(QByteArray()));
}

void TestPhone::sendPair(const QString& token, qint64 protocolVersion)
{
    send(PairRequest{token, m_identity.phoneID, m_identity.phoneName, protocolVersion});
}

Hello TestPhone::sendHello(const std::optional<QString>& phoneName, const std::optional<QDateTime>& at)
{
    Q_ASSERT(m_signer);
    Hello hello = Hello::make(m_identity.phoneID, phoneName, *m_signer, signingTime(at)).value();
    send(hello);
    return hello;
}

Hello TestPhone::sendHelloWithBody(const QByteArray& body, const std::optional<QDateTime>& at)
{
    Q_ASSERT(m_signer);
    Hello hello{m_identity.phoneID, m_signer->signBody(body, signingTime(at))};
    send(hello);
    return hello;
}

// A rejection or a close ends the wait as well, and then the result is false. On true, received
// has already installed the new secret, so frames can be signed at once.
bool TestPhone::pair(quint16 port, const QString& certSHA256, const QString& token)
{
    if (!connectTo(port, certSHA256))
        return false;
    sendPair(token);
    return QTest::qWaitFor([this] { return m_pairResponse || m_rejection || m_closed; }, waitMillis) &&
           m_pairResponse.has_value();
}

// Needs a secret. connectTo clears the earlier pair response, but the secret kept in the identity
// remains.
bool TestPhone::hello(quint16 port, const QString& certSHA256)
{
    if (!connectTo(port, certSHA256))
        return false;
    sendHello(m_identity.phoneName);
    return QTest::qWaitFor([this] { return m_welcome || m_rejection || m_closed; }, waitMillis) &&
           m_welcome.has_value();
}

SignedFrame TestPhone::sendBody(const QByteArray& body, const std::optional<QDateTime>& at)
{
    Q_ASSERT(m_signer);
    SignedFrame frame = m_signer->signBody(body, signingTime(at));
    sendFrame(frame);
    return frame;
}

// Nothing is signed anew: sending a returned frame twice repeats the same signature, time and
// nonce.
void TestPhone::sendFrame(const SignedFrame& frame)
{
    send(frame);
}

QDateTime TestPhone::signingTime(const std::optional<QDateTime>& at) const
{
    return at.value_or(m_clock.now());
}

void TestPhone::received(const QByteArray& bytes)
{
    auto decoded = WireMessage::decode(bytes);
    if (!decoded) {
        // Counted only. Such a message never enters m_wires, so waitForWires does not see it.
        ++m_undecodable;
        return;
    }
    const WireMessage& message = decoded.value();
    // Signed frames are stored here before they are verified. A refused frame therefore has a
    // place in m_wires but none in m_frames, and the two indexes can differ.
    m_wires.push_back(message);
    if (const auto* response = message.as<PairResponse>()) {
        m_pairResponse = *response;
        // Done before the signals below, so a slot on wireReceived can already sign with the new
        // secret.
        setPairingSecret(response->pairingSecret);
    } else if (const auto* welcome = message.as<Welcome>()) {
        m_welcome = *welcome;
    } else if (const auto* frame = message.as<SignedFrame>()) {
        receivedFrame(*frame);
    } else if (const auto* rejection = message.as<Rejection>()) {
        m_rejection = *rejection;
    }
    // For a signed frame that verifies, frameReceived has already been emitted by now. The message
    // belongs to the local result, so it stays valid even if a slot clears m_wires.
    Q_EMIT wireReceived(int(m_wires.size() - 1), message.kind());
    if (const auto* rejection = message.as<Rejection>())
        Q_EMIT rejected(enumText(rejection->reason), rejection->message.value_or(QString()));
}

void TestPhone::receivedFrame(const SignedFrame& frame)
{
    if (!m_signer) {
        m_refusedFrames.append(QStringLiteral("no pairing secret"));
        return;
    }
    auto body = m_signer->verifyBody(frame, m_clock.now());
    if (!body) {
        m_refusedFrames.append(enumText(body.error()));
        return;
    }
    ReceivedFrame received{frame, {}, {}, {}, {}};
    // A verified body that does not parse is kept all the same, with an empty type and null
    // values.
    if (auto envelope = JsonParser::parse(body.value())) {
        received.envelope = *envelope;
        if (const JSONValue* type = envelope->operator[](QStringLiteral("type")); type && type->string())
            received.type = *type->string();
        if (const JSONValue* payload = envelope->operator[](QStringLiteral("payload")))
            received.payload = *payload;
    }
    // Read separately from the raw JSON, so a frame whose type the message family does not know
    // still appears with its type and payload.
    received.message = WireCoding::decoder().decode<Envelope<BridgeMessage>>(body.value()).optional();
    m_frames.push_back(std::move(received));
    Q_EMIT frameReceived(int(m_frames.size() - 1), m_frames.back().type);
}

std::optional<BridgeMessage> TestPhone::messageAt(qsizetype index) const
{
    if (index < 0 || index >= qsizetype(m_frames.size()) || !m_frames[std::size_t(index)].message)
        return std::nullopt;
    return m_frames[std::size_t(index)].message->payload;
}

QStringList TestPhone::frameTypes() const
{
    QStringList types;
    for (const ReceivedFrame& frame : m_frames)
        types.append(frame.type);
    return types;
}

std::vector<TestPhone::ReceivedFrame> TestPhone::framesOfType(const QString& type, qsizetype skip) const
{
    std::vector<ReceivedFrame> found;
    // skip counts frames of every type. With types a, b, a and skip 1, asking for a finds only the
    // last one. A skip past the end finds nothing.
    for (std::size_t i = std::size_t(skip); i < m_frames.size(); ++i)
        if (m_frames[i].type == type)
            found.push_back(m_frames[i]);
    return found;
}

// The count is the total since connectTo, not the number still to come.
bool TestPhone::waitForWires(qsizetype count)
{
    return QTest::qWaitFor([this, count] { return qsizetype(m_wires.size()) >= count; }, waitMillis);
}

bool TestPhone::waitForFrames(qsizetype count)
{
    return QTest::qWaitFor([this, count] { return qsizetype(m_frames.size()) >= count; }, waitMillis);
}

// Passing the number of frames held before an action as skip makes this wait for a new frame, not
// an earlier one of the same type.
bool TestPhone::waitForFrameType(const QString& type, qsizetype skip)
{
    return QTest::qWaitFor([this, &type, skip] { return !framesOfType(type, skip).empty(); }, waitMillis);
}

bool TestPhone::waitForRejection()
{
    return QTest::qWaitFor([this] { return m_rejection.has_value(); }, waitMillis);
}

bool TestPhone::waitForClosed()
{
    return QTest::qWaitFor([this] { return m_closed; }, waitMillis);
}
