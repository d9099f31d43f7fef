#pragma once

#include "base/ProcessRunner.h"
#include "platform/IconPainter.h"
#include "platform/Workspace.h"
#include "platform/linux/DesktopEntries.h"

// What every Linux workspace shares, whatever tells it which window is in front: applications are their
// desktop entries, URLs open with the desktop's default handler and applications through their desktop
// entry (both through GIO), terminals as x-terminal-emulator in the folder, found on PATH and started from
// an argument vector, icons from the entry's icon drawn by the painter it is given (none without one).
// Whatever it starts gets the runner's launch variables.
class LinuxWorkspace : public Workspace {
    Q_OBJECT
public:
    // The bridge's own identifier: its desktop entry's id, which its windows carry as their class or app id.
    static inline const QString ownID = QStringLiteral("pallisor-bridge");

    explicit LinuxWorkspace(ProcessRunner& processes, QObject* parent = nullptr);

    // Outlives this workspace; null: no icons.
    void setIconPainter(IconPainter* painter) { m_iconPainter = painter; }

    std::optional<QString> ownBundleID() override { return ownID; }
    std::optional<QString> applicationPath(const QString& bundleID) override;
    std::optional<QString> installedApplication(const QStringList& bundleIDs, const QString& name) override;
    std::optional<QString> defaultApplication(const QUrl& url) override;
    bool opensFiles(const QString& appPath) override;
    void openWithApplication(const QString& appPath, const QString& path, Done done) override;
    void openURL(const QUrl& url, Done done) override;
    void openApplication(const QString& appPath, Done done) override;
    void openTerminal(const QString& folder, Done done) override;
    std::optional<RgbaImage> applicationIcon(const QString& appPath, int size) override;

protected:
    // The application a window of that class (or app id) and instance belongs to: its desktop entry's id and
    // name, else the class for both.
    RunningApp describeClass(const QString& windowClass, const QString& instance, qint32 pid);
    // The application a process belongs to, for a window that names no class: the desktop entry it was
    // started from, else the one whose program it runs; failing both, described as a class named
    // applicationName (what it calls itself), else its executable's file name.
    RunningApp describeProcess(qint32 pid, const QString& applicationName);

private:
    void launch(const QString& appPath, const std::optional<QString>& path, Done done);

    ProcessRunner& m_processes;
    DesktopEntries m_entries;
    IconPainter* m_iconPainter = nullptr;
};
