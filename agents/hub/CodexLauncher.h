#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Continues a Codex session by running Codex's own command-line tool once in the session's folder, with the
// instruction on its standard input. Argument vector only; the tool's output is discarded.
class CodexLauncher {
public:
    enum class Failure { notInstalled, launch };

    // environment: what the tool inherits and where PATH is read; the bridge's own by default.
    explicit CodexLauncher(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

    // The places looked at, in order: the usual install folders, then every folder of PATH.
    QStringList candidates() const;
    std::optional<QString> findBinary() const;
    // PATH for the tool: the usual folders first, then the bridge's own PATH.
    QString toolPath() const;

    // Starts the tool and hands it the whole prompt; exited gets its exit status on the loop once it ends
    // (a crash counts as -1). The session id must have been checked to be no option.
    std::optional<Failure> resume(const QString& sessionID, const QString& prompt, const QString& cwd,
                                  std::function<void(int exitStatus)> exited);

private:
    QProcessEnvironment m_environment;
};
