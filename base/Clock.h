#pragma once

#include <QDateTime>

// The one source of the current time. Components take a Clock and never read the system clock themselves,
// so tests can pin time boundaries without waiting.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    qint64 nowMillis() const { return now().toMSecsSinceEpoch(); }

    // The process-wide wall clock.
    static const Clock& system();
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
};

// A clock that moves only when told to; for tests and scripted runs.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime::fromMSecsSinceEpoch(1740821400000, Qt::UTC))
        : m_now(std::move(start))
    {
    }
    QDateTime now() const override { return m_now; }
    void set(QDateTime time) { m_now = std::move(time); }
    void advanceMillis(qint64 ms) { m_now = m_now.addMSecs(ms); }

private:
    QDateTime m_now;
};
