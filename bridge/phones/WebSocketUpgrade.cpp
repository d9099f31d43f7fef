/*
 * Judges a client's HTTP upgrade request and composes the full response, either a refusal or the
 * 101 that opens the WebSocket. It keeps no state: the caller passes the whole request head, sends
 * the returned bytes, and learns from the flag beside them whether the upgrade was accepted.
 */
#include "bridge/phones/WebSocketUpgrade.h"

#include <QCryptographicHash>
#include <QList>

namespace WebSocketUpgrade {

namespace {

// The text every server appends to the client's key before hashing it.
constexpr QByteArrayView acceptSuffix = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Extra headers must each end in CRLF, as they are placed straight before Content-Length.
Answer refused(QByteArrayView status, QByteArrayView extraHeaders = {})
{
    return {"HTTP/1.1 " + status.toByteArray() + "\r\n" + extraHeaders.toByteArray() +
                "Content-Length: 0\r\nConnection: close\r\n\r\n",
            false};
}

// Whether a comma-separated header value holds the token, ignoring case.
bool hasToken(const QByteArray& value, QByteArrayView token)
{
    // "keep-alive, Upgrade" holds "upgrade", but "upgraded" doesn't: whole parts are compared.
    const QList<QByteArray> parts = value.split(',');
    for (const QByteArray& part : parts)
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

Answer answer(QByteArrayView request)
{
    const QList<QByteArray> lines = request.toByteArray().split('\n');
    if (lines.isEmpty())
        return refused("400 Bad Request");
    // Trimming removes the CR left by splitting at LF. Two spaces in a row yield an empty fourth
    // part, and so a refusal.
    const QList<QByteArray> requestLine = lines.front().trimmed().split(' ');
    if (requestLine.size() != 3 || requestLine[0] != "GET" || !requestLine[2].startsWith("HTTP/1.") ||
        requestLine[2] == "HTTP/1.0")
        return refused("400 Bad Request");

    QByteArray upgrade, connection, version, key;
    bool hasHost = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Skips the blank end line and lines without a name.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // Repeated headers are one comma-separated list.
        const auto add = [&value](QByteArray& to) { to = to.isEmpty() ? value : to + ',' + value; };
        if (name == "upgrade")
            add(upgrade);
        else if (name == "connection")
            add(connection);
        else if (name == "sec-websocket-version")
            add(version);
        else if (name == "sec-websocket-key")
            add(key);
        else if (name == "host")
            hasHost = true;
    }
    if (!hasHost || !hasToken(upgrade, "websocket") || !hasToken(connection, "upgrade"))
        return refused("400 Bad Request");
    // Repeated headers were joined, so "13,13" is refused too.
    if (version != "13")
        return refused("426 Upgrade Required", "Sec-WebSocket-Version: 13\r\n");
    // The key must decode to 16 bytes; two joined keys fail on the comma, which isn't Base64.
    const auto decodedKey = QByteArray::fromBase64Encoding(key, QByteArray::AbortOnBase64DecodingErrors);
    if (!decodedKey || decodedKey.decoded.size() != 16)
        return refused("400 Bad Request");

    // The key is hashed as the text that was sent, not decoded; the 20-byte digest becomes 28
    // characters.
    const QByteArray accept =
        QCryptographicHash::hash(key + acceptSuffix.toByteArray(), QCryptographicHash::Sha1).toBase64();
    return {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: " +
                accept + "\r\n\r\n",
            true};
}

} // namespace WebSocketUpgrade
