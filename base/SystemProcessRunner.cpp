#include "base/SystemProcessRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <memory>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

// This process's environment with the variables set over it, as "NAME=value" entries for an exec.
std::vector<QByteArray> environmentWith(const ProcessRunner::Variables& variables)
{
    std::vector<QByteArray> entries;
    for (char** entry = environ; *entry; ++entry) {
        const QByteArray text(*entry);
        const QByteArray name = text.left(text.indexOf('='));
        const bool replaced = std::any_of(variables.begin(), variables.end(),
                                          [&](const auto& variable) { return variable.first == name; });
        if (!replaced)
            entries.push_back(text);
    }
    for (const auto& [name, value] : variables)
        entries.push_back(name + '=' + value);
    return entries;
}

} // namespace

// Marked rather than closed, so the pipe on which QProcess learns whether the exec worked still tells it.
void SystemProcessRunner::inheritNothing()
{
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    // Kernels before 5.11 lack the flag: one descriptor at a time.
    const long last = std::min(::sysconf(_SC_OPEN_MAX), 65536L);
    for (int fd = 3; fd < last; ++fd)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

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
    process->setChildProcessModifier([] {
        ::setpgid(0, 0);
        inheritNothing();
    });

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

ProcessRunner::Variables SystemProcessRunner::launchVariables()
{
    return m_launchVariables ? m_launchVariables() : Variables{};
}

std::optional<QString> SystemProcessRunner::launch(const QString& program, const QStringList& arguments,
                                                   const std::optional<QString>& workingDirectory)
{
    if (auto problem = executableProblem(program))
        return problem;
    // Forked by hand, as QProcess's detached start runs no code in the child before the exec. Everything
    // the child uses is made before the fork; after it, only plain system calls.
    std::vector<QByteArray> words{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const QByteArray folder = workingDirectory ? QFile::encodeName(*workingDirectory) : QByteArray();
    std::vector<QByteArray> variables = environmentWith(launchVariables());
    std::vector<char*> envp;
    for (QByteArray& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    int report[2]; // the grandchild writes errno here when it cannot exec; a successful exec closes it
    if (::pipe2(report, O_CLOEXEC) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return QString::fromLocal8Bit(std::strerror(error));
    }
    if (child == 0) {
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild != 0)
            ::_exit(grandchild < 0 ? 1 : 0);
        int error = 0;
        const int nothing = ::open("/dev/null", O_RDONLY);
        if (nothing < 0 || ::dup2(nothing, STDIN_FILENO) < 0 ||
            (!folder.isEmpty() && ::chdir(folder.constData()) != 0)) {
            error = errno;
        } else {
            if (nothing != STDIN_FILENO)
                ::close(nothing);
            inheritNothing();
            ::execve(argv[0], argv.data(), envp.data());
            error = errno;
        }
        [[maybe_unused]] const ssize_t written = ::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got = 0;
    do
        got = ::read(report[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == ssize_t(sizeof error))
        return QString::fromLocal8Bit(std::strerror(error));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QString::fromLocal8Bit(std::strerror(EAGAIN)); // the second fork failed
    return std::nullopt;
}
