#pragma once

#include "platform/linux/FrontWindowSource.h"

#include <QTimer>

#include <chrono>
#include <vector>

class AtSpiAccessibility;

// The window in front as the accessibility bus tells it, for a desktop that lists its windows to no
// ordinary client: among the top-level windows (frames, dialogs, plain windows) of the registry's
// applications, the one whose state is active; its process is the application's connection's, its title
// the window's name. The bus is read off the main loop as one of the accessibility's operations, every
// interval and whenever asked: all applications are asked at once, and a read gives up at its deadline, so
// an application that never answers holds it that long and no longer. A read that gave up, or that could
// not hear from every application and found nothing, changes nothing.
class AtSpiFrontWindow final : public FrontWindowSource {
    Q_OBJECT
public:
    using Millis = std::chrono::milliseconds;
    static constexpr Millis pollInterval{500};
    // One read in all, and each of its requests: within one poll, with room for the last step's requests
    // after a first step that waited its longest.
    static constexpr Millis readTime{450};
    static constexpr Millis requestTime{200};

    // ownPid: the process whose windows are the bridge's own (this one's).
    explicit AtSpiFrontWindow(AtSpiAccessibility& accessibility, qint32 ownPid = ownProcess(),
                              QObject* parent = nullptr);

    // Reads now and then every interval.
    void start(Millis interval = pollInterval);
    // Reads now, unless a read is under way; changed() follows when the answer is another.
    void refresh();

    std::optional<Window> frontWindow() const override { return m_front; }

    // What one read found.
    struct Reading {
        std::vector<Window> active; // the active windows of other applications (one, but toolkits lag)
        bool ownIsActive = false;
        bool heardFromAll = false;
    };

private:
    static qint32 ownProcess();
    void take(const std::optional<Reading>& reading);

    AtSpiAccessibility& m_accessibility;
    qint32 m_ownPid;
    QTimer m_timer;
    bool m_reading = false;
    std::optional<Window> m_front;
};
