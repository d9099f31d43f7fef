#pragma once

#include "platform/AudioOutput.h"

#include <QFileSystemWatcher>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_cvolume;
struct pa_operation;
struct pa_time_event;

// The default sink of the PulseAudio server (PipeWire's pulse server speaks the same protocol), through
// libpulse on its own thread, so the main loop never waits on the server. The thread keeps what the server
// last said about its default sink (it is told of every change), and the reads answer from that at once.
// A write answers on the main loop when the server has, or false once answerWait has passed; a server that
// missed that bound is dropped. A server that is gone, refuses or stalls is connected to again by a timer
// whose wait doubles on each failure (up to maxRetryWait), never by the calls; and at once when something
// changes in the folder of the server's socket, so a restarted local server is found as it comes up while
// a bridge without one wakes only rarely. The volume is the channels' average, the server's normal volume
// being 1.
class PulseAudioOutput final : public AudioOutput {
public:
    static constexpr auto defaultAnswerWait = std::chrono::milliseconds(500);
    static constexpr auto firstRetryWait = std::chrono::milliseconds(250);
    static constexpr auto maxRetryWait = std::chrono::seconds(64);

    explicit PulseAudioOutput(std::chrono::milliseconds answerWait = defaultAnswerWait,
                              std::chrono::milliseconds firstRetry = firstRetryWait);
    ~PulseAudioOutput() override;
    PulseAudioOutput(const PulseAudioOutput&) = delete;
    PulseAudioOutput& operator=(const PulseAudioOutput&) = delete;

    std::optional<Device> defaultDevice() override;
    bool has(Device device, Property property) override;
    std::optional<double> volume(Device device) override;
    void setVolume(Device device, double volume, Written done) override;
    std::optional<bool> isMuted(Device device) override;
    void setMuted(Device device, bool muted, Written done) override;

    // How many connections were begun; the tests count the reconnects.
    int connectionAttempts() const;

private:
    struct Known;
    struct Write;
    friend struct PulseCallbacks;

    // On the server's thread (or under its lock).
    void connect();
    // Drops the connection, answers the writes on it with false, and connects again after the retry wait.
    void dropConnection();
    void scheduleRetry();
    // Connects now when only the retry timer is waiting, the retry wait starting again from the first.
    void retryNow();
    void contextStateChanged();
    void readDefaultSink();
    void learn(uint32_t index, const pa_cvolume* volume, bool muted);
    void remember(const Write& write);
    void post(quint64 id, bool ok);

    // On the main loop.
    void send(Device device, Written done, const std::function<pa_operation*(const Known&, Write&)>& issue);
    void answer(quint64 id, bool ok);
    Known known() const; // any thread

    std::chrono::milliseconds m_answerWait;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_time_event* m_connectDeadline = nullptr;
    pa_time_event* m_retry = nullptr;
    std::chrono::milliseconds m_firstRetryWait;
    std::chrono::milliseconds m_retryWait;
    std::set<Write*> m_writes; // sent and not yet answered, owned here

    mutable std::mutex m_knownLock;
    std::unique_ptr<Known> m_known;
    int m_attempts = 0;

    QObject m_mainLoop;                   // the answers are posted to it; they die with it
    QFileSystemWatcher m_socketFolder;    // on the main loop: where the server's socket comes and goes
    std::map<quint64, Written> m_waiting; // on the main loop: writes not yet answered
    quint64 m_nextID = 1;
};
