/*
 * Toggles a single player per request and reports from the event loop whether there was one.
 */
#include "platform/sim/SimSound.h"

#include <QCoreApplication>
#include <QTimer>

void SimMediaPlayers::playPause(std::function<void(bool handled)> done)
{
    Player* chosen = nullptr;
    for (Player& player : players)
        if (player.playing) {
            chosen = &player;
            break;
        }
    // With several playing, the first of them is paused; with none playing, the first in the list
    // starts.
    if (!chosen && !players.isEmpty())
        chosen = &players.first();
    if (chosen) {
        chosen->playing = !chosen->playing;
        ++chosen->toggles;
    }
    const bool handled = chosen != nullptr;
    QTimer::singleShot(0, QCoreApplication::instance(), [done, handled] { done(handled); });
}
