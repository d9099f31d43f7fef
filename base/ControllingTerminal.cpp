/*
 * Finds the device path of the terminal this process or its nearest ancestor with one runs in, by
 * reading stat lines under /proc. path() starts at "self" and climbs from parent to parent until a
 * line carries a device number other than zero, which pathForDevice() turns into a name. Nothing
 * is kept between calls, and a line that can't be read or parsed becomes an absent value, which
 * ends the climb.
 */
#include "base/ControllingTerminal.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ControllingTerminal {

namespace {
constexpr unsigned firstPtyMajor = 136; // Unix98 pseudo terminals: majors 136-143, 256 minors per major
constexpr unsigned lastPtyMajor = 143;
constexpr int parentField = 4;
constexpr int ttyNrField = 7;
constexpr int maxAncestors = 64; // a process chain is never this deep; the walk ends whatever happens

// A numeric field of a stat line, counted from one; the name may hold blanks and parentheses, so fields
// are counted after the last ')'.
std::optional<qlonglong> statField(QByteArrayView statLine, int field)
{
    const qsizetype close = statLine.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // Fields after the name start with the third (state).
    const QList<QByteArray> fields = statLine.sliced(close + 1).toByteArray().simplified().split(' ');
    // With the name cut off, index 0 is field 3: the parent (field 4) is at index 1 and the
    // terminal (field 7) at index 4.
    const int index = field - 3;
    if (fields.size() <= index)
        return std::nullopt;
    bool ok = false;
    const qlonglong value = fields[index].toLongLong(&ok);
    // deviceNumberFromStat() casts the result to unsigned, where a negative value would turn into
    // a huge device number.
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}
} // namespace

QByteArray statLine(QByteArrayView pid)
{
    QFile stat(QStringLiteral("/proc/") + QString::fromLatin1(pid) + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return stat.readAll();
}

quint64 deviceFromNumber(quint64 deviceNumber)
{
    // For example 34817 is 0x8801: major 0x88 = 136, minor 1, so /dev/pts/1. Bits 20-31 move down
    // by 12 to sit above the low eight bits of the minor.
    return makedev((deviceNumber >> 8) & 0xfff, (deviceNumber & 0xff) | ((deviceNumber >> 12) & 0xfff00));
}

std::optional<quint64> deviceNumberFromStat(QByteArrayView statLine)
{
    const auto value = statField(statLine, ttyNrField);
    return value ? std::optional(quint64(*value)) : std::nullopt;
}

std::optional<qint64> parentFromStat(QByteArrayView statLine)
{
    const auto value = statField(statLine, parentField);
    return value ? std::optional(qint64(*value)) : std::nullopt;
}

std::optional<QString> pathForDevice(quint64 deviceNumber)
{
    if (deviceNumber == 0)
        return std::nullopt;
    const dev_t wanted = deviceFromNumber(deviceNumber);
    const unsigned major = ::major(wanted);
    // The numbering runs on across the majors: major 137 with minor 3 is 3 + 1 * 256,
    // /dev/pts/259.
    if (major >= firstPtyMajor && major <= lastPtyMajor)
        return QStringLiteral("/dev/pts/%1").arg(::minor(wanted) + (major - firstPtyMajor) * 256);

    DIR* dev = ::opendir("/dev");
    if (!dev)
        return std::nullopt;
    std::optional<QString> found;
    while (const dirent* entry = ::readdir(dev)) {
        if (std::string_view(entry->d_name).substr(0, 3) != "tty")
            continue;
        struct stat st {};
        // Links are not followed, so one that leads to the terminal is passed over and the
        // device's own name is found.
        if (::fstatat(::dirfd(dev), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISCHR(st.st_mode) &&
            st.st_rdev == wanted) {
            found = QStringLiteral("/dev/") + QFile::decodeName(entry->d_name);
            break;
        }
    }
    ::closedir(dev);
    return found;
}

std::optional<QString> path()
{
    QByteArray pid = "self";
    for (int depth = 0; depth < maxAncestors; ++depth) {
        const QByteArray line = statLine(pid);
        const auto number = deviceNumberFromStat(line);
        // The first terminal met decides: when no path is found for it, the result is absent and
        // no further ancestor is tried.
        if (number && *number != 0)
            return pathForDevice(*number);
        const auto parent = parentFromStat(line);
        if (!parent || *parent <= 1)
            return std::nullopt; // init and the kernel's threads run in no terminal
        pid = QByteArray::number(*parent);
    }
    return std::nullopt;
}

} // namespace ControllingTerminal
