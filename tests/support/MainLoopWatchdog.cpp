#include "MainLoopWatchdog.h"

#include <algorithm>

MainLoopWatchdog::MainLoopWatchdog(std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), m_interval(interval)
{
    // One shot re-armed at each firing: a repeating timer would skip firings it missed and hide the delay.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &MainLoopWatchdog::tick);
}

void MainLoopWatchdog::start()
{
    m_worst = 0;
    m_ticks = 0;
    m_clock.start();
    m_due = m_interval.count();
    m_timer.start(m_interval);
}

void MainLoopWatchdog::stop()
{
    m_timer.stop();
}

void MainLoopWatchdog::tick()
{
    const qint64 now = m_clock.elapsed();
    m_worst = std::max(m_worst, now - m_due);
    ++m_ticks;
    m_due = now + m_interval.count();
    m_timer.start(m_interval);
}
