/*
 * Finds the codex tool on disk and starts it once per call, feeding it the prompt through a pipe.
 * The launcher keeps nothing about a started run: the process object owns itself and is deleted
 * when the tool ends, so the launcher may be gone by then.
 */
#include "agents/hub/CodexLauncher.h"

#include "base/SystemProcessRunner.h"
#include <QDir>
#include <QFileInfo>

#include <QProcess>

namespace {
const QStringList usualFolders{QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/usr/local/bin"),
                               QStringLiteral("/usr/bin"), QStringLiteral("/bin")};
}

CodexLauncher::CodexLauncher(QProcessEnvironment environment) : m_environment(std::move(environment)) {}

QStringList CodexLauncher::candidates() const
{
    const QString home = m_environment.value(QStringLiteral("HOME"), QDir::homePath());
    QStringList places{QStringLiteral("/opt/homebrew/bin/codex"), QStringLiteral("/usr/local/bin/codex"),
                       home + QStringLiteral("/.local/bin/codex")};
    // A relative PATH entry would depend on the current folder, so it is skipped. A folder named
    // both here and above is merely looked at twice.
    for (const QString& folder : m_environment.value(QStringLiteral("PATH")).split(u':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(folder))
            places.append(QDir(folder).filePath(QStringLiteral("codex")));
    return places;
}

std::optional<QString> CodexLauncher::findBinary() const
{
    for (const QString& place : candidates()) {
        const QFileInfo info(place);
        if (info.isFile() && info.isExecutable())
            return place;
    }
    return std::nullopt;
}

QString CodexLauncher::toolPath() const
{
    QStringList folders = usualFolders;
    if (m_environment.contains(QStringLiteral("PATH")))
        folders.append(m_environment.value(QStringLiteral("PATH")));
    return folders.join(u':');
}

std::optional<CodexLauncher::Failure> CodexLauncher::resume(const QString& sessionID, const QString& prompt,
                                                            const QString& cwd,
                                                            std::function<void(int exitStatus)> exited)
{
    const auto binary = findBinary();
    if (!binary)
        return Failure::notInstalled;
    if (!QFileInfo(cwd).isDir())
        return Failure::launch;
    // No parent: the finished handler below deletes it, or the failure branch when the start does
    // not succeed.
    auto* process = new QProcess;
    QProcessEnvironment environment = m_environment;
    environment.insert(QStringLiteral("PATH"), toolPath());
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(cwd);
    // Nobody reads the output, and QProcess would otherwise collect it in memory for as long as
    // the tool runs.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Runs in the child between fork and exec, so it must be set before start().
    process->setChildProcessModifier(&SystemProcessRunner::inheritNothing);
    QObject::connect(process, &QProcess::finished, process,
                     [process, exited](int code, QProcess::ExitStatus status) {
                         process->deleteLater();
                         // The code means nothing after a crash: a normal exit with 2 reports 2, a
                         // killed tool reports -1.
                         exited(status == QProcess::NormalExit ? code : -1);
                     });
    process->start(*binary, {QStringLiteral("exec"), QStringLiteral("resume"),
                             QStringLiteral("--skip-git-repo-check"), sessionID, QStringLiteral("-")});
    // Only the fork and exec are waited for; the tool itself runs on its own.
    if (!process->waitForStarted(2000)) {
        // A failed start emits no finished(), so the handler above would not free the process.
        delete process;
        return Failure::launch;
    }
    process->write(prompt.toUtf8());
    // The channel closes only after the prompt is written; the end of input tells the tool that
    // the prompt is complete.
    process->closeWriteChannel();
    return std::nullopt;
}
