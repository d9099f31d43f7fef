#include "platform/linux/PulseAudioOutput.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

// A sink as read. Its device number is its index plus one, as 0 means "no device" and 0 is a valid index.
struct PulseAudioOutput::SinkState {
    uint32_t index = PA_INVALID_INDEX;
    pa_cvolume volume{};
    bool muted = false;
};

namespace {

template <typename T>
struct Answer {
    bool done = false;
    bool ok = false;
    T value{};
};

void successCallback(pa_context*, int success, void* data)
{
    auto* answer = static_cast<Answer<bool>*>(data);
    answer->ok = success != 0;
    answer->done = true;
}

uint32_t indexOf(AudioOutput::Device device)
{
    return device - 1;
}

} // namespace

PulseAudioOutput::PulseAudioOutput(std::chrono::milliseconds answerWait) : m_answerWait(answerWait) {}

PulseAudioOutput::~PulseAudioOutput()
{
    disconnect();
}

void PulseAudioOutput::disconnect()
{
    if (m_context) {
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    if (m_loop) {
        pa_mainloop_free(m_loop);
        m_loop = nullptr;
    }
}

bool PulseAudioOutput::waitFor(const std::function<bool()>& done)
{
    while (!done()) {
        if (m_deadline.hasExpired() || !m_context || !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
            return false;
        const qint64 remainingUs = std::max<qint64>(1, m_deadline.remainingTimeNSecs() / 1000);
        if (pa_mainloop_prepare(m_loop, int(std::min<qint64>(remainingUs, 1000 * 1000))) < 0 ||
            pa_mainloop_poll(m_loop) < 0 || pa_mainloop_dispatch(m_loop) < 0)
            return false;
    }
    return true;
}

bool PulseAudioOutput::finish(pa_operation* op, const std::function<bool()>& done)
{
    if (!op)
        return false;
    const bool finished = waitFor(done);
    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
        pa_operation_cancel(op);
    pa_operation_unref(op);
    // A server that missed the bound starts afresh on the next call rather than answering this one late.
    if (!finished)
        disconnect();
    return finished;
}

bool PulseAudioOutput::begin()
{
    m_deadline = QDeadlineTimer(m_answerWait);
    return connect();
}

bool PulseAudioOutput::connect()
{
    // The connection has not been read since the last call: one look without waiting notices a server
    // that went away meanwhile (a restarted one, say), so this call connects to the new one at once.
    if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY)
        pa_mainloop_iterate(m_loop, 0, nullptr);
    if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY)
        return true;
    disconnect();
    m_loop = pa_mainloop_new();
    if (!m_loop)
        return false;
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Pallisor Bridge");
    m_context = pa_context_new_with_proplist(pa_mainloop_get_api(m_loop), "Pallisor Bridge", properties);
    pa_proplist_free(properties);
    // Never start a server of our own: no server means no sound output to control.
    if (!m_context || pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        disconnect();
        return false;
    }
    const bool ready = waitFor([this] {
                           const pa_context_state_t state = pa_context_get_state(m_context);
                           return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
                       }) &&
                       pa_context_get_state(m_context) == PA_CONTEXT_READY;
    if (!ready)
        disconnect();
    return ready;
}

std::optional<PulseAudioOutput::SinkState> PulseAudioOutput::sink(Device device)
{
    if (device == 0)
        return std::nullopt;
    Answer<SinkState> answer;
    auto callback = [](pa_context*, const pa_sink_info* info, int eol, void* data) {
        auto* a = static_cast<Answer<SinkState>*>(data);
        if (eol) {
            a->done = true;
            return;
        }
        if (info) {
            a->ok = true;
            a->value.index = info->index;
            a->value.volume = info->volume;
            a->value.muted = info->mute != 0;
        }
    };
    pa_operation* op = pa_context_get_sink_info_by_index(m_context, indexOf(device), callback, &answer);
    if (!finish(op, [&] { return answer.done; }) || !answer.ok)
        return std::nullopt;
    return answer.value;
}

