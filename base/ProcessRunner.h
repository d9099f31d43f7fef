#pragma once

#include "base/Expected.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

// Child processes, always started from an argument vector (never through a shell), standard input from
// /dev/null, the environment inherited (a launched one's with the launch variables added).
class ProcessRunner {
public:
    struct Result {
        int status = 0;         // the exit code, or the number of the signal that ended the child
        QString standardOutput; // decoded as UTF-8, untrimmed
        QString standardError;  // decoded as UTF-8, trimmed
        bool timedOut = false;  // the deadline passed before the child ended
    };
    enum class AtDeadline {
        terminate,   // end the child's whole process group (TERM, then KILL) and answer when it has ended
        leaveRunning // answer at once and let the child run on (it is still reaped when it ends)
    };
    struct Options {
        std::optional<QString> workingDirectory;
        std::chrono::milliseconds timeout = std::chrono::seconds(60);
        AtDeadline atDeadline = AtDeadline::terminate;
    };
    // The result, or the reason the child could not be started (the system's description of the error).
    using Finished = std::function<void(Expected<Result, QString>)>;

    virtual ~ProcessRunner() = default;

    // Runs the child and calls done exactly once, on the main loop, also when it could not start. Its
    // output is read while it runs, so a child that writes a lot never stalls on a full pipe.
    virtual void run(const QString& program, const QStringList& arguments, const Options& options,
                     Finished done) = 0;
    // Starts the child and does not wait for it; absent on success, else why it could not start.
    virtual std::optional<QString> launch(const QString& program, const QStringList& arguments,
                                          const std::optional<QString>& workingDirectory = std::nullopt) = 0;

    // Environment variables a program started now for the user gets on top of this process's environment: a
    // token that lets its first window come to the front, say. Asked for once per start, as each may be
    // used only once; launch() adds them itself, and other ways of starting programs (GIO's) ask here.
    using Variables = QList<std::pair<QByteArray, QByteArray>>;
    virtual Variables launchVariables() { return {}; }

    // The absolute path of a program found on PATH; absent when there is none.
    static std::optional<QString> findOnPath(const QString& program);
};
