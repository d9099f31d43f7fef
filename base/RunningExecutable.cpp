/*
 * Asks the system for the path on every call and keeps nothing; the folder is cut from that text.
 */
#include "base/RunningExecutable.h"

#include <QFile>

#include <climits>
#include <unistd.h>

namespace RunningExecutable {

QString path()
{
    char target[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", target, sizeof target - 1);
    // readlink adds no terminator, so n sets the length.
    return n > 0 ? QFile::decodeName(QByteArray(target, n)) : QString();
}

QString folder()
{
    const QString executable = path();
    const qsizetype slash = executable.lastIndexOf(u'/');
    return slash > 0 ? executable.left(slash) : QStringLiteral(".");
}

} // namespace RunningExecutable