std::optional<AudioOutput::Device> PulseAudioOutput::defaultDevice()
{
    if (!begin())
        return std::nullopt;
    Answer<QByteArray> server;
    auto serverCallback = [](pa_context*, const pa_server_info* info, void* data) {
        auto* a = static_cast<Answer<QByteArray>*>(data);
        a->ok = info != nullptr;
        if (info && info->default_sink_name)
            a->value = info->default_sink_name;
        a->done = true;
    };
    if (!finish(pa_context_get_server_info(m_context, serverCallback, &server),
                [&] { return server.done; }) ||
        !server.ok)
        return std::nullopt;
    if (server.value.isEmpty())
        return Device(0);

    Answer<uint32_t> sinkIndex;
    sinkIndex.value = PA_INVALID_INDEX;
    auto sinkCallback = [](pa_context*, const pa_sink_info* info, int eol, void* data) {
        auto* a = static_cast<Answer<uint32_t>*>(data);
        if (eol) {
            a->done = true;
            return;
        }
        if (info)
            a->value = info->index;
    };
    pa_operation* op =
        pa_context_get_sink_info_by_name(m_context, server.value.constData(), sinkCallback, &sinkIndex);
    if (!finish(op, [&] { return sinkIndex.done; }))
        return std::nullopt;
    // A default sink that isn't there (no sink at all, or one being removed): no device.
    return sinkIndex.value == PA_INVALID_INDEX ? Device(0) : Device(sinkIndex.value + 1);
}

bool PulseAudioOutput::has(Device device, Property)
{
    // Every sink has a volume (in software where the hardware has none) and can be muted.
    return begin() && sink(device).has_value();
}

std::optional<double> PulseAudioOutput::volume(Device device)
{
    if (!begin())
        return std::nullopt;
    const auto state = sink(device);
    if (!state || state->volume.channels == 0)
        return std::nullopt;
    return std::clamp(double(pa_cvolume_avg(&state->volume)) / double(PA_VOLUME_NORM), 0.0, 1.0);
}

bool PulseAudioOutput::setVolume(Device device, double volume)
{
    if (!begin())
        return false;
    const auto state = sink(device);
    return state && state->volume.channels != 0 && setSinkVolume(*state, volume);
}

bool PulseAudioOutput::setSinkVolume(const SinkState& sink, double volume)
{
    // The channels keep their balance: each is scaled so that their average is the volume asked for
    // (no channel above the normal volume). Channels that are all silent are set alike.
    const double target = std::clamp(volume, 0.0, 1.0) * double(PA_VOLUME_NORM);
    const double average = double(pa_cvolume_avg(&sink.volume));
    pa_cvolume next = sink.volume;
    for (uint8_t channel = 0; channel < next.channels; ++channel) {
        const double scaled = average > 0 ? double(sink.volume.values[channel]) * target / average : target;
        next.values[channel] = pa_volume_t(std::min(scaled, double(PA_VOLUME_NORM)) + 0.5);
    }
    Answer<bool> answer;
    pa_operation* op =
        pa_context_set_sink_volume_by_index(m_context, sink.index, &next, successCallback, &answer);
    return finish(op, [&] { return answer.done; }) && answer.ok;
}

std::optional<bool> PulseAudioOutput::isMuted(Device device)
{
    if (!begin())
        return std::nullopt;
    const auto state = sink(device);
    if (!state)
        return std::nullopt;
    return state->muted;
}

bool PulseAudioOutput::setMuted(Device device, bool muted)
{
    if (!begin())
        return false;
    const auto state = sink(device);
    if (!state)
        return false;
    Answer<bool> answer;
    pa_operation* op =
        pa_context_set_sink_mute_by_index(m_context, state->index, muted, successCallback, &answer);
    return finish(op, [&] { return answer.done; }) && answer.ok;
}
