#pragma once

#include "platform/MediaPlayers.h"

#include <QObject>

// Media players on the session bus that speak MPRIS (org.mpris.MediaPlayer2.*): play/pause goes to the one
// that is playing, else to the first one found. Every call is asynchronous, so a player that does not
// answer never holds the main loop.
class MprisPlayers final : public QObject, public MediaPlayers {
    Q_OBJECT
public:
    using QObject::QObject;

    void playPause(std::function<void(bool handled)> done) override;
};
