#include "base/SystemProcessRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <cstring>
#include <memory>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The system's text for why program cannot be executed, checked before starting so that the caller gets
// the plain error ("No such file or directory") rather than the child set-up's wording.
std::optional<QString> executableProblem(const QString& program)
{
    const QByteArray path = QFile::encodeName(program);
    if (::access(path.constData(), X_OK) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (QFileInfo(program).isDir())
        return QString::fromLocal8Bit(std::strerror(EISDIR));
    return std::nullopt;
}

void signalGroup(QProcess* process, int signal)
{
    // Only while QProcess has not reaped the child: its pid (and so its group) cannot have been reused.
    if (process->state() == QProcess::NotRunning)
        return;
    const qint64 pid = process->processId();
    if (pid > 0)
        ::kill(-static_cast<pid_t>(pid), signal);
}

} // namespace

std::optional<QString> ProcessRunner::findOnPath(const QString& program)
{
    const QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty())
        return std::nullopt;
    return found;
}

SystemProcessRunner& SystemProcessRunner::shared()
{
    static SystemProcessRunner runner;
    return runner;
}

void SystemProcessRunner::run(const QString& program, const QStringList& arguments, const Options& options,
                              Finished done)
{
    auto answer = std::make_shared<Finished>(std::move(done));
    // Calls the caller once; later calls (the child ending after an early answer) do nothing.
    auto answerOnce = [answer](Expected<Result, QString> outcome) {
        if (!*answer)
            return;
        auto call = std::move(*answer);
        *answer = nullptr;
        call(std::move(outcome));
    };

    if (auto problem = executableProblem(program)) {
        QTimer::singleShot(0, QCoreApplication::instance(),
                           [answerOnce, problem] { answerOnce(Unexpected{*problem}); });
        return;
    }

    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(program);
    process->setArguments(arguments);
    if (options.workingDirectory)
        process->setWorkingDirectory(*options.workingDirectory);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setChildProcessModifier([] { ::setpgid(0, 0); });

    auto timedOut = std::make_shared<bool>(false);
    QObject::connect(process, &QProcess::finished, process,
                     [process, answerOnce, timedOut](int exitCode, QProcess::ExitStatus) {
                         Result result;
                         result.status = exitCode;
                         result.standardOutput = QString::fromUtf8(process->readAllStandardOutput());
                         result.standardError = QString::fromUtf8(process->readAllStandardError()).trimmed();
                         result.timedOut = *timedOut;
                         answerOnce(std::move(result));
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, answerOnce](QProcess::ProcessError e) {
                         if (e != QProcess::FailedToStart)
                             return;
                         answerOnce(Unexpected{process->errorString()});
                         process->deleteLater();
                     });

    const auto grace = m_grace;
    const auto atDeadline = options.atDeadline;
    QTimer::singleShot(options.timeout, process, [process, timedOut, grace, atDeadline, answerOnce] {
        if (process->state() == QProcess::NotRunning)
            return;
        *timedOut = true;
        if (atDeadline == AtDeadline::leaveRunning) {
            Result result;
            result.timedOut = true;
            answerOnce(std::move(result));
            return;
        }
        signalGroup(process, SIGTERM);
        QTimer::singleShot(grace, process, [process] { signalGroup(process, SIGKILL); });
    });
    process->start();
}

std::optional<QString> SystemProcessRunner::launch(const QString& program, const QStringList& arguments,
                                                   const std::optional<QString>& workingDirectory)
{
    if (auto problem = executableProblem(program))
        return problem;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (workingDirectory)
        process.setWorkingDirectory(*workingDirectory);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached())
        return process.errorString();
    return std::nullopt;
}
