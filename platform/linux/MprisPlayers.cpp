#include "platform/linux/MprisPlayers.h"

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

MprisPlayers::MprisPlayers(QObject* parent) : QObject(parent), m_dbus(defaultAnswerWait) {}

MprisPlayers::MprisPlayers(const QDBusConnection& bus, std::chrono::milliseconds answerWait, QObject* parent)
    : QObject(parent), m_dbus(bus, answerWait)
{
}

void MprisPlayers::playPause(std::function<void(bool handled)> done)
{
    if (!m_dbus.bus().isConnected()) {
        QTimer::singleShot(0, this, [done] { done(false); });
        return;
    }
    const QDBusMessage list = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
    m_dbus.call(list, this, [this, done](const QDBusPendingCall& call) {
        const QDBusPendingReply<QStringList> reply = call;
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
        m_dbus.call(get, this, [this, search, player](const QDBusPendingCall& call) {
            const QDBusPendingReply<QDBusVariant> reply = call;
            if (!reply.isError() && reply.value().variant().toString() == QStringLiteral("Playing"))
                search->playing.append(player);
            if (++search->answered < search->players.size())
                return;
            // Answers come in any order; the first by name among the playing ones wins.
            search->playing.sort();
            sendPlayPause(search->playing.isEmpty() ? search->players.first() : search->playing.first(),
                          search->done);
        });
    }
}

void MprisPlayers::sendPlayPause(const QString& player, std::function<void(bool)> done)
{
    const QDBusMessage call =
        QDBusMessage::createMethodCall(player, playerPath, playerInterface, QStringLiteral("PlayPause"));
    m_dbus.call(call, this, [done](const QDBusPendingCall& reply) { done(!reply.isError()); });
}
