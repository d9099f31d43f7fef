#include "platform/linux/PulseAudioOutput.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QTimer>

#include <pulse/pulseaudio.h>

#include <algorithm>

// What the server last said about its default sink. Its device number is its index plus one, as 0 means
// "no device" and 0 is a valid index.
struct PulseAudioOutput::Known {
    bool connected = false; // ready, and the default sink read at least once
    uint32_t index = PA_INVALID_INDEX;
    pa_cvolume volume{};
    bool muted = false;
};

// A change sent to the server and not yet answered.
struct PulseAudioOutput::Write {
    PulseAudioOutput* self = nullptr;
    quint64 id = 0;
    uint32_t index = PA_INVALID_INDEX;
    std::optional<pa_cvolume> volume;
    std::optional<bool> muted;
};

namespace {

uint32_t indexOf(AudioOutput::Device device)
{
    return device - 1;
}

pa_mainloop_api* apiOf(pa_threaded_mainloop* loop)
{
    return pa_threaded_mainloop_get_api(loop);
}

timeval after(std::chrono::milliseconds wait)
{
    timeval when{};
    pa_gettimeofday(&when);
    return *pa_timeval_add(&when, pa_usec_t(wait.count()) * PA_USEC_PER_MSEC);
}

// The folders where the server's local socket appears: PULSE_SERVER's when it names one, else the user's
// runtime folder's "pulse" and the runtime folder itself (for when "pulse" is made anew).
QStringList socketFolders()
{
    const QString named = qEnvironmentVariable("PULSE_SERVER");
    if (named.startsWith(QStringLiteral("unix:")))
        return {QFileInfo(named.mid(5)).absolutePath()};
    if (!named.isEmpty())
        return {}; // a server over the network: the timer alone
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return {};
    return {runtime, QDir(runtime).filePath(QStringLiteral("pulse"))};
}

// Holds the server thread's lock for a scope, from the main loop.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
    ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* m_loop;
};

} // namespace

// libpulse's callbacks, all run on the server's thread.
struct PulseCallbacks {
    static PulseAudioOutput* output(void* data) { return static_cast<PulseAudioOutput*>(data); }

    static void state(pa_context*, void* data) { output(data)->contextStateChanged(); }

    static void event(pa_context*, pa_subscription_event_type_t, uint32_t, void* data)
    {
        output(data)->readDefaultSink();
    }

    static void server(pa_context* context, const pa_server_info* info, void* data)
    {
        PulseAudioOutput* self = output(data);
        if (!info)
            return;
        if (!info->default_sink_name || !*info->default_sink_name)
            return self->learn(PA_INVALID_INDEX, nullptr, false);
        if (pa_operation* op =
                pa_context_get_sink_info_by_name(context, info->default_sink_name, &sink, data))
            pa_operation_unref(op);
    }

    static void sink(pa_context*, const pa_sink_info* info, int eol, void* data)
    {
        // An error (eol < 0) is a default sink that isn't there (none at all, or one being removed).
        if (info)
            output(data)->learn(info->index, &info->volume, info->mute != 0);
        else if (eol < 0)
            output(data)->learn(PA_INVALID_INDEX, nullptr, false);
    }

    static void written(pa_context*, int success, void* data)
    {
        auto* write = static_cast<PulseAudioOutput::Write*>(data);
        PulseAudioOutput* self = write->self;
        if (!self->m_writes.erase(write))
            return; // dropped with its connection, and answered then
        if (success)
            self->remember(*write);
        self->post(write->id, success != 0);
        delete write;
    }

    static void connectDeadline(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* data)
    {
        PulseAudioOutput* self = output(data);
        api->time_free(event);
        self->m_connectDeadline = nullptr;
        if (self->m_context && pa_context_get_state(self->m_context) != PA_CONTEXT_READY)
            self->dropConnection();
    }

    static void retry(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* data)
    {
        PulseAudioOutput* self = output(data);
        api->time_free(event);
        self->m_retry = nullptr;
        self->connect();
    }
};

