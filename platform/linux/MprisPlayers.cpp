#include "platform/linux/MprisPlayers.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QTimer>

#include <memory>

namespace {

const QString playerPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString playerPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

} // namespace

// The players found, each asked for its status at once; the choice is made when all have answered (or
// failed to within the bound).
struct MprisPlayers::Search {
    QStringList players; // sorted by name
    qsizetype answered = 0;
    QStringList playing;
    std::function<void(bool)> done;
};

MprisPlayers::MprisPlayers(QObject* parent) : QObject(parent) {}

MprisPlayers::MprisPlayers(const QDBusConnection& bus, std::chrono::milliseconds answerWait, QObject* parent)
    : QObject(parent), m_bus(bus), m_answerWait(answerWait)
{
}

QDBusConnection MprisPlayers::bus() const
{
    return m_bus ? *m_bus : QDBusConnection::sessionBus();
}

void MprisPlayers::playPause(std::function<void(bool handled)> done)
{
    const QDBusConnection connection = bus();
    if (!connection.isConnected()) {
        QTimer::singleShot(0, this, [done] { done(false); });
        return;
    }
    const QDBusMessage list = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(list, int(m_answerWait.count())), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, done](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<QStringList> reply = *w;
        w->deleteLater();
        QStringList players;
        if (!reply.isError())
            for (const QString& name : reply.value())
                if (name.startsWith(playerPrefix))
                    players.append(name);
        if (players.isEmpty())
            return done(false);
        players.sort();
        askStatuses(players, done);
    });
}

void MprisPlayers::askStatuses(const QStringList& players, std::function<void(bool)> done)
{
    auto search = std::make_shared<Search>();
    search->players = players;
    search->done = std::move(done);
    for (const QString& player : players) {
        QDBusMessage get = QDBusMessage::createMethodCall(
            player, playerPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << playerInterface << QStringLiteral("PlaybackStatus");
        auto* watcher = new QDBusPendingCallWatcher(bus().asyncCall(get, int(m_answerWait.count())), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, search, player](QDBusPendingCallWatcher* w) {
                    const QDBusPendingReply<QDBusVariant> reply = *w;
                    w->deleteLater();
                    if (!reply.isError() && reply.value().variant().toString() == QStringLiteral("Playing"))
                        search->playing.append(player);
                    if (++search->answered < search->players.size())
                        return;
                    // Answers come in any order; the first by name among the playing ones wins.
                    search->playing.sort();
                    sendPlayPause(search->playing.isEmpty() ? search->players.first()
                                                            : search->playing.first(),
                                  search->done);
                });
    }
}

void MprisPlayers::sendPlayPause(const QString& player, std::function<void(bool)> done)
{
    const QDBusMessage call =
        QDBusMessage::createMethodCall(player, playerPath, playerInterface, QStringLiteral("PlayPause"));
    auto* watcher = new QDBusPendingCallWatcher(bus().asyncCall(call, int(m_answerWait.count())), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [done](QDBusPendingCallWatcher* w) {
        const bool failed = w->isError();
        w->deleteLater();
        done(!failed);
    });
}
