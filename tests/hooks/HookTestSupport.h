#pragma once

// Small helpers the hook tests share: the executable and its environment, raw socket clients and pumping the
// loop while they wait.

#include "agents/hooks/UnixSocket.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace HookTest {

// The bridge executable of this build, which runs as the hook with --pallisor-hook.
inline QString executable()
{
    return qEnvironmentVariable("PALLISOR_BUILD_DIR") + QStringLiteral("/app/pallisor-bridge");
}

// The agent's variables that the hook reads, cleared so each test sets only its own (and what the test's
// own terminal or agent says never reaches a request).
inline QProcessEnvironment cleanEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"CLAUDE_CODE_ENTRYPOINT", "__CFBundleIdentifier", "TERM_PROGRAM", "CLAUDE_CODE_HOST_SESSION_ID"})
        environment.remove(QLatin1StringView(name));
    return environment;
}

// Runs the loop until done() holds or timeoutMs pass; returns done().
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 2000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ::usleep(1000);
    }
    return done();
}

// A non-blocking client connected to the socket at path, or -1.
inline int connectClient(const QString& path)
{
    const auto address = UnixSocket::address(QFile::encodeName(path));
    if (!address)
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// Reads until the peer closes (true) or timeoutMs pass (false), running the loop meanwhile.
inline bool readUntilEof(int fd, QByteArray* received, int timeoutMs = 2000)
{
    bool eof = false;
    pumpUntil(
        [&] {
            char chunk[65536];
            for (;;) {
                const ssize_t n = ::read(fd, chunk, sizeof chunk);
                if (n > 0) {
                    received->append(chunk, n);
                    continue;
                }
                if (n == 0 || (errno != EAGAIN && errno != EINTR))
                    eof = true;
                return eof;
            }
        },
        timeoutMs);
    return eof;
}

// Writes everything, running the loop whenever the socket is full; false when the peer went away.
inline bool sendAll(int fd, QByteArray bytes, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    qsizetype offset = 0;
    while (offset < bytes.size() && !deadline.hasExpired()) {
        const ssize_t n = ::send(fd, bytes.constData() + offset, size_t(bytes.size() - offset), MSG_NOSIGNAL);
        if (n > 0) {
            offset += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return offset == bytes.size();
}

} // namespace HookTest
