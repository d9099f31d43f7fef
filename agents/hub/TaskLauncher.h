#pragma once

#include <QString>

class ProcessRunner;

#include <functional>
#include <optional>

// Starts Claude Code in a new terminal window with an instruction from the phone: the instruction goes to a
// private file and a small script beside it, which the terminal runs. The script enters the project folder,
// reads the instruction, deletes both files and replaces itself with claude, which gets the instruction as
// one argument after "--", so no instruction can become an option.
class TaskLauncher {
public:
    // Starts a program detached from the bridge; false when it could not be started.
    using Starter = std::function<bool(const QString& program, const QStringList& arguments)>;

    // folder: where the launch files go, made private if missing; empty for the default (below).
    // starter: how the terminal is started, as terminalStarter's.
    TaskLauncher(QString folder, Starter starter);

    // The program found on PATH, started detached by the runner (the desktop's).
    static Starter terminalStarter(ProcessRunner& runner);

    // The private folder under $XDG_RUNTIME_DIR, or a fresh one of our own under the temporary folder.
    static QString defaultFolder();
    // The folder when it is a real directory (no link) of this user with mode 0700, made so when missing.
    static std::optional<QString> privateFolder(const QString& path);

    // The text in shell single quotes, each single quote inside closed, escaped and reopened.
    static QString quoted(const QString& text);
    static QString script(const QString& projectPath, const QString& promptPath, const QString& scriptPath,
                          const std::optional<QString>& resumeSessionID);

    // Writes the two files and starts the terminal on the script; false (and nothing left behind) when the
    // files cannot be written or the terminal cannot start.
    bool launch(const QString& projectPath, const QString& prompt,
                const std::optional<QString>& resumeSessionID);

private:
    QString m_folder;
    Starter m_starter;
};
