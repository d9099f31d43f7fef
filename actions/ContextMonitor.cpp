#include "actions/ContextMonitor.h"

ContextMonitor::ContextMonitor(Desktop& desktop, QObject* parent)
    : QObject(parent), accessibilityGranted(desktop.controlGranted()), m_desktop(desktop)
{
    connect(&m_timer, &QTimer::timeout, this, &ContextMonitor::poll);
}

void ContextMonitor::start(std::chrono::milliseconds interval)
{
    connect(&m_desktop.workspace(), &Workspace::activated, this, &ContextMonitor::update,
            Qt::UniqueConnection);
    update(m_desktop.workspace().frontmost());
    m_timer.start(interval);
}

std::optional<QString> ContextMonitor::titleOf(qint32 pid)
{
    if (!accessibilityGranted)
        return std::nullopt;
    return m_desktop.workspace().focusedWindowTitle(pid);
}

void ContextMonitor::update(const std::optional<Workspace::RunningApp>& app)
{
    if (!app)
        return;
    if (app->bundleID == m_desktop.workspace().ownBundleID())
        return;
    FrontmostApp next{app->bundleID, app->name, app->pid, titleOf(app->pid)};
    if (frontmost == next)
        return;
    frontmost = std::move(next);
    Q_EMIT changed();
}

void ContextMonitor::poll()
{
    const bool granted = m_desktop.controlGranted();
    if (granted != accessibilityGranted) {
        accessibilityGranted = granted;
        Q_EMIT accessibilityChanged();
    }
    if (!frontmost)
        return;
    const auto title = titleOf(frontmost->pid);
    if (title == frontmost->windowTitle)
        return;
    frontmost->windowTitle = title;
    Q_EMIT changed();
}
