#include "agents/hub/HookSocketServer.h"

#include "agents/hooks/UnixSocket.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype maxRequestBytes = 8 * 1024 * 1024; // a request line longer than this is refused
constexpr qsizetype readChunkBytes = 16 * 1024;
constexpr int listenBacklog = 16;
// A peer that keeps sending after its request is drained in bounded passes, so it cannot hold the loop.
constexpr int maxReadsPerPass = 64;

Q_LOGGING_CATEGORY(lcHookSocket, "pallisor.hooks.socket")

QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(strerror(error));
}

} // namespace

HookConnection::HookConnection(QUuid id, int fd, std::chrono::milliseconds writeDeadline)
    : m_id(id), m_fd(fd), m_writeDeadline(writeDeadline)
{
}

HookConnection::~HookConnection()
{
    m_onClosed = nullptr;
    close();
}

namespace {
// Unregisters a notifier before its descriptor goes, so the loop never polls a closed descriptor.
void dropNotifier(QSocketNotifier*& notifier)
{
    if (!notifier)
        return;
    notifier->setEnabled(false);
    notifier->deleteLater();
    notifier = nullptr;
}
} // namespace

void HookConnection::close()
{
    m_isOpen = false;
    dropNotifier(m_source);
    dropNotifier(m_sink);
    for (QTimer** timer : {&m_deadline, &m_requestDeadline})
        if (*timer) {
            (*timer)->stop();
            (*timer)->deleteLater();
            *timer = nullptr;
        }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_buffer.clear();
    m_unsent.clear();
    if (auto onClosed = std::exchange(m_onClosed, nullptr))
        onClosed();
}

void HookConnection::awaitRequest(std::chrono::milliseconds deadline)
{
    std::weak_ptr<HookConnection> weak = weak_from_this();
    m_requestDeadline = new QTimer;
    m_requestDeadline->setSingleShot(true);
    QObject::connect(m_requestDeadline, &QTimer::timeout, m_requestDeadline, [weak] {
        if (auto held = weak.lock(); held && !held->m_gotRequest) {
            qCWarning(lcHookSocket) << "A hook connection sent no request in time; dropping it.";
            held->close();
        }
    });
    m_requestDeadline->start(deadline);
}

void HookConnection::reply(const HookSocketReply& reply)
{
    if (!m_isOpen)
        return;
    m_isOpen = false;
    dropNotifier(m_source); // whatever the peer still sends is of no interest now
    const auto line = reply.line();
    if (!line) {
        qCWarning(lcHookSocket) << "A hook reply could not be encoded; closing without one.";
        close();
        return;
    }
    m_unsent = *line;
    m_sentBytes = 0;
    writePending();
}

void HookConnection::writePending()
{
    while (m_fd >= 0 && m_sentBytes < m_unsent.size()) {
        const ssize_t sent = ::send(m_fd, m_unsent.constData() + m_sentBytes,
                                    size_t(m_unsent.size() - m_sentBytes), MSG_NOSIGNAL);
        if (sent > 0) {
            m_sentBytes += sent;
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The peer has not read enough yet: go on when the socket has room, within the deadline.
            if (!m_sink) {
                std::weak_ptr<HookConnection> weak = weak_from_this();
                m_sink = new QSocketNotifier(m_fd, QSocketNotifier::Write);
                QObject::connect(m_sink, &QSocketNotifier::activated, m_sink, [weak] {
                    if (auto held = weak.lock())
                        held->writePending();
                });
                m_deadline = new QTimer;
                m_deadline->setSingleShot(true);
                QObject::connect(m_deadline, &QTimer::timeout, m_deadline, [weak] {
                    if (auto held = weak.lock()) {
                        qCWarning(lcHookSocket) << "A hook did not read its reply in time; dropping it.";
                        held->close();
                    }
                });
                m_deadline->start(m_writeDeadline);
            }
            return;
        }
        break; // the peer went away: nothing more to do for it
    }
    close();
}

