#pragma once

#include "demo/StepTimer.h"

class QSocketNotifier;
class QTimer;

// A StepTimer on the boot-time clock, which keeps counting while the machine is suspended, so a demo step
// that was due during a suspension plays on waking instead of a full delay later. Exact to the millisecond:
// no slack is added to the delay.
class BootClockTimer final : public StepTimer {
    Q_OBJECT
public:
    explicit BootClockTimer(QObject* parent = nullptr);
    ~BootClockTimer() override;

    void start(std::chrono::milliseconds delay) override;
    void stop() override;

private:
    void expired();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_fallback = nullptr;
};
