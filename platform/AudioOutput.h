#pragma once

#include <QtGlobal>

#include <optional>

// The system's default sound output. Calls are synchronous and short; each one that cannot be answered says
// so instead of guessing.
class AudioOutput {
public:
    using Device = quint32;
    enum class Property { volume, mute };

    virtual ~AudioOutput() = default;

    // The default output device; 0 when there is none, absent when it cannot be read.
    virtual std::optional<Device> defaultDevice() = 0;
    virtual bool has(Device device, Property property) = 0;
    // The volume from 0 to 1 (1 is the device's normal full volume).
    virtual std::optional<double> volume(Device device) = 0;
    virtual bool setVolume(Device device, double volume) = 0;
    virtual std::optional<bool> isMuted(Device device) = 0;
    virtual bool setMuted(Device device, bool muted) = 0;
};
