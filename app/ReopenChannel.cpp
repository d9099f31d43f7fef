#include "app/ReopenChannel.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

namespace {
const QByteArray request = "reopen\n";
const QByteArray answer = "ok\n";
// The most a peer's line may take: a longer one is not the request, and the peer is dropped, so no peer can
// make the bridge buffer without end.
constexpr qint64 maxLineBytes = 64;
} // namespace

ReopenChannel::ReopenChannel(const QString& dataDirectory, QObject* parent)
    : QObject(parent), m_path(QDir(dataDirectory).filePath(QString::fromLatin1(socketName)))
{
}

bool ReopenChannel::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(m_path);
    if (!m_server->listen(m_path))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            socket->setReadBufferSize(maxLineBytes);
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() >= maxLineBytes)
                        socket->abort();
                    return;
                }
                if (socket->readLine(maxLineBytes) == request) {
                    socket->write(answer);
                    Q_EMIT reopenRequested();
                }
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

bool ReopenChannel::askRunningInstance(const QString& dataDirectory, int timeoutMillis)
{
    // The second process has nothing else to do: waiting here blocks no loop that matters.
    QLocalSocket socket;
    socket.connectToServer(QDir(dataDirectory).filePath(QString::fromLatin1(socketName)));
    if (!socket.waitForConnected(timeoutMillis))
        return false;
    socket.write(request);
    if (!socket.waitForBytesWritten(timeoutMillis))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMillis))
            return false;
    }
    return socket.readLine(maxLineBytes) == answer;
}
