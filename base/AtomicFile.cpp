#include "base/AtomicFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {

namespace {

// Every reason is a user text: it ends up in the start-up error and the windows.
QString text(const char* english)
{
    return QCoreApplication::translate("AtomicFile", english);
}

// What was being done, with the path and the reason of the call that just failed, read from errno before
// anything else can change it: "Couldn't write PATH: REASON".
Unexpected<QString> systemError(const char* what, const QString& path)
{
    return Unexpected(text(what).arg(path, QString::fromLocal8Bit(strerror(errno))));
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

Expected<std::optional<QByteArray>, QString> read(const QString& path)
{
    const auto reason = [] { return QString::fromLocal8Bit(strerror(errno)); };
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::optional<QByteArray>();
        return Unexpected(text("The file couldn't be opened (%1).").arg(reason()));
    }
    QByteArray bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const QString error = text("The file couldn't be read (%1).").arg(reason());
            ::close(fd);
            return Unexpected(error);
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
    }
    ::close(fd);
    return std::optional(std::move(bytes));
}

QString linkTarget(const QString& path)
{
    constexpr int maxLinks = 40; // as the kernel's own limit on a path's links
    QString target = path;
    for (int followed = 0; followed < maxLinks; ++followed) {
        const QFileInfo info(target);
        if (!info.isSymLink())
            break;
        target = info.symLinkTarget();
    }
    return target;
}

Expected<Done, QString> write(const QString& path, const QByteArray& bytes, int mode)
{
    // Replace the file the path names, so a link (or a chain of them) is kept.
    const QString target = linkTarget(path);

    const QByteArray targetBytes = QFile::encodeName(target);
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    QByteArray temporary = folder + "/." + QFile::encodeName(QFileInfo(target).fileName()) + ".tmp-XXXXXX";

    int fd = mkstemp(temporary.data()); // created 0600, exclusively
    if (fd < 0)
        return systemError("Couldn't create a temporary file beside %1: %2", target);
    auto cleanup = [&] {
        ::close(fd);
        ::unlink(temporary.constData());
    };
    if (::fchmod(fd, mode_t(mode)) != 0 || !writeAll(fd, bytes) || ::fsync(fd) != 0) {
        Expected<Done, QString> r = systemError("Couldn't write %1: %2", target);
        cleanup();
        return r;
    }
    if (::close(fd) != 0) {
        ::unlink(temporary.constData());
        return systemError("Couldn't write %1: %2", target);
    }
    if (::rename(temporary.constData(), targetBytes.constData()) != 0) {
        Expected<Done, QString> r = systemError("Couldn't replace %1: %2", target);
        ::unlink(temporary.constData());
        return r;
    }
    // Make the rename itself durable.
    int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return Done();
}

namespace {

Expected<Done, QString> appendBytes(const QString& path, const QByteArray& bytes, int createMode, bool flush)
{
    const QByteArray name = QFile::encodeName(path);
    // The file nearly always exists: one open. Only a missing one is made, exclusively, so the mode given
    // here never lands on a file that someone else created in between.
    int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(createMode));
        if (fd >= 0)
            ::fchmod(fd, mode_t(createMode)); // the umask may have taken bits away
        else if (errno == EEXIST)
            fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }
    if (fd < 0)
        return systemError("Couldn't open %1: %2", path);
    // A write that stops part-way (a full disk, a size limit) is cut back to where it began, so the next
    // append starts a line of its own instead of finishing a torn one.
    struct stat before {};
    const bool sized = ::fstat(fd, &before) == 0;
    if (!writeAll(fd, bytes)) {
        Expected<Done, QString> r = systemError("Couldn't append to %1: %2", path);
        if (sized && ::ftruncate(fd, before.st_size) == 0)
            ::fsync(fd);
        ::close(fd);
        return r;
    }
    if (flush && ::fsync(fd) != 0) {
        Expected<Done, QString> r = systemError("Couldn't append to %1: %2", path);
        ::close(fd);
        return r;
    }
    ::close(fd);
    return Done();
}

} // namespace

Expected<Done, QString> append(const QString& path, const QByteArray& bytes, int createMode)
{
    return appendBytes(path, bytes, createMode, true);
}

Expected<Done, QString> appendUnflushed(const QString& path, const QByteArray& bytes, int createMode)
{
    return appendBytes(path, bytes, createMode, false);
}

Expected<Done, QString> flushToStorage(const QString& path)
{
    // Never waits: a FIFO put where the file was has nothing to flush, and opening it would block until
    // someone reads.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return systemError("Couldn't open %1: %2", path);
    if (::fsync(fd) != 0) {
        Expected<Done, QString> r = systemError("Couldn't append to %1: %2", path);
        ::close(fd);
        return r;
    }
    ::close(fd);
    return Done();
}

Expected<Done, QString> ensureFolder(const QString& path, int mode)
{
    const QByteArray bytes = QFile::encodeName(path);
    struct stat st {};
    if (::stat(bytes.constData(), &st) == 0) {
        // A folder that is already there may be shared with others: its mode is theirs to keep.
        if (!S_ISDIR(st.st_mode))
            return Unexpected(text("%1 is not a folder.").arg(path));
        return Done();
    }
    // The folder itself is made with its final mode, so it is never open to others, even briefly.
    const QString parent = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(parent))
        return Unexpected(text("Couldn't create the folder %1.").arg(path));
    if (::mkdir(bytes.constData(), mode_t(mode)) != 0) {
        // Made by someone else meanwhile: theirs, as above.
        if (errno == EEXIST && ::stat(bytes.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            return Done();
        return Unexpected(text("Couldn't create the folder %1.").arg(path));
    }
    // The umask may have taken bits away; never more than asked for, as mkdir cannot add any.
    if (::chmod(bytes.constData(), mode_t(mode)) != 0)
        return systemError("Couldn't set the mode of %1: %2", path);
    return Done();
}

QString asideName(const QString& name, const QDateTime& now)
{
    return name + QStringLiteral(".unreadable-") +
           now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

Expected<QString, QString> moveAside(const QString& path, const QDateTime& now)
{
    const QString first = asideName(path, now);
    QString aside = first;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = first + u'-' + QString::number(n);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0)
        return systemError("Couldn't move aside %1: %2", path);
    return aside;
}

} // namespace AtomicFile
