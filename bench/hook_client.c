/* The floor the hook mode is measured against: the same socket exchange with nothing else. It reads the
   event from standard input, sends it as one line, reads one reply line and prints its "stdout" text
   (unescaping only \" and \/, which is all the benchmark's reply holds). No JSON library, no Qt. */
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 0;
    static char request[1 << 16];
    size_t size = 0;
    ssize_t n;
    while (size < sizeof request - 1 && (n = read(0, request + size, sizeof request - 1 - size)) > 0)
        size += (size_t)n;
    for (size_t i = 0; i < size; ++i)
        if (request[i] == '\n')
            request[i] = ' ';
    request[size++] = '\n';

    struct sockaddr_un address = {0};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, (struct sockaddr*)&address, sizeof address) != 0)
        return 0;
    if (send(fd, request, size, MSG_NOSIGNAL) != (ssize_t)size)
        return 0;

    static char reply[1 << 16];
    size_t got = 0;
    struct pollfd readable = {fd, POLLIN, 0};
    while (got < sizeof reply - 1 && poll(&readable, 1, 320000) == 1) {
        n = read(fd, reply + got, sizeof reply - 1 - got);
        if (n <= 0)
            return 0;
        got += (size_t)n;
        reply[got] = 0;
        if (strchr(reply, '\n'))
            break;
    }
    const char* key = "\"stdout\":\"";
    char* start = strstr(reply, key);
    if (!start)
        return 0;
    start += strlen(key);
    static char out[1 << 16];
    size_t o = 0;
    for (char* p = start; *p && *p != '\n'; ++p) {
        if (*p == '\\' && (p[1] == '"' || p[1] == '/'))
            ++p;
        else if (*p == '"')
            break;
        out[o++] = *p;
    }
    out[o++] = '\n';
    return write(1, out, o) == (ssize_t)o ? 0 : 0;
}
