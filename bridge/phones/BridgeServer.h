#pragma once

#include "base/Clock.h"
#include "bridge/phones/PeerConnection.h"

#include <QMap>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <chrono>
#include <optional>

class PhoneAcceptor;
class ServiceAdvertiser;
struct TLSIdentity;

// The bridge's one listener towards the phones: TLS 1.2 or later carrying WebSocket, advertised on the
// local network as a DNS-SD service with a TXT record. Each accepted connection becomes a PeerConnection
// announced by newConnection; the server keeps no list of them. It knows transport and wire messages, never
// pairing: the controller decides what a connection may do.
class BridgeServer : public QObject {
    Q_OBJECT
public:
    static inline const QString serviceType = QStringLiteral("_pallisor._tcp");
    // From its TCP accept, a connection has this long for TLS, the WebSocket upgrade and the pairing or
    // hello together.
    static constexpr std::chrono::milliseconds defaultHandshakeTimeout = std::chrono::seconds(10);

    struct State {
        enum class Kind { stopped, starting, listening, failed };

        Kind kind = Kind::stopped;
        quint16 port = 0; // listening: the port the listener has (0 when it can't be read)
        // failed: the reason, shown to the user. listening: empty, or why the service isn't advertised
        // on the network (the listener serves phones all the same).
        QString message;

        static State stopped() { return {}; }
        static State starting() { return {Kind::starting, 0, {}}; }
        static State listening(quint16 port, QString notice = {}) { return {Kind::listening, port, notice}; }
        static State failed(QString message) { return {Kind::failed, 0, std::move(message)}; }

        bool isListening() const { return kind == Kind::listening; }
        // One line for the user, such as "Listening on port 52110".
        QString text() const;
        bool operator==(const State&) const = default;
    };

    // The clock stamps each connection's connectedAt. A connection still in TLS or the upgrade when the
    // handshake time-out has passed is dropped; the peer's deadline tells its owner when the rest is due.
    explicit BridgeServer(const Clock& clock,
                          std::chrono::milliseconds handshakeTimeout = defaultHandshakeTimeout,
                          QObject* parent = nullptr);
    ~BridgeServer() override;

    // Stops any running listener (reporting stopped), reports starting, then listens on `port` (any free
    // port when absent or 0) on every address with the given key and certificate, and advertises
    // `serviceName` with `txt`. The outcome, listening or failed, is reported on a later turn of the loop.
    void start(const TLSIdentity& identity, const QString& serviceName, const QMap<QString, QString>& txt,
               std::optional<quint16> port);
    void start(const QSslKey& key, const QSslCertificate& certificate, const QString& serviceName,
               const QMap<QString, QString>& txt, std::optional<quint16> port);
    // Closes the listener and withdraws the advertisement; connections already handed out stay open.
    void stop();

    const State& state() const { return m_state; }
    // The name the advertisement holds on the network, once registered; after a collision it differs
    // from the one asked for. Empty when nothing is advertised.
    QString advertisedName() const;

Q_SIGNALS:
    // After every assignment of the state, also one equal to the last (start() reports stopped, starting,
    // then listening or failed).
    void stateChanged(const BridgeServer::State& state);
    // A connection whose TLS and WebSocket handshakes are done, with its handshake deadline. It is this
    // server's child until the receiver takes it (setParent); it deletes itself once closed, so hold it
    // through a QPointer.
    void newConnection(PeerConnection* connection);
    // advertisedName() changed: the advertisement was registered, renamed after a collision, or went.
    void advertisedNameChanged(const QString& name);

private:
    void setState(State state);
    void advertisementChanged();

    const Clock& m_clock;
    std::chrono::milliseconds m_handshakeTimeout;
    PhoneAcceptor* m_listener = nullptr;
    ServiceAdvertiser* m_advertiser = nullptr;
    State m_state;
    QString m_advertisedName;
};
