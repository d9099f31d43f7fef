#pragma once

#include "platform/MediaPlayers.h"
#include "platform/linux/DBusCaller.h"

#include <QObject>

#include <chrono>

// Media players on the session bus that speak MPRIS (org.mpris.MediaPlayer2.*): play/pause goes to the one
// that is playing, else to the first one by name. Every call is asynchronous and has a bound, so a player
// that does not answer never holds the main loop, nor holds up the choice for longer than answerWait.
class MprisPlayers final : public QObject, public MediaPlayers {
    Q_OBJECT
public:
    static constexpr auto defaultAnswerWait = std::chrono::milliseconds(1000);

    // On the session bus of the environment, looked up at each call.
    explicit MprisPlayers(QObject* parent = nullptr);
    // On the given bus (a test's own, say).
    explicit MprisPlayers(const QDBusConnection& bus,
                          std::chrono::milliseconds answerWait = defaultAnswerWait,
                          QObject* parent = nullptr);

    void playPause(std::function<void(bool handled)> done) override;

private:
    struct Search;
    void askStatuses(const QStringList& players, std::function<void(bool)> done);
    void sendPlayPause(const QString& player, std::function<void(bool)> done);

    DBusCaller m_dbus;
};
