#pragma once

// A stand-in for the bridge's end of the hook socket that says exactly what a test tells it to, byte for
// byte, so the hook mode can be driven through every reply the real server never sends.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QSocketNotifier>
#include <QString>

#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class TestListener {
public:
    enum class Answer { Reply, Silent, CloseAfterLine };

    // Binds without the hook's own path limit, so a test can listen where the hook must refuse to go.
    explicit TestListener(const QString& path, Answer answer = Answer::Reply, QByteArray reply = "{}\n")
        : m_answer(answer), m_reply(std::move(reply))
    {
        const QByteArray bytes = QFile::encodeName(path);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, bytes.constData(), size_t(std::min<qsizetype>(bytes.size(), 107)));
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::unlink(bytes.constData());
        m_listening = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                      ::listen(m_fd, 16) == 0;
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                         [this] { accept(); });
    }
    ~TestListener()
    {
        closeConnections();
        m_notifier.reset();
        ::close(m_fd);
    }

    bool listening() const { return m_listening; }
    int accepted() const { return m_accepted; }
    const QList<QByteArray>& lines() const { return m_lines; }

    // Ends every open connection, as a bridge would on quitting.
    void closeConnections() { m_connections.clear(); }

private:
    struct Connection {
        int fd;
        QByteArray buffer;
        std::unique_ptr<QSocketNotifier> notifier;
        ~Connection()
        {
            notifier.reset();
            ::close(fd);
        }
    };

    void accept()
    {
        for (;;) {
            const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            ++m_accepted;
            auto connection = std::make_shared<Connection>();
            connection->fd = fd;
            connection->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
            std::weak_ptr<Connection> weak = connection;
            QObject::connect(connection->notifier.get(), &QSocketNotifier::activated,
                             connection->notifier.get(), [this, weak] {
                                 if (auto held = weak.lock())
                                     read(held);
                             });
            m_connections.append(connection);
        }
    }

    void read(const std::shared_ptr<Connection>& connection)
    {
        char chunk[65536];
        const ssize_t n = ::read(connection->fd, chunk, sizeof chunk);
        if (n <= 0) {
            connection->notifier->setEnabled(false);
            return;
        }
        connection->buffer.append(chunk, n);
        const qsizetype lineFeed = connection->buffer.indexOf('\n');
        if (lineFeed < 0)
            return;
        m_lines.append(connection->buffer.left(lineFeed + 1));
        connection->buffer.clear();
        connection->notifier->setEnabled(false);
        if (m_answer == Answer::Reply) {
            // Blocking, so a long reply goes out while the hook reads it (or fails when the hook gives up).
            ::fcntl(connection->fd, F_SETFL, ::fcntl(connection->fd, F_GETFL) & ~O_NONBLOCK);
            qsizetype offset = 0;
            while (offset < m_reply.size()) {
                const ssize_t sent = ::send(connection->fd, m_reply.constData() + offset,
                                            size_t(m_reply.size() - offset), MSG_NOSIGNAL);
                if (sent <= 0)
                    break;
                offset += sent;
            }
        }
        if (m_answer != Answer::Silent)
            m_connections.removeOne(connection);
    }

    Answer m_answer;
    QByteArray m_reply;
    int m_fd = -1;
    bool m_listening = false;
    int m_accepted = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QList<std::shared_ptr<Connection>> m_connections;
    QList<QByteArray> m_lines;
};
