#include "bridge/HookUpkeep.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {

constexpr AgentRef::Vendor targets[] = {AgentRef::Vendor::claudeCode, AgentRef::Vendor::codex};

} // namespace

HookUpkeep::HookUpkeep(BridgeStatus& status, AuditLog& audit, QString executablePath, QString hookSocketPath,
                       QObject* parent)
    : QObject(parent), m_status(status), m_audit(audit), m_executablePath(std::move(executablePath)),
      m_hookSocketPath(std::move(hookSocketPath))
{
}

HookInstaller HookUpkeep::installer(AgentRef::Vendor target) const
{
    const QString settings = target == AgentRef::Vendor::claudeCode
                                 ? HookInstaller::defaultClaudeSettingsPath()
                                 : HookInstaller::defaultCodexHooksPath();
    return HookInstaller(settings, m_executablePath, m_hookSocketPath, target);
}

void HookUpkeep::repoint()
{
    const QString running = m_executablePath;
    // On this platform there is no application bundle in /Applications: a copy counts as installed when it
    // lives in the system's program folders.
    const bool runningInstalled =
        running.startsWith(QStringLiteral("/usr/")) || running.startsWith(QStringLiteral("/opt/"));
    for (auto target : targets) {
        HookInstaller hooks = installer(target);
        const QSet<QString> paths = hooks.installedExecutablePaths();
        if (paths.isEmpty() || paths == QSet<QString>{running})
            continue;
        const bool anotherCopyExists =
            std::any_of(paths.begin(), paths.end(), [](const QString& p) { return QFileInfo::exists(p); });
        if (anotherCopyExists && !runningInstalled)
            continue;
        auto installed = hooks.install();
        if (!installed) {
            m_status.set(&BridgeState::hooksError, installed.error());
            continue;
        }
        QStringList old(paths.begin(), paths.end());
        old.sort();
        AuditLog::Entry entry = m_audit.entry(AuditLog::Entry::Event::hooks);
        entry.status = QStringLiteral("repointed");
        entry.message = hooks.settingsPath + QStringLiteral(" · ") + old.join(QStringLiteral(", ")) +
                        QStringLiteral(" → ") + running;
        m_audit.record(entry); // bookkeeping: a failed write is dropped
        Q_EMIT hooksWritten(target);
    }
}

void HookUpkeep::refresh()
{
    bool installedChanges = false;
    for (auto target : targets) {
        const auto now = installer(target).status();
        installedChanges =
            installedChanges || now.isInstalled() != m_status.state().hooks(target).isInstalled();
        m_status.setHooksStatus(target, now);
    }
    if (!installedChanges)
        return;
    QList<AgentRef::Vendor> installed;
    for (auto target : targets)
        if (m_status.state().hooks(target).isInstalled())
            installed.append(target);
    Q_EMIT installedChanged(installed);
}

void HookUpkeep::install(AgentRef::Vendor target)
{
    const HookInstaller hooks = installer(target);
    const auto installed = hooks.install();
    if (!installed)
        return changed(installed.error(), {}, {});
    const std::optional<QString>& backup = installed.value();
    Q_EMIT hooksWritten(target);
    changed(std::nullopt, QStringLiteral("installed"),
            backup ? hooks.settingsPath + QStringLiteral(" · backup ") + *backup : hooks.settingsPath);
}

void HookUpkeep::remove(AgentRef::Vendor target)
{
    const HookInstaller hooks = installer(target);
    const auto removed = hooks.uninstall();
    changed(removed ? std::nullopt : std::optional(removed.error()), QStringLiteral("uninstalled"),
            hooks.settingsPath);
}

void HookUpkeep::changed(const std::optional<QString>& error, const QString& status, const QString& message)
{
    m_status.set(&BridgeState::hooksError, error);
    if (!error) {
        AuditLog::Entry entry = m_audit.entry(AuditLog::Entry::Event::hooks);
        entry.status = status;
        entry.message = message;
        m_audit.record(entry); // bookkeeping: a failed write is dropped
    }
    refresh();
}
