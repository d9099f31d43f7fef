#pragma once

#include <QByteArray>
#include <QStringList>

#include <optional>

// The executable's front door outside hook mode: every option the bridge takes, its usage text and its
// version. It only checks the command line; the application reads the options again when it starts.
namespace CommandLine {

struct Exit {
    int code = 0;
    QByteArray out; // for standard output
    QByteArray err; // for standard error
};

// What to do for the arguments (the program path first): nothing (start the bridge), or print and leave -
// the usage or the version with 0, a wrong command line's error and the usage on standard error with 2.
std::optional<Exit> check(const QStringList& arguments);

} // namespace CommandLine