PulseAudioOutput::PulseAudioOutput(std::chrono::milliseconds answerWait, std::chrono::milliseconds firstRetry)
    : m_answerWait(answerWait), m_firstRetryWait(firstRetry), m_retryWait(firstRetry),
      m_known(std::make_unique<Known>())
{
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        return;
    pa_threaded_mainloop_set_name(m_loop, "pulse client");
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
        return;
    }
    {
        LoopLock lock(m_loop);
        connect();
    }
    const auto watchSocketFolders = [this] {
        for (const QString& folder : socketFolders())
            if (QFileInfo(folder).isDir() && !m_socketFolder.directories().contains(folder))
                m_socketFolder.addPath(folder);
    };
    watchSocketFolders();
    QObject::connect(&m_socketFolder, &QFileSystemWatcher::directoryChanged, &m_mainLoop,
                     [this, watchSocketFolders] {
                         watchSocketFolders(); // "pulse" may just have been made
                         retryNow();
                     });
}

PulseAudioOutput::~PulseAudioOutput()
{
    if (!m_loop)
        return;
    // Joins the server's thread: no callback runs past this point, and answers it posted die with
    // m_mainLoop.
    pa_threaded_mainloop_stop(m_loop);
    pa_mainloop_api* api = apiOf(m_loop);
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
    for (pa_time_event* event : {m_connectDeadline, m_retry})
        if (event)
            api->time_free(event);
    for (Write* write : m_writes)
        delete write;
    pa_threaded_mainloop_free(m_loop);
}

int PulseAudioOutput::connectionAttempts() const
{
    std::lock_guard lock(m_knownLock);
    return m_attempts;
}

PulseAudioOutput::Known PulseAudioOutput::known() const
{
    std::lock_guard lock(m_knownLock);
    return *m_known;
}

void PulseAudioOutput::connect()
{
    {
        std::lock_guard lock(m_knownLock);
        ++m_attempts;
    }
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Pallisor Bridge");
    m_context = pa_context_new_with_proplist(apiOf(m_loop), "Pallisor Bridge", properties);
    pa_proplist_free(properties);
    if (!m_context)
        return scheduleRetry();
    pa_context_set_state_callback(m_context, &PulseCallbacks::state, this);
    // Never start a server of our own: no server means no sound output to control.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return dropConnection();
    const timeval deadline = after(m_answerWait);
    m_connectDeadline =
        apiOf(m_loop)->time_new(apiOf(m_loop), &deadline, &PulseCallbacks::connectDeadline, this);
}

void PulseAudioOutput::contextStateChanged()
{
    if (!m_context)
        return;
    const pa_context_state_t state = pa_context_get_state(m_context);
    if (state == PA_CONTEXT_READY) {
        if (m_connectDeadline) {
            apiOf(m_loop)->time_free(m_connectDeadline);
            m_connectDeadline = nullptr;
        }
        m_retryWait = m_firstRetryWait;
        pa_context_set_subscribe_callback(m_context, &PulseCallbacks::event, this);
        const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER);
        if (pa_operation* op = pa_context_subscribe(m_context, mask, nullptr, nullptr))
            pa_operation_unref(op);
        readDefaultSink();
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        dropConnection();
    }
}

void PulseAudioOutput::readDefaultSink()
{
    if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY)
        if (pa_operation* op = pa_context_get_server_info(m_context, &PulseCallbacks::server, this))
            pa_operation_unref(op);
}

void PulseAudioOutput::learn(uint32_t index, const pa_cvolume* volume, bool muted)
{
    std::lock_guard lock(m_knownLock);
    m_known->connected = true;
    m_known->index = index;
    m_known->volume = volume ? *volume : pa_cvolume{};
    m_known->muted = muted;
}

void PulseAudioOutput::remember(const Write& write)
{
    // Until the server's own word on the change arrives, what was written is what it holds.
    std::lock_guard lock(m_knownLock);
    if (m_known->index != write.index)
        return;
    if (write.volume)
        m_known->volume = *write.volume;
    if (write.muted)
        m_known->muted = *write.muted;
}

void PulseAudioOutput::dropConnection()
{
    if (m_connectDeadline) {
        apiOf(m_loop)->time_free(m_connectDeadline);
        m_connectDeadline = nullptr;
    }
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    for (Write* write : m_writes) {
        post(write->id, false);
        delete write;
    }
    m_writes.clear();
    {
        std::lock_guard lock(m_knownLock);
        *m_known = Known();
    }
    scheduleRetry();
}

void PulseAudioOutput::retryNow()
{
    LoopLock lock(m_loop);
    if (!m_retry || m_context)
        return; // connected, or a connection is on its way
    apiOf(m_loop)->time_free(m_retry);
    m_retry = nullptr;
    // The socket may be there a moment before the server takes connections: should this attempt fail,
    // the next ones come soon again.
    m_retryWait = firstRetryWait;
    connect();
}

