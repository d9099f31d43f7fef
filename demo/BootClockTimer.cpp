#include "demo/BootClockTimer.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace {

// A timer descriptor cannot be armed with zero (that disarms it): the smallest wait it takes is 1 ns.
constexpr long smallestWaitNanos = 1;

} // namespace

BootClockTimer::BootClockTimer(QObject* parent) : StepTimer(parent)
{
    m_fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd < 0) {
        // No descriptor left: a Qt timer, which stops counting while the machine is suspended.
        m_fallback = new QTimer(this);
        m_fallback->setSingleShot(true);
        m_fallback->setTimerType(Qt::PreciseTimer);
        connect(m_fallback, &QTimer::timeout, this, &BootClockTimer::fired);
        return;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    m_notifier->setEnabled(false);
    connect(m_notifier, &QSocketNotifier::activated, this, &BootClockTimer::expired);
}

BootClockTimer::~BootClockTimer()
{
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

void BootClockTimer::start(std::chrono::milliseconds delay)
{
    if (m_fallback) {
        m_fallback->start(delay);
        return;
    }
    const auto millis = std::max<std::chrono::milliseconds::rep>(delay.count(), 0);
    itimerspec when{};
    when.it_value.tv_sec = time_t(millis / 1000);
    when.it_value.tv_nsec = long(millis % 1000) * 1000000L;
    if (millis == 0)
        when.it_value.tv_nsec = smallestWaitNanos;
    ::timerfd_settime(m_fd, 0, &when, nullptr); // re-arming also clears an expiry not yet read
    m_notifier->setEnabled(true);
}

void BootClockTimer::stop()
{
    if (m_fallback) {
        m_fallback->stop();
        return;
    }
    const itimerspec disarmed{};
    ::timerfd_settime(m_fd, 0, &disarmed, nullptr);
    m_notifier->setEnabled(false);
}

void BootClockTimer::expired()
{
    std::uint64_t expirations = 0;
    if (::read(m_fd, &expirations, sizeof expirations) != sizeof expirations)
        return; // re-armed or stopped since the descriptor became readable
    m_notifier->setEnabled(false);
    Q_EMIT fired();
}
