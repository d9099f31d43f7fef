#pragma once

#include "base/ProcessRunner.h"

#include <chrono>

// Runs real child processes with QProcess. Each child leads a process group of its own, so a time-out ends
// it together with whatever it started; detached children are double-forked, so none is left unreaped.
class SystemProcessRunner final : public ProcessRunner {
public:
    // How long a child that was sent TERM at its deadline has before it and its group get KILL.
    static constexpr auto defaultGrace = std::chrono::seconds(2);

    explicit SystemProcessRunner(std::chrono::milliseconds grace = defaultGrace) : m_grace(grace) {}

    void run(const QString& program, const QStringList& arguments, const Options& options,
             Finished done) override;
    std::optional<QString> launch(const QString& program, const QStringList& arguments,
                                  const std::optional<QString>& workingDirectory = std::nullopt) override;

    // For a child between fork and exec (a QProcess's child modifier): every descriptor above the
    // standard three closes at the exec, whoever opened it without close-on-exec (a library's pipe, say).
    static void inheritNothing();

    // The process-wide runner.
    static SystemProcessRunner& shared();

private:
    std::chrono::milliseconds m_grace;
};