void PulseAudioOutput::scheduleRetry()
{
    if (m_retry)
        return;
    const timeval when = after(m_retryWait);
    m_retry = apiOf(m_loop)->time_new(apiOf(m_loop), &when, &PulseCallbacks::retry, this);
    m_retryWait = std::min<std::chrono::milliseconds>(m_retryWait * 2, maxRetryWait);
}

void PulseAudioOutput::post(quint64 id, bool ok)
{
    QMetaObject::invokeMethod(
        &m_mainLoop, [this, id, ok] { answer(id, ok); }, Qt::QueuedConnection);
}

void PulseAudioOutput::answer(quint64 id, bool ok)
{
    const auto waiting = m_waiting.find(id);
    if (waiting == m_waiting.end())
        return;
    Written done = std::move(waiting->second);
    m_waiting.erase(waiting);
    done(ok);
}

void PulseAudioOutput::send(Device device, Written done,
                            const std::function<pa_operation*(const Known&, Write&)>& issue)
{
    const quint64 id = m_nextID++;
    m_waiting.emplace(id, std::move(done));
    bool sent = false;
    if (m_loop && device != 0) {
        LoopLock lock(m_loop);
        const Known now = known();
        if (m_context && now.connected && now.index == indexOf(device)) {
            auto* write = new Write{this, id, now.index, std::nullopt, std::nullopt};
            if (pa_operation* op = issue(now, *write)) {
                pa_operation_unref(op);
                m_writes.insert(write);
                sent = true;
            } else {
                delete write;
            }
        }
    }
    if (!sent)
        return post(id, false);
    QTimer::singleShot(m_answerWait, &m_mainLoop, [this, id] {
        if (!m_waiting.count(id))
            return;
        answer(id, false);
        // A server that missed the bound is not waited on again: it is dropped, and connected to again later.
        LoopLock lock(m_loop);
        dropConnection();
    });
}

std::optional<AudioOutput::Device> PulseAudioOutput::defaultDevice()
{
    const Known now = known();
    if (!now.connected)
        return std::nullopt;
    return now.index == PA_INVALID_INDEX ? Device(0) : Device(now.index + 1);
}

bool PulseAudioOutput::has(Device device, Property)
{
    // Every sink has a volume (in software where the hardware has none) and can be muted.
    const Known now = known();
    return now.connected && device != 0 && now.index == indexOf(device);
}

std::optional<double> PulseAudioOutput::volume(Device device)
{
    const Known now = known();
    if (!now.connected || device == 0 || now.index != indexOf(device) || now.volume.channels == 0)
        return std::nullopt;
    return std::clamp(double(pa_cvolume_avg(&now.volume)) / double(PA_VOLUME_NORM), 0.0, 1.0);
}

std::optional<bool> PulseAudioOutput::isMuted(Device device)
{
    const Known now = known();
    if (!now.connected || device == 0 || now.index != indexOf(device))
        return std::nullopt;
    return now.muted;
}

void PulseAudioOutput::setVolume(Device device, double volume, Written done)
{
    send(device, std::move(done), [this, volume](const Known& now, Write& write) -> pa_operation* {
        if (now.volume.channels == 0)
            return nullptr;
        // The channels keep their balance: each is scaled so that their average is the volume asked for
        // (no channel above the normal volume). Channels that are all silent are set alike.
        const double target = std::clamp(volume, 0.0, 1.0) * double(PA_VOLUME_NORM);
        const double average = double(pa_cvolume_avg(&now.volume));
        pa_cvolume next = now.volume;
        for (uint8_t channel = 0; channel < next.channels; ++channel) {
            const double scaled =
                average > 0 ? double(now.volume.values[channel]) * target / average : target;
            next.values[channel] = pa_volume_t(std::min(scaled, double(PA_VOLUME_NORM)) + 0.5);
        }
        write.volume = next;
        return pa_context_set_sink_volume_by_index(m_context, now.index, &next, &PulseCallbacks::written,
                                                   &write);
    });
}

void PulseAudioOutput::setMuted(Device device, bool muted, Written done)
{
    send(device, std::move(done), [this, muted](const Known& now, Write& write) {
        write.muted = muted;
        return pa_context_set_sink_mute_by_index(m_context, now.index, muted, &PulseCallbacks::written,
                                                 &write);
    });
}
