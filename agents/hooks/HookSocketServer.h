#pragma once

#include "agents/hooks/HookSocketReply.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

class QSocketNotifier;
class HookSocketServer;

// One accepted hook connection: it carries one request line in and, at once or minutes later when a phone
// answers, one reply line out. Shared, so the hub can hold it while it waits; once closed every operation
// is a no-op.
class HookConnection : public std::enable_shared_from_this<HookConnection> {
public:
    ~HookConnection();
    HookConnection(const HookConnection&) = delete;
    HookConnection& operator=(const HookConnection&) = delete;

    QUuid id() const { return m_id; }
    bool isOpen() const { return m_isOpen; }
    bool gotRequest() const { return m_gotRequest; }

    // Sends the reply line (5 s deadline, outcome ignored) and closes. Nothing on a closed connection.
    void reply(const HookSocketReply& reply);
    // Closes once; later calls do nothing. The server's onClose is not called from here.
    void close();

private:
    friend class HookSocketServer;
    HookConnection(QUuid id, int fd);
    void readAvailable(HookSocketServer& server);

    QUuid m_id;
    int m_fd = -1;
    QSocketNotifier* m_source = nullptr;
    QByteArray m_buffer;
    bool m_gotRequest = false;
    bool m_isOpen = true;
    std::function<void()> m_onClosed;
};

using HookConnectionPtr = std::shared_ptr<HookConnection>;

// The bridge's end of the hook socket: a Unix stream socket that takes one hook event per connection from
// processes of the bridge's own user and hands it to the hub. Event-driven on the main loop (socket
// notifiers), never a thread: a waiting connection costs a descriptor and a dormant notifier.
class HookSocketServer : public QObject {
    Q_OBJECT
public:
    explicit HookSocketServer(QObject* parent = nullptr);
    ~HookSocketServer() override;

    // Called once per connection with the request line (without its line feed).
    std::function<void(const HookConnectionPtr&, const QByteArray&)> onRequest;
    // Called when a peer closes its side or a read fails.
    std::function<void(const HookConnectionPtr&)> onClose;

    // (Re)starts listening at socketPath; the outcome is in error().
    void start(const QString& socketPath);
    // Stops listening, closes every connection without onClose and removes the socket file, when it is
    // still the one this server bound.
    void stop();

    const std::optional<QString>& path() const { return m_path; }
    const std::optional<QString>& error() const { return m_error; }
    int listenFD() const { return m_listenFD; }
    qsizetype connectionCount() const { return m_connections.size(); }

private:
    friend class HookConnection;
    void acceptPending();
    void registerConnection(const HookConnectionPtr& connection);

    std::optional<QString> m_path;
    std::optional<QString> m_error;
    int m_listenFD = -1;
    QSocketNotifier* m_acceptSource = nullptr;
    QHash<QUuid, HookConnectionPtr> m_connections;
    // The socket file this server made, so stop() never removes one that another process put there since.
    dev_t m_boundDevice = 0;
    ino_t m_boundInode = 0;
};
