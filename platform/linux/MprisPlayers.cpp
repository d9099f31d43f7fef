#include "platform/linux/MprisPlayers.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace {

const QString playerPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString playerPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
constexpr int callTimeoutMs = 1000;

// The players found, asked one by one for their status.
struct Search {
    QStringList players;
    qsizetype asked = 0;
    std::optional<QString> playing;
    std::function<void(bool)> done;
};

void sendPlayPause(const QString& player, const std::function<void(bool)>& done)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(player, playerPath, playerInterface, QStringLiteral("PlayPause"));
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, callTimeoutMs),
                                                QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done](QDBusPendingCallWatcher* w) {
                         done(!w->isError());
                         w->deleteLater();
                     });
}

void askNext(const std::shared_ptr<Search>& search)
{
    if (search->playing || search->asked == search->players.size()) {
        sendPlayPause(search->playing.value_or(search->players.first()), search->done);
        return;
    }
    const QString player = search->players.at(search->asked++);
    QDBusMessage get = QDBusMessage::createMethodCall(
        player, playerPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << playerInterface << QStringLiteral("PlaybackStatus");
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get, callTimeoutMs),
                                                QCoreApplication::instance());
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, watcher, [search, player](QDBusPendingCallWatcher* w) {
            QDBusPendingReply<QDBusVariant> reply = *w;
            if (!reply.isError() && reply.value().variant().toString() == QStringLiteral("Playing"))
                search->playing = player;
            w->deleteLater();
            askNext(search);
        });
}

} // namespace

void MprisPlayers::playPause(std::function<void(bool handled)> done)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QTimer::singleShot(0, this, [done] { done(false); });
        return;
    }
    QDBusMessage list = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(list, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [done](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<QStringList> reply = *w;
        w->deleteLater();
        auto search = std::make_shared<Search>();
        search->done = done;
        if (!reply.isError())
            for (const QString& name : reply.value())
                if (name.startsWith(playerPrefix))
                    search->players.append(name);
        if (search->players.isEmpty())
            return done(false);
        search->players.sort();
        askNext(search);
    });
}
