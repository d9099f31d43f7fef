#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>

// The system's default sound output. Reads answer at once from what the output knows, and never wait on the
// sound server; each one that cannot be answered says so instead of guessing. Writes answer later, on the
// main loop, whether the change was made.
class AudioOutput {
public:
    using Device = quint32;
    enum class Property { volume, mute };
    using Written = std::function<void(bool ok)>;

    virtual ~AudioOutput() = default;

    // The default output device; 0 when there is none, absent when it cannot be read.
    virtual std::optional<Device> defaultDevice() = 0;
    virtual bool has(Device device, Property property) = 0;
    // The volume from 0 to 1 (1 is the device's normal full volume).
    virtual std::optional<double> volume(Device device) = 0;
    virtual void setVolume(Device device, double volume, Written done) = 0;
    virtual std::optional<bool> isMuted(Device device) = 0;
    virtual void setMuted(Device device, bool muted, Written done) = 0;
};
