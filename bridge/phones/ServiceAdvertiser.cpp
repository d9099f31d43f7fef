#include "bridge/phones/ServiceAdvertiser.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <QDir>
#include <QLoggingCategory>
#include <QMetaObject>

#include <optional>
#include <set>

#include <fcntl.h>

namespace {
Q_LOGGING_CATEGORY(lcAdvertiser, "pallisor.advertiser", QtInfoMsg)

// A name that collides on the network is renamed ("Name #2", "Name #3", …); past this many the
// advertisement gives up rather than loop against a misbehaving responder.
constexpr int maxRenames = 32;

// The open descriptors that a started program would inherit (no close-on-exec).
std::set<int> inheritableDescriptors()
{
    std::set<int> found;
    for (const QString& name : QDir(QStringLiteral("/proc/self/fd"))
                                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const int fd = name.toInt(&ok);
        const int flags = ok ? ::fcntl(fd, F_GETFD) : -1;
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            found.insert(fd);
    }
    return found;
}

// Avahi makes its poll's wake-up pipe without close-on-exec and offers no way to reach it: whatever it
// opened while making the poll and the client is marked afterwards, so no child of the bridge inherits it.
class CloseOnExecScope {
public:
    CloseOnExecScope() : m_before(inheritableDescriptors()) {}
    ~CloseOnExecScope()
    {
        for (const int fd : inheritableDescriptors())
            if (!m_before.count(fd))
                ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
    CloseOnExecScope(const CloseOnExecScope&) = delete;
    CloseOnExecScope& operator=(const CloseOnExecScope&) = delete;

private:
    std::set<int> m_before;
};

QString daemonMissingText()
{
    return ServiceAdvertiser::tr("Not advertised on the network: the Avahi daemon isn't running.");
}

QString failureText(int avahiError)
{
    return ServiceAdvertiser::tr("Not advertised on the network: %1.")
        .arg(QString::fromUtf8(avahi_strerror(avahiError)));
}

// Holds the poll's lock for a scope; Avahi objects are touched from the main thread only this way.
class PollLock {
public:
    explicit PollLock(AvahiThreadedPoll* poll) : m_poll(poll) { avahi_threaded_poll_lock(m_poll); }
    ~PollLock() { avahi_threaded_poll_unlock(m_poll); }
    PollLock(const PollLock&) = delete;
    PollLock& operator=(const PollLock&) = delete;

private:
    AvahiThreadedPoll* m_poll;
};

struct Status {
    QString problem;
    bool established = false;
};
} // namespace

// Avahi calls these on its poll thread. They only post to the main loop: the advertiser reads the state
// afresh there, so a burst of callbacks is harmless and nothing is shared without the lock.
struct AvahiCallbacks {
    static void client(AvahiClient*, AvahiClientState, void* self)
    {
        auto* advertiser = static_cast<ServiceAdvertiser*>(self);
        QMetaObject::invokeMethod(
            advertiser, [advertiser] { advertiser->clientStateChanged(); }, Qt::QueuedConnection);
    }
    static void group(AvahiEntryGroup*, AvahiEntryGroupState, void* self)
    {
        auto* advertiser = static_cast<ServiceAdvertiser*>(self);
        QMetaObject::invokeMethod(
            advertiser, [advertiser] { advertiser->groupStateChanged(); }, Qt::QueuedConnection);
    }
};

ServiceAdvertiser::ServiceAdvertiser(QObject* parent) : QObject(parent) {}

ServiceAdvertiser::~ServiceAdvertiser()
{
    if (!m_poll)
        return;
    // Joins the poll thread, so no callback runs past this point; posted ones die with this object.
    avahi_threaded_poll_stop(m_poll);
    if (m_client)
        avahi_client_free(m_client); // also frees the entry group, which withdraws the service
    avahi_threaded_poll_free(m_poll);
}

void ServiceAdvertiser::start(const QString& name, const QString& type, quint16 port,
                              const QMap<QString, QString>& txt)
{
    if (m_poll)
        return;
    m_name = name;
    m_type = type;
    m_port = port;
    m_txt = txt;

    const CloseOnExecScope closeOnExec;
    m_poll = avahi_threaded_poll_new();
    if (!m_poll) {
        setStatus(failureText(AVAHI_ERR_NO_MEMORY), false);
        return;
    }
    {
        PollLock lock(m_poll);
        if (!makeClient())
            return;
    }
    if (avahi_threaded_poll_start(m_poll) < 0) {
        setStatus(failureText(AVAHI_ERR_FAILURE), false);
        return;
    }
    // Without a daemon the client waits in its connecting state; say so at once, so the listener's first
    // report already tells the user.
    clientStateChanged();
}

bool ServiceAdvertiser::makeClient()
{
    int error = 0;
    m_client = avahi_client_new(avahi_threaded_poll_get(m_poll), AVAHI_CLIENT_NO_FAIL,
                                &AvahiCallbacks::client, this, &error);
    if (m_client)
        return true;
    qCDebug(lcAdvertiser) << "no Avahi client:" << avahi_strerror(error);
    m_problem = error == AVAHI_ERR_NO_DAEMON ? daemonMissingText() : failureText(error);
    m_established = false;
    QMetaObject::invokeMethod(this, &ServiceAdvertiser::changed, Qt::QueuedConnection);
    return false;
}

void ServiceAdvertiser::clientStateChanged()
{
    std::optional<Status> status;
    {
        PollLock lock(m_poll);
        if (!m_client)
            return;
        switch (avahi_client_get_state(m_client)) {
        case AVAHI_CLIENT_S_RUNNING:
            registerService();
            return;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The daemon is (re)claiming its host name; the service is registered again once it runs.
            if (m_group)
                avahi_entry_group_reset(m_group);
            status = Status{};
            break;
        case AVAHI_CLIENT_CONNECTING:
            status = Status{daemonMissingText()};
            break;
        case AVAHI_CLIENT_FAILURE: {
            const int error = avahi_client_errno(m_client);
            if (error != AVAHI_ERR_DISCONNECTED) {
                status = Status{failureText(error)};
                break;
            }
            // The daemon went away: wait for the next one with a fresh client.
            avahi_client_free(m_client);
            m_client = nullptr;
            m_group = nullptr;
            if (!makeClient())
                return;
            status = Status{daemonMissingText()};
            break;
        }
        }
    }
    if (status)
        setStatus(status->problem, status->established);
}

void ServiceAdvertiser::groupStateChanged()
{
    std::optional<Status> status;
    {
        PollLock lock(m_poll);
        if (!m_group)
            return;
        switch (avahi_entry_group_get_state(m_group)) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            status = Status{QString(), true};
            break;
        case AVAHI_ENTRY_GROUP_COLLISION: {
            // Another host holds this name on the network: take the next alternative and try again. The
            // same name again would only collide again, forever.
            if (++m_networkCollisions > maxRenames) {
                status = Status{failureText(AVAHI_ERR_COLLISION)};
                break;
            }
            takeAlternativeName();
            qCInfo(lcAdvertiser) << "service renamed after a collision on the network:" << m_name;
            avahi_entry_group_reset(m_group);
            registerService();
            QMetaObject::invokeMethod(this, &ServiceAdvertiser::changed, Qt::QueuedConnection);
            return;
        }
        case AVAHI_ENTRY_GROUP_FAILURE:
            status = Status{failureText(avahi_client_errno(m_client))};
            break;
        case AVAHI_ENTRY_GROUP_UNCOMMITED:
        case AVAHI_ENTRY_GROUP_REGISTERING:
            return;
        }
    }
    if (status)
        setStatus(status->problem, status->established);
}

