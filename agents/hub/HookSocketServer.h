#pragma once

#include "agents/hooks/HookSocketReply.h"
#include "agents/hooks/HookTimeouts.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

class QSocketNotifier;
class QTimer;
class HookSocketServer;

// One accepted hook connection: it carries one request line in and, at once or minutes later when a phone
// answers, one reply line out. Shared, so the hub can hold it while it waits. A reply goes out as the socket
// takes it, never in a blocking wait: what does not fit at once is written when the socket has room again,
// until the server's write deadline passes.
class HookConnection : public std::enable_shared_from_this<HookConnection> {
public:
    ~HookConnection();
    HookConnection(const HookConnection&) = delete;
    HookConnection& operator=(const HookConnection&) = delete;

    QUuid id() const { return m_id; }
    // Whether the connection still takes a reply: false once replied to or closed.
    bool isOpen() const { return m_isOpen; }
    bool gotRequest() const { return m_gotRequest; }

    // Sends the reply line and closes once it is written (or the write deadline passed; the outcome is not
    // reported). Nothing on a connection that is no longer open.
    void reply(const HookSocketReply& reply);
    // Closes at once, dropping any reply not yet written; later calls do nothing. Reports no close.
    void close();

private:
    friend class HookSocketServer;
    HookConnection(QUuid id, int fd, std::chrono::milliseconds writeDeadline);
    void awaitRequest(std::chrono::milliseconds deadline);
    void readAvailable(HookSocketServer& server);
    void writePending();

    QUuid m_id;
    int m_fd = -1;
    std::chrono::milliseconds m_writeDeadline;
    QSocketNotifier* m_source = nullptr;
    QSocketNotifier* m_sink = nullptr;
    QTimer* m_deadline = nullptr;
    QTimer* m_requestDeadline = nullptr;
    QByteArray m_buffer;
    QByteArray m_unsent;
    qsizetype m_sentBytes = 0;
    bool m_gotRequest = false;
    bool m_isOpen = true;
    std::function<void()> m_onClosed; // the server forgets the connection
};

using HookConnectionPtr = std::shared_ptr<HookConnection>;
Q_DECLARE_METATYPE(HookConnectionPtr)

// The bridge's end of the hook socket: a Unix stream socket that takes one hook event per connection from
// processes of the bridge's own user and reports it by signal. Event-driven on the main loop (socket
// notifiers), never a thread and never a blocking call: a waiting connection costs a descriptor and a
// dormant notifier, and a peer that does not read its reply holds nobody else up.
//
// Bounded against a peer that connects and says nothing, or connects without end: a connection must bring
// its request line within the request deadline, and past maxConnections held at once (the ones waiting for
// a phone included) a new peer is closed unread, so its hook prints nothing and its agent asks in its own
// terminal.
class HookSocketServer : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxConnections = 128;
    static constexpr std::chrono::milliseconds defaultRequestDeadline = std::chrono::seconds(10);

    explicit HookSocketServer(QObject* parent = nullptr);
    // writeDeadline: how long a reply may take to be written before its connection is dropped;
    // requestDeadline: how long a peer may take from its connect to the end of its request line.
    explicit HookSocketServer(std::chrono::milliseconds writeDeadline,
                              std::chrono::milliseconds requestDeadline = defaultRequestDeadline,
                              QObject* parent = nullptr);
    ~HookSocketServer() override;

    // (Re)starts listening at socketPath; the outcome is in error().
    void start(const QString& socketPath);
    // Stops listening, closes every connection without reporting it and removes the socket file, when it
    // is still the one this server bound.
    void stop();

    const std::optional<QString>& path() const { return m_path; }
    const std::optional<QString>& error() const { return m_error; }
    int listenFD() const { return m_listenFD; }
    // Connections waiting for their request or reply, or still writing one.
    qsizetype connectionCount() const { return m_connections.size(); }

Q_SIGNALS:
    // Once per connection, with the request line (without its line feed).
    void requestReceived(const HookConnectionPtr& connection, const QByteArray& line);
    // The peer closed its side, or a read failed, before the connection was replied to.
    void connectionClosed(const HookConnectionPtr& connection);

private:
    friend class HookConnection;
    void acceptPending();
    void registerConnection(const HookConnectionPtr& connection);

    std::chrono::milliseconds m_writeDeadline;
    std::chrono::milliseconds m_requestDeadline;
    std::optional<QString> m_path;
    std::optional<QString> m_error;
    int m_listenFD = -1;
    QSocketNotifier* m_acceptSource = nullptr;
    QHash<QUuid, HookConnectionPtr> m_connections;
    // The socket file this server made, so stop() never removes one that another process put there since.
    dev_t m_boundDevice = 0;
    ino_t m_boundInode = 0;
};
