#include "agents/hub/TaskLauncher.h"

#include "base/ProcessRunner.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QUuid>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString folderName = QStringLiteral("pallisor-dispatch");

// Creates the file exclusively with its final mode, never through a link.
bool writeNew(const QString& path, const QByteArray& bytes, mode_t mode)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    const bool complete = written == bytes.size() && ::fchmod(fd, mode) == 0;
    ::close(fd);
    if (!complete)
        ::unlink(QFile::encodeName(path).constData());
    return complete;
}

} // namespace

TaskLauncher::TaskLauncher(QString folder, Starter starter)
    : m_folder(std::move(folder)), m_starter(std::move(starter))
{
}

TaskLauncher::Starter TaskLauncher::terminalStarter(ProcessRunner& runner)
{
    return [&runner](const QString& program, const QStringList& arguments) {
        const auto terminal = ProcessRunner::findOnPath(program);
        return terminal && !runner.launch(*terminal, arguments);
    };
}

std::optional<QString> TaskLauncher::privateFolder(const QString& path)
{
    const QByteArray bytes = QFile::encodeName(path);
    if (::mkdir(bytes.constData(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    struct stat st {};
    if (::lstat(bytes.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 0777) != 0700)
        return std::nullopt; // someone else's, a link, or open to others: never run a script from there
    return path;
}

QString TaskLauncher::defaultFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return QDir(QFile::decodeName(runtime)).filePath(folderName);
    // A fresh folder of our own for the life of the process: a fixed name in a shared folder could be
    // taken by someone else first.
    static const QString fresh = [] {
        QByteArray pattern =
            QFile::encodeName(QDir::tempPath() + u'/' + folderName + QStringLiteral("-XXXXXX"));
        return ::mkdtemp(pattern.data()) ? QFile::decodeName(pattern) : QString();
    }();
    return fresh;
}

QString TaskLauncher::quoted(const QString& text)
{
    QString inner = text;
    inner.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + inner + u'\'';
}

QString TaskLauncher::script(const QString& projectPath, const QString& promptPath, const QString& scriptPath,
                             const std::optional<QString>& resumeSessionID)
{
    const QString files = quoted(promptPath) + u' ' + quoted(scriptPath);
    QString last = QStringLiteral("exec claude ");
    if (resumeSessionID)
        last += QStringLiteral("--resume ") + quoted(*resumeSessionID) + u' ';
    last += QStringLiteral("-- \"$prompt\"");
    const QStringList lines{
        QStringLiteral("#!/bin/bash -l"),
        QStringLiteral("cd -- ") + quoted(projectPath) + QStringLiteral(" || { rm -f -- ") + files +
            QStringLiteral("; exit 1; }"),
        QStringLiteral("prompt=\"$(cat -- ") + quoted(promptPath) + QStringLiteral(")\""),
        QStringLiteral("rm -f -- ") + files,
        QStringLiteral("clear"),
        last,
    };
    return lines.join(u'\n') + u'\n';
}

bool TaskLauncher::launch(const QString& projectPath, const QString& prompt,
                          const std::optional<QString>& resumeSessionID)
{
    const auto folder = privateFolder(m_folder.isEmpty() ? defaultFolder() : m_folder);
    if (!folder || projectPath.contains(QChar(0)))
        return false;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString promptPath = QDir(*folder).filePath(id + QStringLiteral(".txt"));
    const QString scriptPath = QDir(*folder).filePath(id + QStringLiteral(".command"));
    if (!writeNew(promptPath, prompt.toUtf8(), 0600))
        return false;
    const auto cleanUp = [&] {
        QFile::remove(promptPath);
        QFile::remove(scriptPath);
    };
    if (!writeNew(scriptPath, script(projectPath, promptPath, scriptPath, resumeSessionID).toUtf8(), 0700)) {
        cleanUp();
        return false;
    }
    if (!m_starter(QStringLiteral("x-terminal-emulator"), {QStringLiteral("-e"), scriptPath})) {
        cleanUp();
        return false;
    }
    return true;
}