void ServiceAdvertiser::registerService()
{
    // Called with the lock held; reports through queued calls, since the caller holds the lock.
    auto report = [this](QString problem) {
        QMetaObject::invokeMethod(
            this, [this, problem] { setStatus(problem, false); }, Qt::QueuedConnection);
    };
    if (!m_group) {
        m_group = avahi_entry_group_new(m_client, &AvahiCallbacks::group, this);
        if (!m_group) {
            report(failureText(avahi_client_errno(m_client)));
            return;
        }
    }
    if (!avahi_entry_group_is_empty(m_group))
        return;

    AvahiStringList* txt = nullptr;
    for (auto entry = m_txt.cbegin(); entry != m_txt.cend(); ++entry)
        txt = avahi_string_list_add_pair(txt, entry.key().toUtf8().constData(),
                                         entry.value().toUtf8().constData());

    const QString askedName = m_name;
    int result = AVAHI_ERR_COLLISION;
    for (int attempt = 0; attempt <= maxRenames && result == AVAHI_ERR_COLLISION; ++attempt) {
        if (attempt > 0)
            takeAlternativeName();
        result = avahi_entry_group_add_service_strlst(
            m_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), m_name.toUtf8().constData(),
            m_type.toUtf8().constData(), nullptr, nullptr, m_port, txt);
    }
    avahi_string_list_free(txt);
    if (result >= 0)
        result = avahi_entry_group_commit(m_group);
    if (m_name != askedName) {
        qCInfo(lcAdvertiser) << "service renamed after a collision:" << m_name;
        QMetaObject::invokeMethod(this, &ServiceAdvertiser::changed, Qt::QueuedConnection);
    }
    if (result < 0) {
        qCWarning(lcAdvertiser) << "couldn't register the service:" << avahi_strerror(result);
        report(failureText(result));
    }
}

void ServiceAdvertiser::takeAlternativeName()
{
    char* alternative = avahi_alternative_service_name(m_name.toUtf8().constData());
    m_name = QString::fromUtf8(alternative);
    avahi_free(alternative);
}

void ServiceAdvertiser::setStatus(QString problem, bool established)
{
    if (problem == m_problem && established == m_established)
        return;
    m_problem = std::move(problem);
    m_established = established;
    Q_EMIT changed();
}
