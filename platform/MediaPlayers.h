#pragma once

#include <functional>

// The media players running in the session.
class MediaPlayers {
public:
    virtual ~MediaPlayers() = default;

    // Toggles play/pause on the playing player, else on the first one found. done(false) when there is no
    // player to ask, so the caller can fall back to the media key. done runs on the main loop, once.
    virtual void playPause(std::function<void(bool handled)> done) = 0;
};
