#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// The device path of this process's controlling terminal, read from /proc/self/stat (standard input is
// usually the agent's pipe, so ttyname(0) cannot tell).
namespace ControllingTerminal {

// "/dev/pts/N", "/dev/ttyN" (or another /dev/tty… device); nullopt without a controlling terminal.
std::optional<QString> path();

// The tty_nr field (the seventh) of a /proc/<pid>/stat line; the command name may hold blanks and
// parentheses, so fields are counted after the last ')'.
std::optional<quint64> deviceNumberFromStat(QByteArrayView statLine);

// The device path for a tty_nr value: pseudo terminals (majors 136 to 143) by number, anything else by
// finding the character device under /dev whose name begins with "tty". nullopt for 0 (no terminal).
std::optional<QString> pathForDevice(quint64 deviceNumber);

} // namespace ControllingTerminal
