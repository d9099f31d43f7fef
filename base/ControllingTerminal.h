#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The device path of the terminal a process runs in, read from /proc/<pid>/stat (standard input is usually
// the agent's pipe, so ttyname(0) cannot tell).
namespace ControllingTerminal {

// This process's controlling terminal or, when it has none, that of its nearest ancestor with one: agents
// start every hook in a session of its own without a terminal, while the agent itself runs in one.
// "/dev/pts/N", "/dev/ttyN" (or another /dev/tty… device); nullopt when no ancestor has a terminal.
std::optional<QString> path();

// The parent's process id (the fourth field) of a /proc/<pid>/stat line.
std::optional<qint64> parentFromStat(QByteArrayView statLine);

// The tty_nr field (the seventh) of a /proc/<pid>/stat line; the command name may hold blanks and
// parentheses, so fields are counted after the last ')'.
std::optional<quint64> deviceNumberFromStat(QByteArrayView statLine);

// A process's /proc/<pid>/stat line ("self" for this process); empty when it can't be read.
QByteArray statLine(QByteArrayView pid);

// The device a tty_nr value names, as stat() reports it in st_rdev: tty_nr packs the major in bits 8-19 and
// the minor in bits 0-7 and 20-31.
quint64 deviceFromNumber(quint64 deviceNumber);

// The device path for a tty_nr value: pseudo terminals (majors 136 to 143) by number, anything else by
// finding the character device under /dev whose name begins with "tty". nullopt for 0 (no terminal).
std::optional<QString> pathForDevice(quint64 deviceNumber);

} // namespace ControllingTerminal
