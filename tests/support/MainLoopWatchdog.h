#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>

// A probe on the main loop: a timer due every interval that measures how late each firing comes. While a
// test drives something that must never hold the loop (a hostile program on the other end), the worst
// lateness says whether it did.
class MainLoopWatchdog : public QObject {
    Q_OBJECT
public:
    explicit MainLoopWatchdog(std::chrono::milliseconds interval = std::chrono::milliseconds(10),
                              QObject* parent = nullptr);

    // Starts measuring afresh; stop() ends it. Only lateness between the two counts.
    void start();
    void stop();

    // The largest lateness seen so far, and how many firings were measured.
    std::chrono::milliseconds worstLateness() const { return std::chrono::milliseconds(m_worst); }
    int ticks() const { return m_ticks; }

private:
    void tick();

    std::chrono::milliseconds m_interval;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_due = 0;
    qint64 m_worst = 0;
    int m_ticks = 0;
};
