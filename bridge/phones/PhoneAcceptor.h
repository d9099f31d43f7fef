#pragma once

#include "base/Clock.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>

#include <chrono>
#include <list>

class PeerConnection;
class QSslSocket;
class QTcpServer;
class QTimer;

// The way in for phones. Each TCP connection is taken at once, brought through TLS, its WebSocket upgrade
// request read and answered here, and handed out as a PeerConnection, all within one deadline counted from
// the TCP accept.
//
// A connection counts as unauthenticated from its accept until its peer is marked authenticated or closes.
// Those are limited per remote address and in total: a new connection beyond a limit closes the oldest
// unauthenticated one, so idle connections can never keep a phone out. A connection that closes or fails at
// any stage frees its place at once.
class PhoneAcceptor : public QObject {
    Q_OBJECT
public:
    struct Limits {
        // TLS, the upgrade and the pairing or hello together, from the TCP accept.
        std::chrono::milliseconds handshake = std::chrono::seconds(10);
        int perAddress = 8;
        int total = 64;
        // The longest upgrade request read; a longer one is refused unanswered.
        qsizetype upgradeRequestBytes = 16 * 1024;
    };

    PhoneAcceptor(const QSslConfiguration& tls, Limits limits, const Clock& clock, QObject* parent = nullptr);
    ~PhoneAcceptor() override;

    // Listens on every address; 0 lets the system choose the port.
    bool listen(quint16 port);
    QString errorString() const;
    quint16 port() const;
    // Stops listening and drops every connection still in TLS or the upgrade; peers handed out live on.
    void close();

Q_SIGNALS:
    // An upgraded connection, this acceptor's child until the receiver takes it (setParent). It deletes
    // itself once closed: hold it through a QPointer.
    void newConnection(PeerConnection* connection);

private:
    // One connection not yet authenticated, in accept order. Before the upgrade the acceptor owns its
    // socket; after it, the peer does.
    struct Pending {
        QHostAddress address;
        QDeadlineTimer deadline;
        QDateTime acceptedAt;
        QSslSocket* socket = nullptr;  // before the upgrade
        QTimer* timer = nullptr;       // before the upgrade: the deadline
        qsizetype scanned = 0;         // bytes of the upgrade request already searched for its end
        QByteArray carry;              // the last few of them, which may begin the blank line
        bool answered = false;         // the whole request is there and has its answer
        QPointer<PeerConnection> peer; // after the upgrade
    };
    using Iterator = std::list<Pending>::iterator;

    void accept(qintptr descriptor);
    void makeRoomFor(const QHostAddress& address);
    void readUpgradeRequest(QSslSocket* socket);
    // Answers the whole request; an accepted one becomes a peer with what arrived after the request.
    void answerUpgrade(Iterator entry, QByteArray arrived);
    Iterator find(const QSslSocket* socket);
    Iterator find(const PeerConnection* peer);
    // Drops a connection still in TLS or the upgrade; its socket goes away.
    void drop(Iterator entry);
    // Forgets an entry without touching its connection.
    void forget(Iterator entry);
    void evict(Iterator entry);

    QSslConfiguration m_tls;
    Limits m_limits;
    const Clock& m_clock;
    QTcpServer* m_listener;
    std::list<Pending> m_unauthenticated;
};
