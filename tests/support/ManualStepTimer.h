#pragma once

#include "base/Clock.h"
#include "demo/StepTimer.h"

#include <chrono>
#include <optional>

// A demo step timer that fires only when the test moves time: advance() carries the manual clock forward
// and fires each wake-up at its own moment on the way, so a script plays a 112-second round at once and
// every step sees the time it would have played at. Only tests that link the demo library include it.
class ManualStepTimer final : public StepTimer {
public:
    explicit ManualStepTimer(ManualClock& clock) : m_clock(clock) {}

    void start(std::chrono::milliseconds delay) override { m_due = m_clock.nowMillis() + delay.count(); }
    void stop() override { m_due.reset(); }

    // How long until the pending wake-up; absent when none is pending.
    std::optional<std::chrono::milliseconds> remaining() const
    {
        if (!m_due)
            return std::nullopt;
        return std::chrono::milliseconds(*m_due - m_clock.nowMillis());
    }

    // A wake-up re-armed without delay fires once more at the same moment, as on the loop's next turn;
    // armed so a third time, it stays pending there and the clock stops at that moment, so a script that
    // never waits cannot hold the test in this call.
    void advance(std::chrono::milliseconds by)
    {
        const qint64 target = m_clock.nowMillis() + by.count();
        std::optional<qint64> lastMoment;
        int firedAtLastMoment = 0;
        while (m_due && *m_due <= target) {
            const qint64 moment = *m_due;
            firedAtLastMoment = moment == lastMoment ? firedAtLastMoment + 1 : 1;
            lastMoment = moment;
            m_clock.set(QDateTime::fromMSecsSinceEpoch(moment, Qt::UTC));
            if (firedAtLastMoment > 2)
                return;
            m_due.reset();
            Q_EMIT fired();
        }
        m_clock.set(QDateTime::fromMSecsSinceEpoch(target, Qt::UTC));
    }

private:
    ManualClock& m_clock;
    std::optional<qint64> m_due;
};
