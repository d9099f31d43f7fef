#pragma once

#include "platform/AudioOutput.h"
#include "platform/MediaPlayers.h"

#include <QList>
#include <QString>

// The simulated sound output: one device (or none, or one that cannot be read) with switches for each
// property and for failing reads and writes.
class SimAudioOutput final : public AudioOutput {
public:
    std::optional<Device> device = Device(7); // 0: no device; absent: the default device can't be read
    bool hasVolume = true;
    bool hasMute = true;
    std::optional<double> level = 0.5; // absent: the volume can't be read
    std::optional<bool> muted = false; // absent: the mute state can't be read
    bool failWrites = false;

    std::optional<Device> defaultDevice() override { return device; }
    bool has(Device d, Property p) override
    {
        return d == device && (p == Property::volume ? hasVolume : hasMute);
    }
    std::optional<double> volume(Device d) override
    {
        return d == device && hasVolume ? level : std::nullopt;
    }
    void setVolume(Device d, double v, Written done) override
    {
        const bool ok = d == device && hasVolume && !failWrites;
        if (ok)
            level = v;
        done(ok);
    }
    std::optional<bool> isMuted(Device d) override { return d == device && hasMute ? muted : std::nullopt; }
    void setMuted(Device d, bool m, Written done) override
    {
        const bool ok = d == device && hasMute && !failWrites;
        if (ok)
            muted = m;
        done(ok);
    }
};

// Simulated media players: each toggles between playing and paused when asked.
class SimMediaPlayers final : public MediaPlayers {
public:
    struct Player {
        QString name;
        bool playing = false;
        int toggles = 0;
    };
    QList<Player> players;

    void playPause(std::function<void(bool handled)> done) override;
};
