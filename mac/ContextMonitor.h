#pragma once

#include <QString>

#include <functional>
#include <optional>

// Follows the frontmost application and its window title, and the Accessibility trust. This platform has no
// desktop monitor wired in yet, so the frontmost application stays unknown and nothing is reported.
class ContextMonitor {
public:
    struct FrontmostApp {
        std::optional<QString> bundleID;
        std::optional<QString> appName;
        qint32 pid = 0;
        std::optional<QString> windowTitle;
        bool operator==(const FrontmostApp&) const = default;
    };

    std::optional<FrontmostApp> frontmost;
    bool accessibilityGranted = false;
    std::function<void()> onChange;
    std::function<void()> onAccessibilityChange;

    void start() {}
};
