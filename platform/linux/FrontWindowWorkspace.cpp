#include "platform/linux/FrontWindowWorkspace.h"

FrontWindowWorkspace::FrontWindowWorkspace(FrontWindowSource& source, ProcessRunner& processes,
                                           QObject* parent)
    : LinuxWorkspace(processes, parent), m_source(source)
{
    // A new title is told too, so that it is seen as soon as the source sees it rather than at the next
    // poll of the title.
    connect(&m_source, &FrontWindowSource::changed, this,
            [this] { Q_EMIT activated(describe(m_source.frontWindow())); });
}

std::optional<Workspace::RunningApp>
FrontWindowWorkspace::describe(const std::optional<FrontWindowSource::Window>& window)
{
    if (!window)
        return std::nullopt;
    if (!window->appID.isEmpty())
        return describeClass(window->appID, window->appID, window->pid);
    return describeProcess(window->pid, window->applicationName);
}

std::optional<Workspace::RunningApp> FrontWindowWorkspace::frontmost()
{
    return describe(m_source.frontWindow());
}

std::optional<QString> FrontWindowWorkspace::focusedWindowTitle(qint32 pid)
{
    const auto window = m_source.frontWindow();
    if (!window || window->pid != pid)
        return std::nullopt;
    return window->title;
}

bool FrontWindowWorkspace::activate(qint32 pid)
{
    Q_UNUSED(pid);
    return false;
}
