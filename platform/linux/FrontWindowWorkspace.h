#pragma once

#include "platform/linux/FrontWindowSource.h"
#include "platform/linux/LinuxWorkspace.h"

// The workspace of a desktop that tells its window in front only through a source of its own (the
// accessibility bus, a shell's introspection): the application in front is that window's, followed as the
// source changes, and told again when the window's title changes. Its identifier is the desktop entry whose
// id (or StartupWMClass) is the app id the source names, ignoring case; for a window that names none, the
// entry its process was started from or runs the program of; else what the application calls itself, else
// its executable's name. Its name is the entry's Name, else the identifier. Nothing here can bring a window
// forward.
class FrontWindowWorkspace : public LinuxWorkspace {
    Q_OBJECT
public:
    FrontWindowWorkspace(FrontWindowSource& source, ProcessRunner& processes, QObject* parent = nullptr);

    std::optional<RunningApp> frontmost() override;
    std::optional<QString> focusedWindowTitle(qint32 pid) override;
    bool activate(qint32 pid) override;

private:
    std::optional<RunningApp> describe(const std::optional<FrontWindowSource::Window>& window);

    FrontWindowSource& m_source;
};
