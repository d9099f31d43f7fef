#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

// The two routines both ends of the hook socket share: the socket address and writing with a deadline.
namespace UnixSocket {

// Longest socket path in bytes. Linux's path field has room for 107, but the hook command and the bridge
// agree on one limit everywhere, so a data folder that works on one machine works on every other.
constexpr qsizetype maxPathBytes = 103;

// The address for a path (its bytes as the file system spells them), or nullopt when the path is empty or
// longer than maxPathBytes.
std::optional<sockaddr_un> address(const QByteArray& path);

// Writes all of data to a socket within timeoutSeconds, waiting for room in slices of at most 500 ms. Every
// send uses MSG_NOSIGNAL, so a peer that went away is an error, never a SIGPIPE. An empty buffer succeeds.
bool writeAll(int fd, QByteArrayView data, double timeoutSeconds);

// The user id of the process at the other end of a connected Unix socket (SO_PEERCRED).
std::optional<uid_t> peerUid(int fd);

} // namespace UnixSocket
