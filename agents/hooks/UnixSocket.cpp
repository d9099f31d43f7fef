/*
 * Builds Unix socket addresses, sends a whole buffer under a deadline and asks the kernel who is
 * at the other end. The functions keep no state, and the descriptor stays the caller's: nothing
 * here opens or closes a socket.
 */
#include "agents/hooks/UnixSocket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>

namespace UnixSocket {

namespace {
constexpr int pollSliceMillis = 500;
}

std::optional<sockaddr_un> address(const QByteArray& path)
{
    // A NUL inside the path would end sun_path early and name a different socket.
    if (path.isEmpty() || path.size() > maxPathBytes || path.contains('\0'))
        return std::nullopt;
    // The braces zero the structure, which supplies the terminating NUL that memcpy does not copy.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return address;
}

bool writeAll(int fd, QByteArrayView data, double timeoutSeconds)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(timeoutSeconds));
    const char* next = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t sent = ::send(fd, next, size_t(left), MSG_NOSIGNAL);
        if (sent > 0) {
            next += sent;
            left -= sent;
            continue;
        }
        if (sent == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return false;
        const auto millisLeft =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // The deadline is looked at after a send that could not proceed, so even a zero timeout
        // gets one attempt. False can mean part of the data was sent.
        if (millisLeft <= 0)
            return false;
        pollfd waitFor{fd, POLLOUT, 0};
        ::poll(&waitFor, 1, int(std::min<long long>(millisLeft, pollSliceMillis)));
    }
    return true;
}

std::optional<uid_t> peerUid(int fd)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

} // namespace UnixSocket
