#pragma once

#include "platform/AudioOutput.h"

#include <QString>

#include <chrono>
#include <functional>

struct pa_mainloop;
struct pa_context;

// The default sink of the PulseAudio server (PipeWire's pulse server speaks the same protocol), through
// libpulse. Each call is answered before it returns, within a short bound: the connection is driven by a
// loop of its own, iterated only while a call waits. A server that is gone gives no answers, and the next
// call tries to connect again. The volume is the channels' average, the server's normal volume being 1.
class PulseAudioOutput final : public AudioOutput {
public:
    static constexpr auto answerWait = std::chrono::milliseconds(500);

    PulseAudioOutput();
    ~PulseAudioOutput() override;

    std::optional<Device> defaultDevice() override;
    bool has(Device device, Property property) override;
    std::optional<double> volume(Device device) override;
    bool setVolume(Device device, double volume) override;
    std::optional<bool> isMuted(Device device) override;
    bool setMuted(Device device, bool muted) override;

private:
    struct SinkState;
    bool connect();
    void disconnect();
    // Iterates the loop until done() or the deadline; false on a time-out or a broken connection.
    bool waitFor(const std::function<bool()>& done);
    std::optional<SinkState> sink(Device device);

    pa_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
};
