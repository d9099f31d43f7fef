#pragma once

#include <QObject>

#include <chrono>

// One pending wake-up for the demo player, after a delay. The player takes it from its owner so that tests
// can play a 112-second round without waiting for it.
class StepTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Replaces any pending wake-up. A delay of zero fires on a later turn of the loop, never inside start().
    virtual void start(std::chrono::milliseconds delay) = 0;
    // After stop() nothing fires until the next start().
    virtual void stop() = 0;

Q_SIGNALS:
    void fired();
};
