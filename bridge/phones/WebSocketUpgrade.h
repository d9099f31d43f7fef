#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The answer to a WebSocket upgrade request (RFC 6455, version 13), read whole by the acceptor: the
// switch to the WebSocket protocol, or a refusal the client can read before the connection closes.
namespace WebSocketUpgrade {

struct Answer {
    QByteArray response;
    bool accepted = false;
};

// `request` runs through the blank line that ends its headers.
Answer answer(QByteArrayView request);

} // namespace WebSocketUpgrade
