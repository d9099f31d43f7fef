#pragma once

#include <QString>

#include <functional>
#include <optional>

// What the user's desktop session does on request: lock the screen, let the user pick an area to capture.
class DesktopSession {
public:
    // Absent on success, else the error's text.
    using Done = std::function<void(std::optional<QString> error)>;

    virtual ~DesktopSession() = default;

    virtual void lockScreen(Done done) = 0;
    // Starts an interactive capture of an area of the screen and answers once it has started (the user
    // finishes it in the desktop's own tool).
    virtual void startAreaScreenshot(Done done) = 0;
};
