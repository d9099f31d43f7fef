#pragma once

#include "protocol/BridgeMessage.h"
#include "protocol/Envelope.h"
#include "protocol/HandshakeRecords.h"
#include "protocol/MessageSigner.h"
#include "protocol/ProtocolVersion.h"
#include "protocol/SignedFrame.h"
#include "protocol/WireCoding.h"
#include "protocol/WireMessage.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWebSocketProtocol>

#include <memory>
#include <optional>
#include <vector>

class Clock;
class QWebSocket;

// A phone written from the wire protocol alone, on the phone's half of protocol/: a TLS WebSocket
// client to 127.0.0.1 that pins the server's certificate by its SHA-256 fingerprint, pairs with an
// invite's token or says hello with a signed proof, sends signed frames, and verifies every frame it
// receives with its own signer before it keeps it. Everything that arrives is kept in order, so a test can
// wait for the n-th wire message or frame and then look at it.
//
// The phone signs and verifies with the clock it is given: a test that runs the bridge on a ManualClock
// hands the same clock to the phone.
class TestPhone : public QObject {
    Q_OBJECT
public:
    // How long a wait may take before the test fails; waits end as soon as their condition holds.
    static constexpr int waitMillis = 20000;

    // What a phone keeps of its pairing: enough to say hello again from another connection.
    struct Identity {
        QString phoneID;
        QString phoneName;
        QByteArray pairingSecret; // empty until paired
    };

    // A frame from the Mac whose signature, time and nonce passed this phone's checks.
    struct ReceivedFrame {
        SignedFrame frame;
        QString type;      // the envelope's "type"; empty when the body is no JSON object with a text type
        JSONValue payload; // the envelope's "payload", null when absent
        JSONValue envelope;
        // The envelope read as the Mac's message, as a phone reads it; absent when it does not read.
        std::optional<Envelope<BridgeMessage>> message;
    };

    explicit TestPhone(const Clock& clock, QObject* parent = nullptr);
    TestPhone(const Clock& clock, Identity identity, QObject* parent = nullptr);
    ~TestPhone() override;

    const Identity& identity() const { return m_identity; }
    const QString& phoneID() const { return m_identity.phoneID; }
    void setPairingSecret(QByteArray secret);
    bool hasSecret() const { return m_signer != nullptr; }
    // The phone's signer; only valid when hasSecret().
    const MessageSigner& signer() const { return *m_signer; }

    // Opens wss://127.0.0.1:port, trusting only a certificate with this fingerprint (64 hex digits, any
    // case). True once the WebSocket is open; false when the certificate did not match or nothing answered.
    bool connectTo(quint16 port, const QString& certSHA256);
    bool isConnected() const;
    // The fingerprint of the certificate the server presented (lower-case hex), once TLS has begun.
    const QString& presentedFingerprint() const { return m_presentedFingerprint; }
    bool pinRefused() const { return m_pinRefused; }
    void close();

    // Raw sending: one WebSocket text (or binary) message holding exactly these bytes.
    void sendText(const QByteArray& bytes);
    void sendBinary(const QByteArray& bytes);
    void send(const WireMessage& message);

    // The handshake messages.
    void sendPair(const QString& token, qint64 protocolVersion = ProtocolVersion::current);
    // A hello signed at `at` (the clock's now when absent); returned so a test can send it again.
    Hello sendHello(const std::optional<QString>& phoneName = std::nullopt,
                    const std::optional<QDateTime>& at = std::nullopt);
    // A hello whose proof body is given as is, for bodies Hello::make would not write.
    Hello sendHelloWithBody(const QByteArray& body, const std::optional<QDateTime>& at = std::nullopt);

    // Connects, pairs with the token and waits for "paired": true when the phone now holds its secret.
    bool pair(quint16 port, const QString& certSHA256, const QString& token);
    // Connects, says hello with the secret the phone holds and waits for "welcome".
    bool hello(quint16 port, const QString& certSHA256);

    // Frames: the body signed with this phone's secret at `at` (the clock's now when absent) and sent.
    // The frame is returned so that a test can send it again.
    SignedFrame sendBody(const QByteArray& body, const std::optional<QDateTime>& at = std::nullopt);
    void sendFrame(const SignedFrame& frame);
    // An envelope of the phone's messages (or any other family), written by the wire writer and signed.
    template <WirePayload P>
    SignedFrame sendEnvelope(const Envelope<P>& envelope, const std::optional<QDateTime>& at = std::nullopt)
    {
        return sendBody(WireCoding::encoder().encode(envelope).value_or(QByteArray()), at);
    }
    template <WirePayload P>
    SignedFrame sendMessage(P message, const std::optional<QDateTime>& at = std::nullopt)
    {
        return sendEnvelope(Envelope<P>::make(std::move(message), signingTime(at)), at);
    }

    // Everything received, in order.
    const std::vector<WireMessage>& wires() const { return m_wires; }
    const std::vector<ReceivedFrame>& frames() const { return m_frames; }
    QStringList frameTypes() const;
    // The frames received after the first `skip`, of one type.
    std::vector<ReceivedFrame> framesOfType(const QString& type, qsizetype skip = 0) const;
    // A received frame's envelope read as a message family, as the phone reads it.
    template <WirePayload P>
    Expected<Envelope<P>, WireError> envelopeAt(qsizetype index) const
    {
        return WireCoding::decoder().decode<Envelope<P>>(m_frames.at(std::size_t(index)).frame.body);
    }
    // The n-th frame's message; nullopt when there is no such frame or it did not read.
    std::optional<BridgeMessage> messageAt(qsizetype index) const;
    const std::optional<PairResponse>& pairResponse() const { return m_pairResponse; }
    const std::optional<Welcome>& welcome() const { return m_welcome; }
    const std::optional<Rejection>& rejection() const { return m_rejection; }
    // Frames the phone refused (no secret yet, or the signer's error) and texts that were no wire message.
    const QList<QString>& refusedFrames() const { return m_refusedFrames; }
    int undecodableCount() const { return m_undecodable; }
    bool isClosed() const { return m_closed; }
    QWebSocketProtocol::CloseCode closeCode() const { return m_closeCode; }

    // Waits, with the limit above, until the condition holds; each returns whether it does.
    bool waitForWires(qsizetype count);
    bool waitForFrames(qsizetype count);
    bool waitForFrameType(const QString& type, qsizetype skip = 0);
    bool waitForRejection();
    bool waitForClosed();

Q_SIGNALS:
    void wireReceived(int index, const QString& kind);
    void frameReceived(int index, const QString& type);
    void rejected(const QString& reason, const QString& message);
    void closed();

private:
    void received(const QByteArray& bytes);
    void receivedFrame(const SignedFrame& frame);
    QDateTime signingTime(const std::optional<QDateTime>& at) const;
    void disconnectSocket();

    const Clock& m_clock;
    Identity m_identity;
    std::unique_ptr<MessageSigner> m_signer;
    QWebSocket* m_socket = nullptr;
    QString m_pinnedFingerprint;
    QString m_presentedFingerprint;
    bool m_pinRefused = false;

    std::vector<WireMessage> m_wires;
    std::vector<ReceivedFrame> m_frames;
    std::optional<PairResponse> m_pairResponse;
    std::optional<Welcome> m_welcome;
    std::optional<Rejection> m_rejection;
    QList<QString> m_refusedFrames;
    int m_undecodable = 0;
    bool m_closed = false;
    QWebSocketProtocol::CloseCode m_closeCode = QWebSocketProtocol::CloseCodeNormal;
};
