#pragma once

#include "agents/hub/DesktopDelivery.h"

#include <QObject>

#include <chrono>
#include <thread>

// The desktop's clipboard for deliveries: every format of what it holds is taken and put back. Under X,
// what another program holds is read on a worker thread over a connection of its own, within one deadline
// for the whole snapshot, so a program that never delivers holds neither the main loop nor the delivery
// past it; what this process holds, or what Qt keeps itself (other platforms), is read through Qt's
// clipboard.
class SystemClipboard final : public DeliveryClipboard {
public:
    static constexpr auto defaultDeadline = std::chrono::seconds(2);

    explicit SystemClipboard(std::chrono::milliseconds deadline = defaultDeadline);
    ~SystemClipboard() override;
    SystemClipboard(const SystemClipboard&) = delete;
    SystemClipboard& operator=(const SystemClipboard&) = delete;

    void take(Taken done) override;
    void putText(const QString& text) override;
    void restore(const Snapshot& snapshot) override;

private:
    std::optional<Snapshot> takeThroughQt() const;

    std::chrono::milliseconds m_deadline;
    QObject m_answers; // the reader's answer is posted to it
    std::thread m_reader;
    bool m_reading = false;
};
