#pragma once

#include "platform/Desktop.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

// Follows the application in front and the title of its focused window, and whether the bridge may control
// the desktop, and says when either changes. The bridge's own windows never count as the application in
// front: the last other one stays.
class ContextMonitor : public QObject {
    Q_OBJECT
public:
    struct FrontmostApp {
        std::optional<QString> bundleID;
        std::optional<QString> appName;
        qint32 pid = 0;
        std::optional<QString> windowTitle;
        bool operator==(const FrontmostApp&) const = default;
    };

    static constexpr auto pollInterval = std::chrono::milliseconds(500);

    explicit ContextMonitor(Desktop& desktop, QObject* parent = nullptr);

    std::optional<FrontmostApp> frontmost;
    bool accessibilityGranted = false;

    // Starts following the desktop: activations as they come, the title and the grant at each poll.
    void start(std::chrono::milliseconds interval = pollInterval);

    void update(const std::optional<Workspace::RunningApp>& app);
    void poll();

Q_SIGNALS:
    // frontmost changed (another application, or a new title).
    void changed();
    // accessibilityGranted changed.
    void accessibilityChanged();

private:
    std::optional<QString> titleOf(qint32 pid);

    Desktop& m_desktop;
    QTimer m_timer;
};
