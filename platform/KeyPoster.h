#pragma once

#include <QtGlobal>

// Key events sent to whatever has the keyboard focus. Keys are named by Mac virtual key codes and modifiers
// by Mac event flags (MacKeys.h): the callers' tables speak them, and each implementation translates at its
// own edge.
class KeyPoster {
public:
    enum class MediaKey { playPause };

    virtual ~KeyPoster() = default;

    // True when key events can be sent at all (on X11: a display with the XTest extension is open).
    virtual bool canPost() = 0;
    // Presses and releases one key: the flags' modifiers go down first and come up last. Nothing stays
    // pressed, even when sending fails half-way. False when the events could not be made or sent.
    virtual bool postKey(quint16 macKeyCode, quint64 flags) = 0;
    // Presses and releases a media key; skipped without a word when that is impossible.
    virtual void postMediaKey(MediaKey key) = 0;
};
