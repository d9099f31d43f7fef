#pragma once

#include "platform/AudioOutput.h"

#include <QDeadlineTimer>

#include <chrono>
#include <functional>

struct pa_mainloop;
struct pa_context;
struct pa_operation;

// The default sink of the PulseAudio server (PipeWire's pulse server speaks the same protocol), through
// libpulse. Each call is answered before it returns and within answerWait in all: the connection is driven
// by a loop of its own, iterated only while a call waits, so the main loop is held at most that long even
// by a server that accepts and never answers. A server that is gone gives no answers, and the next call
// connects again. The volume is the channels' average, the server's normal volume being 1.
class PulseAudioOutput final : public AudioOutput {
public:
    static constexpr auto defaultAnswerWait = std::chrono::milliseconds(500);

    explicit PulseAudioOutput(std::chrono::milliseconds answerWait = defaultAnswerWait);
    ~PulseAudioOutput() override;
    PulseAudioOutput(const PulseAudioOutput&) = delete;
    PulseAudioOutput& operator=(const PulseAudioOutput&) = delete;

    std::optional<Device> defaultDevice() override;
    bool has(Device device, Property property) override;
    std::optional<double> volume(Device device) override;
    bool setVolume(Device device, double volume) override;
    std::optional<bool> isMuted(Device device) override;
    bool setMuted(Device device, bool muted) override;

private:
    struct SinkState;
    // Starts the bound of one call and makes sure the connection is ready within it.
    bool begin();
    bool connect();
    void disconnect();
    // Iterates the loop until done() or the call's deadline; false on a time-out or a broken connection.
    bool waitFor(const std::function<bool()>& done);
    // Waits for op to finish (done() says when); an operation that is still running at the end is
    // cancelled, so its callback, which points at the caller's stack, never runs later.
    bool finish(pa_operation* op, const std::function<bool()>& done);
    std::optional<SinkState> sink(Device device);
    bool setSinkVolume(const SinkState& sink, double volume);

    std::chrono::milliseconds m_answerWait;
    QDeadlineTimer m_deadline;
    pa_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
};
