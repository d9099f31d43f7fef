#include "agents/hooks/HookTrace.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace HookTrace {

bool isOn(const QString& folder)
{
    struct stat item {};
    return ::lstat(QFile::encodeName(folder + QStringLiteral("/hook-debug")).constData(), &item) == 0;
}

void append(const QString& folder, const QString& line)
{
    if (!isOn(folder))
        return;
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/hook-debug.log"));
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const QByteArray bytes = line.toUtf8();
    [[maybe_unused]] const ssize_t written = ::write(fd, bytes.constData(), size_t(bytes.size()));
    ::close(fd);
}

} // namespace HookTrace
