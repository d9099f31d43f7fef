#pragma once

#include "platform/linux/AtSpiClient.h"
#include "platform/linux/FrontWindowSource.h"

#include <QTimer>

#include <chrono>
#include <memory>
#include <vector>

class AtSpiAccessibility;
class QDBusMessage;

// The window in front as the accessibility bus tells it, for a desktop that lists its windows to no
// ordinary client: among the top-level windows (frames, dialogs, plain windows) of the registry's
// applications, the one whose state is active; its process is the application's connection's, its title
// the window's name. The bus is read off the main loop as one of the accessibility's operations, every
// interval and whenever asked: all applications are asked at once, and a read gives up at its deadline, so
// an application that never answers holds it that long and no longer. A read that gave up, or that could
// not hear from every application and found nothing, changes nothing. Between polls, the applications' own
// events start a read at once: a window activated or deactivated, and a new name of the window in front.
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
    struct Found {
        Window window;
        AtSpiClient::Node node;
    };
    struct Reading {
        std::vector<Found> active; // the active windows of other applications (one, but toolkits lag)
        bool ownIsActive = false;
        bool heardFromAll = false;
        std::shared_ptr<AtSpiClient> bus; // the bus it was read from
    };

private Q_SLOTS:
    void activationChanged();
    void stateChanged(const QDBusMessage& event);
    void propertyChanged(const QDBusMessage& event);

private:
    static qint32 ownProcess();
    void take(const std::optional<Reading>& reading);
    // Reads now, or once the read under way is done.
    void readSoon();
    void listenTo(const std::shared_ptr<AtSpiClient>& bus);

    AtSpiAccessibility& m_accessibility;
    qint32 m_ownPid;
    QTimer m_timer;
    bool m_reading = false;
    bool m_readAgain = false;
    std::optional<Window> m_front;
    AtSpiClient::Node m_frontNode;
    std::weak_ptr<AtSpiClient> m_listening;
};
