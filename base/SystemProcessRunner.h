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
    // With launch variables from the desktop the children's windows appear on.
    using VariableSource = std::function<Variables()>;
    SystemProcessRunner(std::chrono::milliseconds grace, VariableSource launchVariables)
        : m_grace(grace), m_launchVariables(std::move(launchVariables))
    {
    }

    void run(const QString& program, const QStringList& arguments, const Options& options,
             Finished done) override;
    std::optional<QString> launch(const QString& program, const QStringList& arguments,
                                  const std::optional<QString>& workingDirectory = std::nullopt) override;
    Variables launchVariables() override;

    // For a child between fork and exec (a QProcess's child modifier): every descriptor above the
    // standard three closes at the exec, whoever opened it without close-on-exec (a library's pipe, say).
    static void inheritNothing();

    // The process-wide runner.
    static SystemProcessRunner& shared();

private:
    std::chrono::milliseconds m_grace;
    VariableSource m_launchVariables;
};
