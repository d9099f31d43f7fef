#include "platform/linux/PulseAudioOutput.h"

#include <QDeadlineTimer>

#include <pulse/pulseaudio.h>

#include <algorithm>

// A sink as read: its index is the device number less one (0 stays "no device").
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

// Drops an operation, making sure its callback (which points at a local answer) is never called later.
void release(pa_operation* op)
{
    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
        release(op);
}

void successCallback(pa_context*, int success, void* data)
{
    auto* answer = static_cast<Answer<bool>*>(data);
    answer->ok = success != 0;
    answer->done = true;
}

} // namespace

PulseAudioOutput::PulseAudioOutput() = default;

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
    QDeadlineTimer deadline(answerWait);
    while (!done()) {
        if (deadline.hasExpired() || !m_context || !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
            return false;
        if (pa_mainloop_prepare(m_loop, int(std::max<qint64>(1, deadline.remainingTime())) * 1000) < 0 ||
            pa_mainloop_poll(m_loop) < 0 || pa_mainloop_dispatch(m_loop) < 0)
            return false;
    }
    return true;
}

bool PulseAudioOutput::connect()
{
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
    if (device == 0 || !connect())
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
    pa_operation* op = pa_context_get_sink_info_by_index(m_context, device - 1, callback, &answer);
    if (!op)
        return std::nullopt;
    const bool finished = waitFor([&] { return answer.done; });
    release(op);
    if (!finished || !answer.ok)
        return std::nullopt;
    return answer.value;
}

std::optional<AudioOutput::Device> PulseAudioOutput::defaultDevice()
{
    if (!connect())
        return std::nullopt;
    Answer<QByteArray> server;
    auto serverCallback = [](pa_context*, const pa_server_info* info, void* data) {
        auto* a = static_cast<Answer<QByteArray>*>(data);
        a->ok = info != nullptr;
        if (info && info->default_sink_name)
            a->value = info->default_sink_name;
        a->done = true;
    };
    pa_operation* op = pa_context_get_server_info(m_context, serverCallback, &server);
    if (!op)
        return std::nullopt;
    const bool finished = waitFor([&] { return server.done; });
    release(op);
    if (!finished || !server.ok)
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
    op = pa_context_get_sink_info_by_name(m_context, server.value.constData(), sinkCallback, &sinkIndex);
    if (!op)
        return std::nullopt;
    const bool found = waitFor([&] { return sinkIndex.done; });
    release(op);
    if (!found)
        return std::nullopt;
    // The server names a default sink that isn't there (being removed, say): no device.
    return sinkIndex.value == PA_INVALID_INDEX ? Device(0) : Device(sinkIndex.value + 1);
}

bool PulseAudioOutput::has(Device device, Property)
{
    // Every sink has a volume (in software where the hardware has none) and can be muted.
    return sink(device).has_value();
}

std::optional<double> PulseAudioOutput::volume(Device device)
{
    const auto state = sink(device);
    if (!state || state->volume.channels == 0)
        return std::nullopt;
    return std::clamp(double(pa_cvolume_avg(&state->volume)) / double(PA_VOLUME_NORM), 0.0, 1.0);
}

bool PulseAudioOutput::setVolume(Device device, double volume)
{
    auto state = sink(device);
    if (!state || state->volume.channels == 0)
        return false;
    pa_cvolume next = state->volume;
    pa_cvolume_set(&next, next.channels, pa_volume_t(std::clamp(volume, 0.0, 1.0) * PA_VOLUME_NORM + 0.5));
    Answer<bool> answer;
    pa_operation* op =
        pa_context_set_sink_volume_by_index(m_context, state->index, &next, successCallback, &answer);
    if (!op)
        return false;
    const bool finished = waitFor([&] { return answer.done; });
    release(op);
    return finished && answer.ok;
}

std::optional<bool> PulseAudioOutput::isMuted(Device device)
{
    const auto state = sink(device);
    if (!state)
        return std::nullopt;
    return state->muted;
}

bool PulseAudioOutput::setMuted(Device device, bool muted)
{
    const auto state = sink(device);
    if (!state)
        return false;
    Answer<bool> answer;
    pa_operation* op =
        pa_context_set_sink_mute_by_index(m_context, state->index, muted, successCallback, &answer);
    if (!op)
        return false;
    const bool finished = waitFor([&] { return answer.done; });
    release(op);
    return finished && answer.ok;
}