void HookConnection::readAvailable(HookSocketServer& server)
{
    char chunk[readChunkBytes];
    for (int pass = 0; m_isOpen && pass < maxReadsPerPass; ++pass) {
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        if (n <= 0) {
            const HookConnectionPtr self = shared_from_this();
            close();
            Q_EMIT server.connectionClosed(self);
            return;
        }
        if (m_gotRequest)
            continue; // everything after the request line is drained and ignored
        const qsizetype searchFrom = m_buffer.size();
        m_buffer.append(chunk, n);
        const qsizetype lineFeed = m_buffer.indexOf('\n', searchFrom);
        if (lineFeed < 0) {
            if (m_buffer.size() > maxRequestBytes)
                close();
            continue;
        }
        m_gotRequest = true;
        if (m_requestDeadline)
            m_requestDeadline->stop();
        const QByteArray request = m_buffer.left(lineFeed);
        m_buffer.clear();
        Q_EMIT server.requestReceived(shared_from_this(), request);
    }
}

HookSocketServer::HookSocketServer(QObject* parent)
    : HookSocketServer(HookTimeouts::writeDeadline, defaultRequestDeadline, parent)
{
}

HookSocketServer::HookSocketServer(std::chrono::milliseconds writeDeadline,
                                   std::chrono::milliseconds requestDeadline, QObject* parent)
    : QObject(parent), m_writeDeadline(writeDeadline), m_requestDeadline(requestDeadline)
{
    qRegisterMetaType<HookConnectionPtr>();
}

HookSocketServer::~HookSocketServer()
{
    stop();
}

void HookSocketServer::start(const QString& socketPath)
{
    stop();
    const QByteArray pathBytes = QFile::encodeName(socketPath);
    const auto address = UnixSocket::address(pathBytes);
    if (!address) {
        m_error = tr("The data folder path is too long for the agent socket.");
        return;
    }
    ::unlink(pathBytes.constData());

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_error = systemErrorText(errno);
        return;
    }
    auto fail = [&] {
        m_error = systemErrorText(errno);
        ::close(fd);
    };
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
        return fail();
    if (::chmod(pathBytes.constData(), 0600) != 0)
        return fail();
    if (::listen(fd, listenBacklog) != 0)
        return fail();
    struct stat bound {};
    if (::stat(pathBytes.constData(), &bound) != 0)
        return fail();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

    m_listenFD = fd;
    m_path = socketPath;
    m_error.reset();
    m_boundDevice = bound.st_dev;
    m_boundInode = bound.st_ino;
    m_acceptSource = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_acceptSource, &QSocketNotifier::activated, this, &HookSocketServer::acceptPending);
}

void HookSocketServer::stop()
{
    if (m_acceptSource) {
        m_acceptSource->setEnabled(false);
        m_acceptSource->deleteLater();
        m_acceptSource = nullptr;
    }
    if (m_listenFD >= 0) {
        ::close(m_listenFD);
        m_listenFD = -1;
    }
    const auto connections = std::exchange(m_connections, {});
    for (const auto& connection : connections)
        connection->close();
    if (m_path) {
        const QByteArray pathBytes = QFile::encodeName(*m_path);
        struct stat current {};
        if (::lstat(pathBytes.constData(), &current) == 0 && current.st_dev == m_boundDevice &&
            current.st_ino == m_boundInode)
            ::unlink(pathBytes.constData());
        m_path.reset();
    }
}

void HookSocketServer::acceptPending()
{
    const uid_t ownUser = ::getuid();
    while (m_listenFD >= 0) {
        const int fd = ::accept4(m_listenFD, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        const auto peer = UnixSocket::peerUid(fd);
        if (!peer || *peer != ownUser) {
            ::close(fd); // another user's process learns nothing and no callback hears of it
            continue;
        }
        if (m_connections.size() >= maxConnections) {
            qCWarning(lcHookSocket) << "Too many hook connections at once; closing a new one unread.";
            ::close(fd);
            continue;
        }
        registerConnection(HookConnectionPtr(new HookConnection(QUuid::createUuid(), fd, m_writeDeadline)));
    }
}

void HookSocketServer::registerConnection(const HookConnectionPtr& connection)
{
    const QUuid id = connection->id();
    m_connections.insert(id, connection);
    // The connection never outlives the server's table entry unknowingly: stop() closes every one first.
    connection->m_onClosed = [this, id] { m_connections.remove(id); };
    std::weak_ptr<HookConnection> weakConnection = connection;
    connection->awaitRequest(m_requestDeadline);
    connection->m_source = new QSocketNotifier(connection->m_fd, QSocketNotifier::Read);
    connect(connection->m_source, &QSocketNotifier::activated, this, [this, weakConnection] {
        // Hold the connection for the whole pass: a callback may close it and drop the table's reference.
        if (auto held = weakConnection.lock())
            held->readAvailable(*this);
    });
}
